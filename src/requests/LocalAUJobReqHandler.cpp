// The XML dispatcher: receives one XML request of a client, a remote cache or the console, builds
// an update server for it, runs the handler of its tag (which sends the reply itself) and cleans
// up.
#include <memory>
#include <new>
#include <span>

#include "platform/log/EvDebugFileInstance.h"
#include "platform/log/LogIds.h"
#include "platform/log/ThLvlEvDebugFileInstance.h"
#include "platform/msg/CNMessageBase.h"
#include "platform/msg/XMLSerializationSupport.h"
#include "platform/msg/classes/UpdatePatchesAkamai.h"
#include "platform/msg/classes/UpdatePatchesServerQuestions.h"
#include "platform/net/CQdNetwork.h"
#include "platform/net/frame/QdsControlIds.h"
#include "src/requests/RequestDispatch.h"
#include "src/requests/RequestEntryPoints.h"
#include "src/server/QDPatchesUpdateDBServer.h"

namespace upd::requests {
namespace {

// The XML requests the update server answers, by tag. Each handler reads the request held by the
// server and sends its own reply.
bool ServeUAInfo(CQDPatchesUpdateDBServer& s) {
    return s.handleUAInfoReq();
}
bool ServeHVPatchInfo(CQDPatchesUpdateDBServer& s) {
    return s.GetHVPatchInfo();
}
bool ServeBaseLine(CQDPatchesUpdateDBServer& s) {
    return s.handleBaseLineReq();
}
// Serves the AkamaiDownloadResp tag, while AkamaiDownloadReq goes to the status handler below. Go
// by the table rows, not by the function names, when changing either.
bool ServeAkamaiDownload(CQDPatchesUpdateDBServer& s) {
    return s.handleAkamaiDownloadResp();
}
bool ServeAkamaiDownloadStatus(CQDPatchesUpdateDBServer& s) {
    return s.handleAkamaiDownloadReq();
}
bool ServeUpgradeCheck(CQDPatchesUpdateDBServer& s) {
    return s.handleUpgradeCheckReq();
}
bool ServeRestartStatus(CQDPatchesUpdateDBServer& s) {
    return s.RestartServicesReturnStatus();
}
bool ServeClientVerify(CQDPatchesUpdateDBServer& s) {
    return s.ValidateReq();
}
// The row of this handler carries the name "UpdateJMTable", not the name of its message class;
// that name is what a log line about the row shows.
bool ServeJobStatus(CQDPatchesUpdateDBServer& s) {
    return s.UpdateJMTable();
}
bool ServeReleasesSupported(CQDPatchesUpdateDBServer& s) {
    return s.handleReleasesSupportedReq();
}

using platform::msg::GivenTag;
namespace tables = UpdatePatches::tables;

// Each request's tag is the one its class's table gives.
constexpr XmlRequestRow kXmlRequestHandlers[] = {
    {GivenTag(tables::kUAInfoReqClass), "UAInfoReq", ServeUAInfo},
    {GivenTag(tables::kHVPatchInfoReqClass), "HVPatchInfoReq", ServeHVPatchInfo},
    {GivenTag(tables::kBaseLineReqClass), "BaseLineReq", ServeBaseLine},
    {GivenTag(tables::kAkamaiDownloadRespClass), "AkamaiDownloadResp", ServeAkamaiDownload},
    {GivenTag(tables::kAkamaiDownloadReqClass), "AkamaiDownloadReq", ServeAkamaiDownloadStatus},
    {GivenTag(tables::kUpgradeCheckReqClass), "UpgradeCheckReq", ServeUpgradeCheck},
    {GivenTag(tables::kRestartServicesStatusClass), "RestartServicesReturnStatus",
     ServeRestartStatus},
    {GivenTag(tables::kClientVerifyReqClass), "ClientVerifyReq", ServeClientVerify},
    {GivenTag(tables::kClientJobStatusClass), "UpdateJMTable", ServeJobStatus},
    {GivenTag(tables::kReleasesSupportedReqClass), "ReleasesSupportedReq", ServeReleasesSupported},
};
}  // namespace

// The span views a constant array of static lifetime, so a caller may keep it after the call.
std::span<const XmlRequestRow> XmlRequestRows() {
    return kXmlRequestHandlers;
}

// Searches the rows in order and returns the first match, so a second row with the same tag would
// never be reached. The pointer leads into the constant table and must not be freed; null means
// that the tag is unknown.
const XmlRequestRow* FindXmlRequestRow(uint32_t tag) {
    for (const auto& row : kXmlRequestHandlers)
        if (row.tag == tag)
            return &row;
    return nullptr;
}

// The result and `received` answer different questions. With `received` false no message was
// obtained: null network, no log, or a failed receive. With `received` true, a false result means
// that the server could not be allocated or that the handler reported failure.
bool DispatchXmlRequest(CQdNetwork* network, uint64_t jobId, bool& received) {
    const char* function = "LocalAUJobReqHandler";
    // Set before the first return, so that each early exit leaves a defined value for the caller.
    received = false;
    if (network == nullptr)
        return false;
    // Declared before the log and the thread log that point to it, so it is destroyed after them.
    EvDebugFileInstance logFile;
    EvDebug log;
    if (log.initialize(&logFile, platform::log::kUpdateServerLogId, 0, false, "") != 0)
        return false;
    ThLvlEvDebugFileInstance threadLog(&logFile);
    const long job = static_cast<long>(jobId);

    // Done on each call and ahead of the receive, so that the UpdatePatches messages are
    // registered by the time the request is read.
    UpdatePatches::RegisterSubsystem();
    log.DebugLvl(function, 10, job, "Registered UpdatePatches XML Msg");

    CNMessageBase* incoming = nullptr;
    // The receive hands back a raw pointer. The unique_ptr takes it over before the error is
    // examined, so a message delivered together with an error is freed as well.
    const CZuError error = network->ReceiveXMLMessage(&incoming, 60);
    std::unique_ptr<CNMessageBase> message(incoming);
    if (error.IsError() || !message) {
        log.DebugLvl(function, 0, job, "receiveObject failed to get XML message object. Error:%s",
                     error.GetErrorText().c_str());
        return false;
    }
    received = true;

    // With nothrow a failed allocation gives null, which is tested below, instead of an exception.
    // The server gets a plain pointer to the message and does not share its ownership; being
    // declared later, it is also destroyed first when the function returns early.
    std::unique_ptr<CQDPatchesUpdateDBServer> server(
        new (std::nothrow) CQDPatchesUpdateDBServer(network, jobId, message.get()));
    if (!server) {
        log.DebugLvl(function, 0, job, "Failed to allocate memory");
        return false;
    }

    // Only a handler that returns false clears this. Disconnects, aborts, unknown tags and rows
    // without a handler all count as success.
    bool result = true;
    bool timedOut = false;
    const uint32_t tag = message->getTagID();
    // The connection's own control tags are tested before the table is searched, so a table row
    // with one of these tags would never be used.
    if (tag == platform::net::QDS_MSG_DISCONNECT) {
        log.DebugLvl(function, 10, job, "Received [Tag_Disconnect]");
        network->ReplyDisconnect(-1, &timedOut);
    } else if (tag == platform::net::QDS_MSG_ABORT) {
        log.DebugLvl(function, 10, job, "Received [Tag_PAbortRequest]");
        network->AbortConnection(0, -1, &timedOut);
    } else if (tag == platform::net::QDS_MSG_DISCONNECT_REPLY) {
        // The peer answered an end of conversation: nothing more to say.
    } else if (const XmlRequestRow* row = FindXmlRequestRow(tag); row != nullptr && row->handler) {
        if (!row->handler(*server))
            result = false;
    } else if (row != nullptr) {
        // `row` is still in scope from the condition above and is not null here: its tag is known
        // but its handler is null. Each row of the present table has a handler, so this branch
        // serves rows added without one.
        log.DebugLvl(function, 0, job,
                     "No handler for XML request [%s] (tag 0x%08X) is built into this library; "
                     "the request is ignored",
                     row->name, tag);
    } else {
        log.DebugLvl(function, 1, job, "Ignoring XML message [%s] with unknown tag 0x%08X",
                     message->getTagName().c_str(), tag);
    }
    // The server refers to the message: it goes first.
    server.reset();
    message.reset();
    return result;
}

}  // namespace upd::requests

// Drops `received`, so callers of this entry point cannot tell a request that never arrived from
// one whose handler failed; both give false.
bool LocalAUJobReqHandler(CQdNetwork* network, uint64_t jobId) {
    bool received = false;
    return upd::requests::DispatchXmlRequest(network, jobId, received);
}
