// The package sync with a client: the client's own list of installed packages, asked over the
// XDR exchange, brought into the client's installed-package records, and the caller's list of
// those records brought into line with what was committed.
#include <algorithm>
#include <list>
#include <set>
#include <string>
#include <vector>

#include "platform/base/ClientIds.h"
#include "platform/base/ReleaseLayout.h"
#include "platform/suite/clients/QDClient.h"
#include "platform/xdr/QDSPRecords.h"
#include "src/server/JobStatusReporting.h"
#include "src/server/QDPatchesUpdateDBServer.h"
#include "src/shared/catalog/UpdateNaming.h"
#include "src/shared/records/JobEventIds.h"
#include "src/shared/text/ListHelpers.h"

using platform::base::kLastLegacyRelease;

namespace {

// Legacy packages of these ids have expired and are no longer recorded.
constexpr int kFirstExpiredPackage = 901;
constexpr int kLastExpiredPackage = 949;
// A package that is never deleted for not being reported.
constexpr int kAlwaysKeptPackage = 160;
using platform::base::kCentralServerClientId;

const char* const kRecordLine =
    "=========================================================================================";

int32_t ExchangeFailureEvent(TK_JOBTYPE jobType) {
    switch (static_cast<int>(jobType)) {
        case 1:
            return upd::events::kEventExchangeFailedGeneric;
        case 3:
        case 5:
            return upd::events::kEventExchangeFailedSoftware;
        case 4:
            return upd::events::kEventExchangeFailedRemoveSoftware;
        default:
            return upd::events::kEventExchangeFailedOther;
    }
}

// Each id followed by ",".
std::string IdsText(const std::list<int>& ids) {
    std::string text;
    for (const int id : ids) text += std::to_string(id) + ",";
    return text;
}

constexpr const char* kSyncFunction = "CQDPatchesUpdateDBServer::SyncDBWithPkgsOnClient";

// The client whose packages are synchronised, with the log its lines go to.
struct PackageSyncClient {
    CQDPatchesUpdateDBServer& server;
    EvDebug& log;
    long job;
    int clientId;
    // The client's release, when it is known (0 otherwise).
    bool releaseKnown;
    int releaseId;
};

// Whether the client's answer names SIM package ids: only clients from the last legacy release
// on send them.
bool ReportsPackageIds(const PackageSyncClient& client) {
    return client.releaseKnown && client.releaseId >= kLastLegacyRelease;
}

// The package id a last-legacy-release client's package name stands for, with the packages it
// brings along, added to `clientList`; an expired package is left out. False when the name is
// unknown.
bool AddLegacyPackage(const PackageSyncClient& client, const char* entry,
                      std::list<int>& clientList) {
    int packageId = 0;
    if (!client.server.getSimPkgId80(entry, packageId, static_cast<uint64_t>(client.clientId))) {
        client.log.DebugLvl(kSyncFunction, 0, client.job,
                            "Not able to find SIM pkg Id for package [%s]",
                            entry != nullptr ? entry : "(null)");
        return false;
    }
    if (packageId >= kFirstExpiredPackage && packageId <= kLastExpiredPackage) {
        client.log.DebugLvl(kSyncFunction, 0, client.job,
                            "Removing package [%s %d] from client list as it is expired", entry,
                            packageId);
        return true;
    }
    clientList.push_back(packageId);
    if (packageId == 20)
        clientList.push_back(801);
    else if (packageId == 252)
        clientList.push_back(803);
    else if (packageId == 401)
        clientList.push_back(802);
    return true;
}

// The package ids of the client's answer in `clientList`. False when a package of it is not
// known or not valid.
bool ReadClientPackageIds(const PackageSyncClient& client, const QDSP_InstalledPackagesRsp& reply,
                          std::list<int>& clientList) {
    bool result = true;
    std::string reported;
    for (uint32_t i = 0; i < reply.packageCount; ++i) {
        const char* entry = reply.packages != nullptr ? reply.packages[i] : nullptr;
        reported += std::string(entry != nullptr ? entry : "(null)") + ",";
        if (!ReportsPackageIds(client))
            continue;
        int packageId = 0;
        if (client.releaseId == kLastLegacyRelease) {
            if (!AddLegacyPackage(client, entry, clientList))
                result = false;
        } else if (IsSIMPkgIDValid(entry, packageId)) {
            clientList.push_back(packageId);
        } else {
            client.log.DebugLvl(kSyncFunction, 1, client.job,
                                "Invalid SIM Package Id [%s] received from client",
                                entry != nullptr ? entry : "(null)");
            result = false;
        }
    }
    client.log.DebugLvl(kSyncFunction, 1, client.job, "Packages installed on client [%s]",
                        reported.c_str());
    client.log.DebugLvl(kSyncFunction, 1, client.job, "PackageIDs for client packages [%s]",
                        IdsText(clientList).c_str());
    return result;
}

// Records each package the client reports that the records lack (once each) in `added`. False
// when a record cannot be inserted.
bool AddReportedPackages(const PackageSyncClient& client, const std::list<int>& clientList,
                         const std::list<int>& databaseList, std::vector<int>& added) {
    bool result = true;
    for (const int packageId : clientList) {
        if (FindInList(packageId, databaseList) || FindInList(packageId, added))
            continue;
        client.log.DebugLvl(kSyncFunction, 0, client.job,
                            "Client SIMPKGID [%d], do not match with list of packages in HV DB",
                            packageId);
        if (client.server.InsertIntoSimInstalledPackages(client.clientId, packageId,
                                                         client.releaseId, 0)) {
            client.log.DebugLvl(kSyncFunction, 1, client.job, "%s", kRecordLine);
            client.log.DebugLvl(kSyncFunction, 1, client.job,
                                "Added row in SimInstalledPackages For ClientId [%d] PackageId "
                                "[%d]",
                                client.clientId, packageId);
            client.log.DebugLvl(kSyncFunction, 1, client.job, "%s", kRecordLine);
            added.push_back(packageId);
        } else {
            result = false;
        }
    }
    return result;
}

// Deletes the records of each package the client does not report (once each) into `deleted`.
// False when a record cannot be deleted.
bool DeleteUnreportedPackages(const PackageSyncClient& client, const std::list<int>& clientList,
                              const std::list<int>& databaseList, std::set<int>& deleted) {
    bool result = true;
    for (const int packageId : databaseList) {
        if (FindInList(packageId, clientList) || deleted.count(packageId) != 0)
            continue;
        if (client.clientId == kCentralServerClientId)
            client.log.DebugLvl(kSyncFunction, 0, client.job,
                                "SIMPKGID [%d] found in SimInstalledPackages table but doesn't "
                                "appear to be installed on Havrel, so going ahead with updating "
                                "Havrel",
                                packageId);
        else
            client.log.DebugLvl(kSyncFunction, 0, client.job,
                                "SIMPKGID [%d] found in SimInstalledPackages table but doesn't "
                                "appear to be installed on client, so going ahead with updating "
                                "client",
                                packageId);
        if (client.server.DeleteFromSimInstalledPackages(client.clientId, packageId,
                                                         client.releaseId, 0)) {
            client.log.DebugLvl(kSyncFunction, 1, client.job, "%s", kRecordLine);
            client.log.DebugLvl(kSyncFunction, 1, client.job,
                                "Deleted row From SimInstalledPackages For ClientId [%d] "
                                "PackageId [%d]",
                                client.clientId, packageId);
            client.log.DebugLvl(kSyncFunction, 1, client.job, "%s", kRecordLine);
            deleted.insert(packageId);
        } else {
            result = false;
        }
    }
    return result;
}

// Deletes the records of the packages the client does not report, when its answer names SIM
// packages. False when a record cannot be deleted or the client's release is unknown.
bool DeleteUnreportedPackagesOf(const PackageSyncClient& client, const std::list<int>& clientList,
                                const std::list<int>& databaseList, std::set<int>& deleted) {
    if (ReportsPackageIds(client))
        return DeleteUnreportedPackages(client, clientList, databaseList, deleted);
    // Such a client's answer names no SIM packages: an empty list says nothing about what is
    // installed, so no record is deleted for it.
    client.log.DebugLvl(kSyncFunction, 0, client.job,
                        "Client [%d] of release [%d] does not report SIM package ids; no "
                        "installed-package record was deleted",
                        client.clientId, client.releaseId);
    return client.releaseKnown;
}

// The caller's list follows the committed records: every record inserted is in it, and a
// deleted package leaves it entirely (the delete removed all of the package's records). False
// when the database holds other records than that.
bool FollowCommittedRecords(const PackageSyncClient& client, const std::vector<int>& added,
                            const std::set<int>& deleted, std::list<int>& databaseList) {
    for (const int packageId : added)
        if (!FindInList(packageId, databaseList))
            databaseList.push_back(packageId);
    databaseList.remove_if([&](int packageId) { return deleted.count(packageId) != 0; });
    // What the database holds now is the last word: a write reported as done that did not last
    // (or one that did, though reported as failed) must not leave the caller with another list.
    bool result = true;
    std::vector<int> committed;
    if (client.server.GetInstalledPackagesList(client.clientId, committed)) {
        std::vector<int> handed(databaseList.begin(), databaseList.end());
        std::sort(handed.begin(), handed.end());
        handed.erase(std::unique(handed.begin(), handed.end()), handed.end());
        if (handed != committed) {
            client.log.DebugLvl(kSyncFunction, 0, client.job,
                                "The installed-package records of client [%d] are [%s], not the "
                                "expected [%s]; handing back the records",
                                client.clientId,
                                IdsText({committed.begin(), committed.end()}).c_str(),
                                IdsText(databaseList).c_str());
            databaseList.assign(committed.begin(), committed.end());
            result = false;
        }
    }
    client.log.DebugLvl(kSyncFunction, 1, client.job,
                        "Final PackageIds on server DB after sync up with client registry [%s]",
                        IdsText(databaseList).c_str());
    return result;
}

}  // namespace

bool CQDPatchesUpdateDBServer::SyncDBWithPkgsOnClient(std::list<int>& databaseList,
                                                      TK_JOBTYPE jobType) {
    static const char* const kFunction = kSyncFunction;
    const long job = static_cast<long>(m_jmUpdateData.m_jobId);
    const int clientId = static_cast<int>(m_jmUpdateData.m_clientId);
    auto reportStatus = [&](int32_t eventId) {
        m_eventMessage.SetMessageID(eventId, true);
        fnHVUpdateDBJMStatusNew(job, m_eventMessage, clientId, "", "", "");
    };

    // The client's list of installed packages, asked over the XDR exchange.
    const bool prepared = setupSendData() && setupReceiveData();
    SetRemoteAttachNames();
    m_xdrSubsystem = kXdrSubsystem;
    m_sendType = QDSP_MSG_INSTALLED_PACKAGES_REQ;
    m_expectedReplyType = QDSP_MSG_INSTALLED_PACKAGES_RSP;
    auto* request = prepared ? m_sendDatabuf.Record<QDSP_InstalledPackagesReq>() : nullptr;
    if (request == nullptr || !ReplaceOwnedNetwork()) {
        m_log.DebugLvl(kFunction, 0, job, "Failed to allocate memory");
        reportStatus(upd::events::kEventNoMemory);
        return false;
    }
    request->reserved = 0;
    if (!networkOperations(static_cast<int>(job), clientId)) {
        m_log.DebugLvl(kFunction, 0, job, "Failed to get list of installed packages on client [%d]",
                       clientId);
        reportStatus(ExchangeFailureEvent(jobType));
        return false;
    }
    const auto* reply = m_receiveDatabuf.GetRecordType() == QDSP_MSG_INSTALLED_PACKAGES_RSP
                            ? m_receiveDatabuf.Record<QDSP_InstalledPackagesRsp>()
                            : nullptr;
    if (reply == nullptr) {
        m_log.DebugLvl(kFunction, 0, job, "Failed to get list of installed packages on client [%d]",
                       clientId);
        reportStatus(ExchangeFailureEvent(jobType));
        return false;
    }
    if (reply->status == 1) {
        m_log.DebugLvl(kFunction, 0, job, "%s",
                       reply->errorText != nullptr ? reply->errorText : "");
        reportStatus(upd::events::kEventPackagesDoNotMatch);
        m_errorText = "Client failed to send list of installed packages";
        return false;
    }

    int releaseId = 0;
    const bool releaseKnown = QDClient(clientId).getReleaseId(releaseId) == 0 && releaseId > 0;
    const PackageSyncClient client{*this, m_log, job, clientId, releaseKnown, releaseId};
    m_log.DebugLvl(kFunction, 1, job, "Original AppIDs on server DB [%s]",
                   IdsText(databaseList).c_str());

    std::list<int> clientList;
    bool result = ReadClientPackageIds(client, *reply, clientList);
    if (FindInList(kAlwaysKeptPackage, databaseList) && !FindInList(kAlwaysKeptPackage, clientList))
        clientList.push_back(kAlwaysKeptPackage);
    m_log.DebugLvl(kFunction, 1, job,
                   "Final PackageIds for client packages  after handling exceptions [%s]",
                   IdsText(clientList).c_str());

    std::vector<int> added;
    if (!AddReportedPackages(client, clientList, databaseList, added))
        result = false;
    std::set<int> deleted;
    if (!DeleteUnreportedPackagesOf(client, clientList, databaseList, deleted))
        result = false;
    if (!FollowCommittedRecords(client, added, deleted, databaseList))
        result = false;

    if (result) {
        m_log.DebugLvl(kFunction, 10, job,
                       "Packages Installed on client match with SIM Pkg Ids in database of HV");
    } else {
        reportStatus(upd::events::kEventPackagesDoNotMatch);
        m_errorText =
            "Packages Installed on client do not match with SIM Pkg Ids in database of HV";
    }
    return result;
}
