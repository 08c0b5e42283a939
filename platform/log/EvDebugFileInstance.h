// One open log file, "<home>/Log Files/<name>.log", with its level threshold. Loggers (EvDebug)
// and threads (ThLvlEvDebugFileInstance) refer to an instance; it must outlive every logger bound
// to it. Lines are appended whole, with one write each, so lines of several threads and processes
// writing the same file never interleave. A log that passes its size limit is rotated
// (LogLevel.h, LogRotation); writers in other processes follow to the new file at their next
// size check.
#pragma once

#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>

#include "platform/base/PosixIo.h"

class EvDebugFileInstance {
  public:
    EvDebugFileInstance();
    ~EvDebugFileInstance();
    EvDebugFileInstance(const EvDebugFileInstance&) = delete;
    EvDebugFileInstance& operator=(const EvDebugFileInstance&) = delete;

    // Opens (creating folder and file as needed) the log of this name below the instance home,
    // replacing any log the instance had open, and sets the threshold from the configured level.
    // Returns 0, or an errno value: EINVAL for a name that is not a plain file name (empty, with
    // "/" or NUL, "." or "..", longer than 200 bytes), ENOENT when no home is set.
    int Open(const std::string& name);
    // Opens an explicit file path (the process's default log uses this).
    int OpenPath(const std::filesystem::path& file, const std::string& name);
    bool IsOpen() const;

    std::string GetName() const;
    std::filesystem::path GetPath() const;

    int GetDebugLevel() const { return m_level.load(std::memory_order_relaxed); }
    void SetDebugLevel(int level) { m_level.store(level, std::memory_order_relaxed); }

    // Appends one finished line (its line end included); false when the instance is not open or
    // the write failed.
    bool WriteLine(const std::string& line);

  private:
    void CloseLocked();
    // Rotates the file when it passed its limit, or follows a rotation made by another process.
    void CheckSizeLocked();

    mutable std::mutex m_mutex;
    platform::base::UniqueFd m_fd;
    unsigned long long m_maxBytes = 0;
    int m_keep = 1;
    unsigned long long m_sinceCheck = 0;
    std::string m_name;
    std::filesystem::path m_path;
    std::atomic<int> m_level;
    // Whether m_fd holds a file: asked before every line, so read without the lock.
    std::atomic<bool> m_open{false};
};
