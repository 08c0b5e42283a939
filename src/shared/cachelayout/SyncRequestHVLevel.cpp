// The central server's service-pack level in a sync request.
#include "platform/log/EvDebug.h"
#include "src/shared/cachelayout/SyncRequestHelpers.h"
#include "src/shared/identity/PlatformIdentity.h"

namespace {

// Whether the entry is for the central server's release (an unknown release matches nothing).
bool IsHVRelease(const UpdatePatches::FilesForRel& entry, int releaseId) {
    // The 0 test comes first, so when the central server's release is unknown the entry is not
    // even read.
    int64_t id = 0;
    return releaseId != 0 && entry.GetInt(UpdatePatches::FilesForRel::kRelId, id) &&
           id == releaseId;
}

}  // namespace

std::string GetHVLevelSPFolderNameFromSyncRequest(
    const std::vector<UpdatePatches::FilesForRel>& filesForRel) {
    EvDebug log;
    // Read once before the loop, so that the entries are all compared with the same id.
    const int releaseId = getHVReleaseID();
    for (const UpdatePatches::FilesForRel& entry : filesForRel) {
        int64_t flag = 0;
        std::string folder;
        // The chain stops at the first test that fails. A matching entry without a flag or a
        // folder name, or with flag 0, is passed over and the search goes on to later entries.
        if (IsHVRelease(entry, releaseId) &&
            entry.GetInt(UpdatePatches::FilesForRel::kHVSPLevel, flag) && flag != 0 &&
            entry.GetString(UpdatePatches::FilesForRel::kSPFolderName, folder)) {
            log.DebugLvl("[GetHVLevelSPFolderNameFromSyncRequest]", 2,
                         "HV Level SP folder name in sync request [%s]", folder.c_str());
            return folder;
        }
    }
    log.DebugLvl("[GetHVLevelSPFolderNameFromSyncRequest]", 2,
                 "HV Level SP folder name is not set in  sync request.");
    return std::string();
}

bool SetHVLevelSPFlagInFilesToSync(std::vector<UpdatePatches::FilesForRel>& filesForRel,
                                   const std::string& folderName) {
    EvDebug log;
    const int releaseId = getHVReleaseID();
    for (UpdatePatches::FilesForRel& entry : filesForRel) {
        std::string folder;
        if (IsHVRelease(entry, releaseId) &&
            entry.GetString(UpdatePatches::FilesForRel::kSPFolderName, folder) &&
            folder == folderName) {
            // The loop goes on after a match, because several entries may carry the same folder
            // name. Flags already set on other entries are not cleared, and
            // GetHVLevelSPFolderNameFromSyncRequest returns the first marked one.
            entry.SetInt(UpdatePatches::FilesForRel::kHVSPLevel, 1);
            log.DebugLvl("[SetHVLevelSPInFilesToSync]", 2,
                         "Successully set HV Level SP flag for [%s]", folder.c_str());
        }
    }
    return true;
}
