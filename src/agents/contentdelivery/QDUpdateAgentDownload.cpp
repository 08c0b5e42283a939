// Whether a remote cache must fetch its media from the content delivery network itself, and where
// from: the database's force flag for the cache and the download source of the central server's
// download configuration.
#include <string>

#include "platform/db/DBStatus.h"
#include "platform/db/table/DBFetch.h"
#include "platform/log/EvDebug.h"
#include "platform/msg/classes/AppClientQueries.h"
#include "platform/msg/classes/UpdatePatchesAkamai.h"
#include "platform/suite/media/CMediaConfiguration.h"
#include "src/agents/agent/QDUpdateAgent.h"
#include "src/db/procedures/server/IsForceClientSideDownloadSet.h"
#include "src/download/datamanager/CPatchDataManagerHV.h"
#include "src/shared/jobs/CPatchDebug.h"

namespace {

// The download source's scheme for a client-side download; null for a protocol the remote
// caches cannot download with (FTP).
const char* SchemeOf(int protocol) {
    switch (protocol) {
        case nPatchDownload::ePROTOCOL_HTTP:
            return "http://";
        case nPatchDownload::ePROTOCOL_HTTPS:
            return "https://";
        // Callers must test for this null before building an address, because joining a null char
        // pointer to a std::string is undefined behaviour.
        default:
            return nullptr;
    }
}

}  // namespace

// Sends the client id to a stored procedure as serialized XML and reads the flag back from its XML
// answer. Each failure on the way is logged and returned as false, so a caller cannot tell "not
// forced" from "could not be determined".
bool QDUpdateAgent::checkDBIsForceClientSideDownloadSet(int clientId) {
    static const char* const kFn = "checkDBIsForceClientSideDownloadSet";
    EvDebug log;
    App::IsForceClientSideDownloadSetReq request;
    request.SetInt(App::IsForceClientSideDownloadSetReq::kClientId, clientId);
    request.SetInt(App::IsForceClientSideDownloadSetReq::kRequestFlag, 0);
    std::string xml;
    if (request.serialize(xml) != 0) {
        log.DebugLvl(kFn, 0, "Failed to serialize the request for client id [%d]", clientId);
        return false;
    }
    log.DebugLvl(kFn, 10, "Added request XML to stored proc: [%s]", xml.c_str());

    IsForceClientSideDownloadSet statement(nullptr);
    // At this isolation level the read does not wait for writers, at the price that it may see a
    // flag value not yet committed.
    statement.setIsolationType(kIsolationReadUncommitted);
    statement.setValues(xml.c_str());
    const int rc = getOneRow(&statement, false, -1, 0);
    if (rc != platform::db::DB_SUCCESS) {
        log.DebugLvl(kFn, 0,
                     "IsForceClientSideDownloadSet returned with error code [%d] for client id "
                     "[%d]",
                     rc, clientId);
        return false;
    }
    const char* answer = statement.getDataPtr()->o_outxml;
    // Success of the call does not by itself prove there is an answer, and both the log line's %s
    // and unserialize below need a real string.
    if (answer == nullptr) {
        log.DebugLvl(kFn, 0,
                     "IsForceClientSideDownloadSet returned null pointer for client id [%d]",
                     clientId);
        return false;
    }
    log.DebugLvl(kFn, 2, "IsForceClientSideDownloadSet returned [%s] for client id [%d]", answer,
                 clientId);
    App::IsForceClientSideDownloadSetResp response;
    if (response.unserialize(answer) != 0) {
        log.DebugLvl(kFn, 0, "Failed to unserialize the repsonse [%s]", answer);
        return false;
    }
    // The default of 0 makes an answer without this field count as not forced.
    const int64_t force =
        response.GetIntOr(App::IsForceClientSideDownloadSetResp::kForceClientSideDownload, 0);
    log.DebugLvl(kFn, 1, "ForceClientSideDownload for client id [%d] is [%d]", clientId,
                 static_cast<int>(force));
    // Any positive value forces the download: 1 and 2 give true, 0 and -1 give false.
    return force > 0;
}

// Fills in the source, token and hotfix fields only after every check has passed, so params is
// unchanged when this returns false. SendAkamaiSyncRequest then drops its request; on true it adds
// the push-install flag and the file list to the same params.
bool QDUpdateAgent::SetClientDownloadRelatedProp(UpdatePatches::AkamaiDownloadParams& params) {
    static const char* const kFn = "SetClientDownloadRelatedProp";
    EvDebug log;
    nPatchDownload::CPatchDebug sink(log);
    int status = 0;
    // The constructor reports failure through status, which has to be checked before the manager
    // is queried.
    nPatchDownload::CPatchDataManagerHV manager(sink, status);
    if (status != 0) {
        sink.Debug(kFn, "Failed in initializing PatchDataManager with error [%d]", status);
        return false;
    }
    // Both records wipe the credentials they may carry when they go; none of them is read here.
    nPatchDownload::CMediaConfiguration source;
    nPatchDownload::CMediaConfiguration hotfix;
    if (manager.QueryDownloadConfigs(source, hotfix) != 0) {
        sink.Debug(kFn, "Failed to get correct configuration for current job.");
        return false;
    }
    // Only the main source's protocol is checked and turned into a scheme.
    const char* scheme = SchemeOf(source.GetProtocol());
    if (scheme == nullptr) {
        sink.Debug(kFn,
                   "Unsupported protocol found. Only http and https are supported for client side "
                   "download");
        return false;
    }
    using UpdatePatches::AkamaiDownloadParams;
    // The scheme goes directly before the configured server name, so HTTPS with the name media01
    // gives the https scheme followed by media01. No port or path is added here.
    params.SetString(AkamaiDownloadParams::kDownloadSource, scheme + source.GetServerName());
    params.SetInt(AkamaiDownloadParams::kUseToken, source.GetHTTPUseToken() ? 1 : 0);
    // The hotfix server name is passed on as configured, without a scheme in front.
    params.SetString(AkamaiDownloadParams::kHotfixSource, hotfix.GetServerName());
    return true;
}
