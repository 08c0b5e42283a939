// recursiveCreateDir of FileHelpers.h.
#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "platform/fs/QDInstallCommonUtils.h"
#include "platform/log/EvDebug.h"
#include "src/shared/files/FileHelpers.h"

namespace {

bool Exists(const std::string& path) {
    return QDInstallCommonUtils::QDInstallAccess(path.c_str(), 0) == 0;
}

}  // namespace

bool recursiveCreateDir(const char* path) {
    if (path == nullptr)
        return false;
    const std::string text(path);
    // The text before the last "/" is the parent. For "/x/y/" that is "/x/y", which the recursion
    // creates, and the path itself then exists already. For "/x" it is empty and needs no
    // creating.
    const size_t slash = text.rfind('/');
    if (slash == std::string::npos)
        return false;
    const std::string parent = text.substr(0, slash);
    // Recursion climbs until a parent exists, then folders are made from the top down.
    if (!parent.empty() && !Exists(parent) && !recursiveCreateDir(parent.c_str()))
        return false;
    if (!Exists(text) && ::mkdir(path, 0755) != 0) {
        // Saved at once, because the log object and the check below may change errno.
        const int err = errno;
        EvDebug log;
        if (IsADirectory(path)) {
            // Another process made it meanwhile.
            log.Debug("[recursiveCreateDir]", "Directory [%s] is already created", path);
            return true;
        }
        log.Debug("[recursiveCreateDir]", "Failed to create directory [%s] with errno [%d]", path,
                  err);
        return false;
    }
    return true;
}
