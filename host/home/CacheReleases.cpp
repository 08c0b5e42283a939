#include "host/home/CacheReleases.h"

#include <algorithm>
#include <system_error>

namespace host {
namespace {

// The release id of a folder named "<major>.<minor>.<patch>" (digits only); 0 for any other name.
int ReleaseIdOfFolder(const std::string& name) {
    int parts = 0;
    std::size_t start = 0;
    int major = 0;
    while (start <= name.size()) {
        const std::size_t dot = name.find('.', start);
        const std::string part =
            name.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        if (part.empty() || part.size() > 4 ||
            part.find_first_not_of("0123456789") != std::string::npos)
            return 0;
        if (parts++ == 0)
            major = std::stoi(part);
        if (dot == std::string::npos)
            break;
        start = dot + 1;
    }
    return parts == 3 && major > 0 ? major + 5 : 0;
}

}  // namespace

std::vector<CacheReleaseFolder> ReleaseFoldersOf(const std::filesystem::path& root) {
    namespace fs = std::filesystem;
    std::vector<CacheReleaseFolder> folders;
    for (const char* top : {"QDUpdates", "QDMedia"}) {
        std::error_code ec;
        for (fs::directory_iterator it(root / top, ec), end; !ec && it != end; it.increment(ec)) {
            std::error_code typeError;
            if (!it->is_directory(typeError))
                continue;
            const std::string name = it->path().filename().string();
            if (const int id = ReleaseIdOfFolder(name))
                folders.push_back({id, std::string(top) + "/" + name, top[2] == 'M'});
        }
    }
    std::sort(folders.begin(), folders.end(),
              [](const CacheReleaseFolder& a, const CacheReleaseFolder& b) {
                  return a.releaseId != b.releaseId ? a.releaseId < b.releaseId
                                                    : a.folder < b.folder;
              });
    return folders;
}

std::vector<SkippedRelease> SkippedReleases(const std::vector<CacheReleaseFolder>& folders,
                                            const std::set<int>& stored,
                                            const std::set<int>& served, bool newDownload) {
    std::vector<SkippedRelease> skipped;
    for (const CacheReleaseFolder& folder : folders) {
        if (stored.count(folder.releaseId) > 0)
            continue;
        std::string reason = "no service pack or update found in it (the log says more)";
        if (served.count(folder.releaseId) == 0)
            reason = "not a release the central server serves (see the release catalogue)";
        else if (folder.sideBySide && !newDownload)
            reason = "read only under the new download model";
        else if (!folder.sideBySide && newDownload)
            // The new model records a release of QDUpdates by the service packs it finds there;
            // the loose updates alone are recorded by the old model only.
            reason = "no service pack (the new model needs one)";
        skipped.push_back({folder, reason});
    }
    return skipped;
}

namespace {

// The first release whose update INI files the new download model reads (QDUpdates/10.0.0).
constexpr int kFirstReleaseReadUnderNewModel = 15;

}  // namespace

std::vector<SkippedRelease> UnreadUnderDownloadModel(const std::vector<CacheReleaseFolder>& folders,
                                                     const std::vector<SkippedRelease>& skipped,
                                                     const std::set<int>& stored,
                                                     bool newDownload) {
    std::vector<SkippedRelease> unread;
    if (!newDownload)
        return unread;
    // The new model reads release 15's update INI files once it found a service pack below
    // QDUpdates, which it records as a row of that release: without one they stay unread.
    const bool servicePackFound = std::any_of(stored.begin(), stored.end(), [](int id) {
        return id > 0 && id <= kFirstReleaseReadUnderNewModel;
    });
    for (const CacheReleaseFolder& folder : folders) {
        if (folder.sideBySide || folder.releaseId > kFirstReleaseReadUnderNewModel)
            continue;
        if (folder.releaseId == kFirstReleaseReadUnderNewModel) {
            if (!servicePackFound)
                unread.push_back({folder, "update INI files: no service pack found"});
            continue;
        }
        const bool whole = std::any_of(skipped.begin(), skipped.end(), [&](const auto& s) {
            return s.folder.folder == folder.folder;
        });
        if (!whole)
            unread.push_back({folder, "update INI files, old download model only"});
    }
    return unread;
}

}  // namespace host
