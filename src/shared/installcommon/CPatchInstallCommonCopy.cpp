// Whole-folder copies of the patch-install class. A copy is built beside its destination and
// swapped in only when complete: replacing a destination must never leave it deleted or half
// copied when the copy fails.
#include <fcntl.h>
#include <stdio.h>

#include <cerrno>
#include <cstring>

#include "platform/fs/CZuDirectory.h"
#include "platform/log/EvDebug.h"
#include "src/shared/files/FileHelpers.h"
#include "src/shared/installcommon/CPatchInstallCommon.h"

namespace nPatchDownload {

namespace {

constexpr const char* kFunction = "CopyFolder";

std::string WithoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

void RemoveQuietly(EvDebug& log, const std::string& path) {
    const CZuError error = CZuDirectory::Remove(path.c_str(), true, false);
    if (error.IsError()) {
        log.DebugLvl(kFunction, 0, "Failed to delete folder [%s] with error [%ld:%s]", path.c_str(),
                     error.GetErrorCode(), error.GetErrorText().c_str());
    }
}

// Puts the finished copy in the destination's place. An existing destination is exchanged with
// the copy in one step where the file system allows it, else moved aside first and put back when
// the copy cannot take its place. Afterwards `staging` holds the old destination, if any.
int SwapIntoPlace(const std::string& staging, const std::string& destination, bool exists,
                  const std::string& aside) {
    if (!exists) {
        return ::rename(staging.c_str(), destination.c_str()) == 0 ? 0 : errno;
    }
    if (::renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, destination.c_str(), RENAME_EXCHANGE) ==
        0) {
        return 0;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        return errno;
    }
    if (::rename(destination.c_str(), aside.c_str()) != 0) {
        return errno;
    }
    if (::rename(staging.c_str(), destination.c_str()) != 0) {
        const int error = errno;
        ::rename(aside.c_str(), destination.c_str());
        return error;
    }
    ::rename(aside.c_str(), staging.c_str());
    return 0;
}

}  // namespace

uint32_t CPatchInstallCommon::CopyFolder(const std::string& source, const std::string& destination,
                                         bool clearReadOnly) {
    EvDebug log;
    const std::string target = WithoutTrailingSlashes(destination);
    std::string staging = target + "_copying";
    std::string aside = target + "_replaced";
    if (GetUniqueFolderName(staging) != 0 || GetUniqueFolderName(aside) != 0) {
        log.DebugLvl(kFunction, 0, "Failed to copy directory [%s] to [%s]", source.c_str(),
                     destination.c_str());
        return 1;
    }
    if (!copyDirectory(source.c_str(), staging.c_str(), clearReadOnly)) {
        log.DebugLvl(kFunction, 0, "Failed to copy directory [%s] to [%s]", source.c_str(),
                     destination.c_str());
        RemoveQuietly(log, staging);
        return 1;
    }
    const bool exists = IsFolderExisted(target);
    const int error = SwapIntoPlace(staging, target, exists, aside);
    if (error != 0) {
        log.DebugLvl(kFunction, 0, "Failed to replace folder [%s] with error [%d:%s]",
                     target.c_str(), error, std::strerror(error));
        RemoveQuietly(log, staging);
        return static_cast<uint32_t>(error);
    }
    if (exists) {
        RemoveQuietly(log, staging);  // the old destination
    }
    return 0;
}

}  // namespace nPatchDownload
