#include "cli/HomeAccess.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

namespace fs = std::filesystem;

// "root", or the number when the user has no name.
std::string UserName(uid_t uid) {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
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

std::string Mode(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

}  // namespace

std::optional<std::string> WhyHomeCannotBeRead(const fs::path& home) {
    std::error_code ec;
    const fs::path root = fs::absolute(home, ec);
    if (ec)
        return std::nullopt;
    struct stat info {};
    if (::stat(root.c_str(), &info) == 0 && MayUse(root, R_OK | X_OK))
        return std::nullopt;
    if (errno != EACCES && errno != EPERM)
        return std::nullopt;
    // The first folder on the way that does not let this user in: the home, or one above it.
    fs::path blocker = root;
    fs::path walked;
    for (const fs::path& part : root) {
        walked /= part;
        if (!MayUse(walked, X_OK) && (errno == EACCES || errno == EPERM)) {
            blocker = walked;
            break;
        }
    }
    const uid_t uid = ::geteuid();
    std::string text = "the home " + root.string() + " cannot be read by user " + UserName(uid) +
                       " (uid " + std::to_string(uid) + ")";
    if (::stat(blocker.c_str(), &info) == 0)
        text += ": " + blocker.string() + " belongs to " + UserName(info.st_uid) + ":" +
                GroupName(info.st_gid) + " (mode " + Mode(info.st_mode) + ")";
    text += " and does not let it in; run the command as a user who may read the home";
    return text;
}

std::optional<std::string> WhyFileCannotBeRead(const fs::path& path, const std::string& what) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || MayUse(path, R_OK) ||
        (errno != EACCES && errno != EPERM))
        return std::nullopt;
    const uid_t uid = ::geteuid();
    return what + " " + path.string() + " cannot be read by user " + UserName(uid) + " (uid " +
           std::to_string(uid) + "): it belongs to " + UserName(info.st_uid) + ":" +
           GroupName(info.st_gid) + " (mode " + Mode(info.st_mode) + ")";
}
