#include "tests/support/TreePaths.h"

#include <mutex>
#include <set>
#include <string>

namespace testsupport {

namespace {

// The paths handed out so far: a set's strings stay where they are, so the pointers to them stay
// good.
const char* Joined(const std::string& root, const char* relative) {
    static std::mutex mutex;
    static std::set<std::string> joined;
    const std::string path = *relative ? root + "/" + relative : root;
    const std::lock_guard<std::mutex> lock(mutex);
    return joined.insert(path).first->c_str();
}

}  // namespace

const char* SourceTreePath(const char* relative) {
    return Joined(UPD_TREE_SOURCE_DIR, relative);
}

const char* BuildTreePath(const char* relative) {
    return Joined(UPD_TREE_BINARY_DIR, relative);
}

}  // namespace testsupport
