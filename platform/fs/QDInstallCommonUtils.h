// The file helpers of the suite's install library: access and stat in its form, path elements,
// and finding files at a given depth below a media root.
#pragma once

#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

class EvDebug;

namespace QDInstallCommonUtils {

// access(2): 0 when the path is accessible in the mode (0 = exists), -1 otherwise.
int QDInstallAccess(const char* path, int mode);
// stat(2): 0 and the attributes, or -1.
int QDInstallmystat(const char* path, struct stat* info);

// The last element of a path ("/" or "\" separated, trailing separators ignored); 1 when there
// is one, else 0 and the element untouched.
int GetLastPathElement(const std::string& path, std::string& element);
// How many folder levels lie between the media root and the file that the template path names
// (0 for a file directly in the root). The template must lie below the root and end with the
// file name; 1 on success, else 0 (logged on `log` when given).
int GetLevelsToFileFromRoot(EvDebug* log, int& levels, const std::string& templatePath,
                            const std::string& fileName, const std::string& mediaRoot);
// The paths (root + "/" + relative path) of every file of that name exactly `levels` folders
// below the media root, folder by folder in listing order, appended to `found`; a path that `found`
// already holds is not appended again, so callers that search one root for several operating
// systems whose files share a path get each file once. Symbolic links to folders are not
// followed. 1 on success; 0 when the root cannot be listed.
int SearchDirectoryForFile(EvDebug* log, std::vector<std::string>& found,
                           const std::string& fileName, const std::string& mediaRoot, int levels);

// The same for callers that keep another kind of list: appends to it the paths it does not hold.
template <typename List>
int SearchDirectoryForFile(EvDebug* log, List& list, const std::string& fileName,
                           const std::string& mediaRoot, int levels) {
    std::vector<std::string> found;
    const int rc = SearchDirectoryForFile(log, found, fileName, mediaRoot, levels);
    for (auto& path : found) {
        if (std::find(list.begin(), list.end(), path) == list.end())
            list.push_back(path);
    }
    return rc;
}

}  // namespace QDInstallCommonUtils
