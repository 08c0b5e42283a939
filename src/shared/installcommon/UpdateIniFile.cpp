#include "src/shared/installcommon/UpdateIniFile.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/base/PosixIo.h"
#include "platform/log/EvDebug.h"
#include "platform/suite/packages/CQdPatchesUpdateDBClient.h"
#include "src/shared/files/FileHelpers.h"
#include "src/shared/installcommon/UpdateIniLines.h"

namespace {

// The function name of the general reader's log lines.
constexpr const char* kReadFunction = "[ReadUpdateINIFile]";

// The longest INI path the general reader opens; a longer one is refused rather than cut, since a
// cut path names another file.
constexpr size_t kLongestPath = 1023;

void CutFromLast(std::string& text, char c) {
    const size_t pos = text.rfind(c);
    if (pos != std::string::npos) {
        text.erase(pos);
    }
}

// The longest piece of a line taken at once: a longer line is taken as several lines, each this
// long but the last, as a line buffer of 8192 characters reads it.
constexpr size_t kLongestPiece = 8191;

// The whole file, read in as few calls as the file allows: INI files are small, and one read
// that returns less than it asked for has reached the end of a regular file, so a small file
// costs one read. A read error ends the text where it was; the lines before it count.
void ReadFileText(int fd, std::string& text) {
    char chunk[16 * 1024];
    for (;;) {
        const ssize_t n = platform::base::ReadSome(fd, chunk, sizeof chunk);
        if (n > 0) {
            text.append(chunk, static_cast<size_t>(n));
        }
        if (n < static_cast<ssize_t>(sizeof chunk)) {
            return;
        }
    }
}

}  // namespace

IniFolder::IniFolder(std::string path)
    : m_path(std::move(path)),
      m_fd(m_path.empty() ? platform::base::UniqueFd()
                          : platform::base::Open(m_path.c_str(), O_PATH | O_DIRECTORY)) {}

const char* IniFolder::Below(const std::string& path) const {
    if (!m_fd || m_path.empty() || path.size() <= m_path.size() ||
        path.compare(0, m_path.size(), m_path) != 0 || path[m_path.size()] != '/') {
        return nullptr;
    }
    // "folder//name" is "folder/name"; a rest that began with "/" would be taken as absolute.
    size_t rest = m_path.size();
    while (rest < path.size() && path[rest] == '/') {
        ++rest;
    }
    return rest < path.size() ? path.c_str() + rest : nullptr;
}

std::string UpdateIniFilePath(const std::string& folder, bool inConfig, bool updatePack,
                              std::string fileName) {
    if (fileName.empty()) {
        fileName = updatePack ? "QDUpdatePack_Update.ini" : "update.ini";
    }
    return folder + (inConfig ? "/Config/" : "/") + fileName;
}

bool IsTooLongIniPath(const std::string& path) {
    return path.size() > kLongestPath;
}

LoadedIniFile LoadIniFile(const std::string& path, const IniFolder* base) {
    LoadedIniFile loaded;
    const char* below = base != nullptr ? base->Below(path) : nullptr;
    const platform::base::UniqueFd file = below != nullptr
                                              ? platform::base::OpenAt(base->fd(), below, O_RDONLY)
                                              : platform::base::Open(path.c_str(), O_RDONLY);
    if (!file) {
        loaded.error = errno;
        return loaded;
    }
    loaded.opened = true;
    ReadFileText(file.get(), loaded.text);
    return loaded;
}

void LogTooLongIniPath(const std::string& path, EvDebug& log, long jobId) {
    log.DebugLvl(kReadFunction, 0, jobId, "Path of update.ini file [%s] is too long", path.c_str());
}

bool TakeLoadedUpdateIniFile(INIInfoForPatch& record, const std::string& path,
                             const LoadedIniFile& loaded, EvDebug& log, long jobId) {
    if (!loaded.opened) {
        log.DebugLvl(kReadFunction, 0, jobId, "Failed to open update.ini file [%s] with errno [%d]",
                     path.c_str(), loaded.error);
        return false;
    }
    const std::string& text = loaded.text;
    const CQdPatchesUpdateDBClient client;
    UpdateIniLines lines(record, UpdateIniLines::Reader::kGeneral, client.GetPlatformList(), log,
                         jobId, kReadFunction);
    // Each line ends after its line feed; a line's text ends at its first zero byte.
    for (size_t start = 0; start < text.size();) {
        const size_t limit = std::min(text.size() - start, kLongestPiece);
        const char* piece = text.data() + start;
        const void* feed = std::memchr(piece, '\n', limit);
        const size_t length = feed != nullptr
                                  ? static_cast<size_t>(static_cast<const char*>(feed) - piece) + 1
                                  : limit;
        start += length;
        std::string line(piece, strnlen(piece, length));
        CutFromLast(line, '\r');
        CutFromLast(line, '\n');
        lines.Take(line);
    }
    lines.Finish();
    return true;
}

bool ReadUpdateIniFile(INIInfoForPatch& record, const std::string& folder, bool inConfig,
                       bool updatePack, std::string fileName, EvDebug& log, long jobId,
                       const IniFolder* base) {
    std::string path = UpdateIniFilePath(folder, inConfig, updatePack, std::move(fileName));
    if (IsTooLongIniPath(path)) {
        LogTooLongIniPath(path, log, jobId);
        return false;
    }
    UnixPath(path);
    return TakeLoadedUpdateIniFile(record, path, LoadIniFile(path, base), log, jobId);
}
