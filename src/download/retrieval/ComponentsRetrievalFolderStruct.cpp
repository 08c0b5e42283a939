// The static helpers of IComponentsRetrieval: reader parameters, reader construction and the
// media information file.
#include <queue>

#include "platform/base/CZuString.h"
#include "platform/msg/UpdateMessages.h"
#include "platform/msg/XMLDecoder.h"
#include "platform/suite/media/FolderLayout.h"
#include "platform/suite/media/IMediaAccess.h"
#include "platform/version/SPVersion.h"
#include "src/cachereader/FolderStructConfined.h"
#include "src/download/retrieval/IComponentsRetrieval.h"
#include "src/shared/installcommon/CPatchInstallCommon.h"
#include "src/shared/jobs/IPatchEvent.h"
#include "src/shared/records/JobEventIds.h"

namespace nPatchDownload {
namespace {

// The parameter is a long long so that one helper serves every version field that goes into the
// variables map as text.
std::string Decimal(long long value) {
    return CZuString::Format("{1}", value).str();
}

// A variable's value, or `absent` when it is not set.
std::string ValueOr(const std::map<std::string, std::string>& variables, const char* name,
                    const char* absent) {
    // Looked up with find because the map is const and a lookup must not add the key. A variable
    // that is set but empty comes back empty, not as `absent`.
    const auto it = variables.find(name);
    return it == variables.end() ? std::string(absent) : it->second;
}

}  // namespace

// This and the three operations after it do no work and answer with the same fixed status, so a
// caller must be ready for a nonzero result.
uint32_t IComponentsRetrieval::ReservedOperation1() {
    return PATCH_STATUS_UNSUPPORTED;
}
uint32_t IComponentsRetrieval::ReservedOperation2() {
    return PATCH_STATUS_UNSUPPORTED;
}
uint32_t IComponentsRetrieval::ReservedOperation3() {
    return PATCH_STATUS_UNSUPPORTED;
}
uint32_t IComponentsRetrieval::ReservedOperation4() {
    return PATCH_STATUS_UNSUPPORTED;
}

// Prepares the params that ConstructFolderStructObjects takes. The version goes in twice: typed,
// for the reader's own argument, and split into decimal text, for the variables.
void IComponentsRetrieval::fillInFolderStructParams(tFolderStructParam& params,
                                                    const FullVersion& version,
                                                    const std::string& xmlTemplate,
                                                    const std::string& mediaRoot,
                                                    const std::string& separator) {
    params.xmlTemplate = xmlTemplate;
    params.version = version;
    // The assignment replaces the whole map, so a caller with variables of its own has to add them
    // after this call.
    params.variables = {
        {"MEDIAROOT", mediaRoot},
        {"VERSION", Decimal(version.Get(FullVersion::eRelease))},
        {"BUILD", Decimal(version.Get(FullVersion::eBuild))},
        {"SPMAJOR", Decimal(version.Get(FullVersion::eSPMajor))},
        {"TRANSACTIONID", Decimal(version.Get(FullVersion::eSPTransactionId))},
        {"REVISIONID", Decimal(version.Get(FullVersion::eRevision))},
        {"CUNUMBER", Decimal(version.Get(FullVersion::eUPNumber))},
    };
    params.separator = separator;
}

// Builds a reader from the XML template and returns 0 on success. `params` is changed on the way,
// since missing variables are added to it. With a bad template the function returns before
// `reader` is touched, so it keeps the value the caller gave it.
uint32_t IComponentsRetrieval::ConstructFolderStructObjects(
    tFolderStructParam& params, QDInstallCommonUtils::IFolderStruct*& reader, IPatchEvent& sink) {
    const char* function = "ConstructFolderStructObjects";
    // The three variables every layout needs are present afterwards, empty when they were absent.
    for (const char* name : {"MEDIAROOT", "VERSION", "BUILD"})
        params.variables.emplace(name, std::string());
    // SPMAJOR is optional: "NA" appears in the log line only and is not put into the map, so the
    // reader still sees the variable as absent.
    const std::string spMajor = ValueOr(params.variables, "SPMAJOR", "NA");
    sink.DebugLvl(function, 2, "Using [%s], [%s], [%s] and [%s] in creation",
                  params.variables["MEDIAROOT"].c_str(), params.variables["VERSION"].c_str(),
                  params.variables["BUILD"].c_str(), spMajor.c_str());
    sink.DebugLvl(function, 8, "XML template is [%s].", params.xmlTemplate.c_str());

    UpdatePatches::CacheHierarchy hierarchy;
    // The empty check comes first, so the decoder is not called on an empty template; both cases
    // end in the same status.
    if (params.xmlTemplate.empty() || XMLDecoder::unSerialize(params.xmlTemplate, hierarchy) != 0) {
        sink.DebugLvl(function, 0, "Failed to unserialize XML: [%s]", params.xmlTemplate.c_str());
        return CR_STATUS_BAD_TEMPLATE;
    }

    sink.DebugLvl(function, 8, "Calling QDInstallCommonUtil::Create function..");
    const int status = CreateConfinedFolderStructReader(
        reader, sink.GetEvDebug(), &hierarchy, params.variables, params.version, params.separator);
    if (status != 0 || reader == nullptr) {
        sink.DebugLvl(function, 0,
                      "Failed to construct IFolderStruct objects using XML with error [%d]",
                      status);
        return static_cast<uint32_t>(status);
    }

    // From here on the reader is only queried for the log; the result is already decided. The zero
    // service pack version just fills the version argument of the path queries.
    const FullVersion spZero{_SPVersion(0)};
    // Read from the reader, not from `params`, so the log shows the media root the reader really
    // holds.
    const std::string mediaRoot = ValueOr(reader->GetVariables(), "MEDIAROOT", "");
    // The paths returned inside this call are temporaries that live until the full expression
    // ends, so their c_str() pointers stay valid while the message is formatted.
    sink.DebugLvl(
        function, 10,
        "Successfully created it. Now media root path is [%s], loose folder is [%s], "
        "updatesInfo file is [%s], hotfix root is [%s]",
        mediaRoot.c_str(),
        reader->GetFolderPath(platform::layout::kFamilyFolder, "WinX64", spZero, false).c_str(),
        reader->GetFilePath(16, "", spZero, false).c_str(),
        reader->GetFolderPath(platform::layout::kLooseUpdatesFolder, "WinX64", spZero, false)
            .c_str());
    return 0;
}

uint32_t IComponentsRetrieval::GetDVDInfoFile(IMediaAccess& access, const std::string& remote,
                                              const std::string& local, IPatchEvent& sink) {
    const char* function = "GetDVDInfoFile";
    // A failed fetch sets a job error and returns the fetch's own status unchanged.
    const uint32_t status = access.GetFile(remote, local, 0);
    if (status != 0) {
        std::queue<tErrorDetails> details;
        // The details hold pointers to the caller's strings, not copies; both strings outlive the
        // SetSpecificError call below. The remote path is queued before the local one.
        details.emplace(tErrorDetails::ERROR_DESC_STRING, &remote);
        details.emplace(tErrorDetails::ERROR_DESC_STRING, &local);
        sink.SetSpecificError(upd::events::kEventFetchFailed, QDJOBSTATUS_FAILED, &details);
        return status;
    }
    // A zero status from the fetch is not enough: the file must also exist locally before success
    // is reported.
    if (CPatchInstallCommon::IsFileExisted(local)) {
        sink.DebugLvl(function, 10, "Successfully downloaded info file [%s] to [%s]",
                      remote.c_str(), local.c_str());
        return 0;
    }
    // Unlike a failed fetch, this case sets no job error, so the caller learns of it from the
    // returned status alone.
    sink.DebugLvl(function, 0, "Failed to find downloaded info file [%s]", local.c_str());
    return CR_STATUS_FILE_MISSING;
}

}  // namespace nPatchDownload
