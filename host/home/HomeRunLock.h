// The locks that keep one holder of a kind per home: "run/<kind>.lock" (serve, download). The
// file is locked (flock) for as long as its holder runs and released by the kernel however the
// holder ends, so a lock is never left behind by a killed process. The holder writes its process
// id into the file, so that a refused second one can name it.
#pragma once

#include <filesystem>
#include <string>

#include "cli/HomeLayout.h"
#include "platform/base/PosixIo.h"

namespace host {

class HomeRunLock {
  public:
    enum class eResult {
        kTaken,  // this process holds the lock now
        kHeld,   // another process holds it: Holder() names it when it wrote its id
        kError,  // the lock file cannot be opened, locked or written: Error() says why
    };

    // The lock of `kind` in the home's run folder, its file opened; nothing is taken yet.
    HomeRunLock(const HomeLayout& home, const std::string& kind);
    HomeRunLock(const HomeRunLock&) = delete;
    HomeRunLock& operator=(const HomeRunLock&) = delete;

    // Takes the lock without waiting. It stays taken until this object goes.
    eResult Take();

    const std::filesystem::path& File() const { return m_file; }
    // The process id the holder wrote ("" when none could be read); after kHeld.
    const std::string& Holder() const { return m_holder; }
    // Why the lock could not be taken; after kError.
    const std::string& Error() const { return m_error; }

  private:
    std::filesystem::path m_file;
    platform::base::UniqueFd m_fd;
    int m_openError = 0;
    std::string m_holder;
    std::string m_error;
};

}  // namespace host
