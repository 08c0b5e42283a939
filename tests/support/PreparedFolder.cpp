/*
 * Keeps one folder per name and program version in the build tree and hands out its path.
 * PreparedFolder first looks in a map private to the process, then MakeUnderLock takes a file lock
 * shared between processes and either accepts the folder on disk or makes it anew. The mark file
 * is written only after `make` succeeds, so a folder without it counts as unfinished.
 */
#include "tests/support/PreparedFolder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <map>
#include <mutex>
#include <system_error>

#include "tests/support/TreePaths.h"

namespace testsupport {
namespace {

namespace fs = std::filesystem;

// The mark written last into a folder made whole.
constexpr const char* kMadeMark = ".prepared";

std::string VersionOf(const std::vector<fs::path>& programs) {
    std::string version = "v";
    for (const auto& program : programs) {
        std::error_code ec;
        const auto time = fs::last_write_time(program, ec);
        // Times are joined in the order given: counts 5 and 7 give "v-5-7", and a file whose time
        // cannot be read adds "-missing".
        version +=
            "-" + (ec ? std::string("missing") : std::to_string(time.time_since_epoch().count()));
    }
    return version;
}

// An exclusive lock on a file, released when the holder ends (or the process does).
class FileLock {
  public:
    explicit FileLock(const fs::path& file)
        : m_fd(open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
        if (m_fd >= 0)
            while (flock(m_fd, LOCK_EX) != 0 && errno == EINTR) {
            }
    }
    ~FileLock() {
        if (m_fd >= 0)
            close(m_fd);
    }
    // The destructor closes the descriptor, which drops the lock; a copy would close the same one
    // twice.
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    bool held() const { return m_fd >= 0; }

  private:
    int m_fd;
};

fs::path MakeUnderLock(const fs::path& base, const std::string& version, const PrepareStep& make,
                       const PreparedCheck& stillValid) {
    std::error_code ec;
    fs::create_directories(base, ec);
    // The lock file lies beside the version folders. The clean-up below removes directories only,
    // so the file stays in place for the processes waiting on it.
    FileLock lock(base / ".lock");
    if (!lock.held()) {
        ADD_FAILURE() << "cannot lock " << base;
        return {};
    }
    const fs::path folder = base / version;
    // Tested only once the lock is held, so a process that waited finds the mark left by the one
    // that made the folder.
    if (fs::exists(folder / kMadeMark) && (!stillValid || stillValid(folder)))
        return folder;
    // Earlier versions, a folder left half made by a process that died, one no longer valid.
    for (const auto& entry : fs::directory_iterator(base, ec))
        if (entry.is_directory())
            fs::remove_all(entry.path(), ec);
    fs::create_directories(folder, ec);
    const std::string failure = make(folder);
    if (!failure.empty()) {
        ADD_FAILURE() << "cannot prepare " << folder << ": " << failure;
        fs::remove_all(folder, ec);
        return {};
    }
    { std::ofstream(folder / kMadeMark) << "1\n"; }
    return folder;
}

}  // namespace

fs::path PreparedFolder(const std::string& name, const std::vector<fs::path>& programs,
                        const PrepareStep& make, const PreparedCheck& stillValid) {
    static std::mutex mutex;
    static std::map<std::string, fs::path> known;  // what this process already found made
    const std::string version = VersionOf(programs);
    // Held through the whole making, so `make` must not call PreparedFolder itself: it would wait
    // on its own thread.
    std::lock_guard<std::mutex> hold(mutex);
    const std::string key = name + "/" + version;
    if (auto it = known.find(key); it != known.end())
        return it->second;
    const fs::path base = fs::path(UPD_BINARY_DIR) / "tests" / "prepared" / name;
    // Only a success is remembered; after a failure the next call tries again. A remembered folder
    // is returned without another `stillValid` check.
    fs::path folder = MakeUnderLock(base, version, make, stillValid);
    if (!folder.empty())
        known[key] = folder;
    return folder;
}

}  // namespace testsupport
