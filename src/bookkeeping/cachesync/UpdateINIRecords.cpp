// The update INI records of the central cache: every update's name, number, alias, packages and
// space need, stored per release and OS (PatchINI). Releases up to 15 are handed to the database
// as one SetUpdateINI document per release and OS; releases from 16 on are recorded by the cache
// update of the new download model from the folders their versions hold.
//
// Under the old download model the server has no folder-structure reader by design, and the
// releases from 16 on need none here: their content rows were written from the cache listing
// (SetMultiCacheInfo), and the listing holds no INI records for them. They are passed over; only
// under the new model is a missing reader a failure.
//
// The INI documents of one call are stored in one transaction: a failure anywhere rolls all of
// them back, and a killed process leaves the records as they were before the call. The new
// layout's cache update runs after that commit, each release and OS in its own transaction
// (the database takes one writer at a time, so it cannot run inside the documents' transaction).
#include <algorithm>
#include <list>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/CZuString.h"
#include "platform/base/ReleaseLayout.h"
#include "platform/db/DBStatus.h"
#include "platform/db/connection/DBtran.h"
#include "platform/db/table/DBFetch.h"
#include "platform/msg/classes/UpdatePatchesCacheUpdate.h"
#include "platform/version/SPVersion.h"
#include "src/bookkeeping/cachecontent/PatchInformation.h"
#include "src/bookkeeping/cachesync/NewLayoutINIRecords.h"
#include "src/db/procedures/bookkeeping/DeleteServicePackINIInfo.h"
#include "src/db/procedures/bookkeeping/SetPatchINIInfoNew.h"
#include "src/db/tables/PatchINI.h"
#include "src/server/CacheSyncProgress.h"
#include "src/server/QDPatchesUpdateDBServer.h"
#include "src/shared/catalog/OSTypeLookups.h"
#include "src/shared/records/CacheListing.h"

using platform::base::IsLegacyRelease;
using platform::base::IsSideBySideRelease;

namespace {

// Releases whose package lists are written as component names and converted to package ids.
constexpr int kFirstNamedPackageRelease = 1;

// Whether an OS of a release of the new layout is handed to the cache update. Only the new
// download model records them (see above). An OS without a name has no folders. Without a
// folder-structure reader (one that could not be built) an OS for which the listing found
// nothing has nothing to record; one with contents cannot be recorded and fails in the cache
// update's preparation.
// With a reader, an OS none of whose version files the cache holds has no versions and so
// nothing to record: `versionFiles` (the cache's OS-to-version-files map, read once) leaves it
// out without scanning the cache again for it.
bool RecordsNewLayoutOS(bool newModel, const UpdatesForOS& entry, int osId,
                        const QDInstallCommonUtils::IFolderStruct* reader,
                        const std::map<std::string, std::vector<std::string>>& versionFiles) {
    if (!newModel)
        return false;
    const char* name = GetOSNameFromId(osId);
    if (name == nullptr || name[0] == '\0')
        return false;
    if (reader != nullptr)
        return versionFiles.count(name) != 0;
    return !entry.m_additionalUpdates.empty() || !entry.m_spUpdates.empty() ||
           entry.m_spVersion.getMajorNum() >= 0;
}

}  // namespace

bool CQDPatchesUpdateDBServer::SetUpdateINIInfo(UpdatesAtCache* listing, bool deleteFirst) {
    static const char* const kFunction = "[SetUpdateINIInfo]";
    const long job = static_cast<long>(m_jobId);
    if (listing == nullptr)
        return true;

    const bool newModel = IsFolderStructUsed();
    std::map<std::string, std::vector<std::string>> versionFiles;
    if (m_folderStruct != nullptr &&
        std::any_of(listing->m_updatesForVersion.begin(), listing->m_updatesForVersion.end(),
                    [](const UpdatesForVersion& r) { return IsSideBySideRelease(r.m_releaseId); }))
        versionFiles = GetOsToVersionFilesMap();
    CacheSyncProgress* progress = m_cacheSyncProgress;
    if (progress != nullptr) {
        uint64_t sets = 0;
        for (const UpdatesForVersion& release : listing->m_updatesForVersion)
            if (IsSideBySideRelease(release.m_releaseId)) {
                for (int osId = 0; osId < static_cast<int>(release.m_updatesForOS.size()); ++osId)
                    sets += RecordsNewLayoutOS(newModel, release.m_updatesForOS[osId], osId,
                                               m_folderStruct.get(), versionFiles)
                                ? 1
                                : 0;
            } else if (release.m_releaseId != 0)
                for (const UpdatesForOS& entry : release.m_updatesForOS)
                    sets += entry.m_iniInfo.empty() ? 0 : 1;
        progress->releasesTotal += sets;
    }

    DBtran tran(false);
    if (tran.startTran() != platform::db::DB_SUCCESS) {
        m_log.DebugLvl(kFunction, 0, job, "Can't start transaction, error [%s]",
                       tran.getLastError().c_str());
        return false;
    }
    // One bound statement of each kind serves every release and OS of the call.
    SetPatchINIInfoNew store(&tran);
    DeleteServicePackINIInfo deleteSP(&tran);
    if (tran.addObject(&store) != platform::db::DB_SUCCESS ||
        tran.addObject(&deleteSP) != platform::db::DB_SUCCESS) {
        m_log.DebugLvl(kFunction, 0, job, "Can't register statements with the transaction");
        tran.rollbackTran();
        return false;
    }

    // Ends the call: database failures and failures while building documents alike leave
    // nothing of this call stored.
    auto fail = [&]() {
        tran.rollbackTran();
        return false;
    };
    // What the transaction holds; counted as stored once it is committed.
    uint64_t filesInTransaction = 0;
    uint64_t setsInTransaction = 0;
    // Per release, the records a service pack's deletion took out that were not stored again.
    std::map<int, uint64_t> droppedInTransaction;

    for (UpdatesForVersion& release : listing->m_updatesForVersion) {
        const int releaseId = release.m_releaseId;
        if (releaseId == 0)
            continue;
        for (int osId = 0; osId < static_cast<int>(release.m_updatesForOS.size()); ++osId) {
            UpdatesForOS& entry = release.m_updatesForOS[osId];
            if (IsSideBySideRelease(releaseId))
                continue;
            const std::string spText = entry.m_spVersion.ToStr(false);
            if (deleteFirst && entry.m_spVersion.getMajorNum() > 0) {
                m_log.DebugLvl(kFunction, 1, job,
                               "Updating release Id [%d], OS Id [%d], SP number [%s] of patch "
                               "information",
                               releaseId, osId, spText.c_str());
                deleteSP.setValues(releaseId, osId, spText.c_str());
                int counter = 0;
                if (getNextRow(&deleteSP, &counter, -1, 0) != platform::db::DB_SUCCESS) {
                    m_errorText = CZuString::Format(
                        "Unable to set delete INI info from PatchINIInfo table, for "
                        "SP[{1}],REL[{2}],OS[{3}]",
                        spText, releaseId, osId);
                    m_log.DebugLvl(kFunction, 0, job, "%s", m_errorText.c_str());
                    return fail();
                }
                // What the deletion took out and the service pack's records below do not store
                // again is dropped.
                const auto stored =
                    std::count_if(entry.m_iniInfo.begin(), entry.m_iniInfo.end(),
                                  [](const INIInfoForPatch& r) { return r.IsSPUpdate; });
                const int64_t deleted = deleteSP.getDataPtr()->rupdateCount;
                if (deleted > stored) {
                    droppedInTransaction[releaseId] += static_cast<uint64_t>(deleted - stored);
                    m_log.DebugLvl(kFunction, 1, job,
                                   "[%lld] INI record(s) of SP [%s], release Id [%d], OS Id [%d] "
                                   "are taken out and not stored again",
                                   static_cast<long long>(deleted - stored), spText.c_str(),
                                   releaseId, osId);
                }
            }
            if (entry.m_iniInfo.empty()) {
                m_log.DebugLvl(kFunction, 10, job,
                               "Not updates found for Rel Id [%d], OS Id [%d], skipping it",
                               releaseId, osId);
                continue;
            }

            std::list<UpdatePatches::PatchInformation> infos;
            for (INIInfoForPatch& record : entry.m_iniInfo) {
                if (releaseId >= kFirstNamedPackageRelease && IsLegacyRelease(releaseId)) {
                    GetApplist(record.Packages, osId);
                    GetApplist(record.RebootPackages, osId);
                }
                UpdatePatches::PatchInformation info;
                if (!GetPatchInformationFromINIInfo(record, info,
                                                    record.IsSPUpdate ? spText : "0")) {
                    m_log.DebugLvl(kFunction, 0, job, "Failed get patch information for [%s].",
                                   record.PatchName.c_str());
                    return fail();
                }
                infos.push_back(std::move(info));
            }
            m_log.DebugLvl(kFunction, 1, job,
                           "Adding release Id [%d], OS Id [%d], Patch count [%u] of patch "
                           "information",
                           releaseId, osId, static_cast<unsigned>(infos.size()));
            UpdatePatches::SetUpdateINI document;
            document.SetObjectList(UpdatePatches::SetUpdateINI::kPatchInformation, infos);
            std::string xml;
            if (document.serialize(xml, false) != 0) {
                m_log.DebugLvl(kFunction, 0, job, "Failed to serialize SetUpdateINI request");
                return fail();
            }
            m_log.DebugLvl(kFunction, 10, job,
                           "Serialized input xml [%s] for the stored procedure NewSetPatchInfo",
                           xml.c_str());
            store.setValues(releaseId, osId, xml);
            int counter = 0;
            if (getNextRow(&store, &counter, -1, 0) != platform::db::DB_SUCCESS) {
                m_errorText = CZuString::Format(
                    "Unable to set update info in PatchINIInfo table, for REl[{1}],OS[{2}]",
                    releaseId, osId);
                m_log.DebugLvl(kFunction, 0, job, "%s", m_errorText.c_str());
                return fail();
            }
            filesInTransaction += infos.size();
            ++setsInTransaction;
            if (progress != nullptr)
                progress->filesRead += infos.size();
        }
    }
    {
        // The counters say what is committed: they go up with the commit, under the gate.
        std::unique_lock<std::mutex> gate;
        if (progress != nullptr)
            gate = std::unique_lock<std::mutex>(progress->CommitGate());
        if (tran.commitTran() != platform::db::DB_SUCCESS) {
            m_log.DebugLvl(kFunction, 0, job, "Can't commit transaction, error [%s]",
                           tran.getLastError().c_str());
            return false;
        }
        if (progress != nullptr) {
            progress->files += filesInTransaction;
            progress->releasesDone += setsInTransaction;
            for (const auto& [releaseId, records] : droppedInTransaction)
                progress->AddDropped(releaseId, records);
        }
    }

    // The cache update of the new layout commits in a transaction of its own, and the database
    // takes one writer at a time: it runs once the documents above are committed.
    for (const UpdatesForVersion& release : listing->m_updatesForVersion) {
        if (!IsSideBySideRelease(release.m_releaseId))
            continue;
        if (!newModel)
            m_log.DebugLvl(kFunction, 2, job,
                           "Release Id [%d] is recorded from the cache listing under the old "
                           "download model, no folders to record",
                           release.m_releaseId);
        for (int osId = 0; osId < static_cast<int>(release.m_updatesForOS.size()); ++osId) {
            if (!RecordsNewLayoutOS(newModel, release.m_updatesForOS[osId], osId,
                                    m_folderStruct.get(), versionFiles))
                continue;
            upd::bookkeeping::NewLayoutSides sides;
            // The cache update commits inside; the gate covers it and the count that follows.
            std::unique_lock<std::mutex> gate;
            if (progress != nullptr)
                gate = std::unique_lock<std::mutex>(progress->CommitGate());
            if (!upd::bookkeeping::StoreNewLayoutINIRecords(*this, release.m_releaseId, osId,
                                                            sides))
                return false;
            if (progress == nullptr)
                continue;
            for (const std::string& side : sides.incomplete) progress->AddIncompleteSide(side);
            // An OS all of whose versions were left out as incomplete has nothing stored.
            if (sides.recorded > 0 || sides.incomplete.empty())
                ++progress->releasesDone;
        }
    }
    return true;
}

bool CQDPatchesUpdateDBServer::InsertAliasInDb(int releaseId, int updateNumber,
                                               const std::string& alias, int osId) {
    static const char* const kFunction = "::InsertAliasInDb";
    const long job = static_cast<long>(m_jobId);
    PatchINI table(nullptr);
    table.setWhere("ReleaseId = %d AND PatchId = %d AND OSId =%d ", releaseId, updateNumber, osId);
    const int rc = getOneRow(&table, false, -1, 0);
    if (rc == platform::db::DB_SUCCESS || rc == platform::db::DB_MULTIROWS)
        return true;
    if (rc != platform::db::DB_NODATA) {
        m_log.DebugLvl(kFunction, 0, job,
                       "OpenCursor for PatchhINI failed for Id [%d], release [%d]. Error [%s]",
                       updateNumber, releaseId, table.getErrorStr(rc).c_str());
        return false;
    }
    PatchINI_t* row = table.getDataPtr();
    *row = PatchINI_t();
    // The alias column has no room for a longer text: refuse it rather than store part of it.
    if (alias.size() >= sizeof(row->AliasName)) {
        m_log.DebugLvl(kFunction, 0, job,
                       "Failed to insert a record into PatchINI table for update [%d], alias "
                       "[%s]: the alias is longer than %zu characters",
                       updateNumber, alias.c_str(), sizeof(row->AliasName) - 1);
        return false;
    }
    row->ReleaseId = releaseId;
    row->PatchId = updateNumber;
    row->OSId = osId;
    alias.copy(row->AliasName, alias.size());
    row->AliasName[alias.size()] = '\0';
    if (table.rowInsert(false) != platform::db::DB_SUCCESS) {
        m_log.DebugLvl(kFunction, 0, job,
                       "Failed to insert a record into PatchINI table for update [%d], alias [%s]",
                       updateNumber, alias.c_str());
        return false;
    }
    return true;
}
