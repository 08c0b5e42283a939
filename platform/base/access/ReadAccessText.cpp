/*
 * Turns a failed access into a sentence that names the user, the closed folder or file, its owner
 * and its mode. WhyFileCannotBeOpened really opens the file; after a refusal it asks stat whether
 * the file can be reached. If so, the file's own status explains the refusal, otherwise
 * FirstClosedFolder walks down from the root to find the folder that does. The other functions
 * supply the parts of the sentence.
 */
#include "platform/base/access/ReadAccessText.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace platform::base {
namespace {

namespace fs = std::filesystem;

// "root", or the number when the user has no name.
std::string UserName(uid_t uid) {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    // An unknown id also returns 0 but leaves found null, so both are tested. Any lookup error,
    // such as a buffer too small, falls back to the number.
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr)
        return found->pw_name;
    return std::to_string(uid);
}

std::string GroupName(gid_t gid) {
    std::vector<char> buffer(16384);
    group entry{};
    group* found = nullptr;
    if (::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr)
        return found->gr_name;
    return std::to_string(gid);
}

// access(2) for the effective user, who is the one opening the files.
bool MayUse(const fs::path& path, int mode) {
    return ::faccessat(AT_FDCWD, path.c_str(), mode, AT_EACCESS) == 0;
}

bool IsRefusal(int error) {
    return error == EACCES || error == EPERM;
}

}  // namespace

std::string EffectiveUserText() {
    const uid_t uid = ::geteuid();
    return "user " + UserName(uid) + " (uid " + std::to_string(uid) + ")";
}

std::string OwnerAndModeText(const struct stat& info) {
    char mode[8];
    // The mask drops the file-type bits and keeps set-id and sticky: 0100600 prints as 0600.
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
    return UserName(info.st_uid) + ":" + GroupName(info.st_gid) + " (mode " + mode + ")";
}

fs::path FirstClosedFolder(const fs::path& path) {
    std::error_code ec;
    const fs::path absolute = fs::absolute(path, ec);
    if (ec)
        return {};
    fs::path walked;
    for (const fs::path& part : absolute) {
        walked /= part;
        // A folder that keeps the process out is found before its own folders are looked at.
        struct stat info {};
        if (::stat(walked.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
            return {};
        // errno is still the one faccessat set; nothing may come between the two calls.
        if (!MayUse(walked, X_OK) && IsRefusal(errno))
            return walked;
    }
    return {};
}

std::optional<std::string> WhyFileCannotBeOpened(const fs::path& path) {
    // O_NONBLOCK keeps the open of a FIFO without a writer from hanging here.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd >= 0) {
        ::close(fd);
        return std::nullopt;
    }
    // Saved at once, because the calls that build the message may overwrite errno.
    const int error = errno;
    if (error == ENOENT)
        return std::nullopt;
    const std::string lead = path.string() + " cannot be read";
    if (!IsRefusal(error))
        return lead + ": " + std::strerror(error);
    struct stat info {};
    const std::string who = lead + " by " + EffectiveUserText();
    // stat needs only search permission on the folders above, so its success means that the file
    // itself refuses.
    if (::stat(path.c_str(), &info) == 0)
        return who + ": it belongs to " + OwnerAndModeText(info);
    const fs::path closed = FirstClosedFolder(path.parent_path());
    if (closed.empty() || ::stat(closed.c_str(), &info) != 0)
        return who + ": " + std::strerror(error);
    return who + ": " + closed.string() + " belongs to " + OwnerAndModeText(info) +
           " and does not let it in";
}

}  // namespace platform::base
