#include "tests/support/TreePaths.h"

#include <map>
#include <mutex>
#include <string>
#include <utility>

namespace testsupport {

namespace {

// The joined paths handed out so far: a map's strings stay where they are, so the pointers to them
// stay good.
const char* Joined(const char* root, const char* relative) {
    static std::mutex mutex;
    static std::map<std::pair<std::string, std::string>, std::string> joined;
    const std::lock_guard<std::mutex> lock(mutex);
    auto key = std::make_pair(std::string(root), std::string(relative));
    auto found = joined.find(key);
    if (found == joined.end()) {
        std::string path = key.first;
        if (!key.second.empty())
            path += "/" + key.second;
        found = joined.emplace(std::move(key), std::move(path)).first;
    }
    return found->second.c_str();
}

}  // namespace

const char* SourceTreePath(const char* relative) {
    return Joined(UPD_TREE_SOURCE_DIR, relative);
}

const char* BuildTreePath(const char* relative) {
    return Joined(UPD_TREE_BINARY_DIR, relative);
}

}  // namespace testsupport
