// A client's installed-package records: which packages it has, the map from package to the
// client that holds it (the central server's active node counts for a virtual central server),
// and the writes of the package sync.
#include <memory>
#include <vector>

#include "platform/base/ClientIds.h"
#include "platform/db/connection/DBtran.h"
#include "platform/suite/clients/ClientProperties.h"
#include "platform/suite/clients/QDClient.h"
#include "platform/suite/packages/QDInstalledPackages.h"
#include "src/server/QDPatchesUpdateDBServer.h"
#include "src/shared/identity/PlatformIdentity.h"

namespace {

using platform::base::kCentralServerClientId;
constexpr int kKestrumServerPackageId = 554;

}  // namespace

// Fills m_simPkgClientMap with package id as key and holding client as value. For a virtual
// central server the active node's packages are laid over the server's own: with 10 and 11 on the
// server and 11 and 12 on the node, 10 maps to the server, 11 and 12 to the node.
bool CQDPatchesUpdateDBServer::GetInstalledPackagesMap(uint64_t clientId) {
    static const char* const kFunction = "CQDPatchesUpdateDBServer::GetInstalledPackagesMap";
    const long job = static_cast<long>(m_jobId);
    const int id = static_cast<int>(clientId);
    // While second equals id there is one client to read; the later tests for a transaction and a
    // second list rely on this.
    int second = id;
    if (id == kCentralServerClientId) {
        bool isVirtual = false;
        if (ClientProperties(id).isVirtualClient(isVirtual) == 0 && isVirtual) {
            unsigned long active = 0;
            // Failing here happens before the map is touched, so its earlier content and loaded
            // flag remain.
            if (!GetHVActiveNodeClientId(active)) {
                m_log.DebugLvl(kFunction, 0, job,
                               "Failed determine Havrel active node's client Id");
                return false;
            }
            second = static_cast<int>(active);
        }
    }

    // Two clients' lists are read in one read transaction (one view of both); one list is one
    // statement, consistent on its own, and needs none. A failed read fails the whole map, so
    // no statement needs a savepoint of its own (on PostgreSQL two round trips each).
    DBtran tran;
    tran.setStatementSavepoints(false);
    // The transaction is started only for two clients. If the start fails, the reads still go
    // ahead with a null transaction, and started keeps the commit below from running.
    const bool started = second != id && tran.startReadTran() == 0;
    bool ok = true;
    {
        // The inner block ends the life of packages, which was given a pointer to tran, before the
        // transaction is committed.
        QDInstalledPackages packages(started ? &tran : nullptr);
        std::vector<int> ids;
        if (packages.GetListOfInstalledPackages(id, ids) != 0) {
            m_log.DebugLvl(kFunction, 0, job,
                           "Failed to get list of installed packages for Client [%lu]",
                           static_cast<unsigned long>(clientId));
            ok = false;
        } else {
            // The old map is replaced only once the first list has been read; a failure of that
            // read leaves both map and flag unchanged.
            m_simPkgClientMap.m_loaded = true;
            m_simPkgClientMap.m_map.clear();
            for (int package : ids) m_simPkgClientMap.m_map[package] = id;
            if (second != id) {
                // Emptied so that the first client's packages cannot be entered under the second,
                // whatever the call does with a filled vector.
                ids.clear();
                if (packages.GetListOfInstalledPackages(second, ids) != 0) {
                    m_log.DebugLvl(kFunction, 0, job,
                                   "Failed to get list of installed packages for Client [%lu]",
                                   static_cast<unsigned long>(second));
                    // The map now holds the first client's entries alone. Clearing the flag marks
                    // it as incomplete, so a reader has to look at m_loaded and not at whether the
                    // map is empty.
                    m_simPkgClientMap.m_loaded = false;
                    ok = false;
                } else {
                    // Assignment overwrites, so a package present on both clients ends up with the
                    // active node. Swapping the two reads would reverse that.
                    for (int package : ids) m_simPkgClientMap.m_map[package] = second;
                }
            }
        }
    }
    // Reached after failed reads too, so a started transaction is always ended here.
    if (started)
        tran.commitTran();
    return ok;
}

// A null name or one that resolves to id 0 gives false and leaves the map alone; otherwise the
// overload by id does the work.
bool CQDPatchesUpdateDBServer::GetInstalledPackagesMap(const char* clientName) {
    if (clientName == nullptr)
        return false;
    const int id = QDClient(clientName, false).getClientId();
    if (id == 0)
        return false;
    return GetInstalledPackagesMap(static_cast<uint64_t>(id));
}

// Records the package and then updates the client's baseline, both under one transaction. The
// result is true only if both steps succeed and a started transaction commits.
bool CQDPatchesUpdateDBServer::InsertIntoSimInstalledPackages(int clientId, int simPackageId,
                                                              int releaseId, int value) {
    static const char* const kFunction = "CQDPatchesUpdateDBServer::InsertIntoSimInstalledPackages";
    const long job = static_cast<long>(m_jobId);
    DBtran tran;
    // A failed start does not stop the work: both steps then get a null transaction and there is
    // no commit to check.
    const bool started = tran.startTran() == 0;
    bool result = false;
    {
        QDInstalledPackages packages(started ? &tran : nullptr);
        int code = 0;
        // The package sync records an installed package (state 1); `value` is kept for the
        // callers, who all pass 0.
        (void)value;
        packages.SetPackageInstallState(clientId, simPackageId, releaseId, "Package Sync", 1, code);
        // The baseline step is tried only after the row was written without an error code, and it
        // receives the same transaction, so one commit covers both.
        if (code != 0) {
            m_log.DebugLvl(kFunction, 1, job,
                           "Failed to insert row into SimInstalledPackages for client [%d],pkgId "
                           "[%d],relId [%d] with errorCode [%d]",
                           clientId, simPackageId, releaseId, code);
        } else if (!UpdateBaselineStatusSIM90(clientId, simPackageId, started ? &tran : nullptr,
                                              true)) {
            // The row is written and stays (the transaction is committed below); the false
            // result tells the caller that the client's baseline is stale.
            m_log.DebugLvl(kFunction, 0, job,
                           "Failed to UpdateBaselineStatus for Client Id [ %d ] and PackageId "
                           "[ %d ] ",
                           clientId, simPackageId);
        } else {
            m_log.DebugLvl(kFunction, 1, job,
                           "Inserted row into SimInstalledPackages for client [%d],pkgId "
                           "[%d],relId [%d]",
                           clientId, simPackageId, releaseId);
            result = true;
        }
    }
    // A failed commit overrides a result already set to true, because the row written under the
    // transaction was not made permanent.
    if (started && tran.commitTran() != 0) {
        m_log.DebugLvl(kFunction, 0, job,
                       "Failed to insert row into SimInstalledPackages for client [%d],pkgId "
                       "[%d],relId [%d] with errorCode [%d]",
                       clientId, simPackageId, releaseId, 1000);
        return false;
    }
    return result;
}

// Removes the record by client and package alone; releaseId appears just in the log lines. Unlike
// the insert, no baseline update follows.
bool CQDPatchesUpdateDBServer::DeleteFromSimInstalledPackages(int clientId, int simPackageId,
                                                              int releaseId, int) {
    static const char* const kFunction = "CQDPatchesUpdateDBServer::DeleteFromSimInstalledPackages";
    const long job = static_cast<long>(m_jobId);
    DBtran tran;
    const bool started = tran.startTran() == 0;
    bool deleted = false;
    {
        QDInstalledPackages packages(started ? &tran : nullptr);
        int code = 0;
        packages.DeletePackageInfo(clientId, simPackageId, code);
        if (code != 0) {
            m_log.DebugLvl(kFunction, 1, job,
                           "Failed to delete row from SimInstalledPackages for client [%d],pkgId "
                           "[%d],relId [%d] with errorCode [%d]",
                           clientId, simPackageId, releaseId, code);
        } else {
            m_log.DebugLvl(kFunction, 1, job,
                           "Deleted row from SimInstalledPackages for client [%d],pkgId [%d],relId "
                           "[%d]",
                           clientId, simPackageId, releaseId);
            deleted = true;
        }
    }
    // The line logged as deleted precedes the commit, so a failure here still turns the result to
    // false.
    if (started && tran.commitTran() != 0)
        return false;
    return deleted;
}

// The list is emptied first, so when the transaction cannot be started the caller gets false and
// an empty list. Here a failed start ends the call, where the insert and the delete carry on
// without a transaction.
bool CQDPatchesUpdateDBServer::GetInstalledPackagesList(int clientId,
                                                        std::vector<int>& simPackageIds) {
    static const char* const kFunction = "CQDPatchesUpdateDBServer::GetInstalledPackagesList";
    const long job = static_cast<long>(m_jobId);
    simPackageIds.clear();
    DBtran tran;
    const int rc = tran.startTran();
    if (rc != 0) {
        m_log.DebugLvl(kFunction, 0, job,
                       "Failed to start transaction [Error=%d]. Not getting list of installed "
                       "packages for client [%d]",
                       rc, clientId);
        return false;
    }
    bool ok = true;
    if (QDInstalledPackages(&tran).GetListOfInstalledPackages(clientId, simPackageIds) != 0) {
        m_log.DebugLvl(kFunction, 0, job, "Failed to fetch packages installed for client id [%d]",
                       clientId);
        ok = false;
    }
    // Runs after a failed read as well, to end the transaction; ok already holds the outcome.
    tran.commitTran();
    return ok;
}

// False means either not installed or not readable. A caller that must tell these apart needs
// ReadPackageInstallState.
bool CQDPatchesUpdateDBServer::GetPackageInstallState(int clientId, int simPackageId) {
    bool installed = false;
    return ReadPackageInstallState(clientId, simPackageId, installed) && installed;
}

// The return value tells whether the state could be read, and installed holds the state. An absent
// package gives true with installed false; a failed read gives false with installed false.
bool CQDPatchesUpdateDBServer::ReadPackageInstallState(int clientId, int simPackageId,
                                                       bool& installed) {
    // Log lines carry the name of GetPackageInstallState, also when this method is called
    // directly.
    static const char* const kFunction = "CQDPatchesUpdateDBServer::GetPackageInstallState";
    const long job = static_cast<long>(m_jobId);
    installed = false;
    DBtran tran;
    const int rc = tran.startTran();
    if (rc != 0) {
        m_log.DebugLvl(kFunction, 0, job,
                       "Failed to start transaction [Error=%d]. Not getting state of given "
                       "packages for client [%d]",
                       rc, clientId);
        return false;
    }
    const bool read =
        QDInstalledPackages(&tran).IsPackageInstalled(clientId, simPackageId, installed) == 0;
    if (!read) {
        m_log.DebugLvl(kFunction, 0, job, "Failed to fetch packages installed for client id [%d]",
                       clientId);
        // Reset because the failed call received installed by reference and may have changed it.
        installed = false;
    }
    tran.commitTran();
    return read;
}

// A failed read also gives false here, the same as a client without the package.
bool CQDPatchesUpdateDBServer::CheckIfKestrumServer(int clientId) {
    return GetPackageInstallState(clientId, kKestrumServerPackageId);
}
