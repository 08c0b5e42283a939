// The release folders a software cache holds on disk, and which of them a synchronisation left
// out of the database: what 'upd-host sync-cache' reports as skipped, with the reason, instead of
// counting only what it stored.
//
//     QDUpdates/<major>.<minor>.<patch>   releases up to 15 (one folder per release)
//     QDMedia/<major>.<minor>.<patch>     releases 16 and up (side-by-side install media)
// A release id is the major version plus 5 ("9.0.0" is release 14, "11.0.0" release 16).
#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace host {

struct CacheReleaseFolder {
    int releaseId = 0;
    std::string folder;       // below the cache root, e.g. "QDMedia/11.0.0"
    bool sideBySide = false;  // below QDMedia: read only under the new download model
};

// Every release folder below `root`, by release id; a name that is not a version is left out.
std::vector<CacheReleaseFolder> ReleaseFoldersOf(const std::filesystem::path& root);

// The folders whose release the database holds no content row of (`stored`: the release ids of
// the central cache's rows), each with the reason it was left out: a release the central server
// does not serve (not in `served`, the release catalogue), side-by-side media read only under the
// new download model when `newDownload` is false, else that no service pack or update was found.
struct SkippedRelease {
    CacheReleaseFolder folder;
    std::string reason;
};
std::vector<SkippedRelease> SkippedReleases(const std::vector<CacheReleaseFolder>& folders,
                                            const std::set<int>& stored,
                                            const std::set<int>& served, bool newDownload);

// What the current download model leaves unread: under the new model the update INI files of the
// releases before 15 (their QDUpdates folders, unless skipped whole), which only the old model
// reads, and those of release 15 when no QDUpdates release holds a service pack (none is among
// `stored`, the release ids of the central cache's rows), as the new model reads them only after
// it found one; their update records are not refreshed. The reason says what was not read.
std::vector<SkippedRelease> UnreadUnderDownloadModel(const std::vector<CacheReleaseFolder>& folders,
                                                     const std::vector<SkippedRelease>& skipped,
                                                     const std::set<int>& stored, bool newDownload);

}  // namespace host
