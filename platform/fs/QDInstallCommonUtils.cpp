/*
 * Finds install files at a fixed depth below a media root, with small wrappers for access and
 * stat. GetLevelsToFileFromRoot counts the folders between the root and a template file, and
 * SearchDirectoryForFile takes such a count and collects the files of that name at the same depth.
 * Both bring paths to forward slashes first and count folders by splitting with Elements.
 */
#include "platform/fs/QDInstallCommonUtils.h"

#include <unistd.h>

#include <algorithm>

#include "platform/fs/CZuDirectory.h"
#include "platform/log/EvDebug.h"

namespace QDInstallCommonUtils {
namespace {

std::vector<std::string> Elements(const std::string& path) {
    std::vector<std::string> parts;
    std::string current;
    for (char c : path) {
        // Empty parts are dropped, so leading, doubled and trailing separators add no element:
        // "/a//b/" gives "a" and "b".
        if (c == '/' || c == '\\') {
            if (!current.empty())
                parts.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.empty())
        parts.push_back(current);
    return parts;
}

std::string SlashForm(std::string path) {
    // The trimming below stops at one character, so "/" stays a usable root instead of becoming
    // empty.
    std::replace(path.begin(), path.end(), '\\', '/');
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

struct SearchContext {
    std::string root;
    std::string fileName;
    int levels = 0;
    std::vector<std::string>* found = nullptr;
};

CZuError Collect(const char* parent, const char* name, bool isFolder, void* context) {
    auto* ctx = static_cast<SearchContext*>(context);
    const std::string p = parent;
    // The parent path without the root and its slash: for root "/media", the parent "/media/a/b"
    // gives "a/b" and depth 2, and the root itself gives depth 0.
    const std::string relative = p.size() > ctx->root.size() ? p.substr(ctx->root.size() + 1) : "";
    const int depth = relative.empty() ? 0 : static_cast<int>(Elements(relative).size());
    if (!isFolder && depth == ctx->levels && ctx->fileName == name) {
        const std::string path = p + "/" + name;
        // The search covers what the caller's list held before this call too, not just this walk's
        // matches.
        if (std::find(ctx->found->begin(), ctx->found->end(), path) == ctx->found->end())
            ctx->found->push_back(path);
    }
    return CZuError::Success();
}

}  // namespace

// A null path gives -1 without a system call, so errno then says nothing about it.
int QDInstallAccess(const char* path, int mode) {
    return path != nullptr && ::access(path, mode) == 0 ? 0 : -1;
}

int QDInstallmystat(const char* path, struct stat* info) {
    return path != nullptr && info != nullptr && ::stat(path, info) == 0 ? 0 : -1;
}

int GetLastPathElement(const std::string& path, std::string& element) {
    const auto parts = Elements(path);
    if (parts.empty())
        return 0;
    element = parts.back();
    return 1;
}

int GetLevelsToFileFromRoot(EvDebug* log, int& levels, const std::string& templatePath,
                            const std::string& fileName, const std::string& mediaRoot) {
    const std::string root = SlashForm(mediaRoot);
    const std::string file = SlashForm(templatePath);
    // The character after the root must be a slash: "/media2/x" starts with "/media" but is not
    // below it.
    const bool below = !root.empty() && file.size() > root.size() + 1 &&
                       file.compare(0, root.size(), root) == 0 &&
                       (root == "/" || file[root.size()] == '/');
    const auto parts = below ? Elements(file.substr(root.size())) : std::vector<std::string>{};
    if (parts.empty() || parts.back() != fileName) {
        if (log != nullptr) {
            log->DebugLvl("GetLevelsToFileFromRoot", 2,
                          "Path [%s] is not a file [%s] below the media root [%s]",
                          templatePath.c_str(), fileName.c_str(), mediaRoot.c_str());
        }
        return 0;
    }
    // The file name is an element too, hence the 1 taken off: "/media/a/b/f" below "/media" has
    // three elements and gives 2. Before this line the caller's value is untouched.
    levels = static_cast<int>(parts.size()) - 1;
    return 1;
}

int SearchDirectoryForFile(EvDebug* log, std::vector<std::string>& found,
                           const std::string& fileName, const std::string& mediaRoot, int levels) {
    if (levels < 0 || fileName.empty() || mediaRoot.empty())
        return 0;
    SearchContext ctx{SlashForm(mediaRoot), fileName, levels, &found};
    // Collect appends straight to the caller's list, so matches met before a failure stay in it
    // even though 0 is returned.
    const CZuError e = CZuDirectory::Walk(ctx.root.c_str(), &ctx, levels, true, Collect);
    if (e.IsError()) {
        if (log != nullptr) {
            log->Debug("SearchDirectoryForFile", "Cannot search [%s] for [%s]: [%s]",
                       mediaRoot.c_str(), fileName.c_str(), e.GetErrorText().c_str());
        }
        return 0;
    }
    return 1;
}

}  // namespace QDInstallCommonUtils
