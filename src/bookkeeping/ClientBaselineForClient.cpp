// One client's baseline: reset, fold, store, and refresh the texts derived from it.
#include <memory>

#include "platform/db/connection/DBtran.h"
#include "platform/suite/clients/ClientProperties.h"
#include "src/server/QDPatchesUpdateDBServer.h"

bool CQDPatchesUpdateDBServer::UpdateBaselineStatusForClient(int clientId, bool, DBtran* tran) {
    static const char* const kFunction = "CQDPatchesUpdateDBServer::UpdateBaselineStatusForClient";
    const long job = static_cast<long>(m_jobId);
    std::unique_ptr<DBtran> own;
    if (tran == nullptr) {
        own = std::make_unique<DBtran>();
        if (own->startTran() != 0) {
            m_log.DebugLvl(kFunction, 0, job, "Failed to start transaction [%s]",
                           own->getLastError().c_str());
            return false;
        }
        tran = own.get();
    }

    int code = 0;
    UpdateBaselineStatusInternal(eOneClient, clientId, 0, code, tran, false);
    // The fold reads on the reset's own transaction: on a second connection it would wait for the
    // reset's lock (SQLite) or read the values from before the reset.
    _BaselineStatus status;
    FoldUpdateStatus(static_cast<uint64_t>(clientId), status, true, tran);
    // The result reports the reset alone: a folded status that cannot be stored is logged, and
    // the next reset or fold of the client stores it again.
    if (ClientProperties(clientId, tran).setBaselineInfo(status.m_status, tran) != 0)
        m_log.DebugLvl(kFunction, 0, job, "Failed to store the baseline status [%d] of client [%d]",
                       status.m_status, clientId);
    const bool ok = code == 0;

    // The version string and summary are read by other connections: commit what they rest on
    // first when the transaction is ours.
    if (own) {
        if (ok) {
            if (own->commitTran() != 0) {
                m_log.DebugLvl(kFunction, 0, job,
                               "Failed to commit the baseline of client [%d]: %s", clientId,
                               own->getLastError().c_str());
                return false;
            }
        } else {
            own->rollbackTran();
        }
    }
    if (!UpdateVersionString(clientId))
        m_log.DebugLvl(kFunction, 1, job,
                       "Failed to update the version string for the Client [%d] ", clientId);
    if (!populateSimInstalledUpdatesTbl(clientId, 0, "UpdateSync"))
        m_log.DebugLvl(kFunction, 1, job,
                       "3. Failed to populate update summary string in database");
    return ok;
}
