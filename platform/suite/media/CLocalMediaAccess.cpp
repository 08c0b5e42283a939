/*
 * Serves downloads from a local folder as if it were a remote source, with failures that a caller
 * can inject. Fetch and GetFileSize both go through Resolve, which waits the set delay, asks the
 * fault record for a status and then turns the remote path into a file below the source folder.
 * Fetch checks that file's type and size before CopyTo writes a copy beside the target and renames
 * it into place. An object and its clones share one fault record. Connect keeps no state, so
 * fetching does not depend on it.
 */
#include "platform/suite/media/CLocalMediaAccess.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <new>

#include "platform/base/PosixIo.h"
#include "platform/clock/Clock.h"
#include "platform/log/EvDebug.h"
#include "platform/suite/archive/ArchiveEntryPath.h"

namespace nPatchDownload {

// The mutex guards the four settings; the fetch count is atomic and is used without it.
struct CMediaFaults::State {
    mutable std::mutex mutex;
    std::map<std::string, uint32_t> files;
    uint32_t connect = 0;
    bool diskFull = false;
    std::chrono::milliseconds delay{0};
    std::atomic<long> fetched{0};
};

CMediaFaults::CMediaFaults() : m_state(std::make_shared<State>()) {}

void CMediaFaults::FailFile(const std::string& name, uint32_t status) {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->files[name] = status;
}

void CMediaFaults::FailConnect(uint32_t status) {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->connect = status;
}

void CMediaFaults::SetDiskFull(bool full) {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->diskFull = full;
}

void CMediaFaults::SetDelay(std::chrono::milliseconds delay) {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->delay = delay;
}

// Resets the settings but not the count of fetched files, which runs on.
void CMediaFaults::Clear() {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->files.clear();
    m_state->connect = 0;
    m_state->diskFull = false;
    m_state->delay = std::chrono::milliseconds(0);
}

// A full disk outranks the named files. The whole path is looked up before its last component, so
// for "a/b.zip" an entry "a/b.zip" wins over "b.zip", even when its status is PATCH_STATUS_OK.
uint32_t CMediaFaults::StatusFor(const std::string& remote) const {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    if (m_state->diskFull)
        return PATCH_STATUS_DISK_FULL;
    const auto slash = remote.find_last_of('/');
    const std::string last = slash == std::string::npos ? remote : remote.substr(slash + 1);
    for (const auto& key : {remote, last}) {
        auto it = m_state->files.find(key);
        if (it != m_state->files.end())
            return it->second;
    }
    return PATCH_STATUS_OK;
}

uint32_t CMediaFaults::ConnectStatus() const {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->connect;
}

// Returns a copy, so Resolve sleeps without holding the mutex and other threads can still change
// the faults.
std::chrono::milliseconds CMediaFaults::Delay() const {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->delay;
}

void CMediaFaults::CountFetched() {
    m_state->fetched.fetch_add(1);
}
long CMediaFaults::Fetched() const {
    return m_state->fetched.load();
}

namespace {

std::string WithoutScheme(const std::string& text) {
    for (const char* scheme : {"ftp://", "http://", "https://"}) {
        const size_t n = std::strlen(scheme);
        if (text.size() >= n && ::strncasecmp(text.c_str(), scheme, n) == 0)
            return text.substr(n);
    }
    return text;
}

// The host part of a server name: no scheme, no "user:password@".
std::string HostOnly(const std::string& server) {
    std::string text = WithoutScheme(server);
    const size_t slash = text.find('/');
    // The search runs backwards from the first slash, so an "@" in the path is not taken for the
    // end of the credentials: "user@host/pub@2" gives "host/pub@2". Any path after the host is
    // kept, which lets SourceFile strip a server name that includes a folder.
    const size_t at = text.rfind('@', slash);
    if (at != std::string::npos)
        text = text.substr(at + 1);
    return text;
}

// Strips `prefix` from `text` when it is a whole leading path.
bool StripPrefix(std::string& text, std::string prefix) {
    while (prefix.size() > 1 && prefix.back() == '/') prefix.pop_back();
    // An empty prefix would compare equal to any text. With no server name set, a path starting
    // with "/" would then count as matched and SourceFile would not try the source folder.
    if (prefix.empty() || text.compare(0, prefix.size(), prefix) != 0)
        return false;
    // The match must end at a separator: "host/pub" is no prefix of "host/public/a", where the
    // next character is "l". The prefix "/" is itself the separator and needs none after it.
    if (text.size() > prefix.size() && text[prefix.size()] != '/' && prefix != "/")
        return false;
    text = text.substr(prefix.size());
    return true;
}

bool IsDiskFull(int err) {
    return err == ENOSPC || err == EDQUOT;
}

// Copies one open file to `local` through a temporary file in the same folder.
uint32_t CopyTo(int source, const std::string& local, std::string& why) {
    std::error_code ec;
    const std::filesystem::path target(local);
    // A bare file name has no parent; ec then stays clear and the copy goes to the current folder.
    if (target.has_parent_path())
        std::filesystem::create_directories(target.parent_path(), ec);
    if (ec) {
        why = "cannot create the folder of [" + local + "]: " + ec.message();
        return IsDiskFull(ec.value()) ? PATCH_STATUS_DISK_FULL : PATCH_STATUS_FILE_ERROR;
    }
    // Process id and counter together keep apart the temporary names of concurrent copies to one
    // target, within a process and between processes. O_EXCL makes the open fail rather than reuse
    // a file that already has the name.
    static std::atomic<unsigned> counter{0};
    const std::string temp =
        local + ".part" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    platform::base::UniqueFd out =
        platform::base::Open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (!out.valid()) {
        int err = errno;
        why = "cannot create [" + temp + "]: " + std::strerror(err);
        return IsDiskFull(err) ? PATCH_STATUS_DISK_FULL : PATCH_STATUS_FILE_ERROR;
    }
    char buffer[64 * 1024];
    int err = 0;
    for (;;) {
        const ssize_t n = platform::base::ReadSome(source, buffer, sizeof buffer);
        // Zero means the end of the source and leaves err at 0; a negative count is a read error,
        // whose errno is taken before another call can change it.
        if (n < 0)
            err = errno;
        if (n <= 0)
            break;
        err = platform::base::WriteAll(out.get(), buffer, static_cast<size_t>(n));
        if (err != 0)
            break;
    }
    // Close runs in either case, but its result counts only when nothing failed earlier, so the
    // first error is the one reported. A write error may show up only at the close, hence before
    // the rename.
    if (const int closed = out.Close(); err == 0)
        err = closed;
    // The temporary file lies in the target's folder, so the rename stays within one file system
    // and replaces an existing target in one step.
    if (err == 0 && ::rename(temp.c_str(), local.c_str()) != 0)
        err = errno;
    if (err != 0) {
        ::unlink(temp.c_str());
        why = "cannot write [" + local + "]: " + std::strerror(err);
        return IsDiskFull(err) ? PATCH_STATUS_DISK_FULL : PATCH_STATUS_FILE_ERROR;
    }
    return PATCH_STATUS_OK;
}

}  // namespace

CLocalMediaAccess::CLocalMediaAccess(std::string sourceFolder, CMediaConfiguration download,
                                     CMediaConfiguration hotfix, CMediaFaults faults)
    : m_sourceFolder(std::move(sourceFolder)),
      m_download(std::move(download)),
      m_hotfix(std::move(hotfix)),
      m_faults(std::move(faults)) {}

// An injected status comes first and is returned even when the folder is usable. A symbolic link
// to a folder is accepted, because stat follows it.
uint32_t CLocalMediaAccess::Connect() {
    EvDebug log;
    if (uint32_t status = m_faults.ConnectStatus(); status != PATCH_STATUS_OK) {
        log.Debug("CLocalMediaAccess::Connect", "Cannot connect to [%s]: status [0x%x]",
                  GetSourceText(0).c_str(), status);
        return status;
    }
    struct stat st {};
    if (m_sourceFolder.empty() || ::stat(m_sourceFolder.c_str(), &st) != 0 ||
        !S_ISDIR(st.st_mode)) {
        log.Debug("CLocalMediaAccess::Connect", "Download source folder [%s] is not a folder",
                  m_sourceFolder.c_str());
        return PATCH_STATUS_FAILED;
    }
    return PATCH_STATUS_OK;
}

bool CLocalMediaAccess::SourceFile(const std::string& remote, std::string& file,
                                   std::string& why) const {
    std::string rest = WithoutScheme(remote);
    // A failed StripPrefix leaves rest as it was, so the folder is tried on the same text. When
    // neither matches, that is no error: the path is taken as relative to the source folder.
    if (!StripPrefix(rest, HostOnly(m_download.GetServerName())))
        StripPrefix(rest, m_sourceFolder);
    while (!rest.empty() && rest.front() == '/') rest.erase(0, 1);
    platform::archive::PathParts parts;
    if (!platform::archive::SplitEntryName(rest, parts, why))
        return false;
    if (parts.empty()) {
        why = "the path names the source folder itself";
        return false;
    }
    file = m_sourceFolder + "/" + platform::archive::JoinParts(parts);
    return true;
}

// Faults are read after the wait, so one set while a fetch is being delayed still applies to it.
// An injected status is returned before the path is examined.
uint32_t CLocalMediaAccess::Resolve(const char* function, const std::string& remote,
                                    std::string& file) {
    EvDebug log;
    if (auto delay = m_faults.Delay(); delay.count() > 0)
        platform::clock::ScaledSleep(delay);
    if (uint32_t status = m_faults.StatusFor(remote); status != PATCH_STATUS_OK) {
        log.Debug(function, "Fetching [%s] fails with status [0x%x]", remote.c_str(), status);
        return status;
    }
    std::string why;
    if (!SourceFile(remote, file, why)) {
        log.Debug(function, "Refused to fetch [%s]: %s", remote.c_str(), why.c_str());
        return PATCH_STATUS_FAILED;
    }
    return PATCH_STATUS_OK;
}

uint32_t CLocalMediaAccess::Fetch(const char* function, const std::string& remote,
                                  const std::string& local, uint64_t maxBytes) {
    EvDebug log;
    std::string file;
    if (uint32_t status = Resolve(function, remote, file); status != PATCH_STATUS_OK)
        return status;
    if (local.empty()) {
        log.Debug(function, "Refused to fetch [%s]: no local path", remote.c_str());
        return PATCH_STATUS_FAILED;
    }
    // O_NOFOLLOW on the last component only: the source folder is the operator's own tree.
    const platform::base::UniqueFd source = platform::base::Open(file.c_str(), O_RDONLY);
    // The open descriptor is examined, not the path, so the type and size belong to the very file
    // that CopyTo reads.
    struct stat st {};
    if (!source.valid() || ::fstat(source.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        log.Debug(function, "Remote file [%s] is not in the download source [%s]", remote.c_str(),
                  m_sourceFolder.c_str());
        return PATCH_STATUS_FILE_ERROR;
    }
    // A file of exactly maxBytes is accepted. The default limit, UINT64_MAX, refuses nothing.
    if (static_cast<uint64_t>(st.st_size) > maxBytes) {
        log.Debug(function, "Remote file [%s] is larger than [%llu] bytes, refused", remote.c_str(),
                  static_cast<unsigned long long>(maxBytes));
        return PATCH_STATUS_FILE_ERROR;
    }
    std::string why;
    uint32_t status = CopyTo(source.get(), local, why);
    if (status != PATCH_STATUS_OK) {
        log.Debug(function, "Cannot fetch [%s]: %s", remote.c_str(), why.c_str());
        return status;
    }
    // Reached only once the copy has its final name, so failed fetches are not counted.
    m_faults.CountFetched();
    log.DebugLvl(function, 10, "Fetched [%s] to [%s]", remote.c_str(), local.c_str());
    return PATCH_STATUS_OK;
}

// Sets size only on success and does not add to the count of fetched files.
uint32_t CLocalMediaAccess::GetFileSize(const std::string& remote, uint64_t& size) {
    static const char* const kFn = "CLocalMediaAccess::GetFileSize";
    std::string file;
    if (uint32_t status = Resolve(kFn, remote, file); status != PATCH_STATUS_OK)
        return status;
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        EvDebug log;
        log.Debug(kFn, "Remote file [%s] is not in the download source [%s]", remote.c_str(),
                  m_sourceFolder.c_str());
        return PATCH_STATUS_FILE_ERROR;
    }
    size = static_cast<uint64_t>(st.st_size);
    return PATCH_STATUS_OK;
}

uint32_t CLocalMediaAccess::GetBoundedFile(const std::string& remote, const std::string& local,
                                           uint64_t maxBytes) {
    return Fetch("CLocalMediaAccess::GetBoundedFile", remote, local, maxBytes);
}

uint32_t CLocalMediaAccess::GetFile(const std::string& remote, const std::string& local, int) {
    return Fetch("CLocalMediaAccess::GetFile", remote, local);
}

uint32_t CLocalMediaAccess::DownloadFile(const std::string& remote, const std::string& local) {
    return Fetch("CLocalMediaAccess::DownloadFile", remote, local);
}

// The copied fault record points to the same state, so faults set on either object reach both. The
// caller owns the result, which is null when the object cannot be allocated.
IMediaAccess* CLocalMediaAccess::Clone() {
    return new (std::nothrow) CLocalMediaAccess(m_sourceFolder, m_download, m_hotfix, m_faults);
}

std::string CLocalMediaAccess::GetSourceText(int) {
    const std::string host = HostOnly(m_download.GetServerName());
    if (host.empty())
        return m_sourceFolder;
    switch (m_download.GetProtocol()) {
        case ePROTOCOL_HTTP:
            return "http://" + host;
        case ePROTOCOL_HTTPS:
            return "https://" + host;
        default:
            return "ftp://" + host;
    }
}

// Starts with a fault record of its own, with no faults set. The caller owns the object.
IMediaAccess* CreateLocalMediaAccess(const std::string& sourceFolder,
                                     const CMediaConfiguration& download,
                                     const CMediaConfiguration& hotfix) {
    return new (std::nothrow) CLocalMediaAccess(sourceFolder, download, hotfix);
}

}  // namespace nPatchDownload
