#include "tools/peer/answers/RemoteCacheSync.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/FolderWalk.h"
#include "platform/base/PosixIo.h"
#include "platform/base/ReleaseLayout.h"
#include "platform/msg/classes/UpdatePatchesAppliance.h"
#include "platform/msg/classes/UpdatePatchesCacheOp.h"
#include "platform/msg/classes/UpdatePatchesFiles.h"
#include "src/cache/QDUpdateCache.h"
#include "src/shared/cachelayout/DownloadBookkeeping.h"
#include "src/shared/catalog/OSTypeLookups.h"
#include "src/shared/catalog/ReleaseTable.h"

using platform::base::IsOlderRelease;
using platform::base::IsSideBySideRelease;

namespace peer {
namespace {

namespace fs = std::filesystem;
using UpdatePatches::CacheOpReq;
using UpdatePatches::CacheSyncRsp;
using UpdatePatches::FilesForOS;
using UpdatePatches::FilesForRel;
using UpdatePatches::RemClientInfo;
using UpdatePatches::RemoteCacheInfo;

// The mode of the files the sync writes, whatever the umask: readable by all, written by the
// owner (its folders are made with the one mode of folders below a root, FolderWalk.h).
constexpr mode_t kFileMode = 0644;

// A failure that refuses the request, with the text the reply carries.
struct Refusal {
    std::string text;
};

// One part of the cache to bring in step: the same relative folder below both caches (or, for
// the additional sync media, a folder of the central server's own and one inside this cache).
// `below` is the target's path below the cache root, by which it is written.
struct Scope {
    fs::path source;
    fs::path target;
    fs::path below;
    bool sameBelowBoth = true;  // the source is the same path below the central cache
    // The files the central cache lists for this cache, relative to `source`; without a list,
    // every file below the source.
    std::optional<std::set<fs::path>> listed;
    // The files here that belong to the scope, relative to `target`: only they may be deleted.
    // Without a list, every file below the target. A request for some OSes of a service pack
    // owns the files of those OSes and no other: the service pack's other OSes are other
    // requests' to change.
    std::optional<std::set<fs::path>> owned;
    // A release entry that names OSes: the release and the OSes (id and folder name) whose files
    // make `listed` and `owned`, once the scopes are checked.
    int releaseId = 0;
    std::optional<std::map<int, std::string>> oses;

    // Whether the scope is its whole folder: everything below it is wanted and owned.
    bool Whole() const { return !listed && !owned && !oses; }
};

// The scope of a whole folder.
Scope FolderScope(fs::path source, fs::path target, fs::path below, bool sameBelowBoth = true) {
    Scope scope;
    scope.source = std::move(source);
    scope.target = std::move(target);
    scope.below = std::move(below);
    scope.sameBelowBoth = sameBelowBoth;
    return scope;
}

struct Counts {
    uint64_t sent = 0;
    uint64_t deleted = 0;
};

// A path of the request in this machine's form: the central server may write it with
// backslashes.
fs::path LocalPath(std::string text) {
    std::replace(text.begin(), text.end(), '\\', '/');
    return fs::path(text).lexically_normal();
}

// An absolute folder of the request that exists, is no link and can be read.
bool ReadableFolder(const fs::path& folder) {
    std::error_code ec;
    return folder.is_absolute() && !fs::is_symlink(folder, ec) && fs::is_directory(folder, ec) &&
           ::access(folder.c_str(), R_OK | X_OK) == 0;
}

// Whether `path` lies below `root` (or is it) with no link on the way down.
bool BelowWithoutLinks(const fs::path& root, const fs::path& path) {
    const fs::path relative = path.lexically_relative(root);
    if (relative.empty() || *relative.begin() == "..")
        return false;
    fs::path walked = root;
    std::error_code ec;
    for (const fs::path& part : relative) {
        if (part == ".")
            continue;
        walked /= part;
        if (fs::is_symlink(walked, ec))
            return false;
    }
    return true;
}

bool SameBytes(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    if (fs::file_size(a, ec) != fs::file_size(b, ec) || ec)
        return false;
    std::ifstream left(a, std::ios::binary), right(b, std::ios::binary);
    return left && right &&
           std::equal(std::istreambuf_iterator<char>(left), std::istreambuf_iterator<char>(),
                      std::istreambuf_iterator<char>(right), std::istreambuf_iterator<char>());
}

std::string Errno(int error) {
    return std::strerror(error);
}

// The folder `relative` below the folder `rootFd`, opened component by component without
// following a link on the way: a link the cache holds where a folder should be is refused, never
// walked through. With `create`, missing folders are made.
platform::base::UniqueFd OpenFolderBelow(int rootFd, const fs::path& relative, bool create) {
    namespace io = platform::base;
    std::vector<std::string> names;
    for (const fs::path& part : relative) {
        if (part == "." || part.empty())
            continue;
        if (part == "..")
            throw Refusal{"the path " + relative.string() + " leaves the cache"};
        names.push_back(part.string());
    }
    io::tFolderWalk walk = io::WalkBelow(
        rootFd, names, create ? io::eMissingFolder::kMake : io::eMissingFolder::kFail);
    if (walk.making)
        throw Refusal{"cannot make the folder " + relative.string() + ": " + Errno(walk.error)};
    if (!walk.ok())
        throw Refusal{std::string(create ? "cannot make the folder " : "cannot open the folder ") +
                      relative.string() + " without following a link: " + Errno(walk.error)};
    return std::move(walk.folder);
}

constexpr const char* kCopyPrefix = ".upd-sync-";
constexpr const char* kCopySuffix = ".part";

// A copy this process is writing now, by the name CopyInto gives it: another request of the same
// sync may be at work in a shared folder. A copy left by a killed sync (another process id) is an
// ordinary stray file and is deleted as one.
bool IsCopyInProgress(const std::string& name) {
    const std::string ours = kCopyPrefix + std::to_string(::getpid()) + "-";
    const std::string_view suffix(kCopySuffix);
    return name.size() > ours.size() + suffix.size() && name.compare(0, ours.size(), ours) == 0 &&
           std::string_view(name).substr(name.size() - suffix.size()) == suffix;
}

// Copies the regular file `from` to `name` in the folder `folderFd`: written to a new file
// beside it and renamed over the name, so that a link of that name is replaced, never written
// through, and a reader never sees half a file.
void CopyInto(const fs::path& from, int folderFd, const std::string& name, const fs::path& shown) {
    platform::base::UniqueFd in = platform::base::OpenNoFollow(from.c_str(), O_RDONLY);
    struct stat st {};
    if (!in || ::fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode))
        throw Refusal{"cannot read " + from.string() + " as a file: " + Errno(errno)};
    static std::atomic<unsigned> made{0};
    const std::string temp =
        kCopyPrefix + std::to_string(::getpid()) + "-" + std::to_string(++made) + kCopySuffix;
    ::unlinkat(folderFd, temp.c_str(), 0);  // left by a sync that was killed
    platform::base::UniqueFd out = platform::base::OpenAtNoFollow(
        folderFd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL, kFileMode);
    if (!out)
        throw Refusal{"cannot write " + shown.string() + ": " + Errno(errno)};
    bool written = ::fchmod(out.get(), kFileMode) == 0;
    char buffer[64 * 1024];
    int error = 0;
    for (;;) {
        const ssize_t n = platform::base::ReadSome(in.get(), buffer, sizeof buffer);
        if (n < 0) {
            error = errno;
            written = false;
            break;
        }
        if (n == 0)
            break;
        if ((error = platform::base::WriteAll(out.get(), buffer, static_cast<std::size_t>(n))) !=
            0) {
            written = false;
            break;
        }
    }
    if ((error = out.Close()) != 0)
        written = false;
    if (!written || ::renameat(folderFd, temp.c_str(), folderFd, name.c_str()) != 0) {
        const int cause = error != 0 ? error : errno;
        ::unlinkat(folderFd, temp.c_str(), 0);
        throw Refusal{"cannot copy " + from.string() + " to " + shown.string() + ": " +
                      Errno(cause)};
    }
}

// The regular files below a folder, relative to it; links are neither followed nor listed.
std::set<fs::path> FilesBelow(const fs::path& folder) {
    std::set<fs::path> files;
    std::error_code ec;
    if (!fs::is_directory(folder, ec) || fs::is_symlink(folder, ec))
        return files;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->is_symlink(ec)) {
            it.disable_recursion_pending();
            continue;
        }
        // Sides share folders, so another request of this sync may be copying beside this one:
        // its unfinished copies are neither held files nor this request's to delete. The mark of
        // a side's incomplete download and a fetch's partial copy are no files of the side:
        // neither sent nor deleted.
        const std::string name = it->path().filename().string();
        if (it->is_regular_file(ec) && !IsCopyInProgress(name) &&
            !upd::cachelayout::IsDownloadBookkeeping(name))
            files.insert(it->path().lexically_relative(folder));
    }
    if (ec)
        throw Refusal{"cannot list " + folder.string() + ": " + ec.message()};
    return files;
}

// What a request changes, over all its scopes, by path below the cache root: each wanted file
// with the central cache's file it is to be a copy of, and the files here that the scopes own.
// A file two scopes share (a loose file of the Windows folder belongs to every Windows OS) is
// one entry, so that it is copied, deleted and counted once.
struct Plan {
    std::map<fs::path, fs::path> wanted;
    std::set<fs::path> owned;
    std::set<fs::path> held;  // the regular files below the scopes' folders here
};

Plan PlanOf(const std::vector<Scope>& scopes) {
    Plan plan;
    for (const Scope& scope : scopes) {
        for (const fs::path& name : scope.listed ? *scope.listed : FilesBelow(scope.source)) {
            const fs::path from = scope.source / name;
            const auto [at, fresh] = plan.wanted.emplace(scope.below / name, from);
            if (!fresh && at->second != from)
                throw Refusal{"the file " + (scope.target / name).string() +
                              " would be copied from both " + at->second.string() + " and " +
                              from.string()};
        }
        const std::set<fs::path> held = FilesBelow(scope.target);
        for (const fs::path& name : held) plan.held.insert(scope.below / name);
        for (const fs::path& name : scope.owned ? *scope.owned : held)
            plan.owned.insert(scope.below / name);
    }
    return plan;
}

// Makes the cache hold exactly the wanted files of the plan among the files it owns; without
// `apply` only counts what that would copy and delete. Everything is written and deleted through
// folders opened from the cache root (`rootFd`) without following links.
void Mirror(const Plan& plan, const fs::path& root, int rootFd, Counts& counts, bool apply) {
    for (const auto& [below, from] : plan.wanted) {
        const fs::path to = root / below;
        // A listed file the central cache does not hold yet comes with a later sync; a copy
        // held here stays until then.
        std::error_code ec;
        if (fs::is_symlink(from, ec) || !fs::is_regular_file(from, ec))
            continue;
        if (plan.held.count(below) != 0 && SameBytes(from, to))
            continue;
        if (apply) {
            const platform::base::UniqueFd folder =
                OpenFolderBelow(rootFd, below.parent_path(), true);
            CopyInto(from, folder.get(), below.filename().string(), to);
        }
        ++counts.sent;
    }
    for (const fs::path& below : plan.owned) {
        if (plan.wanted.count(below) != 0)
            continue;
        if (!apply) {
            ++counts.deleted;
            continue;
        }
        const platform::base::UniqueFd folder = OpenFolderBelow(rootFd, below.parent_path(), false);
        if (::unlinkat(folder.get(), below.filename().c_str(), 0) == 0)
            ++counts.deleted;
        else if (errno != ENOENT)  // a file already gone is not this request's deletion
            throw Refusal{"cannot delete " + (root / below).string() + ": " + Errno(errno)};
    }
}

// The OS ids a release entry of the request lists, each with its folder name: none when the
// entry lists no OS (then it asks for its whole folder). An OS this cache does not know, or whose
// name is no single folder name, is refused: the cache holds no files of it, and a sync that left
// it out would answer that it brought in step what it never touched.
std::optional<std::map<int, std::string>> ListedOSes(const CNMessageBase& release) {
    std::vector<FilesForOS> oses;
    release.GetObjectList(FilesForRel::kFilesForOS, oses);
    if (oses.empty())
        return std::nullopt;
    std::map<int, std::string> listed;
    for (const FilesForOS& os : oses) {
        const int64_t id = os.GetIntOr(FilesForOS::kOsId, 0);
        const char* name =
            id > 0 && id <= INT32_MAX ? GetOSNameFromId(static_cast<int>(id)) : nullptr;
        const std::string folder = name != nullptr ? name : "";
        if (folder.empty() || folder == "." || folder == ".." ||
            folder.find_first_of("/\\") != std::string::npos)
            throw Refusal{"release " + std::to_string(release.GetIntOr(FilesForRel::kRelId, 0)) +
                          " names OS id " + std::to_string(id) +
                          ", which this remote cache does not know"};
        listed.emplace(static_cast<int>(id), folder);
    }
    return listed;
}

// The files of the OSes `oses` in `folder`, a feature-release folder of the side-by-side layout
// or a release folder of the older one, relative to it. Side by side, an OS's files are those the
// cache's checksum answer lists for it (its payload folder and the loose files of its family's
// folder, the same reader); in the older layout, the files below the OS's own folder.
std::set<fs::path> FilesOfOSes(const fs::path& folder, int releaseId,
                               const std::map<int, std::string>& oses, uint64_t jobId) {
    std::set<fs::path> files;
    std::error_code ec;
    for (const auto& [osId, name] : oses) {
        if (!IsSideBySideRelease(releaseId)) {
            for (const fs::path& file : FilesBelow(folder / name)) files.insert(name / file);
            continue;
        }
        const fs::path family = IsUnix(osId) ? "Unix" : "Windows";
        const fs::path osFolder = folder / family;
        if (fs::is_symlink(osFolder, ec) || !fs::is_directory(osFolder, ec))
            continue;
        QDUpdateCache cache(jobId, true);
        std::vector<UpdatePatches::BinaryV11> media;
        if (!cache.CalculateFileCksumForV11Media(osFolder.string(), osId, media))
            throw Refusal{"cannot list the files of OS " + name + " in " + osFolder.string()};
        for (const UpdatePatches::BinaryV11& file : media) {
            std::string path = file.GetStringOr(UpdatePatches::BinaryV11::kPath);
            std::replace(path.begin(), path.end(), '\\', '/');
            const fs::path relative = fs::path(path).lexically_normal();
            if (relative.empty() || relative.is_absolute() || *relative.begin() == "..")
                throw Refusal{"the files of OS " + name + " in " + osFolder.string() + " name [" +
                              path + "] outside their folder"};
            if (!IsCopyInProgress(relative.filename().string()))
                files.insert(family / relative);
        }
    }
    return files;
}

// The scopes of the releases the request lists. An entry that names OSes asks for their files
// and owns them here; one that names none asks for its whole folder.
void ReleaseScopes(const CacheOpReq& request, const fs::path& source, const fs::path& target,
                   std::vector<Scope>& scopes) {
    static const std::regex featureRelease("^SP[0-9]+_[0-9]+_R[0-9]+$");
    static const std::regex releaseName("^[0-9A-Za-z][0-9A-Za-z._-]*$");
    const auto* releases = request.GetObjectList(CacheOpReq::kFilesForRel);
    if (releases == nullptr)
        return;
    if (releases->size() > kMaxReleaseEntries)
        throw Refusal{"the request lists " + std::to_string(releases->size()) +
                      " release entries, more than the " + std::to_string(kMaxReleaseEntries) +
                      " one request may list"};
    for (const CNMessageBase& release : *releases) {
        const int releaseId = static_cast<int>(release.GetIntOr(FilesForRel::kRelId, 0));
        if (IsOlderRelease(releaseId))
            continue;
        const std::string name = GetRelNameFromId(releaseId);
        if (name.empty() || !std::regex_match(name, releaseName))
            throw Refusal{"release " + std::to_string(releaseId) + " is not known here"};
        fs::path relative;
        if (IsSideBySideRelease(releaseId)) {
            relative = fs::path("QDMedia") / name;
            const std::string folder = release.GetStringOr(FilesForRel::kSPFolderName);
            if (!folder.empty()) {
                if (!std::regex_match(folder, featureRelease))
                    throw Refusal{"the feature release folder [" + folder + "] is not valid"};
                relative /= folder;
            }
        } else {
            relative = fs::path("QDUpdates") / name;
        }
        Scope scope = FolderScope(source / relative, target / relative, relative);
        scope.releaseId = releaseId;
        scope.oses = ListedOSes(release);
        scopes.push_back(std::move(scope));
    }
}

// The files of the OSes each scope names, in the central cache and here; run once the scopes are
// checked, so that no folder reached through a link is walked.
void ListFilesOfOSes(std::vector<Scope>& scopes, uint64_t jobId) {
    for (Scope& scope : scopes) {
        if (!scope.oses)
            continue;
        scope.listed = FilesOfOSes(scope.source, scope.releaseId, *scope.oses, jobId);
        scope.owned = FilesOfOSes(scope.target, scope.releaseId, *scope.oses, jobId);
    }
}

// Whether `folder` holds one of the cache layouts' top folders (as the central server's own
// cache sync requires of its cache).
bool IsSoftwareCache(const fs::path& folder) {
    std::error_code ec;
    for (const char* top : {"QDUpdates", "QDMedia"})
        if (!fs::is_symlink(folder / top, ec) && fs::is_directory(folder / top, ec))
            return true;
    return false;
}

// Whether one of the two relative folders is the other or lies inside it.
bool Nested(const fs::path& a, const fs::path& b) {
    auto ia = a.begin(), ib = b.begin();
    for (; ia != a.end() && ib != b.end(); ++ia, ++ib)
        if (*ia != *ib)
            return false;
    return true;
}

std::ptrdiff_t Depth(const fs::path& path) {
    return std::distance(path.begin(), path.end());
}

// The scopes with each listed once, in the order first listed: a request that lists one release
// many times is walked once, a scope inside a whole folder of the central cache's is walked with
// it, and the OSes of two entries of one folder are walked together. Scopes of some OSes that
// nest stay apart (the plan counts a file they share once). Other scopes that nest would undo
// each other's files and are refused, as is a scope whose source the central cache does not hold
// (it would empty the scope here) or whose folder here is reached through a link.
std::vector<Scope> DistinctScopes(std::vector<Scope> scopes, const fs::path& root) {
    std::vector<Scope> distinct;
    for (Scope& scope : scopes) {
        std::error_code ec;
        if (fs::is_symlink(scope.source, ec) || !fs::is_directory(scope.source, ec))
            throw Refusal{"the central cache holds no folder " + scope.source.string() +
                          "; refused rather than emptying " + scope.target.string()};
        if (!BelowWithoutLinks(root, scope.target))
            throw Refusal{"the folder " + scope.target.string() + " is reached through a link"};
        bool covered = false;
        for (auto it = distinct.begin(); it != distinct.end();) {
            if (!Nested(it->below, scope.below)) {
                ++it;
                continue;
            }
            if (!it->sameBelowBoth || !scope.sameBelowBoth)
                throw Refusal{"the folders " + it->target.string() + " and " +
                              scope.target.string() + " overlap"};
            const bool keptHolds = Depth(it->below) <= Depth(scope.below);
            if (it->below == scope.below && it->oses && scope.oses) {
                it->oses->insert(scope.oses->begin(), scope.oses->end());
                covered = true;  // one folder, the OSes of both
                break;
            }
            if (keptHolds && it->Whole()) {
                covered = true;  // the kept scope holds this one
                break;
            }
            if (!keptHolds && scope.Whole()) {
                it = distinct.erase(it);  // this one holds the kept scope
                continue;
            }
            ++it;
        }
        if (!covered)
            distinct.push_back(std::move(scope));
    }
    return distinct;
}

// The appliance files the central cache lists for this remote cache (its name in the request)
// and the appliance OSes of the request, relative to the appliance folder: the library's answer
// to the remote cache's request, computed on the central cache folder. Refused when the central
// cache cannot list them or names a file outside its appliance folder.
std::set<fs::path> ListedApplianceFiles(const CacheOpReq& request, const fs::path& source,
                                        const std::string& remoteName) {
    UpdatePatches::QDApplianceOSInfoList oses;
    if (const CNMessageBase* list = request.GetObject(CacheOpReq::kApplianceOSList))
        oses.Assign(*list);
    QDUpdateCache cache(request.GetIntOr(CacheOpReq::kJobId, 0), true);
    std::vector<UpdatePatches::PackageDesc> packages;
    std::vector<FilesForRel> releases;
    std::map<UpdatePatches::QDApplianceMainOSType, UpdatePatches::ApplianceFilesInfo> files;
    if (!cache.GetCacheFilesFromXML(source.string(), nullptr, nullptr, &packages, &releases,
                                    remoteName, "", nullptr, false, "", &files, &oses, ""))
        throw Refusal{"the central cache [" + source.string() +
                      "] cannot list the appliance files of remote cache [" + remoteName + "]"};
    std::set<fs::path> listed;
    const std::string prefix = "QDAppliance/";
    for (const auto& [type, info] : files) {
        std::vector<UpdatePatches::File> entries;
        info.GetObjectList(UpdatePatches::ApplianceFilesInfo::kFiles, entries);
        for (const UpdatePatches::File& file : entries) {
            std::string name = file.GetStringOr(UpdatePatches::File::kName);
            std::replace(name.begin(), name.end(), '\\', '/');
            const fs::path relative =
                fs::path(name.rfind(prefix, 0) == 0 ? name.substr(prefix.size()) : "")
                    .lexically_normal();
            if (relative.empty() || relative.is_absolute() || *relative.begin() == "..")
                throw Refusal{"the central cache lists appliance file [" + name +
                              "] outside its appliance folder"};
            listed.insert(relative);
        }
    }
    return listed;
}

bool HasApplianceOSes(const CacheOpReq& request) {
    const CNMessageBase* list = request.GetObject(CacheOpReq::kApplianceOSList);
    if (list == nullptr)
        return false;
    const auto* oses = list->GetObjectList(UpdatePatches::QDApplianceOSInfoList::kOSInfoList);
    return oses != nullptr && !oses->empty();
}

// Every scope of the request; refuses before anything is changed.
std::vector<Scope> ScopesOf(const CacheOpReq& request, const fs::path& root) {
    const CNMessageBase* client = request.GetObject(CacheOpReq::kRemClientInfo);
    const fs::path asked = LocalPath(client ? client->GetStringOr(RemClientInfo::kCachePath) : "");
    std::error_code ec;
    if (asked.empty() || !fs::equivalent(asked, root, ec))
        throw Refusal{"the cache path [" + asked.string() + "] is not this cache's root"};
    std::vector<RemoteCacheInfo> infos;
    request.GetObjectList(CacheOpReq::kRemoteCacheInfo, infos);
    if (infos.size() != 1)
        throw Refusal{"the request names no single source cache"};
    const RemoteCacheInfo& info = infos.front();
    const fs::path source = LocalPath(info.GetStringOr(RemoteCacheInfo::kHVCachePath));
    if (!ReadableFolder(source))
        throw Refusal{"the central cache [" + source.string() +
                      "] is not a folder readable on this machine"};
    if (fs::equivalent(source, root, ec))
        throw Refusal{"the central cache is this cache itself"};
    // A folder that holds no cache would read as an empty one, and every file here would go.
    if (source == source.root_path() || !IsSoftwareCache(source))
        throw Refusal{"the central cache [" + source.string() +
                      "] is not a software cache (it holds neither QDUpdates nor QDMedia)"};

    std::vector<Scope> scopes;
    ReleaseScopes(request, source, root, scopes);
    if (HasApplianceOSes(request)) {
        Scope appliance = FolderScope(source / "QDAppliance", root / "QDAppliance", "QDAppliance");
        appliance.listed =
            ListedApplianceFiles(request, source, info.GetStringOr(RemoteCacheInfo::kRCClientName));
        scopes.push_back(std::move(appliance));
    }
    if (request.GetIntOr(CacheOpReq::kAdditionalMedia, 0) != 0) {
        const fs::path from = LocalPath(info.GetStringOr(RemoteCacheInfo::kHVAdditionalMediaPath));
        const fs::path to = LocalPath(info.GetStringOr(RemoteCacheInfo::kRCAdditionalMediaPath));
        if (!ReadableFolder(from) || from == from.root_path())
            throw Refusal{"the central additional media [" + from.string() +
                          "] is not a folder readable on this machine"};
        if (!to.is_absolute() || !BelowWithoutLinks(root, to))
            throw Refusal{"the additional media folder [" + to.string() +
                          "] is not inside this cache"};
        const fs::path below = to.lexically_relative(root);
        if (below.empty() || below == ".")
            throw Refusal{"the additional media folder [" + to.string() +
                          "] is this cache's root, which it would empty"};
        scopes.push_back(FolderScope(from, to, below, false));
    }
    std::vector<Scope> distinct = DistinctScopes(std::move(scopes), root);
    ListFilesOfOSes(distinct, static_cast<uint64_t>(request.GetIntOr(CacheOpReq::kJobId, 0)));
    return distinct;
}

}  // namespace

void AnswerSyncRequest(const CacheOpReq& request, const fs::path& root, CacheSyncRsp& reply,
                       std::string& summary) {
    Counts counts;
    try {
        const std::vector<Scope> scopes = ScopesOf(request, root);
        const platform::base::UniqueFd rootFd =
            platform::base::OpenNoFollow(root.c_str(), O_RDONLY | O_DIRECTORY);
        if (!rootFd)
            throw Refusal{"cannot open the cache root " + root.string() + ": " + Errno(errno)};
        Mirror(PlanOf(scopes), root, rootFd.get(), counts, true);
        summary = "answered the sync request: " + std::to_string(scopes.size()) + " scope(s), " +
                  std::to_string(counts.sent) + " file(s) received, " +
                  std::to_string(counts.deleted) + " deleted";
        reply.SetInt(CacheSyncRsp::kErrorCode, 0);
    } catch (const Refusal& refusal) {
        reply.SetInt(CacheSyncRsp::kErrorCode, 1);
        reply.SetString(CacheSyncRsp::kErrorStr, "Sync refused: " + refusal.text);
        summary = "refused the sync request: " + refusal.text;
    }
    reply.SetInt(CacheSyncRsp::kFilesSent, static_cast<int64_t>(counts.sent));
    reply.SetInt(CacheSyncRsp::kFilesDeleted, static_cast<int64_t>(counts.deleted));
}

bool CountSyncRequest(const CacheOpReq& request, const fs::path& root, uint64_t& toSend,
                      uint64_t& toDelete) {
    Counts counts;
    try {
        Mirror(PlanOf(ScopesOf(request, root)), root, -1, counts, false);
    } catch (const Refusal&) {
        return false;
    }
    toSend = counts.sent;
    toDelete = counts.deleted;
    return true;
}

}  // namespace peer
