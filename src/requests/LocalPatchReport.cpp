// The central server's own patch-level report, stored in process after it installed updates on
// itself.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/base/ClientIds.h"
#include "platform/log/EvDebugFileInstance.h"
#include "platform/log/LogIds.h"
#include "platform/log/ThLvlEvDebugFileInstance.h"
#include "platform/settings/QDPlatformInfo.h"
#include "platform/xdr/QDSPRecords.h"
#include "src/requests/PatchLevelReport.h"
#include "src/server/JobStatusReporting.h"
#include "src/server/QDPatchesUpdateDBServer.h"
#include "src/server/StoredReport.h"

namespace {

using platform::base::kCentralServerClientId;
// Counts the terminator: the longest name kept is 1023 bytes.
constexpr std::size_t kMaxClientName = 1024;

// Copies `text` into the caller's buffer of `size` bytes, always terminated.
void CopyError(char* buffer, int size, const std::string& text) {
    // Must come before the arithmetic below: as an unsigned number, a size of 0 less one would
    // wrap to a huge count, and so would a negative size. With size 8, "Failed to store" is cut to
    // the 7 bytes "Failed " and the terminator goes to buffer[7].
    if (buffer == nullptr || size <= 0)
        return;
    const std::size_t n = std::min(text.size(), static_cast<std::size_t>(size) - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
}

}  // namespace

// Turns the arguments into the request record of a remote client and has StorePatchReport store
// it, so both kinds of report take the same path. `partial` is only written to the log and does
// not enter the request. The result tells whether the report was stored; failures of the steps
// after it are only logged.
bool SetPatchInfoInDB(const char* focus, const char* clientHost, NameValList* installed,
                      NameValList* partial, char* errorBuffer, int jobId, int jobStatus,
                      int localValue, const char* localText, int errorBufferSize) {
    static const char* const kFunction = "SetPatchInfoInDB";
    // Set ahead of the log and the server, so that all that follows runs under this focus. A null
    // or empty focus leaves the current one in place.
    if (focus != nullptr && *focus != '\0')
        upd::server::SetFocusForCall(focus);
    EvDebugFileInstance logFile;
    EvDebug log;
    if (log.initialize(&logFile, platform::log::kUpdateServerLogId, 0, false, "") != 0) {
        CopyError(errorBuffer, errorBufferSize, "Failed to initialize EvDebug");
        return false;
    }
    ThLvlEvDebugFileInstance threadLog(&logFile);

    // From here on a null host is an empty text, since it is printed with %s and made into a
    // std::string below.
    const char* host = clientHost != nullptr ? clientHost : "";
    log.DebugLvl(kFunction, 1, "Update database with this patch information");
    log.DebugLvl(kFunction, 1, "Focus = [%s]", focus != nullptr ? focus : "");
    log.DebugLvl(kFunction, 1, "Client host name = [%s]", host);
    log.DebugLvl(kFunction, 1, "Job ID and status = [%x]:[%d]", static_cast<unsigned>(jobId),
                 jobStatus);
    if (installed != nullptr)
        for (const auto& [name, value] : installed->Entries())
            log.DebugLvl(kFunction, 1, "Updates installed for package [%s] : [%s]", name.c_str(),
                         value.c_str());
    if (partial != nullptr)
        for (const auto& [name, value] : partial->Entries())
            log.DebugLvl(kFunction, 1, "Partial updates installed for package [%s] : [%s]",
                         name.c_str(), value.c_str());

    std::string clientName;
    QDPlatformInfo::getClientNameFromHostName(host, clientName);
    if (clientName.size() >= kMaxClientName)
        clientName.resize(kMaxClientName - 1);

    // The request as a client would have sent it; its texts point into these strings.
    std::vector<std::string> texts;
    std::vector<QDSP_PlatformPatchInfo> packages;
    if (installed != nullptr) {
        texts.reserve(installed->Count() * 2);
        for (const auto& [name, value] : installed->Entries()) {
            texts.push_back(name);
            texts.push_back(value);
        }
        // The pointers are taken in a second pass, once `texts` has stopped growing: a
        // reallocation would move the strings, and the characters of a short string can lie inside
        // the string object itself. Two packages fill texts 0 to 3 and give the pairs (0,1) and
        // (2,3).
        for (std::size_t i = 0; i < texts.size(); i += 2)
            packages.push_back({texts[i].data(), texts[i + 1].data()});
    }
    // The request holds bare pointers, so these copies, `texts`, `packages` and `clientName` must
    // stay alive and unchanged until StorePatchReport has returned.
    std::string hostText = host;
    std::string localCopy = localText != nullptr ? localText : "";
    // The braces zero every field, so those not assigned below are 0 or null.
    QDSP_RemoteSPUpdateReq80 request{};
    request.jobId = jobId;
    request.jobStatus = jobStatus;
    request.localValue = localValue;
    // Keeps a missing text apart from an empty one: null stays null although localCopy is then "".
    request.localText = localText != nullptr ? localCopy.data() : nullptr;
    request.clientHost = hostText.data();
    request.clientName = clientName.data();
    request.packageCount = static_cast<uint32_t>(packages.size());
    request.packages = packages.empty() ? nullptr : packages.data();

    CQDPatchesUpdateDBServer server;
    const upd::server::StoredReport outcome = server.StorePatchReport(request);
    // Having installed updates on itself, the central server lets the updates waiting in its
    // staging cache in.
    server.ConvertStagedCacheAfterReport(outcome);
    const bool stored = outcome.stored;
    if (!stored) {
        CZuString error;
        server.GetErrorMsg(error);
        CopyError(errorBuffer, errorBufferSize, error.str());
        // The log prefers the caller's copy, which may be cut to its buffer. Without one it takes
        // the server's full text, or "Unknown error" when that is empty too.
        const bool hasText = errorBuffer != nullptr && *errorBuffer != '\0';
        log.DebugLvl(kFunction, 0, "Failed to set patch information in the database, Error <%s>",
                     hasText ? errorBuffer : (error.IsEmpty() ? "Unknown error" : error.c_str()));
    }
    // This and the summary below also run after a failed store, and neither changes the result.
    if (!server.UpdateVersionString(kCentralServerClientId))
        log.DebugLvl(kFunction, 0, "Failed to update version string in the database.");
    if (!server.populateSimInstalledUpdatesTbl(kCentralServerClientId, 0, "UpdateSync"))
        log.DebugLvl(kFunction, 0, "1. Failed to populate update summary string in database");
    return stored;
}
