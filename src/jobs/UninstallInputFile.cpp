/*
 * Builds the name of a client's uninstall input file and writes that file into a private folder.
 * The folder is opened once; the owner check, the mode change, the removal of an old file and the
 * creation of the new one all go through that descriptor, so they act on one directory even if its
 * path is swapped meanwhile. A failing step ends the write with false and a reason.
 */
#include "src/jobs/UninstallInputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/base/PosixIo.h"
#include "platform/suite/clients/DemangleHostName.h"
#include "src/shared/files/FileHelpers.h"

namespace upd::jobs {

namespace {

constexpr mode_t kFolderMode = 0700;
constexpr mode_t kFileMode = 0600;

// Reads errno, so it has to directly follow the failed call.
std::string Errno(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

}  // namespace

// Cleaning the name replaces its slashes, so a client named a/b gives a_b-input.xml, which the
// writer's plain-name check accepts.
std::string UninstallInputFileName(const std::string& hostName) {
    std::string host, client;
    DemangleHostName(hostName, host, client);
    std::string name = client.empty() ? hostName : client;
    replaceSpecialChars(name, 0, '_');
    return name + "-input.xml";
}

bool WriteUninstallInputFile(const std::string& folder, const std::string& name,
                             const std::string& text, std::string& why) {
    if (name.empty() || name.find('/') != std::string::npos) {
        why = "the file name [" + name + "] is not a plain name";
        return false;
    }
    if (!recursiveCreateDir(folder.c_str())) {
        why = "cannot create the folder " + folder;
        return false;
    }
    platform::base::UniqueFd dir =
        platform::base::OpenNoFollow(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (!dir.valid()) {
        why = Errno("cannot open the folder " + folder);
        return false;
    }
    struct stat info {};
    if (::fstat(dir.get(), &info) != 0 || info.st_uid != ::geteuid()) {
        why = "the folder " + folder + " does not belong to this user";
        return false;
    }
    // The mask drops the file type bits: 040755 becomes 0755, differs from 0700 and is tightened
    // before the file is created.
    if ((info.st_mode & 07777) != kFolderMode && ::fchmod(dir.get(), kFolderMode) != 0) {
        why = Errno("cannot make the folder " + folder + " private");
        return false;
    }
    // The file of an earlier uninstall of the same client goes first: the new one is created
    // exclusively, so whatever stands in its place (a link too) is never written through.
    if (::unlinkat(dir.get(), name.c_str(), 0) != 0 && errno != ENOENT) {
        why = Errno("cannot replace " + folder + "/" + name);
        return false;
    }
    // The umask can only take bits away from 0600, not add any.
    platform::base::UniqueFd file = platform::base::OpenAtNoFollow(
        dir.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL, kFileMode);
    if (!file.valid()) {
        why = Errno("cannot create " + folder + "/" + name);
        return false;
    }
    if (platform::base::WriteAll(file.get(), text) != 0) {
        why = Errno("cannot write " + folder + "/" + name);
        return false;
    }
    return true;
}

}  // namespace upd::jobs
