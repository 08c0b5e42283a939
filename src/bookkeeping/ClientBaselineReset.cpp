// Recomputing the stored per-package baseline values of clients, for one scope at a time.
#include <memory>
#include <string>

#include "platform/db/connection/DBtran.h"
#include "platform/suite/packages/QDInstalledPackages.h"
#include "src/server/QDPatchesUpdateDBServer.h"

namespace {

// The reset's return code for having matched no rows, which is turned into success below.
constexpr int kNoDataFound = 100;

// The label of a scope, as the log lines name it.
std::string FilterLabel(CQDPatchesUpdateDBServer::UpdateBaselineFilter filter, int id,
                        int secondId) {
    // There is no default case; a value outside the enumeration reaches the return after the
    // switch and is logged by its number.
    switch (filter) {
        case CQDPatchesUpdateDBServer::eUpdateAgentAndClients:
            return "software cache agent and associated clients";
        case CQDPatchesUpdateDBServer::eOneClient:
            return "client " + std::to_string(id);
        case CQDPatchesUpdateDBServer::eAllClients:
            return "all clients";
        case CQDPatchesUpdateDBServer::eHavrelAndClients:
            return "Havrel and its associated clients";
        case CQDPatchesUpdateDBServer::eClientAndSimPackage:
            return "client " + std::to_string(id) + " and SIMPKGID " + std::to_string(secondId);
    }
    return "unknown scope " + std::to_string(static_cast<int>(filter));
}

}  // namespace

// The outcome is in `code` (0 for success); the return value is true on every path, even after a
// failure. Callers therefore have to test `code`, as the wrappers below do.
bool CQDPatchesUpdateDBServer::UpdateBaselineStatusInternal(UpdateBaselineFilter filter, int id,
                                                            int secondId, int& code, DBtran* tran,
                                                            bool ownTran) {
    static const char* const kFunction = "CQDPatchesUpdateDBServer::UpdateBaselineStatusInternal";
    const std::string label = FilterLabel(filter, id, secondId);
    // The agent's scope resets every client: that covers the clients of the agent, and the
    // installed-package records do not say which agent a client uses.
    const bool oneClient = filter == eOneClient || filter == eClientAndSimPackage;
    // 0 stands for every client, so the three wide scopes run the same reset and differ only in
    // their log label.
    const int clientId = oneClient ? id : 0;
    // 0 leaves the reset unrestricted by package.
    const int simPackageId = filter == eClientAndSimPackage ? secondId : 0;

    std::unique_ptr<DBtran> own;
    // A transaction is started only when the caller asks for one and passes none. In any other
    // case `tran` is used as given, and ending it stays with the caller.
    if (ownTran && tran == nullptr) {
        own = std::make_unique<DBtran>();
        // The reset is committed whole or rolled back: a failed statement ends it.
        own->setStatementSavepoints(false);
        if (own->startTran() != 0) {
            m_log.DebugLvl(kFunction, 0, static_cast<long>(m_jobId),
                           "Failed to start transaction [%s]", own->getLastError().c_str());
            // Reports the failed start through `code`, as a failed commit does below; the reset
            // has not run at this point.
            code = 1000;
            return true;
        }
        tran = own.get();
    }

    {
        // The block ends this function's hold on the object before the transaction is committed or
        // rolled back.
        const auto packages = std::make_shared<QDInstalledPackages>(tran);
        code = packages->ResetClientBaseline(clientId, 0, simPackageId);
    }
    if (code == 0) {
        m_log.DebugLvl(kFunction, 2, static_cast<long>(m_jobId),
                       "Updated baseline status for [%s] successfully", label.c_str());
    } else if (code == kNoDataFound) {
        m_log.DebugLvl(kFunction, 1, static_cast<long>(m_jobId),
                       "No data was found when resetting baseline status for [%s], continuing",
                       label.c_str());
        // Nothing to reset is no error: 100 becomes 0, so an own transaction is committed and the
        // caller sees success.
        code = 0;
    } else {
        m_log.DebugLvl(kFunction, 0, static_cast<long>(m_jobId),
                       "Failed to update baseline for [%s]. Error [%d]", label.c_str(), code);
    }

    // Only a transaction started here is ended here. With a passed one, a failure shows in `code`
    // alone and the caller decides about the rollback.
    if (own) {
        if (code == 0) {
            if (own->commitTran() != 0) {
                m_log.DebugLvl(kFunction, 0, static_cast<long>(m_jobId),
                               "Failed to commit the baseline reset for [%s]: %s", label.c_str(),
                               own->getLastError().c_str());
                // Replaces the 0 of the reset, since its changes did not get stored.
                code = 1000;
            }
        } else {
            own->rollbackTran();
        }
    }
    return true;
}

bool CQDPatchesUpdateDBServer::UpdateBaselineStatus(DBtran* tran) {
    int code = 0;
    return UpdateBaselineStatusInternal(eAllClients, 0, 0, code, tran, true) && code == 0;
}

// Passes false for `ownTran`, unlike the three other wrappers, so no transaction is started here
// even when `tran` is null. The agent's id does not narrow the reset.
bool CQDPatchesUpdateDBServer::UpdateBaselineStatusForUA(int updateAgentId, bool, DBtran* tran) {
    int code = 0;
    return UpdateBaselineStatusInternal(eUpdateAgentAndClients, updateAgentId, 0, code, tran,
                                        false) &&
           code == 0;
}

// Resets the same rows as the reset of all clients; the scope only changes the text in the log.
bool CQDPatchesUpdateDBServer::UpdateBaselineStatusForHV(bool, DBtran* tran) {
    int code = 0;
    return UpdateBaselineStatusInternal(eHavrelAndClients, 0, 0, code, tran, true) && code == 0;
}

// The narrowest scope: client 7 with package 30 ends in ResetClientBaseline(7, 0, 30). A client
// without that package still gives true, because "no data" counts as success.
bool CQDPatchesUpdateDBServer::UpdateBaselineStatusSIM90(int clientId, int simPackageId,
                                                         DBtran* tran, bool) {
    int code = 0;
    return UpdateBaselineStatusInternal(eClientAndSimPackage, clientId, simPackageId, code, tran,
                                        true) &&
           code == 0;
}
