// Stores pushed files below a root folder, and only there.
//
// The destination folder of a push is a relative path, or an absolute one that lies inside the
// root; a ".." component, an absolute path outside the root and a file name that is not one
// plain name are refused. Folders are walked one at a time from the root without following
// symbolic links (a link inside the root cannot lead a push outside it) and created when
// missing. Data are streamed into a temporary file next to the target, checked against the size
// and CRC-32 the sender announces, and renamed into place; a push that fails leaves nothing.
// One receiver serves the pushes of a session in turn: the folder of the last push stays open,
// and the next push into the same folder uses it again once the path still leads to it.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/PosixIo.h"
#include "platform/net/frame/QdsPayloads.h"
#include "platform/net/frame/QdsStatus.h"

namespace platform::net {

// The folders, below the root, that a push to `destFolder` names; checks `fileName` too.
// '/' and '\' both separate components.
QdsStatus ConfinedFolders(const std::filesystem::path& root, std::string_view destFolder,
                          std::string_view fileName, std::vector<std::string>& folders);

class CQdsFileReceiver {
  public:
    // `root` must be an existing folder; it is used as given (absolute and normal form).
    explicit CQdsFileReceiver(std::filesystem::path root);
    ~CQdsFileReceiver();  // an unfinished file is removed
    CQdsFileReceiver(const CQdsFileReceiver&) = delete;
    CQdsFileReceiver& operator=(const CQdsFileReceiver&) = delete;

    QdsStatus Begin(const QdsFileBegin& begin);
    QdsStatus Write(std::string_view chunk);
    QdsStatus Finish(const QdsFileEnd& end);
    // Drops the file being received.
    void Abandon();

    const std::filesystem::path& Root() const { return m_root; }

    // Where the last finished file went, relative to the root.
    const std::filesystem::path& StoredPath() const { return m_storedPath; }

  private:
    QdsStatus OpenFolders(const std::vector<std::string>& folders);
    // True when the folder open from the last push is the one `folders` name now.
    bool FolderStillThere(const std::vector<std::string>& folders) const;
    void CloseAll();

    std::filesystem::path m_root;
    platform::base::UniqueFd m_dirFd;
    std::vector<std::string> m_dirFolders;  // what m_dirFd was opened for
    struct stat m_dirId {};                 // and its device and inode
    std::minstd_rand m_tempNames;           // seeded once: a random device is slow to open
    platform::base::UniqueFd m_fileFd;
    std::string m_tempName;
    std::string m_finalName;
    std::filesystem::path m_relativePath;
    std::filesystem::path m_storedPath;
    uint64_t m_expected = 0;
    uint64_t m_written = 0;
    uint32_t m_crc = 0;
    uint32_t m_mode = 0644;
};

}  // namespace platform::net
