/*
 * Brings a remote cache folder in step with a central cache that is visible as a folder on this
 * machine, or only counts what that would take. Both entry points have ScopesOf turn the request
 * into pairs of source and target folders, then pass each pair to Mirror, which adds to one shared
 * Counts. The steps below them throw a Refusal when they cannot go on; the sync entry point writes
 * it into the reply, the counting one just returns false. The checks of ScopesOf come before the
 * first file is touched, while Mirror can still fail after some files are copied or deleted.
 */
#include "tools/peer/RemoteCacheSync.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <vector>

#include "platform/base/ReleaseLayout.h"
#include "platform/msg/classes/UpdatePatchesAppliance.h"
#include "platform/msg/classes/UpdatePatchesCacheOp.h"
#include "platform/msg/classes/UpdatePatchesFiles.h"
#include "src/shared/catalog/ReleaseTable.h"

using platform::base::IsOlderRelease;
using platform::base::IsSideBySideRelease;

namespace peer {
namespace {

namespace fs = std::filesystem;
using UpdatePatches::CacheOpReq;
using UpdatePatches::CacheSyncRsp;
using UpdatePatches::FilesForRel;
using UpdatePatches::RemClientInfo;
using UpdatePatches::RemoteCacheInfo;

// A failure that refuses the request, with the text the reply carries.
struct Refusal {
    std::string text;
};

// One part of the cache to bring in step: the same relative folder below both caches.
struct Scope {
    // For releases and appliances the part below both roots is the same. The additional media pair
    // takes both paths from the request, so there the relative parts may differ.
    fs::path source;
    fs::path target;
};

// Totals over all scopes of one request; Mirror adds to them and never resets them.
struct Counts {
    uint64_t sent = 0;
    uint64_t deleted = 0;
};

// A path of the request in this machine's form: the central server may write it with
// backslashes.
fs::path LocalPath(std::string text) {
    // The normal form also folds "." and "..", so "/cache\a\..\b" becomes "/cache/b" and later
    // checks see the folders really meant. An empty text stays an empty path.
    std::replace(text.begin(), text.end(), '\\', '/');
    return fs::path(text).lexically_normal();
}

// An absolute folder of the request that exists, is no link and can be read.
bool ReadableFolder(const fs::path& folder) {
    std::error_code ec;
    // Listing a folder takes the read right, reaching the files in it the execute right, so both
    // are asked for.
    return folder.is_absolute() && !fs::is_symlink(folder, ec) && fs::is_directory(folder, ec) &&
           ::access(folder.c_str(), R_OK | X_OK) == 0;
}

// Whether `path` lies below `root` (or is it) with no link on the way down.
bool BelowWithoutLinks(const fs::path& root, const fs::path& path) {
    // Purely textual: for root /cache, /cache/a/b gives "a/b", /cache itself gives "." and passes,
    // and /other gives "../other" and fails. An empty result means that the two paths cannot be
    // related, such as a relative one against an absolute one.
    const fs::path relative = path.lexically_relative(root);
    if (relative.empty() || *relative.begin() == "..")
        return false;
    fs::path walked = root;
    std::error_code ec;
    for (const fs::path& part : relative) {
        if (part == ".")
            continue;
        walked /= part;
        // Parts that do not exist yet are no links and pass, so a folder still to be made can be
        // checked. The root itself is not examined.
        if (fs::is_symlink(walked, ec))
            return false;
    }
    return true;
}

bool SameBytes(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    // A failed file_size returns the largest value. If one side fails the sizes differ; if both
    // fail they are equal, and `ec` gives the failure away.
    if (fs::file_size(a, ec) != fs::file_size(b, ec) || ec)
        return false;
    std::ifstream left(a, std::ios::binary), right(b, std::ios::binary);
    return left && right &&
           std::equal(std::istreambuf_iterator<char>(left), std::istreambuf_iterator<char>(),
                      std::istreambuf_iterator<char>(right), std::istreambuf_iterator<char>());
}

// The regular files below a folder, relative to it; links are neither followed nor listed.
std::set<fs::path> FilesBelow(const fs::path& folder) {
    std::set<fs::path> files;
    std::error_code ec;
    // A missing folder, or one that is itself a link, counts as holding no files. A scope the
    // remote cache lacks so far therefore has every file of its source sent.
    if (!fs::is_directory(folder, ec) || fs::is_symlink(folder, ec))
        return files;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        // Must come before the regular file test, which follows links and would list a link to a
        // file as a file.
        if (it->is_symlink(ec)) {
            it.disable_recursion_pending();
            continue;
        }
        if (it->is_regular_file(ec))
            files.insert(it->path().lexically_relative(folder));
    }
    // The loop also ends on an error, and a shortened list must not reach Mirror: files missing
    // from the source's list would be deleted from the target.
    if (ec)
        throw Refusal{"cannot list " + folder.string() + ": " + ec.message()};
    return files;
}

// Makes the target folder hold exactly the files of the source folder; without `apply` only
// counts what that would copy and delete.
void Mirror(const Scope& scope, Counts& counts, bool apply) {
    // With a and b in the source, and an equal b and a c in the target, a is sent and c deleted,
    // so both counts grow by one. Folders and links are in neither list, so folders emptied here
    // stay.
    const std::set<fs::path> wanted = FilesBelow(scope.source);
    const std::set<fs::path> held = FilesBelow(scope.target);
    std::error_code ec;
    for (const fs::path& name : wanted) {
        const fs::path from = scope.source / name;
        const fs::path to = scope.target / name;
        // Equality is decided by size and content, not by time stamps, so a second run over
        // unchanged folders copies nothing.
        if (held.count(name) != 0 && SameBytes(from, to))
            continue;
        if (!apply) {
            ++counts.sent;
            continue;
        }
        // Checked before and after: no folder may be made through a link the cache holds.
        if (!BelowWithoutLinks(scope.target, to.parent_path()))
            throw Refusal{"cannot make the folder " + to.parent_path().string()};
        fs::create_directories(to.parent_path(), ec);
        if (ec || !BelowWithoutLinks(scope.target, to.parent_path()))
            throw Refusal{"cannot make the folder " + to.parent_path().string()};
        fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
        if (ec)
            throw Refusal{"cannot copy " + from.string() + " to " + to.string() + ": " +
                          ec.message()};
        ++counts.sent;
    }
    // Deleting starts only after every copy of this scope has succeeded.
    for (const fs::path& name : held) {
        if (wanted.count(name) != 0)
            continue;
        if (!apply) {
            ++counts.deleted;
            continue;
        }
        // remove returns false without an error when the file has vanished since the listing; that
        // refuses too.
        if (!fs::remove(scope.target / name, ec) || ec)
            throw Refusal{"cannot delete " + (scope.target / name).string() + ": " + ec.message()};
        ++counts.deleted;
    }
}

// The scopes of the releases the request lists.
void ReleaseScopes(const CacheOpReq& request, const fs::path& source, const fs::path& target,
                   std::vector<Scope>& scopes) {
    // Both patterns guard text that becomes one folder name in a path. Neither lets a slash or a
    // leading dot through, so no release can lead out of its parent folder.
    static const std::regex featureRelease("^SP[0-9]+_[0-9]+_R[0-9]+$");
    static const std::regex releaseName("^[0-9A-Za-z][0-9A-Za-z._-]*$");
    std::vector<FilesForRel> releases;
    request.GetObjectList(CacheOpReq::kFilesForRel, releases);
    for (const FilesForRel& release : releases) {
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
        // One relative path serves both sides. A side-by-side release N with the folder SP2_10_R1
        // gives QDMedia/N/SP2_10_R1; without a folder, all of QDMedia/N is mirrored.
        scopes.push_back({source / relative, target / relative});
    }
}

// Only asks whether the list names anything. If it does, the whole QDAppliance folder becomes a
// scope, whichever systems are listed.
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
    // equivalent compares the folders themselves, not their spelling. A path that does not exist
    // yields false and is refused, as is a request without client information.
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

    std::vector<Scope> scopes;
    ReleaseScopes(request, source, root, scopes);
    if (HasApplianceOSes(request))
        scopes.push_back({source / "QDAppliance", root / "QDAppliance"});
    // These two paths do not follow from the checked roots, so each gets its own check: the source
    // must be readable and the target must lie inside this cache.
    if (request.GetIntOr(CacheOpReq::kAdditionalMedia, 0) != 0) {
        const fs::path from = LocalPath(info.GetStringOr(RemoteCacheInfo::kHVAdditionalMediaPath));
        const fs::path to = LocalPath(info.GetStringOr(RemoteCacheInfo::kRCAdditionalMediaPath));
        if (!ReadableFolder(from))
            throw Refusal{"the central additional media [" + from.string() +
                          "] is not a folder readable on this machine"};
        if (!to.is_absolute() || !BelowWithoutLinks(root, to))
            throw Refusal{"the additional media folder [" + to.string() +
                          "] is not inside this cache"};
        scopes.push_back({from, to});
    }
    // Mirror looks for links only from a scope's target downwards; this covers the way from the
    // root to that target.
    for (const Scope& scope : scopes) {
        if (!BelowWithoutLinks(root, scope.target))
            throw Refusal{"the folder " + scope.target.string() + " is reached through a link"};
    }
    return scopes;
}

}  // namespace

void AnswerSyncRequest(const CacheOpReq& request, const fs::path& root, CacheSyncRsp& reply,
                       std::string& summary) {
    // Declared outside the try block so that a refusal halfway still reports the files already
    // copied and deleted.
    Counts counts;
    try {
        const std::vector<Scope> scopes = ScopesOf(request, root);
        for (const Scope& scope : scopes) Mirror(scope, counts, true);
        summary = "answered the sync request: " + std::to_string(scopes.size()) + " scope(s), " +
                  std::to_string(counts.sent) + " file(s) received, " +
                  std::to_string(counts.deleted) + " deleted";
        reply.SetInt(CacheSyncRsp::kErrorCode, 0);
    } catch (const Refusal& refusal) {
        reply.SetInt(CacheSyncRsp::kErrorCode, 1);
        reply.SetString(CacheSyncRsp::kErrorStr, "Sync refused: " + refusal.text);
        summary = "refused the sync request: " + refusal.text;
    }
    // Set on success and on refusal alike; a request refused by ScopesOf reports zero for both.
    reply.SetInt(CacheSyncRsp::kFilesSent, static_cast<int64_t>(counts.sent));
    reply.SetInt(CacheSyncRsp::kFilesDeleted, static_cast<int64_t>(counts.deleted));
}

// Runs the same checks and comparison as the real sync but changes no file. On a refusal the
// reason is dropped and `toSend` and `toDelete` keep their old values.
bool CountSyncRequest(const CacheOpReq& request, const fs::path& root, uint64_t& toSend,
                      uint64_t& toDelete) {
    Counts counts;
    try {
        for (const Scope& scope : ScopesOf(request, root)) Mirror(scope, counts, false);
    } catch (const Refusal&) {
        return false;
    }
    toSend = counts.sent;
    toDelete = counts.deleted;
    return true;
}

}  // namespace peer
