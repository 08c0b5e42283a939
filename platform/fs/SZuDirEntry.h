// One entry of a folder listing.
#pragma once

#include <string>

struct SZuDirEntry {
    std::string name;       // the entry's name, never "." or ".."
    bool isFolder = false;  // a folder, or a symbolic link to one
    bool isLink = false;    // a symbolic link (folder walks never descend into one)

    const char* c_str() const { return name.c_str(); }
};
