// The folder listings of FileHelpers.h. Symbolic links are listed as entries, never descended
// into, so a link that points back up the tree cannot make a walk run without end.
#include <sys/stat.h>

#include <algorithm>

#include "platform/log/EvDebug.h"
#include "src/shared/files/FileHelpers.h"
#include "src/shared/files/FolderListing.h"

namespace {

// Recursion passes the path relative to the root, never the full one, so names from every depth
// are relative to the same root. `relative` is taken by value because its separators are rewritten
// here.
bool CollectFiles(EvDebug& log, const std::string& root, std::string relative,
                  std::vector<std::string>& files, bool recursive) {
    // An empty `relative` means the root itself; joining it would put a stray "/" at the end.
    std::string folder = relative.empty() ? root : root + "/" + relative;
    UnixPath(folder);
    UnixPath(relative);
    CFolderListing listing(log, "GetAllFilesInDir", folder);
    if (!listing.Open())
        return false;
    while (!listing.AtEnd()) {
        struct stat info {};
        if (!listing.StatEntry(info))
            return false;
        // Refers to the listing's current entry, which Advance overwrites, so it must not be used
        // after that call.
        const std::string& name = listing.Entry().name;
        // With `relative` "a" and an entry "b" this gives "a/b"; at the root it gives just "b".
        const std::string entry = relative.empty() ? name : relative + "/" + name;
        if (S_ISDIR(info.st_mode)) {
            // Without `recursive` a folder is passed over silently. A failure below is logged
            // again at each level on the way up, which shows the chain of folders that led to it.
            if (recursive && !CollectFiles(log, root, entry, files, true)) {
                log.Debug("[GetAllFilesInDir]", "Could not get files list info for directory %s",
                          entry.c_str());
                return false;
            }
        } else {
            files.push_back(entry);
        }
        if (!listing.Advance())
            return false;
    }
    return true;
}

// `baseLength` is the length of the outermost folder plus one: what is cut from each full path.
bool CollectEntries(EvDebug& log, const std::string& folder, size_t baseLength,
                    std::vector<std::string>& entries) {
    CFolderListing listing(log, "GetRecursiveFilesNFol", folder);
    if (!listing.Open())
        return false;
    while (!listing.AtEnd()) {
        struct stat info {};
        if (!listing.StatEntry(info))
            return false;
        const std::string path = listing.EntryPath();
        // For the outermost folder "/r" the base length is 3, so "/r/a/b" becomes "a/b". The
        // minimum keeps the position within the string, since substr throws when it lies past the
        // end.
        entries.push_back(path.substr(std::min(baseLength, path.size())));
        // The folder's own name was appended above, before this descent, which is what puts each
        // parent ahead of its contents.
        if (S_ISDIR(info.st_mode) && !CollectEntries(log, path, baseLength, entries))
            return false;
        if (!listing.Advance())
            return false;
    }
    return true;
}

}  // namespace

bool GetAllFilesInDir(const std::string& root, const std::string& relative,
                      std::vector<std::string>& files, bool recursive) {
    EvDebug log;
    return CollectFiles(log, root, relative, files, recursive);
}

bool GetRecursiveFilesNFol(const std::string& folder, std::vector<std::string>& entries) {
    // This test follows links, so a link given as the outermost path is walked when it leads to a
    // folder; links found inside are only listed.
    if (!IsADirectory(folder.c_str()))
        return true;
    EvDebug log;
    // The one extra character is the "/" that EntryPath puts after the folder. A folder given as
    // "/r/" works too: its base length is 4 and "/r//a" becomes "a".
    return CollectEntries(log, folder, folder.size() + 1, entries);
}

bool RemoveExtraFilesFromList(std::list<std::string>& files,
                              const std::list<std::string>& allowed) {
    // Each file is looked up by a linear search, so the cost grows with the product of both
    // lengths. Matching is exact and case-sensitive, duplicates of an allowed name all stay, and
    // an empty `allowed` empties the list.
    files.remove_if([&](const std::string& file) {
        return std::find(allowed.begin(), allowed.end(), file) == allowed.end();
    });
    return true;
}
