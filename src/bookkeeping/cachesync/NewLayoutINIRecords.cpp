/*
 * Sorts the versions of one OS into maps by what their folders on disk hold, then passes all the
 * maps to the server in a single call. The test for an incomplete side comes first and decides
 * alone: such a side enters just the removal map, so no side is both recorded and removed. The map
 * values are the server's own folder reader, which is borrowed and not freed here.
 */
#include "src/bookkeeping/cachesync/NewLayoutINIRecords.h"

#include <unistd.h>

#include <string>
#include <vector>

#include "platform/suite/media/FolderLayout.h"
#include "platform/suite/media/IFolderStruct.h"
#include "platform/version/FullVersion.h"
#include "src/bookkeeping/cachecontent/CacheUpdateParts.h"
#include "src/server/QDPatchesUpdateDBServer.h"
#include "src/shared/cachelayout/SideFolder.h"
#include "src/shared/catalog/OSTypeLookups.h"
#include "src/shared/records/tRetrievalSide.h"

namespace upd::bookkeeping {

namespace {

// Whether the reader names a folder of the kind for the side and that folder exists.
bool FolderExists(const QDInstallCommonUtils::IFolderStruct& reader, int kind,
                  const std::string& osName, const FullVersion& version) {
    // An empty path means the reader names no such folder, and the disk is then not asked. F_OK
    // tests existence alone, not whether the entry is readable or a directory.
    const std::string path = reader.GetFolderPath(kind, osName, version, false);
    return !path.empty() && access(path.c_str(), F_OK) == 0;
}

}  // namespace

// Adds to `sides` without clearing it, so a caller can gather several OSes in one object. The
// entries are made before the database call and stay when that call fails, so they count as
// recorded only after a true result.
bool StoreNewLayoutINIRecords(CQDPatchesUpdateDBServer& server, int releaseId, int osId,
                              NewLayoutSides& sides) {
    static const char* const kFunction = "[SetUpdateINIInfo]";
    EvDebug& log = server.getEventLog();
    const long job = static_cast<long>(server.GetJobId());
    QDInstallCommonUtils::IFolderStruct* reader = server.GetFolderStruct();
    if (reader == nullptr) {
        log.DebugLvl(kFunction, 0, job, "Folder struct object cannot be null, rolling back");
        return false;
    }
    const char* osNameText = GetOSNameFromId(osId);
    const std::string osName = osNameText != nullptr ? osNameText : "";
    const std::vector<FullVersion> versions = server.GetFullVersionsInCacheForOS(osName);

    // `gone` collects the sides whose rows are to be removed; `none` stays empty and fills the two
    // arguments that have nothing to pass.
    CQDPatchesUpdateDBServer::SideReaderMap packages, updates, updatePacks, gone, none;
    for (const FullVersion& version : versions) {
        nPatchDownload::tRetrievalSide side;
        side.osId = osId;
        side.version = version;
        const std::string osFolder = upd::cachelayout::SideFolder(*reader, osName, version);
        const upd::cachelayout::eSideHolding holding = upd::cachelayout::SideHolding(osFolder);
        if (holding == upd::cachelayout::eSideHolding::kIncomplete) {
            const std::string text =
                version.formatted_str(FullVersion::eFormatFolderName) + " " + osName;
            log.DebugLvl(kFunction, 0, job, "Side [%s] is not recorded: %s [%s]", text.c_str(),
                         upd::cachelayout::SideHoldingText(holding), osFolder.c_str());
            sides.incomplete.push_back(text);
            // Its content row, if an earlier record left one, goes with it: the multi-cache rows
            // are rebuilt without it, and the two records of a side must agree. Only its key
            // is needed, so nothing of its incomplete folders is read.
            gone[side] = reader;
            continue;
        }
        // Counts each version not marked incomplete, even one for which no folder below is found
        // and which enters no map.
        ++sides.recorded;
        if (FolderExists(*reader, platform::layout::kOSFolder, osName, version))
            packages[side] = reader;
        // The pack's updates folder is looked for only once the pack folder itself exists. A
        // version with UP number 2 and both folders goes into updatePacks and updates; with UP
        // number 0 neither is probed.
        if (version.Get(FullVersion::eUPNumber) >= 1 &&
            FolderExists(*reader, UpdatePatches::eUpdatePackFolder, osName, version)) {
            updatePacks[side] = reader;
            if (FolderExists(*reader, UpdatePatches::eUpdatePackUpdatesFolder, osName, version))
                updates[side] = reader;
        }
        // Tested whatever the UP number is. A side already entered through its update pack keeps
        // one entry, as the key is the same.
        if (FolderExists(*reader, UpdatePatches::eTopLevelUpdatesFolder, osName, version))
            updates[side] = reader;
    }
    if (server.NewSyncCacheInDB(packages, gone, updates, none, updatePacks, none) != 0) {
        log.DebugLvl(kFunction, 0, job, "Unable to sync cache folder and database");
        log.DebugLvl(kFunction, 1, job, "The cache update failed for release [%d], OS [%d]",
                     releaseId, osId);
        return false;
    }
    return true;
}

}  // namespace upd::bookkeeping
