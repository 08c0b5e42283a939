/*
 * These helpers turn file names into the checked values a push request needs: a kind number,
 * joined paths and the two parts of a loose file name. They share no state. The two that can
 * refuse a name build or check everything in locals first, so their output strings change only
 * when they return true.
 */
#include "src/server/remote/FilePushNames.h"

#include <strings.h>

namespace upd::server::remote {

uint32_t PushFileKind(std::string_view fileName) {
    const std::size_t dot = fileName.rfind('.');
    // Counting the dot, the extension must be four characters long: "setup.EXE" passes with 9 - 5
    // = 4, while "a.gz" gives 3 and is kind 1.
    if (dot == std::string_view::npos || fileName.size() - dot != 4)
        return 1;
    // strcasecmp needs a terminated string, which a view does not promise.
    const std::string extension(fileName.substr(dot));
    for (const char* kind : {".exe", ".dll", ".nlm", ".zip"})
        if (strcasecmp(extension.c_str(), kind) == 0)
            return 2;
    return 1;
}

bool JoinPushPath(std::string_view a, std::string_view b, std::size_t limit, std::string& out) {
    std::string joined(a);
    if (!b.empty()) {
        joined += '/';
        joined += b;
    }
    // The limit counts the slash but no terminator: "abc" and "de" need 6.
    if (joined.size() > limit)
        return false;
    out = std::move(joined);
    return true;
}

namespace {

bool SafeComponent(std::string_view part) {
    return !part.empty() && part != "." && part != ".." &&
           part.find_first_of("/\\") == std::string_view::npos;
}

}  // namespace

bool SplitLooseFileName(std::string_view name, std::string& subFolder, std::string& fileName) {
    std::string_view sub, file = name;
    const std::size_t slash = name.rfind('\\');
    if (slash != std::string_view::npos) {
        sub = name.substr(0, slash);
        file = name.substr(slash + 1);
    }
    // The file part is already free of backslashes, so here the separator test catches a '/'.
    if (sub.size() > kMaxLooseSubFolder || !SafeComponent(file))
        return false;
    if (!sub.empty()) {
        if (sub.front() == '/' || sub.front() == '\\')
            return false;
        std::size_t start = 0;
        // With "a\..", the parts are "a" and then "..", which is refused. Empty parts and "."
        // pass.
        while (start <= sub.size()) {
            const std::size_t end = sub.find_first_of("/\\", start);
            const std::string_view part = sub.substr(
                start, end == std::string_view::npos ? std::string_view::npos : end - start);
            if (part == "..")
                return false;
            if (end == std::string_view::npos)
                break;
            start = end + 1;
        }
    }
    subFolder.assign(sub);
    fileName.assign(file);
    return true;
}

}  // namespace upd::server::remote
