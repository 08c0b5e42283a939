// Listings of cache folders: their sub-folders, their files, and the highest service pack.
#pragma once

#include <list>
#include <string>

#include "platform/version/SPVersion.h"

// The greatest service pack among the folder's entries whose names begin with "SP" (a default
// version when there is none). False, with `highest` unchanged, when the folder cannot be opened.
bool GetHighestSP(_SPVersion& highest, const char* folder);
// Append the names of the folder's sub-folders (respectively of its other entries) in listing
// order; false (logged) when the listing could not be read whole. A symbolic link counts as what
// it points to.
bool GetFolderList(const char* folder, std::list<std::string>& folders);
bool GetFileList(const char* folder, std::list<std::string>& files);
