// The existence, emptiness and size helpers of FileHelpers.h.
#include <sys/stat.h>

#include "platform/fs/CZuDirectory.h"
#include "platform/fs/CZuFile.h"
#include "platform/fs/QDInstallCommonUtils.h"
#include "platform/log/EvDebug.h"
#include "src/shared/files/FileHelpers.h"
#include "src/shared/files/FolderListing.h"

namespace {

// Sums the sizes below a folder; symbolic links count as themselves and are never followed.
bool AddFolderSize(EvDebug& log, const std::string& folder, uint64_t& size) {
    // The walk is depth first: each level opens its own listing, which closes when that level
    // returns. A failure at any depth ends the whole walk with false.
    CFolderListing listing(log, "GetDirectorySize", folder);
    if (!listing.Open())
        return false;
    // Zeroed only once the listing is open. Because the sum builds up in the caller's variable, a
    // later failure leaves a partial total there, so the value counts only with a true result.
    size = 0;
    while (!listing.AtEnd()) {
        struct stat info {};
        if (!listing.StatEntry(info))
            return false;
        if (S_ISDIR(info.st_mode)) {
            // A subfolder needs its own total because the call sets its output to 0 first; passing
            // `size` would wipe the sum so far. With 10 bytes counted and 5 in the subfolder, the
            // result is 15.
            uint64_t sub = 0;
            if (!AddFolderSize(log, listing.EntryPath(), sub))
                return false;
            size += sub;
        } else {
            // For a symbolic link this is the length of the link's text, since StatEntry does not
            // follow links by default. A folder's own inode size is not added, so a tree of empty
            // folders measures 0.
            size += static_cast<uint64_t>(info.st_size);
        }
        if (!listing.Advance())
            return false;
    }
    return true;
}

}  // namespace

// stat follows links, so a link whose target is missing counts as not present. A folder counts as
// present.
bool isFilePresent(const char* path) {
    struct stat info {};
    return path != nullptr && ::stat(path, &info) == 0;
}

bool IsADirectory(const char* path) {
    struct stat info {};
    return path != nullptr && ::stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

bool IsFolderEmpty(const char* path) {
    // Null and a missing path are answered here, before IsEmpty looks into the folder.
    if (path == nullptr || QDInstallCommonUtils::QDInstallAccess(path, 0) != 0)
        return true;
    return CZuDirectory::IsEmpty(path);
}

bool IsFileEmpty(const char* path) {
    if (path == nullptr || QDInstallCommonUtils::QDInstallAccess(path, 0) != 0)
        return true;
    uint64_t size = 0;
    // A size that cannot be read gives false, so an unreadable path is not taken for an empty one.
    return GetDirectorySize(path, size) && size == 0;
}

bool GetRegularFileSize(const char* path, uint64_t& size) {
    EvDebug log;
    struct stat info {};
    if (CZuError e = CZuFile::Stat(path, &info); e.IsError()) {
        log.Debug("GetRegularFileSize", "Cannot stat on file [%s] with error [%s]",
                  path != nullptr ? path : "", e.GetErrorText().c_str());
        return false;
    }
    // `size` is written only after this check, so the caller's value survives each failure.
    if (!S_ISREG(info.st_mode)) {
        log.Debug("GetRegularFileSize", "Current file [%s] is not a regular file", path);
        return false;
    }
    size = static_cast<uint64_t>(info.st_size);
    return true;
}

bool GetDirectorySize(const char* path, uint64_t& size) {
    EvDebug log;
    struct stat info {};
    // The path itself is taken as given (a link to a cache folder measures that folder); links
    // inside it are not followed.
    if (CZuError e = CZuFile::Stat(path, &info); e.IsError()) {
        log.Debug("GetDirectorySize", "Cannot stat on file [%s]", path != nullptr ? path : "");
        return false;
    }
    // A single file is answered from its attributes; whatever else the path names goes to
    // AddFolderSize as a folder.
    if (S_ISREG(info.st_mode)) {
        size = static_cast<uint64_t>(info.st_size);
        log.DebugLvl("GetDirectorySize", 8, "Regular file [%s] has size [%llu]", path,
                     static_cast<unsigned long long>(size));
        return true;
    }
    return AddFolderSize(log, path, size);
}
