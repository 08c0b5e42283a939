// What the clients behind a remote cache need, as content entries and as per-release OS lists:
// the update server's members for the remote-cache content configuration.
#include <algorithm>
#include <string>
#include <vector>

#include "platform/base/ReleaseLayout.h"
#include "platform/db/DBStatus.h"
#include "platform/db/table/DBFetch.h"
#include "platform/msg/classes/EVGuiContentConfig.h"
#include "platform/msg/classes/UpdatePatchesFiles.h"
#include "src/agents/content/ContentPackageList.h"
#include "src/db/lookups/RemoteCacheContent.h"
#include "src/db/procedures/agents/GetUAAssocClAndPkgList.h"
#include "src/server/QDPatchesUpdateDBServer.h"

using platform::base::IsOlderRelease;

namespace {

using EVGui::PatchUAContentConfig;
using EVGui::PatchUAContentConfigs;
using UpdatePatches::FilesForOS;
using UpdatePatches::FilesForRel;

// The package selection kind of an entry whose packages are spelled out in its kPkgList field.
constexpr int64_t kListedPackages = 3;
constexpr int64_t kMadeHere = 1;
// GetUAAssocClAndPkgList's selection: every association of the remote cache.
constexpr int kAssocSelection = 0;
constexpr int kAssocKind = 2;
// The update OS ids a release entry lists: 1 to 34 but 5.
constexpr int kFirstOsId = 1;
// This id is included: the loop over the OS ids runs with <=.
constexpr int kLastOsId = 34;
constexpr int kNoUpdatesOsId = 5;

}  // namespace

// Reads the association rows one by one and turns each into a content entry, which
// findAndInsertInUAContentConfigLst puts into `configs`. A bad package list, a failed insert or a
// broken read ends the method with false while `configs` may already hold the entries of earlier
// rows, so a caller must not use it after a failure. A cache without associated clients gives true
// and adds nothing.
bool CQDPatchesUpdateDBServer::GetAssocUpdateOsAndPkgsForUA(int uaClientId,
                                                            PatchUAContentConfigs& configs) {
    static const char* const kFn = "[GetAssocUpdateOsAndPkgsForUA]";
    const long job = static_cast<long>(m_jobId);
    m_log.DebugLvl(kFn, 1, job,
                   "Binary set and Package List of the remote cache's associated clients:");
    GetUAAssocClAndPkgList statement(nullptr);
    statement.setValues(uaClientId, kAssocSelection, kAssocKind);
    int counter = 0;
    int rc;
    // The loop ends on any code other than DB_SUCCESS. `rc` is declared outside it because the
    // check after the loop must tell the normal end, DB_NODATA, from an error.
    while ((rc = getNextRow(&statement, &counter, -1, 0)) == platform::db::DB_SUCCESS) {
        const GetUAAssocClAndPkgList_t& row = *statement.getDataPtr();
        // A null column becomes an empty text, which parses as no ids and so passes the check
        // below.
        std::string list = row.PackageList != nullptr ? row.PackageList : "";
        std::vector<uint32_t> ids;
        std::string bad;
        // The parsed ids are not used any further: parsing only proves the list well formed before
        // it is handed to the database and stored in an entry. A list such as "3,x," fails here
        // with "x" in `bad` and ends the whole read.
        if (!upd::agents::ParsePackageIds(list, ids, bad)) {
            m_log.DebugLvl(kFn, 0, job,
                           "The package list [%s] of the clients of release %d and OS %d holds "
                           "[%s], which is no package id",
                           list.c_str(), row.releaseId, row.updateOSId, bad.c_str());
            return false;
        }
        // This may replace `list`, so the entry has to be filled after it. A database error in it
        // is only logged, and the entry then carries the list as it was read.
        upd::agents::AdjustPkgListForRemoteOperation(m_log, kFn, job, list,
                                                     upd::agents::AdjustedListOf::ClientPackages);
        PatchUAContentConfig entry;
        entry.SetInt(PatchUAContentConfig::kUAClientId, row.UAClientId);
        entry.SetInt(PatchUAContentConfig::kRelId, row.releaseId);
        entry.SetInt(PatchUAContentConfig::kOsId, row.updateOSId);
        // A row names a single binary set; the field holds a list, hence the vector of one.
        entry.SetIntList(PatchUAContentConfig::kBinarySetIds, std::vector<int>{row.binarySetId});
        entry.SetInt(PatchUAContentConfig::kSyncPackages, kListedPackages);
        entry.SetInt(PatchUAContentConfig::kSyncUpdates, kMadeHere);
        entry.SetString(PatchUAContentConfig::kPkgList, list);
        if (!findAndInsertInUAContentConfigLst(&configs, entry)) {
            m_log.DebugLvl(kFn, 0, job,
                           "Failed to insert the ReleaseId %d, OSId %d, PackageList %s in the "
                           "associated list of Rel,OS and packages for the remote cache",
                           row.releaseId, row.updateOSId, list.c_str());
            return false;
        }
        m_log.DebugLvl(kFn, 1, job,
                       "ReleaseId:[%d], OSId:[%d], BinarySetId:[%d], Package List:[%s]",
                       row.releaseId, row.updateOSId, row.binarySetId, list.c_str());
    }
    // A read that breaks off is no complete list: the caller would configure the cache for
    // fewer clients than it serves.
    if (rc != platform::db::DB_NODATA) {
        m_log.DebugLvl(kFn, 0, job,
                       "Failed to read the associated clients of the remote cache [%d]. "
                       "Error:[%s]",
                       uaClientId, statement.getErrorStr(rc).c_str());
        return false;
    }
    return true;
}

// Files the associated clients' releases and OSes into `fileLists`, adding to what the caller
// already has there. `uaClientId` selects the clients, while `agentId` appears only in the log
// line. After a failed insert the entries filed before it remain.
bool CQDPatchesUpdateDBServer::GetUpdateOsTypesForUANew(int agentId,
                                                        std::vector<FilesForRel>& fileLists,
                                                        int uaClientId, bool /*unused*/) {
    static const char* const kFn = "[GetUpdateOsTypesForUANew]";
    const long job = static_cast<long>(m_jobId);
    PatchUAContentConfigs associated;
    if (!GetAssocUpdateOsAndPkgsForUA(uaClientId, associated)) {
        m_log.DebugLvl(kFn, 1, job,
                       "Failed to get release,os types and packages associated with UA Id [%d]",
                       agentId);
        return false;
    }
    // A message without the list means that no client is associated, which is a success that
    // leaves `fileLists` unchanged.
    const auto* entries = associated.GetObjectList(PatchUAContentConfigs::kConfigs);
    if (entries == nullptr)
        return true;
    for (const CNMessageBase& item : *entries) {
        const PatchUAContentConfig entry(item);
        const int64_t releaseId = entry.GetIntOr(PatchUAContentConfig::kRelId, 0);
        // Entries of older releases are passed over without a log line and do not count as a
        // failure.
        if (IsOlderRelease(releaseId))
            continue;
        if (!findAndInsertInFileForRelList(entry, &fileLists)) {
            m_log.DebugLvl(
                kFn, 0, job, "Failed to insert RelId %lu, OS %lu in the list",
                static_cast<unsigned long>(releaseId),
                static_cast<unsigned long>(entry.GetIntOr(PatchUAContentConfig::kOsId, 0)));
            return false;
        }
    }
    return true;
}

// Gives one release the complete OS list, whatever `fileLists` held for it before. Ids 1 to 34
// without 5 make 33 OS entries. An older release is accepted but changes nothing.
bool CQDPatchesUpdateDBServer::GetUpdateOsTypesForAllOS(int releaseId,
                                                        std::vector<FilesForRel>& fileLists) {
    if (IsOlderRelease(releaseId))
        return true;
    const auto found = std::find_if(fileLists.begin(), fileLists.end(), [&](const FilesForRel& r) {
        return r.GetIntOr(FilesForRel::kRelId, 0) == releaseId;
    });
    // Without this the release would be listed twice, once with its former OS list. The new entry
    // goes to the end, so the release may change its place among the others.
    if (found != fileLists.end())
        fileLists.erase(found);
    FilesForRel release;
    release.SetInt(FilesForRel::kRelId, releaseId);
    for (int osId = kFirstOsId; osId <= kLastOsId; ++osId) {
        if (osId == kNoUpdatesOsId)
            continue;
        FilesForOS os;
        os.SetInt(FilesForOS::kOsId, osId);
        release.AppendObject(FilesForRel::kFilesForOS, os);
    }
    fileLists.push_back(release);
    return true;
}
