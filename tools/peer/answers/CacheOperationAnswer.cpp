// The remote cache's answer to the central server's software-cache operation requests (test a
// cache location, delete cache contents) (RemoteCacheAnswer.h).
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "platform/base/PrintableText.h"
#include "platform/msg/XMLDecoder.h"
#include "platform/msg/classes/UpdatePatchesCacheOp.h"
#include "platform/msg/classes/UpdatePatchesRemoteReplies.h"
#include "tools/peer/answers/RemoteCacheAnswer.h"

namespace peer {
namespace {

namespace fs = std::filesystem;
using platform::base::PrintableText;
using UpdatePatches::SWAgentCacheOpReq;
using UpdatePatches::SWAgentCacheOpResp;

constexpr int kDelete = 1;
constexpr int kTest = 3;
constexpr int kSucceeded = 1;
constexpr int kFailed = 2;
constexpr int kUnknownStatus = 7;

// Whether the name starts with `prefix` and goes on with no digit (SP9 is not SP91).
bool StartsWithNumber(const std::string& name, const std::string& prefix) {
    // For the prefix "SP1", the names "SP1" and "SP1_x" match, but "SP10" does not, as a digit
    // follows the prefix.
    return name.rfind(prefix, 0) == 0 &&
           (name.size() == prefix.size() ||
            !std::isdigit(static_cast<unsigned char>(name[prefix.size()])));
}

// Removes one folder below the root; false with the reason in `failure` when it stays.
bool Remove(const fs::path& path, std::vector<std::string>& removed, std::string& failure) {
    std::error_code ec;
    // Looks at the entry itself without following a link, so a dangling link still gets removed. A
    // folder already gone is a success but is not added to `removed`, which lets the doomed list
    // hold duplicates or folders inside one another.
    if (!fs::exists(fs::symlink_status(path, ec)))
        return true;
    fs::remove_all(path, ec);
    if (ec) {
        failure = "Failed to remove " + path.string() + ": " + ec.message();
        return false;
    }
    removed.push_back(path.string());
    return true;
}

// The folders one delete-list entry names, below the root.
std::vector<fs::path> EntryFolders(const fs::path& root, const std::string& entry) {
    // An entry "11.9" splits at its first point into the release prefix "11." and the folder
    // prefix "SP9", and so names QDMedia/11.0.0/SP9. Keeping the point in the release prefix stops
    // "1." from matching "11.0.0". An entry without a point names a folder only if it is the one
    // fixed name below; otherwise the result is empty.
    std::vector<fs::path> folders;
    std::error_code ec;
    const size_t point = entry.find('.');
    if (point == std::string::npos) {
        if (entry == "QDAppliance_Windows")
            folders.push_back(root / "QDAppliance" / "Windows");
        return folders;
    }
    const std::string major = entry.substr(0, point) + ".";
    const std::string sp = "SP" + entry.substr(point + 1);
    // With `ec` given, a missing QDMedia folder yields no entries instead of an exception.
    for (const auto& release : fs::directory_iterator(root / "QDMedia", ec)) {
        if (!release.is_directory(ec) || release.path().filename().string().rfind(major, 0) != 0)
            continue;
        for (const auto& side : fs::directory_iterator(release.path(), ec))
            if (side.is_directory(ec) && StartsWithNumber(side.path().filename().string(), sp))
                folders.push_back(side.path());
    }
    return folders;
}

// The update contents of the cache: the older layout's tree and the update folders of the media.
std::vector<fs::path> UpdateFolders(const fs::path& root) {
    // The first folder is listed whether or not it exists, since Remove accepts a missing one.
    std::vector<fs::path> folders{root / "QDUpdates"};
    std::error_code ec;
    fs::recursive_directory_iterator walk(root / "QDMedia", ec), end;
    for (; !ec && walk != end; walk.increment(ec)) {
        const std::string name = walk->path().filename().string();
        // Links are passed over, so only real folders inside the media tree are listed.
        if (walk->is_directory(ec) && !walk->is_symlink(ec) &&
            (name == "LooseUpdates" || name == "SPUpdates")) {
            folders.push_back(walk->path());
            // The folder will be removed whole, so there is no need to search below it.
            walk.disable_recursion_pending();
        }
    }
    return folders;
}

}  // namespace

// On an unknown text `mode` keeps its earlier value.
bool ParseCacheOperationMode(const std::string& text, CacheOperationMode& mode) {
    if (text == "normal")
        mode = CacheOperationMode::Normal;
    else if (text == "other-type")
        mode = CacheOperationMode::OtherType;
    else if (text == "unknown-status")
        mode = CacheOperationMode::UnknownStatus;
    else if (text == "fail-delete")
        mode = CacheOperationMode::FailDelete;
    else
        return false;
    return true;
}

// Sets `reply` and `summary` on each path. The operation mode can replace the normal outcome at
// three points: before the request is parsed, after parsing, and after a delete's path check.
void RemoteCacheAnswer::AnswerOperation(const std::string& requestXml,
                                        std::unique_ptr<CNMessageBase>& reply,
                                        std::string& summary) const {
    if (m_operationMode == CacheOperationMode::OtherType) {
        auto other = std::make_unique<UpdatePatches::GenericResponse>();
        other->SetInt(UpdatePatches::GenericResponse::kErrorCode, 0);
        reply = std::move(other);
        summary = "answered the software cache operation with a reply of another kind";
        return;
    }
    auto answer = std::make_unique<SWAgentCacheOpResp>();
    // Writes through `answer`, so it may only be called before `answer` is moved into `reply`.
    auto refuse = [&](const std::string& text) {
        answer->SetInt(SWAgentCacheOpResp::kStatus, kFailed);
        answer->SetString(SWAgentCacheOpResp::kErrorStr, text);
        summary = "software cache operation failed: " + PrintableText(text);
    };
    SWAgentCacheOpReq request;
    if (XMLDecoder::unSerialize(requestXml, request) != 0) {
        refuse("unreadable software cache operation request");
        reply = std::move(answer);
        return;
    }
    // A missing operation reads as 0, which is neither a test nor a delete and ends in the refusal
    // at the bottom.
    const int operation = static_cast<int>(request.GetIntOr(SWAgentCacheOpReq::kOperation, 0));
    const std::string path = request.GetStringOr(SWAgentCacheOpReq::kCachePath);
    // Only adds a remark to the summary; the access test below runs with this process's own
    // rights.
    const bool account = request.isSet(SWAgentCacheOpReq::kUserName);
    std::error_code ec;
    if (m_operationMode == CacheOperationMode::UnknownStatus) {
        answer->SetInt(SWAgentCacheOpResp::kStatus, kUnknownStatus);
        summary = "answered software cache operation " + std::to_string(operation) +
                  " with status " + std::to_string(kUnknownStatus);
    } else if (operation == kTest) {
        // Execute permission is needed as well as read and write, because without it the files in
        // the folder cannot be reached. An empty path is no directory and is refused.
        if (fs::is_directory(path, ec) && ::access(path.c_str(), R_OK | W_OK | X_OK) == 0) {
            answer->SetInt(SWAgentCacheOpResp::kStatus, kSucceeded);
            summary = "cache location " + PrintableText(path) + " is accessible" +
                      (account ? " (an account was given)" : "");
        } else {
            refuse("Cannot access the cache location " + path);
        }
    } else if (operation == kDelete) {
        // Links and ".." are resolved before the comparison, so `m_root` has to be in canonical
        // form itself to match. Deletion goes on only for exactly this folder, and the folders
        // removed are built from `m_root`, not from the request's path.
        const fs::path asked = fs::weakly_canonical(path, ec);
        if (path.empty() || ec || asked != m_root) {
            refuse("Refused: the cache path " + path + " is not this remote cache's folder");
        } else if (m_operationMode == CacheOperationMode::FailDelete) {
            refuse("Failed to remove the cache contents of " + path + ": refused by the peer");
        } else {
            std::vector<fs::path> doomed;
            std::vector<std::string> list;
            request.GetStringList(SWAgentCacheOpReq::kDeleteList, list);
            // All folders are collected before the first is removed, so no directory is being
            // walked while its contents disappear.
            for (const std::string& entry : list) {
                const auto folders = EntryFolders(m_root, entry);
                doomed.insert(doomed.end(), folders.begin(), folders.end());
            }
            // The two flags count only when the delete list is empty; a request with the list
            // "11.9" and both flags set removes just that service pack's folders.
            if (list.empty() && request.GetIntOr(SWAgentCacheOpReq::kDeleteUpdates, 0) != 0) {
                const auto folders = UpdateFolders(m_root);
                doomed.insert(doomed.end(), folders.begin(), folders.end());
            }
            // With both flags set, the update folders inside QDMedia are removed first and QDMedia
            // after them, and each is counted in the summary.
            if (list.empty() && request.GetIntOr(SWAgentCacheOpReq::kDeletePackages, 0) != 0)
                doomed.push_back(m_root / "QDMedia");
            std::vector<std::string> removed;
            std::string failure;
            // Stops at the first folder that stays. Those removed before it are not restored, and
            // the reply then carries only the failure.
            for (const fs::path& folder : doomed)
                if (!Remove(folder, removed, failure))
                    break;
            if (!failure.empty()) {
                refuse(failure);
            } else {
                // Also reached when nothing matched or all was gone already, in which case the
                // summary says 0 folders.
                answer->SetInt(SWAgentCacheOpResp::kStatus, kSucceeded);
                summary = "deleted " + std::to_string(removed.size()) + " folder(s) of the cache";
                for (const std::string& folder : removed) summary += " " + PrintableText(folder);
            }
        }
    } else {
        refuse("software cache operation " + std::to_string(operation) + " is not served here");
    }
    reply = std::move(answer);
}

}  // namespace peer
