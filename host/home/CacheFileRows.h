// The files of per-release cache lists (UpdatePatches::FilesForRel, as checksum requests and
// their comparison carry them) as flat rows: one per file, with its release, feature-release
// folder, operating system and the list it stands in. Commands print them as tables.
#pragma once

#include <string>
#include <vector>

namespace UpdatePatches {
class FilesForRel;
}

namespace host {

struct CacheFileRow {
    int releaseId = 0;
    std::string release;        // the release name, or the id when the release is not known
    std::string featureFolder;  // "" when the entry names none
    int osId = 0;
    std::string os;    // the OS folder name, or the id when the OS is not known
    std::string list;  // "service pack", "loose update", "installer" or "media"
    std::string name;  // as the lists carry it (the media file's path for media)
};

// Appends one row per file of `releases`, in the lists' order.
void AppendCacheFileRows(const std::vector<UpdatePatches::FilesForRel>& releases,
                         std::vector<CacheFileRow>& rows);

}  // namespace host
