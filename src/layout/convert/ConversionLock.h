// ConversionLock: one conversion at a time per central cache. Two conversions of one cache at once
// (two `upd-host convert-cache`, or one beside fnConvertCache or beside the conversion a
// patch-level report of the central server starts) would each take the other's copies in progress
// for leftovers and remove them, and each remove sources the other is still copying.
//
// The lock is an exclusive flock on "<cache>/ConvertCache.lock", tried once, never waited for: a
// second conversion is refused and says who holds the lock (the file names its holder's process,
// program and start), and the caller may run it again later. The kernel releases the lock however
// its holder ends, so a killed conversion never blocks the next. The holder removes the file when
// it lets go, while still holding the lock; a conversion that locked a file meanwhile removed
// finds that the name no longer leads to its file and tries again, so two never hold it at once.
#pragma once

#include <string>

#include "platform/base/PosixIo.h"

namespace upd::layout::convert {

class ConversionLock {
  public:
    // Tries to take the lock of the cache folder `cacheDir`; Held() tells whether it did.
    explicit ConversionLock(const std::string& cacheDir);
    // Removes the lock file and releases the lock.
    ~ConversionLock();
    ConversionLock(const ConversionLock&) = delete;
    ConversionLock& operator=(const ConversionLock&) = delete;

    bool Held() const { return m_fd.valid(); }
    // When not held: who holds the lock ("process <pid> (<program>) since <time>", or "another
    // process" when the file does not say yet), or why it could not be taken.
    const std::string& Refusal() const { return m_refusal; }
    const std::string& Path() const { return m_path; }

    // The name of the lock file in a cache folder.
    static const char* const kFileName;

  private:
    std::string m_path;
    platform::base::UniqueFd m_fd;
    std::string m_refusal;
};

}  // namespace upd::layout::convert
