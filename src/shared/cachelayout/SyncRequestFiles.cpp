// Counting the kinds of files in a sync request.
#include "src/shared/cachelayout/SyncRequestHelpers.h"

namespace {

// The folder name may stand anywhere in the path, in exact case:
// /Windows/BinaryPayload/LooseUpdates/a.bin is a loose update, and a path without it is a package.
bool IsLooseUpdate(const CNMessageBase& file) {
    return file.GetStringOr(UpdatePatches::BinaryV11::kPath).find("LooseUpdates") !=
           std::string::npos;
}

}  // namespace

std::pair<uint64_t, uint64_t> GetPackageAndUpdatesFileCount(UpdatePatches::FilesForOS filesForOS) {
    std::pair<uint64_t, uint64_t> counts{0, 0};
    const std::vector<CNMessageBase>* files =
        filesForOS.GetObjectList(UpdatePatches::FilesForOS::kMediaFiles);
    if (files == nullptr) {
        return counts;
    }
    for (const CNMessageBase& file : *files) {
        // Each file raises exactly one count: three files, two of them loose updates, give {1, 2}.
        ++(IsLooseUpdate(file) ? counts.second : counts.first);
    }
    return counts;
}

bool CheckIfSyncHasPackageFiles(UpdatePatches::FilesForRel filesForRel) {
    const std::vector<CNMessageBase>* oses =
        filesForRel.GetObjectList(UpdatePatches::FilesForRel::kFilesForOS);
    if (oses == nullptr) {
        return false;
    }
    for (const CNMessageBase& os : *oses) {
        const std::vector<CNMessageBase>* files =
            os.GetObjectList(UpdatePatches::FilesForOS::kMediaFiles);
        if (files == nullptr) {
            // A system without a file list doesn't settle the answer, as a later one may still
            // hold a package.
            continue;
        }
        for (const CNMessageBase& file : *files) {
            if (!IsLooseUpdate(file)) {
                return true;
            }
        }
    }
    return false;
}

bool CheckIfSyncHasHVSPLevelPackageFiles(std::vector<UpdatePatches::FilesForRel> filesForRel) {
    for (const UpdatePatches::FilesForRel& entry : filesForRel) {
        int64_t flag = 0;
        std::string folder;
        // The folder name's text isn't used, only whether it could be read. The file lists are
        // walked last, once the name is present and the level flag is non-zero.
        if (entry.GetString(UpdatePatches::FilesForRel::kSPFolderName, folder) &&
            entry.GetInt(UpdatePatches::FilesForRel::kHVSPLevel, flag) && flag != 0 &&
            CheckIfSyncHasPackageFiles(entry)) {
            return true;
        }
    }
    return false;
}
