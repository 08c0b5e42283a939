// Case-insensitive order of names, the comparator of the sets and maps of update and package names.
#pragma once

#include <strings.h>

#include <string>

struct stricomp {
    bool operator()(const std::string& a, const std::string& b) const {
        return strcasecmp(a.c_str(), b.c_str()) < 0;
    }
    bool operator()(const char* a, const char* b) const { return strcasecmp(a, b) < 0; }
};
