// The folder listings of CachePaths.h: sub-folders, files and the highest service pack.
#include <sys/stat.h>

#include <list>
#include <optional>

#include "platform/log/EvDebug.h"
#include "src/shared/cachelayout/CacheFolderLists.h"
#include "src/shared/files/FolderListing.h"

namespace {

enum class EntryKind { Folders = 1, Files = 2 };

// Names go into the list as they are read, so a failure partway leaves those already found in it;
// callers must go by the result, not by whether the list is empty.
bool ListFolder(const char* folder, std::list<std::string>& names, EntryKind kind) {
    EvDebug log;
    const char* function = kind == EntryKind::Folders ? "GetFolderList" : "GetFileList";
    CFolderListing listing(log, function, folder != nullptr ? folder : "");
    if (!listing.Open())
        return false;
    while (!listing.AtEnd()) {
        struct stat info {};
        if (!listing.StatEntry(info, true))
            return false;
        // One comparison serves both kinds. A folder gives true, which matches Folders and not
        // Files; everything that isn't a folder gives false, so sockets and device nodes are
        // listed as files too.
        if (S_ISDIR(info.st_mode) == (kind == EntryKind::Folders))
            names.push_back(listing.Entry().name);
        if (!listing.Advance())
            return false;
    }
    return true;
}

}  // namespace

bool GetHighestSP(_SPVersion& highest, const char* folder) {
    CZuDirectory dir;
    if (folder == nullptr || dir.Open(folder, "*", true).IsError())
        return false;
    // Empty until the first match, so that entry is taken without being compared with a default
    // version.
    std::optional<_SPVersion> best;
    SZuDirEntry entry;
    bool end = false;
    while (dir.GetEntry(entry, end).IsSuccess() && !end) {
        // The case must match, and a name shorter than two characters just fails the test.
        if (entry.name.compare(0, 2, "SP") != 0)
            continue;
        const _SPVersion version(entry.name, std::string(), 0, 0, 0);
        if (!best || version > *best)
            best = version;
    }
    highest = best.value_or(_SPVersion());
    return true;
}

bool GetFolderList(const char* folder, std::list<std::string>& folders) {
    return ListFolder(folder, folders, EntryKind::Folders);
}

bool GetFileList(const char* folder, std::list<std::string>& files) {
    return ListFolder(folder, files, EntryKind::Files);
}
