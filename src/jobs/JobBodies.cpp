// The bodies of remove-updates and remove-software jobs: each runs one client's job on a thread
// of its own (the central server's job pool, or a host command's thread).
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/log/EvDebug.h"
#include "src/jobs/JobRecords.h"
#include "src/server/JobStatusReporting.h"
#include "src/server/QDPatchesUpdateDBServer.h"
#include "src/shared/catalog/OSTypeLookups.h"
#include "src/shared/records/JobEventIds.h"

namespace {

struct ReleaseRemoveUpdatesOP {
    void operator()(InstallRemoveUpdatesOP* op) const { ReleaseInstallRemoveUpdatesOP(op); }
};

}  // namespace

char* CopyJobText(const std::string& text) {
    char* copy = static_cast<char*>(std::malloc(text.size() + 1));
    if (copy != nullptr)
        std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

void ReleaseInstallRemoveUpdatesOP(InstallRemoveUpdatesOP* op) {
    if (op == nullptr)
        return;
    for (char*& text : op->m_texts) {
        std::free(text);
        text = nullptr;
    }
    std::free(op->m_localHostName);
    std::free(op->m_remoteHostName);
    op->m_clientInfo.ReleaseTexts();
    delete op;
}

int64_t HandleUpdateReqONHV(void* argument) {
    // The body takes the record and always releases it, texts and all; the server it builds
    // keeps copies of the host names.
    std::unique_ptr<InstallRemoveUpdatesOP, ReleaseRemoveUpdatesOP> op(
        static_cast<InstallRemoveUpdatesOP*>(argument));
    if (!op)
        return -1;
    CQDPatchesUpdateDBServer server(op->m_localHostName, 1, op->m_remoteHostName,
                                    op->m_platformType, nullptr, 0, op->m_altPlatformType, false);
    server.SetDataForJMUpdate(op->m_clientInfo.m_jobId, op->m_clientInfo.m_clientId);
    const RemoveUpdatesOptions* options = op->m_clientInfo.m_options;
    if (options == nullptr) {
        // Without its options the job cannot say what to remove: nothing was done, and that is
        // no success.
        server.getEventLog().DebugLvl("HandleUpdateReqONHV", 0,
                                      static_cast<long>(op->m_clientInfo.m_jobId),
                                      "No remove-updates options for client [%d]; nothing removed",
                                      op->m_clientInfo.m_clientId);
        fnHvUpdateDBJMStatusNewWrapperForInstallUpdates(op->m_clientInfo.m_jobId,
                                                        upd::events::kEventRemoveUpdatesFailed,
                                                        op->m_clientInfo.m_clientId, "", "", "");
        return -1;
    }
    // Another job type in the options is not a remove-updates job: nothing to do here.
    if (options->m_jobType != TK_JOBTYPE_REMOVE_UPDATES)
        return 0;
    if (server.RemoveUpdates(op.get()) < 0) {
        server.getEventLog().DebugLvl("HandleUpdateReqONHV", 0,
                                      static_cast<long>(op->m_clientInfo.m_jobId),
                                      "Failed to perform RemoveUpdates");
        return -1;
    }
    return 0;
}

int64_t HandleRemoveSWReqONHV(void* argument) {
    auto* op = static_cast<RemoveSoftwareOP*>(argument);
    if (op == nullptr || op->m_server == nullptr)
        return 1;
    CQDPatchesUpdateDBServer& server = *op->m_server;
    EvDebug& log = server.getEventLog();
    const long job = static_cast<long>(server.GetJobId());
    const int clientId = static_cast<int>(op->m_clientId);
    std::list<uint64_t> packages = op->m_packageIds;
    const UpdatePatches::PerformOperationOnRemoteClient request = op->m_request;
    int64_t result = 0;
    bool quit = false;
    if (isUnixBsId(static_cast<int>(op->m_binarySetId))) {
        if (!server.RemoveSoftwareUnixWrapper(clientId, packages, request, quit,
                                              op->m_removeBasePackage)) {
            log.DebugLvl("HandleRemoveSWReqONHV", 0, job, "Failed to Uninstall Selected Packages");
            result = 1;
        }
    } else if (!server.RemoveSoftwareWrapper(clientId, packages, quit, op->m_removeBasePackage)) {
        log.DebugLvl("HandleRemoveSWReqONHV", 0, job, "Failed to Uninstall Selected Packages");
        result = 1;
    } else {
        std::vector<int> remaining;
        if (!server.GetInstalledPackagesList(clientId, remaining)) {
            log.DebugLvl("HandleRemoveSWReqONHV", 0, job,
                         "Failed to get the list of installed packages");
            // The job fails here: its recorded end says so and why, in place of the done state
            // the uninstall wrote before the list was read.
            server.RaiseUninstallEvent(clientId, upd::events::kEventUninstallRecordsUnreadable);
            result = 1;
        } else if (remaining.empty()) {
            log.DebugLvl("HandleRemoveSWReqONHV", 1, job, "All packages removed successfully");
        } else if (op->m_removeBasePackage && std::all_of(remaining.begin(), remaining.end(),
                                                          [](int id) { return id == 1; })) {
            log.DebugLvl("HandleRemoveSWReqONHV", 1, job,
                         "All selected packages uninstalled from client [%lu], removing base "
                         "package...",
                         static_cast<unsigned long>(op->m_clientId));
            packages.assign(remaining.begin(), remaining.end());
            if (!server.RemoveSoftwareWrapper(clientId, packages, quit, op->m_removeBasePackage)) {
                log.DebugLvl("HandleRemoveSWReqONHV", 0, job, "Failed to Uninstall Base Package");
                result = 1;
            }
        }
    }
    if (op->m_quit != nullptr)
        *op->m_quit = quit;
    return result;
}
