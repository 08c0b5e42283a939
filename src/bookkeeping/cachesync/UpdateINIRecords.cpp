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

// The INI document sets a call records, for the progress's total: an OS of a release up to 15
// with INI records, an OS of the new layout that the cache update records.
uint64_t CountINISets(const UpdatesAtCache& listing, bool newModel,
                      const QDInstallCommonUtils::IFolderStruct* reader,
                      const std::map<std::string, std::vector<std::string>>& versionFiles) {
    uint64_t sets = 0;
    for (const UpdatesForVersion& release : listing.m_updatesForVersion)
        if (IsSideBySideRelease(release.m_releaseId)) {
            for (int osId = 0; osId < static_cast<int>(release.m_updatesForOS.size()); ++osId)
                sets += RecordsNewLayoutOS(newModel, release.m_updatesForOS[osId], osId, reader,
                                           versionFiles)
                            ? 1
                            : 0;
        } else if (release.m_releaseId != 0)
            for (const UpdatesForOS& entry : release.m_updatesForOS)
                sets += entry.m_iniInfo.empty() ? 0 : 1;
    return sets;
}

// What the documents' transaction holds; counted as stored once it is committed.
struct StagedINIRecords {
    uint64_t files = 0;
    uint64_t sets = 0;
    // Per release, the records a service pack's deletion took out that were not stored again.
    std::map<int, uint64_t> dropped;
};

// The statements and the log of one call's documents, handed to each release and OS.
struct INIDocumentStore {
    CQDPatchesUpdateDBServer& server;
    EvDebug& log;
    long job;
    SetPatchINIInfoNew& store;
    DeleteServicePackINIInfo& deleteSP;
    CacheSyncProgress* progress;
    // The server's error text, set when a statement fails.
    CZuString& errorText;
};

constexpr const char* kSetUpdateINIFunction = "[SetUpdateINIInfo]";

// Takes out the records stored for the entry's service pack (when the call deletes first and the
// entry has one), noting those its records do not store again as dropped.
bool DeleteServicePackRecords(INIDocumentStore& out, int releaseId, int osId,
                              const UpdatesForOS& entry, const std::string& spText,
                              StagedINIRecords& staged) {
    out.log.DebugLvl(kSetUpdateINIFunction, 1, out.job,
                     "Updating release Id [%d], OS Id [%d], SP number [%s] of patch "
                     "information",
                     releaseId, osId, spText.c_str());
    out.deleteSP.setValues(releaseId, osId, spText.c_str());
    int counter = 0;
    if (getNextRow(&out.deleteSP, &counter, -1, 0) != platform::db::DB_SUCCESS) {
        out.errorText = CZuString::Format(
            "Unable to set delete INI info from PatchINIInfo table, for "
            "SP[{1}],REL[{2}],OS[{3}]",
            spText, releaseId, osId);
        out.log.DebugLvl(kSetUpdateINIFunction, 0, out.job, "%s", out.errorText.c_str());
        return false;
    }
    // What the deletion took out and the service pack's records below do not store again is
    // dropped.
    const auto stored = std::count_if(entry.m_iniInfo.begin(), entry.m_iniInfo.end(),
                                      [](const INIInfoForPatch& r) { return r.IsSPUpdate; });
    const int64_t deleted = out.deleteSP.getDataPtr()->rupdateCount;
    if (deleted > stored) {
        staged.dropped[releaseId] += static_cast<uint64_t>(deleted - stored);
        out.log.DebugLvl(kSetUpdateINIFunction, 1, out.job,
                         "[%lld] INI record(s) of SP [%s], release Id [%d], OS Id [%d] "
                         "are taken out and not stored again",
                         static_cast<long long>(deleted - stored), spText.c_str(), releaseId, osId);
    }
    return true;
}

// The SetUpdateINI document of the entry's records, serialized into `xml`; `patchCount` says
// how many records it holds. Package lists written as component names become package ids.
bool BuildSetUpdateINIDocument(INIDocumentStore& out, int releaseId, int osId, UpdatesForOS& entry,
                               const std::string& spText, std::string& xml, size_t& patchCount) {
    std::list<UpdatePatches::PatchInformation> infos;
    for (INIInfoForPatch& record : entry.m_iniInfo) {
        if (releaseId >= kFirstNamedPackageRelease && IsLegacyRelease(releaseId)) {
            out.server.GetApplist(record.Packages, osId);
            out.server.GetApplist(record.RebootPackages, osId);
        }
        UpdatePatches::PatchInformation info;
        if (!GetPatchInformationFromINIInfo(record, info, record.IsSPUpdate ? spText : "0")) {
            out.log.DebugLvl(kSetUpdateINIFunction, 0, out.job,
                             "Failed get patch information for [%s].", record.PatchName.c_str());
            return false;
        }
        infos.push_back(std::move(info));
    }
    out.log.DebugLvl(kSetUpdateINIFunction, 1, out.job,
                     "Adding release Id [%d], OS Id [%d], Patch count [%u] of patch "
                     "information",
                     releaseId, osId, static_cast<unsigned>(infos.size()));
    UpdatePatches::SetUpdateINI document;
    document.SetObjectList(UpdatePatches::SetUpdateINI::kPatchInformation, infos);
    if (document.serialize(xml, false) != 0) {
        out.log.DebugLvl(kSetUpdateINIFunction, 0, out.job,
                         "Failed to serialize SetUpdateINI request");
        return false;
    }
    patchCount = infos.size();
    return true;
}

// One release and OS up to release 15 into the documents' transaction: its service pack's
// records taken out first when asked, then its document stored. An OS without records stores
// nothing.
bool StageReleaseOSRecords(INIDocumentStore& out, int releaseId, int osId, UpdatesForOS& entry,
                           bool deleteFirst, StagedINIRecords& staged) {
    const std::string spText = entry.m_spVersion.ToStr(false);
    if (deleteFirst && entry.m_spVersion.getMajorNum() > 0 &&
        !DeleteServicePackRecords(out, releaseId, osId, entry, spText, staged))
        return false;
    if (entry.m_iniInfo.empty()) {
        out.log.DebugLvl(kSetUpdateINIFunction, 10, out.job,
                         "Not updates found for Rel Id [%d], OS Id [%d], skipping it", releaseId,
                         osId);
        return true;
    }
    std::string xml;
    size_t patchCount = 0;
    if (!BuildSetUpdateINIDocument(out, releaseId, osId, entry, spText, xml, patchCount))
        return false;
    out.log.DebugLvl(kSetUpdateINIFunction, 10, out.job,
                     "Serialized input xml [%s] for the stored procedure NewSetPatchInfo",
                     xml.c_str());
    out.store.setValues(releaseId, osId, xml);
    int counter = 0;
    if (getNextRow(&out.store, &counter, -1, 0) != platform::db::DB_SUCCESS) {
        out.errorText = CZuString::Format(
            "Unable to set update info in PatchINIInfo table, for REl[{1}],OS[{2}]", releaseId,
            osId);
        out.log.DebugLvl(kSetUpdateINIFunction, 0, out.job, "%s", out.errorText.c_str());
        return false;
    }
    staged.files += patchCount;
    ++staged.sets;
    if (out.progress != nullptr)
        out.progress->filesRead += patchCount;
    return true;
}

// Commits the documents' transaction. The counters say what is committed: they go up with the
// commit, under the gate.
bool CommitINIDocuments(DBtran& tran, const StagedINIRecords& staged, CacheSyncProgress* progress,
                        EvDebug& log, long job) {
    std::unique_lock<std::mutex> gate;
    if (progress != nullptr)
        gate = std::unique_lock<std::mutex>(progress->CommitGate());
    if (tran.commitTran() != platform::db::DB_SUCCESS) {
        log.DebugLvl(kSetUpdateINIFunction, 0, job, "Can't commit transaction, error [%s]",
                     tran.getLastError().c_str());
        return false;
    }
    if (progress != nullptr) {
        progress->files += staged.files;
        progress->releasesDone += staged.sets;
        for (const auto& [releaseId, records] : staged.dropped)
            progress->AddDropped(releaseId, records);
    }
    return true;
}

// The cache update of the new layout for every release from 16 on, each OS it records in a
// transaction of its own.
bool StoreNewLayoutReleases(CQDPatchesUpdateDBServer& server, const UpdatesAtCache& listing,
                            bool newModel,
                            const std::map<std::string, std::vector<std::string>>& versionFiles,
                            CacheSyncProgress* progress) {
    EvDebug& log = server.getEventLog();
    const long job = static_cast<long>(server.GetJobId());
    for (const UpdatesForVersion& release : listing.m_updatesForVersion) {
        if (!IsSideBySideRelease(release.m_releaseId))
            continue;
        if (!newModel)
            log.DebugLvl(kSetUpdateINIFunction, 2, job,
                         "Release Id [%d] is recorded from the cache listing under the old "
                         "download model, no folders to record",
                         release.m_releaseId);
        for (int osId = 0; osId < static_cast<int>(release.m_updatesForOS.size()); ++osId) {
            if (!RecordsNewLayoutOS(newModel, release.m_updatesForOS[osId], osId,
                                    server.GetFolderStruct(), versionFiles))
                continue;
            upd::bookkeeping::NewLayoutSides sides;
            // The cache update commits inside; the gate covers it and the count that follows.
            std::unique_lock<std::mutex> gate;
            if (progress != nullptr)
                gate = std::unique_lock<std::mutex>(progress->CommitGate());
            if (!upd::bookkeeping::StoreNewLayoutINIRecords(server, release.m_releaseId, osId,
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

}  // namespace

bool CQDPatchesUpdateDBServer::SetUpdateINIInfo(UpdatesAtCache* listing, bool deleteFirst) {
    static const char* const kFunction = kSetUpdateINIFunction;
    const long job = static_cast<long>(m_jobId);
    if (listing == nullptr)
        return true;

    const bool newModel = IsFolderStructUsed();
    // The map read here also serves the versions of each OS the new layout's records ask for.
    const HeldVersionFiles heldVersionFiles(*this);
    std::map<std::string, std::vector<std::string>> versionFiles;
    if (m_folderStruct != nullptr &&
        std::any_of(listing->m_updatesForVersion.begin(), listing->m_updatesForVersion.end(),
                    [](const UpdatesForVersion& r) { return IsSideBySideRelease(r.m_releaseId); }))
        versionFiles = GetOsToVersionFilesMap();
    CacheSyncProgress* progress = m_cacheSyncProgress;
    if (progress != nullptr)
        progress->releasesTotal +=
            CountINISets(*listing, newModel, m_folderStruct.get(), versionFiles);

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

    // Database failures and failures while building documents alike leave nothing of this call
    // stored.
    INIDocumentStore out{*this, m_log, job, store, deleteSP, progress, m_errorText};
    StagedINIRecords staged;
    for (UpdatesForVersion& release : listing->m_updatesForVersion) {
        if (release.m_releaseId == 0 || IsSideBySideRelease(release.m_releaseId))
            continue;
        for (int osId = 0; osId < static_cast<int>(release.m_updatesForOS.size()); ++osId)
            if (!StageReleaseOSRecords(out, release.m_releaseId, osId, release.m_updatesForOS[osId],
                                       deleteFirst, staged)) {
                tran.rollbackTran();
                return false;
            }
    }
    if (!CommitINIDocuments(tran, staged, progress, m_log, job))
        return false;

    // The cache update of the new layout commits in a transaction of its own, and the database
    // takes one writer at a time: it runs once the documents above are committed.
    return StoreNewLayoutReleases(*this, *listing, newModel, versionFiles, progress);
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
