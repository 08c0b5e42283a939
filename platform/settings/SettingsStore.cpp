#include "platform/settings/SettingsStore.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/base/InstanceHome.h"
#include "platform/base/PosixIo.h"
#include "platform/log/EvDebug.h"
#include "platform/log/LogLevel.h"
#include "platform/settings/SettingsDebugLevels.h"

namespace platform::settings {
namespace {

// A parsed copy of the file and what identified the file when it was read.
struct Cache {
    std::mutex mutex;
    std::filesystem::path file;
    struct stat identity {};
    bool present = false;
    std::shared_ptr<const SettingsDocument> doc;
};

Cache& TheCache() {
    static Cache cache;
    return cache;
}

// Set while this thread logs settings problems: the log's level source reads the settings, and
// must not log again from there.
thread_local bool t_inSettingsLog = false;

// Log levels come from the settings as soon as the settings are linked in.
const bool g_levelsFromSettings = (UseSettingsForDebugLevels(), true);

void LogProblems(const std::filesystem::path& file, const std::vector<std::string>& problems) {
    if (problems.empty() || t_inSettingsLog)
        return;
    t_inSettingsLog = true;
    EvDebug log;
    for (const auto& p : problems)
        log.Debug("QDPlatformInfo", "Settings file [%s]: %s", file.c_str(), p.c_str());
    t_inSettingsLog = false;
}

void LogError(const char* what, const std::string& section, const std::string& name, int err) {
    if (t_inSettingsLog)
        return;
    t_inSettingsLog = true;
    EvDebug log;
    log.Debug("QDPlatformInfo", "Cannot %s setting [%s\\%s]: %s", what, section.c_str(),
              name.c_str(), err != 0 ? std::strerror(err) : "invalid section, name or value");
    t_inSettingsLog = false;
}

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
           a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// Reads the whole file; false with errno on failure (a missing file reads as empty).
bool ReadText(const std::filesystem::path& file, std::string& text, struct stat* identity,
              bool* present) {
    text.clear();
    const platform::base::UniqueFd fd = platform::base::Open(file.c_str(), O_RDONLY);
    if (!fd.valid()) {
        if (present != nullptr)
            *present = false;
        return errno == ENOENT;
    }
    if (present != nullptr)
        *present = true;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        return false;
    if (identity != nullptr)
        *identity = st;
    if (const int err = platform::base::ReadToEnd(fd.get(), text); err != 0) {
        errno = err;
        return false;
    }
    return true;
}

// The current document, parsed again only when the file changed.
std::shared_ptr<const SettingsDocument> Current() {
    const std::filesystem::path file = SettingsFile();
    if (file.empty())
        return std::make_shared<SettingsDocument>();
    Cache& cache = TheCache();
    struct stat st {};
    const bool exists = ::stat(file.c_str(), &st) == 0;
    {
        std::lock_guard<std::mutex> lock(cache.mutex);
        if (cache.doc && cache.file == file && cache.present == exists &&
            (!exists || SameFile(cache.identity, st))) {
            return cache.doc;
        }
    }
    std::string text;
    struct stat identity {};
    bool present = false;
    if (!ReadText(file, text, &identity, &present)) {
        LogProblems(file, {std::string("cannot be read: ") + std::strerror(errno)});
        return std::make_shared<SettingsDocument>();
    }
    std::vector<std::string> problems;
    auto doc = std::make_shared<const SettingsDocument>(SettingsDocument::Parse(text, &problems));
    {
        std::lock_guard<std::mutex> lock(cache.mutex);
        cache.file = file;
        cache.identity = identity;
        cache.present = present;
        cache.doc = doc;
    }
    LogProblems(file, problems);  // after the lock: logging may read settings again
    return doc;
}

// Holds the exclusive settings lock of a home for as long as it lives.
class WriteLock {
  public:
    explicit WriteLock(const std::filesystem::path& lockFile)
        : m_fd(platform::base::Open(lockFile.c_str(), O_RDWR | O_CREAT, 0600)) {
        if (!m_fd.valid())
            return;
        if (const int err = platform::base::LockFd(m_fd.get(), LOCK_EX); err != 0) {
            m_fd.reset();
            errno = err;
        }
    }
    bool Held() const { return m_fd.valid(); }

  private:
    platform::base::UniqueFd m_fd;  // closing releases the lock
};

// Writes the text to a temporary file beside `file` and renames it over `file`; 0 or errno.
int ReplaceFile(const std::filesystem::path& file, const std::string& text, mode_t mode) {
    std::string temp = file.string() + ".XXXXXX";
    platform::base::UniqueFd fd(::mkostemp(temp.data(), O_CLOEXEC));
    if (!fd.valid())
        return errno;
    int err = platform::base::WriteAll(fd.get(), text);
    if (err == 0 && ::fchmod(fd.get(), mode) != 0)
        err = errno;
    if (err == 0)
        err = platform::base::SyncFd(fd.get());
    if (const int closed = fd.Close(); err == 0)
        err = closed;
    if (err == 0 && ::rename(temp.c_str(), file.c_str()) != 0)
        err = errno;
    if (err != 0)
        ::unlink(temp.c_str());
    return err;
}

// Runs `change` on the freshly read document under the write lock and stores the result when
// `change` reports a change; 0, ENOENT when the change found nothing to do, or errno.
int Modify(const std::function<bool(SettingsDocument&)>& change) {
    const std::filesystem::path file = SettingsFile();
    if (file.empty())
        return ENOENT;
    WriteLock lock(file.string() + ".lock");
    if (!lock.Held())
        return errno != 0 ? errno : EIO;
    std::string text;
    struct stat st {};
    bool present = false;
    if (!ReadText(file, text, &st, &present))
        return errno != 0 ? errno : EIO;
    std::vector<std::string> problems;
    SettingsDocument doc = SettingsDocument::Parse(text, &problems);
    if (!change(doc))
        return ENOENT;
    // A new settings file is the owner's alone (it may name databases and accounts); an existing
    // one keeps the mode its owner gave it.
    const mode_t mode = present ? (st.st_mode & 07777) : 0600;
    return ReplaceFile(file, doc.Serialize(), mode);
}

}  // namespace

std::filesystem::path SettingsFile() {
    const std::filesystem::path home = platform::base::InstanceHome();
    return home.empty() ? home : home / "settings.ini";
}

std::optional<std::string> Read(const std::string& section, const std::string& name) {
    return Current()->Get(section, name);
}

std::optional<SettingsValueList> ReadSection(const std::string& section) {
    return Current()->Values(section);
}

std::shared_ptr<const SettingsDocument> ReadDocument() {
    return Current();
}

bool Write(const std::string& section, const std::string& name, const std::string& value) {
    if (!SettingsDocument::IsValidSection(section) || !SettingsDocument::IsValidName(name) ||
        !SettingsDocument::IsValidValue(value)) {
        LogError("write", section, name, 0);
        return false;
    }
    const int err = Modify([&](SettingsDocument& doc) {
        doc.Set(section, name, value);
        return true;
    });
    if (err != 0)
        LogError("write", section, name, err);
    return err == 0;
}

bool Remove(const std::string& section, const std::string& name) {
    const int err = Modify([&](SettingsDocument& doc) { return doc.Delete(section, name); });
    if (err != 0 && err != ENOENT)
        LogError("delete", section, name, err);
    return err == 0;
}

}  // namespace platform::settings
