// The service-pack integrity of an older-release remote cache in its PatchMultiCache rows.
#include "src/agents/syncup/ServicePackIntegrityOfCaches.h"

#include "platform/base/ReleaseLayout.h"
#include "platform/db/DBStatus.h"
#include "platform/db/table/DBFetch.h"
#include "platform/log/EvDebug.h"
#include "platform/suite/clients/QDClient.h"
#include "src/db/procedures/agents/SetSPIntegrityFlag.h"
#include "src/db/tables/PatchMultiCache.h"
#include "src/shared/catalog/OSTypeLookups.h"
#include "src/shared/catalog/ReleaseTable.h"
#include "src/shared/catalog/UpdateTables.h"

using platform::base::IsOlderRelease;

namespace {

// The shared Unix folder of the older layout: its entry stands for every Unix OS id.
constexpr int kSharedUnixOSId = 5;
// Ids within this bound are later used as direct indexes into m_updatesForOS, so raising it also
// widens what BlankSidesWithoutSP may read.
constexpr int kHighestOSId = 34;
constexpr int kBlankSide = 2;
constexpr int kValidSide = 1;

// The OS count of a release, kept inside the listing's entries.
int OSCountOf(int releaseId) {
    // The result bounds loops over m_updatesForOS: a negative count such as -1 becomes 0, so the
    // loop does not run, and a count above kOSTypeCount is cut to it, so no index passes the last
    // entry.
    const int count = GetNumOSForRelease(releaseId);
    return count < 0 ? 0 : (count > kOSTypeCount ? kOSTypeCount : count);
}

std::string SPText(const _SPVersion& sp) {
    return sp.ToStr(true);
}

// The result goes straight into %s arguments, where a null pointer would be undefined behaviour,
// so an unknown id is logged as an empty name.
const char* OSNameOf(int osId) {
    const char* name = GetOSNameFromId(osId);
    return name != nullptr ? name : "";
}

// Writes a blank row for each id whose entry has no service pack; failures are logged and the
// loop goes on.
void BlankSidesWithoutSP(EvDebug& log, int clientId, int releaseId,
                         const UpdatesForVersion& release, const std::vector<int32_t>& osIds) {
    static const char* const kTag = "SetMissingSPInfo";
    const std::string releaseName = GetRelNameFromId(releaseId);
    for (int32_t osId : osIds) {
        // The id is used as the index with no bound check here; the callers pass lists from
        // SplitByUnix, which hold only ids from 1 to 34. Only the major number counts: a service
        // pack that is present but marked invalid is not blanked.
        if (release.m_updatesForOS[osId].m_spVersion.getMajorNum() >= 1)
            continue;
        log.DebugLvl(kTag, 2, "Found empty Feature Release for Release [%s] and OS [%s]",
                     releaseName.c_str(), OSNameOf(osId));
        if (!SetBlankSPInPatchMultiCache(clientId, releaseId, osId))
            log.DebugLvl(kTag, 0,
                         "SetBlankSPInPatchMultiCache failed for Client [%d] Release [%d] "
                         "OSID[%d]",
                         clientId, releaseId, osId);
    }
}

}  // namespace

// The listing is taken by value, so the non-const reference handed on to SetMissingSPInfo reaches
// this copy and not the caller's object.
bool UpdateSPIntegrityFlag(int clientId, UpdatesAtCache listing) {
    static const char* const kTag = "[UpdateSPIntegrityFlag]";
    EvDebug log;
    int clientReleaseId = 0;
    QDClient client(clientId);
    // A failure here does not end the run. For a client that does not exist the release id stays
    // 0, SetMissingSPInfo then searches for release 0, and the sides in the report are still
    // stored below.
    if (!client.exists() || client.getReleaseId(clientReleaseId) != 0)
        log.DebugLvl(kTag, 1, "Cannot read the release of client [%d]", clientId);

    // Every side starts valid; the report below says which are not.
    PatchMultiCache rows(nullptr);
    rows.setWhere("ClientId= %d", clientId);
    int counter = 0;
    // This read only finds out whether the client has rows at all. With none there is nothing to
    // reset, and DB_NODATA passes without a log line.
    int rc = getNextRow(&rows, &counter, -1, 0);
    if (rc == platform::db::DB_SUCCESS) {
        PatchMultiCache reset(nullptr);
        reset.setWhere("ClientId= %d", clientId);
        // The filter names only the client, so one update resets its rows for every release and
        // OS. An error is logged but does not stop the later steps.
        rc = reset.rowUpdate("IsSPValid =%d", kValidSide);
        if (rc != platform::db::DB_SUCCESS && rc != platform::db::DB_NODATA)
            log.DebugLvl(kTag, 0,
                         "Failed to set SP integrity flag in PatchMulticache for ClientId= %d,with "
                         "Error:%s  ",
                         clientId, reset.getErrorStr(rc).c_str());
    } else if (rc != platform::db::DB_NODATA) {
        log.DebugLvl(kTag, 0,
                     "Failed to set SP integrity flag in PatchMulticache for ClientId= %d,with "
                     "Error:%s  ",
                     clientId, rows.getErrorStr(rc).c_str());
    }

    // This must come after the reset, which would otherwise turn the blank mark 2 back into 1, and
    // before the loop, so that the stored procedure works on rows already marked blank.
    SetMissingSPInfo(clientId, clientReleaseId, listing);

    for (const UpdatesForVersion& release : listing.m_updatesForVersion) {
        const int releaseId = release.m_releaseId;
        if (releaseId < 1 || !IsOlderRelease(releaseId))
            continue;
        const int osCount = OSCountOf(releaseId);
        for (int index = 0; index < osCount; ++index) {
            // The shared Unix folder is reported through the Unix sides themselves.
            if (index == kSharedUnixOSId)
                continue;
            const UpdatesForOS& entry = release.m_updatesForOS[index];
            const _SPVersion& sp = entry.m_spVersion;
            // The id sent is the entry's own m_osId, not the loop index. The cast through signed
            // char gives the minor letter the same number whether plain char is signed or not: 'a'
            // is 97, and a byte 0xE9 is -23 rather than 233.
            SetSPIntegrityFlag statement(nullptr);
            statement.setValues(clientId, releaseId, entry.m_osId, sp.getMajorNum(),
                                static_cast<int>(static_cast<signed char>(sp.getMinorLetter())),
                                static_cast<int>(sp.getTransactionId()),
                                static_cast<int>(sp.getRevisionId()), sp.getName().c_str(),
                                entry.m_spValid ? 1 : 0);
            // DB_NODATA counts as success, since the call is made for its effect on the table and
            // no returned row is used.
            rc = getOneRow(&statement, false, -1, 0);
            if (rc != platform::db::DB_SUCCESS && rc != platform::db::DB_NODATA) {
                log.DebugLvl(kTag, 0,
                             "Failed to set feature release integrity flag in PatchMultiCache for "
                             "ReleaseId [%d] ClientId [%d] OSId [%d] with Error:%s",
                             releaseId, clientId, entry.m_osId, statement.getErrorStr(rc).c_str());
                return false;
            }
        }
    }
    return true;
}

bool SetMissingSPInfo(int clientId, int releaseId, UpdatesAtCache& listing) {
    static const char* const kTag = "SetMissingSPInfo";
    EvDebug log;
    std::array<_SPVersion, kReleaseCount> highest;
    getSPInfoIfAnySPPresentAtCache(listing, highest);
    log.DebugLvl(kTag, 2, "Highest SP Info At Cache.[%s] [%s], [%s] [%s],[%s] [%s]",
                 GetNameFromIndex(0).c_str(), SPText(highest[0]).c_str(),
                 GetNameFromIndex(1).c_str(), SPText(highest[1]).c_str(),
                 GetNameFromIndex(2).c_str(), SPText(highest[2]).c_str());

    // The position found here also indexes highest, because getSPInfoIfAnySPPresentAtCache fills
    // highest[i] from listing row i. If two rows had the same release id, the first would be used.
    int row = -1;
    for (int i = 0; i < kReleaseCount; ++i) {
        if (listing.m_updatesForVersion[i].m_releaseId == releaseId) {
            row = i;
            break;
        }
    }
    // No valid service pack anywhere in the client's release: nothing can be missing.
    if (row < 0 || highest[row].getMajorNum() < 1)
        return true;

    const UpdatesForVersion& release = listing.m_updatesForVersion[row];
    std::vector<int32_t> unixIds;
    std::vector<int32_t> otherIds;
    // The needed ids are split because the two groups follow different rules: a non-Unix side is
    // judged by its own entry alone, a Unix side also by the shared folder.
    getUnixOSTypesFromList(release.m_needOSIds, unixIds);
    getNonUnixOSTypesFromList(release.m_needOSIds, otherIds);
    BlankSidesWithoutSP(log, clientId, releaseId, release, otherIds);
    // A service pack in the shared Unix folder covers every Unix side.
    if (!unixIds.empty() && release.m_updatesForOS[kSharedUnixOSId].m_spVersion.getMajorNum() < 1)
        BlankSidesWithoutSP(log, clientId, releaseId, release, unixIds);
    return true;
}

// Reads the row first and then inserts or updates it. The two steps are not atomic, so calls for
// the same side must not overlap; the lock on the cache ensures this.
bool SetBlankSPInPatchMultiCache(int clientId, int releaseId, int osId) {
    static const char* const kTag = "[SetBlankSPInPatchMultiCache]";
    EvDebug log;
    PatchMultiCache table(nullptr);
    table.setWhere("ClientId = %d AND ReleaseId = %d AND OSId = %d", clientId, releaseId, osId);
    int counter = 0;
    int rc = getNextRow(&table, &counter, -1, 0);
    if (rc == platform::db::DB_NODATA) {
        // This is the binding's own row buffer, which rowInsert writes out. It is cleared before
        // the keys are set, so columns not named here get default values and nothing left from the
        // read.
        PatchMultiCache_t* row = table.getDataPtr();
        *row = PatchMultiCache_t();
        row->ClientId = clientId;
        row->ReleaseId = releaseId;
        row->OSId = osId;
        row->IsSPValid = kBlankSide;
        rc = table.rowInsert(false);
        if (rc != platform::db::DB_SUCCESS) {
            log.DebugLvl(kTag, 0,
                         "Failed to create entry in PatchMultiCacheTable for clientId = %d "
                         "Release =%d OSID = %d",
                         clientId, releaseId, osId);
            return false;
        }
        log.DebugLvl(kTag, 1,
                     "Successfully added entry in PatchMultiCacheTable for clientId = %d Release "
                     "=%d OSID = %d",
                     clientId, releaseId, osId);
        return true;
    }
    if (rc == platform::db::DB_SUCCESS) {
        PatchMultiCache update(nullptr);
        update.setWhere("ClientId = %d AND ReleaseId = %d AND OSId = %d", clientId, releaseId,
                        osId);
        // Both columns change in one statement, so a blank side never keeps the name of an earlier
        // service pack.
        rc = update.rowUpdate("HighestSP='',isSPValid=%d", kBlankSide);
        // Unlike the reset of the whole client, DB_NODATA is a failure here: the row was read just
        // before, so an update that finds none has not marked the side.
        if (rc != platform::db::DB_SUCCESS) {
            log.DebugLvl(kTag, 0,
                         "Failed to update entry in PatchMultiCacheTable for clientId = %d "
                         "Release =%d OSID = %d ",
                         clientId, releaseId, osId);
            return false;
        }
        log.DebugLvl(kTag, 1,
                     "Successfully updated entry in PatchMultiCacheTable for clientId = %d Release "
                     "=%d OSID = %d ",
                     clientId, releaseId, osId);
        return true;
    }
    // Reached only when the read itself failed; nothing is written then, because it is unknown
    // whether the row exists.
    log.DebugLvl(kTag, 0,
                 "Error in getting row from PatchMultiCache Table for Client [%d] Release [%d] "
                 "OSID[%d]",
                 clientId, releaseId, osId);
    return false;
}

bool getSPInfoIfAnySPPresentAtCache(UpdatesAtCache& listing,
                                    std::array<_SPVersion, kReleaseCount>& highest) {
    static const char* const kTag = "getSPInfoIfAnySPPresentAtCache";
    EvDebug log;
    for (int i = 0; i < kReleaseCount; ++i) {
        _SPVersion candidate;
        // The OS count comes from the release table by position, not from the row's m_releaseId,
        // so listing rows must stand in release index order.
        const int osCount = OSCountOf(GetRelIdFromIndex(i));
        // Index 0 is left out, but the shared Unix folder at index 5 is included, so a valid
        // service pack found only there still counts for the release.
        for (int index = 1; index < osCount; ++index) {
            const UpdatesForOS& entry = listing.m_updatesForVersion[i].m_updatesForOS[index];
            if (entry.m_osId <= 0)
                continue;
            const _SPVersion& sp = entry.m_spVersion;
            const char* osName = OSNameOf(entry.m_osId);
            if (sp.getMajorNum() > 0 && entry.m_spValid) {
                log.DebugLvl(kTag, 2, "Found valid SP [%s] for OS [%s]", SPText(sp).c_str(),
                             osName);
                // Entries with major 9 letter a, then major 10, then major 9 letter c move the
                // candidate to 9a and then 10, where it stays. On a tie in major and minor the
                // first entry found is kept, even if its transaction or revision id differs.
                if (candidate.CompareSPVersionMajorMinor(sp) < 0)
                    candidate = sp;
            } else if (sp.getMajorNum() > 0) {
                log.DebugLvl(kTag, 2, "Either SP [%s] is missing or corrupt for [%s]",
                             SPText(sp).c_str(), osName);
            } else {
                log.DebugLvl(kTag, 2, "No SP for OS [%s]", osName);
            }
        }
        // Assigned even when nothing valid was found, so old contents of the array do not survive;
        // SetMissingSPInfo reads a major number below 1 as no service pack.
        highest[i] = candidate;
    }
    return true;
}

namespace {

bool SplitByUnix(const std::vector<int32_t>& osIds, std::vector<int32_t>& out, bool unix) {
    for (int32_t osId : osIds) {
        // The range is tested before IsUnix is asked, so ids such as 0 or 40 land in neither list.
        // Duplicates are kept, and a repeated id is then simply marked blank twice.
        if (osId >= 1 && osId <= kHighestOSId && IsUnix(osId) == unix)
            out.push_back(osId);
    }
    return true;
}

}  // namespace

bool getUnixOSTypesFromList(const std::vector<int32_t>& osIds, std::vector<int32_t>& out) {
    return SplitByUnix(osIds, out, true);
}

bool getNonUnixOSTypesFromList(const std::vector<int32_t>& osIds, std::vector<int32_t>& out) {
    return SplitByUnix(osIds, out, false);
}
