/*
 * Stores pushed files below a fixed root, one at a time. Begin checks the destination, opens or
 * reuses its folder and creates a temporary file there; Write appends chunks and updates a running
 * checksum; Finish compares sizes and checksum, then renames the file into place. A valid m_fileFd
 * marks a file in progress, and Write and Finish refuse to run without one. Failures after that
 * point remove the temporary file through Abandon. The folder descriptor outlives each file, so
 * further pushes to the same folder can skip the walk.
 */
#include "platform/net/CQdsFileReceiver.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

#include "platform/base/FolderWalk.h"
#include "platform/net/frame/QdsCrc32.h"
#include "platform/net/frame/QdsErrorCodes.h"

namespace platform::net {
namespace {

QdsStatus Refuse(const std::string& why) {
    return QdsStatus::Error(QDS_E_FILE_REFUSED, why);
}

// Both slash types separate, and empty or "." parts are dropped: "a//./b\c" gives a, b, c. A ".."
// is kept so that the caller can refuse it.
std::vector<std::string> SplitComponents(std::string_view text) {
    std::vector<std::string> parts;
    std::string current;
    for (char c : text) {
        if (c == '/' || c == '\\') {
            if (!current.empty() && current != ".")
                parts.push_back(current);
            current.clear();
        } else {
            current.push_back(c);
        }
    }
    if (!current.empty() && current != ".")
        parts.push_back(current);
    return parts;
}

// The explicit length of 3 keeps the NUL in the search set; without it the view would end before
// that character.
bool IsPlainName(std::string_view name) {
    return !name.empty() && name.size() <= 255 && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

}  // namespace

// Works on the text alone and touches no file system. The result is relative to the root, and an
// empty list means the root itself. The output is written only on success.
QdsStatus ConfinedFolders(const std::filesystem::path& root, std::string_view destFolder,
                          std::string_view fileName, std::vector<std::string>& folders) {
    if (!IsPlainName(fileName))
        return Refuse("file name '" + std::string(fileName) + "' is not a plain name");
    // The C calls that later take these names would stop at a NUL and use a shorter name than the
    // one checked.
    if (destFolder.find('\0') != std::string_view::npos)
        return Refuse("folder name holds a NUL");
    std::vector<std::string> parts = SplitComponents(destFolder);
    for (const auto& part : parts)
        if (part == "..")
            return Refuse("destination '" + std::string(destFolder) + "' leaves the root (\"..\")");
    const bool absolute = !destFolder.empty() && (destFolder[0] == '/' || destFolder[0] == '\\');
    if (absolute) {
        const std::vector<std::string> rootParts =
            SplitComponents(root.lexically_normal().string());
        // Whole components are compared, not characters: with root /srv/in, /srv/in/a leaves "a",
        // but /srv/input is refused. The size test comes first because std::equal would otherwise
        // read past the end of parts.
        const bool inside = parts.size() >= rootParts.size() &&
                            std::equal(rootParts.begin(), rootParts.end(), parts.begin());
        if (!inside)
            return Refuse("destination '" + std::string(destFolder) +
                          "' is an absolute path outside the receiving root");
        parts.erase(parts.begin(), parts.begin() + static_cast<std::ptrdiff_t>(rootParts.size()));
    }
    for (const auto& part : parts)
        if (part.size() > 255)
            return Refuse("a folder name is longer than 255 characters");
    folders = std::move(parts);
    return QdsStatus::Success();
}

CQdsFileReceiver::CQdsFileReceiver(std::filesystem::path root)
    : m_root(std::move(root)), m_tempNames(std::random_device()()) {}

CQdsFileReceiver::~CQdsFileReceiver() {
    Abandon();
}

// Does not delete a temporary file, so Abandon has to run first while a file is in progress.
void CQdsFileReceiver::CloseAll() {
    m_fileFd.reset();
    m_dirFd.reset();
    m_dirFolders.clear();
}

void CQdsFileReceiver::Abandon() {
    // The unlink goes through the folder descriptor, so that must still be open. After a
    // successful Finish m_fileFd is invalid, and the stored file is left alone.
    if (m_fileFd.valid() && m_dirFd.valid())
        ::unlinkat(m_dirFd.get(), m_tempName.c_str(), 0);
    m_fileFd.reset();
}

bool CQdsFileReceiver::FolderStillThere(const std::vector<std::string>& folders) const {
    if (!m_dirFd.valid() || folders != m_dirFolders)
        return false;
    // The folder may have been removed, or another put in its place, since the last push. The
    // open folder keeps its inode from being reused, so a path that leads to that inode leads to
    // this very folder.
    std::filesystem::path path = m_root;
    for (const auto& name : folders) path /= name;
    struct stat named {};
    // A link put in the folder's place is not followed and so fails the directory test. Device and
    // inode are compared together because inode numbers are unique only within one device.
    return ::fstatat(AT_FDCWD, path.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISDIR(named.st_mode) && named.st_dev == m_dirId.st_dev &&
           named.st_ino == m_dirId.st_ino;
}

QdsStatus CQdsFileReceiver::OpenFolders(const std::vector<std::string>& folders) {
    // The root itself is the operator's choice and may be reached through links.
    m_dirFd = platform::base::Open(m_root.c_str(), O_RDONLY | O_DIRECTORY);
    if (!m_dirFd.valid())
        return Refuse("cannot open the receiving root " + m_root.string() + ": " +
                      std::strerror(errno));
    // m_dirFd holds the root during the walk and is replaced by the folder reached only once the
    // walk has succeeded.
    platform::base::tFolderWalk walk =
        platform::base::WalkBelow(m_dirFd.get(), folders, platform::base::eMissingFolder::kMake);
    if (!walk.ok()) {
        const std::string name =
            walk.failedAt < folders.size() ? folders[walk.failedAt] : m_root.string();
        const int why = walk.error;
        if (walk.making)
            return Refuse("cannot create folder '" + name + "': " + std::strerror(why));
        return Refuse("cannot enter folder '" + name + "': " +
                      (why == ELOOP || why == ENOTDIR ? "not a folder (links are not followed)"
                                                      : std::strerror(why)));
    }
    m_dirFd = std::move(walk.folder);
    return QdsStatus::Success();
}

QdsStatus CQdsFileReceiver::Begin(const QdsFileBegin& begin) {
    // Comes before the checks, so even a refused Begin ends an unfinished earlier file.
    Abandon();
    std::vector<std::string> folders;
    QdsStatus status = ConfinedFolders(m_root, begin.destFolder, begin.fileName, folders);
    if (status.IsError())
        return status;
    if (!FolderStillThere(folders)) {
        CloseAll();
        status = OpenFolders(folders);
        if (status.IsError()) {
            CloseAll();
            return status;
        }
        struct stat opened {};
        if (::fstat(m_dirFd.get(), &opened) == 0) {  // else walked again next time
            m_dirId = opened;
            m_dirFolders = folders;
        }
    }
    m_finalName = begin.fileName;
    // Cutting the name to 200 bytes leaves room for the dot, ".part" and the number within the
    // usual limit of 255.
    m_tempName = "." + begin.fileName.substr(0, 200) + ".part" + std::to_string(m_tempNames());
    // O_EXCL makes a name already in use an error instead of overwriting that file, and mode 0600
    // keeps the partial contents private to the owner.
    m_fileFd = platform::base::OpenAtNoFollow(m_dirFd.get(), m_tempName.c_str(),
                                              O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (!m_fileFd.valid()) {
        // The text is taken first because closing descriptors may change errno.
        const std::string why = std::strerror(errno);
        CloseAll();
        return Refuse("cannot create '" + begin.fileName + "': " + why);
    }
    m_relativePath.clear();
    for (const auto& name : folders) m_relativePath /= name;
    m_relativePath /= begin.fileName;
    m_expected = begin.size;
    m_written = 0;
    m_crc = 0;
    // Execute bits survive, nothing else a sender might ask for (set-id, sticky, world-write).
    m_mode = (begin.mode & 0111) != 0 ? 0755 : 0644;
    return QdsStatus::Success();
}

QdsStatus CQdsFileReceiver::Write(std::string_view chunk) {
    if (!m_fileFd.valid())
        return Refuse("file data without a file being received");
    // Written as a subtraction so that no sum can overflow; m_written never passes m_expected
    // because this test precedes each addition. With 100 announced and 90 written, a chunk of 20
    // exceeds the remaining 10 and ends the transfer.
    if (chunk.size() > m_expected - m_written) {
        Abandon();
        return Refuse("more data than the announced " + std::to_string(m_expected) + " bytes");
    }
    if (const int err = platform::base::WriteAll(m_fileFd.get(), chunk); err != 0) {
        Abandon();
        return Refuse("cannot write '" + m_finalName + "': " + std::strerror(err));
    }
    m_crc = QdsCrc32(m_crc, chunk.data(), chunk.size());
    m_written += chunk.size();
    return QdsStatus::Success();
}

QdsStatus CQdsFileReceiver::Finish(const QdsFileEnd& end) {
    if (!m_fileFd.valid())
        return Refuse("file end without a file being received");
    // The bytes written must match both the size announced at the start and the size stated at the
    // end, and the checksums must agree.
    if (end.size != m_written || m_written != m_expected || end.crc32 != m_crc) {
        Abandon();
        return Refuse("'" + m_finalName + "' arrived incomplete or damaged (" +
                      std::to_string(m_written) + " of " + std::to_string(m_expected) + " bytes)");
    }
    // The mode is set before the rename, so the file does not appear under its final name with the
    // temporary permissions. Both names lie in the same folder, so the rename replaces an existing
    // file in one step.
    if (::fchmod(m_fileFd.get(), m_mode) != 0 ||
        ::renameat(m_dirFd.get(), m_tempName.c_str(), m_dirFd.get(), m_finalName.c_str()) != 0) {
        const std::string why = std::strerror(errno);
        Abandon();
        return Refuse("cannot store '" + m_finalName + "': " + why);
    }
    // Set only here, so after a failed push it still names the last file stored.
    m_storedPath = m_relativePath;
    m_fileFd.reset();  // the folder stays open for the next push
    return QdsStatus::Success();
}

}  // namespace platform::net
