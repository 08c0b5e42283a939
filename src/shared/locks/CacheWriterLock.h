// CacheWriterLock: one run at a time that changes a software cache or records its sides. A
// download, a conversion of the cache's layout and a synchronisation of the cache into the
// database each read what the others write: a conversion moving a side's folder away under a
// download's fetch lets the fetch make the folder again without the side's mark, and a
// synchronisation beside either records what is half in place. So each of them (the host's
// commands and the library's own entry points alike: fnConvertCache, the conversion a patch-level
// report of the central server starts, a synchronisation a cache operation asks for) holds this
// lock of the cache for as long as it runs, and a second one is refused, never made to wait.
//
// The lock is an exclusive flock on "<cache>/CacheWriter.lock", tried once: the refused run says
// who holds the lock (the file names its holder's process, program, start and work) and may be
// run again later. The kernel releases the lock however its holder ends, so a killed run never
// blocks the next. The holder removes the file when it lets go, while still holding the lock; a
// run that locked a file meanwhile removed finds that the name no longer leads to its file and
// tries again, so two never hold it at once. The file is opened in the cache folder without
// following a link at its name; the cache folder itself may be a link (a cache on a share).
//
// Within a process the lock belongs to the thread that took it: a run that calls another writer
// on its own thread (a conversion synchronising the database as its last step) takes it again
// and goes on, while another thread of the process (a second request a server serves) is refused
// as another process would be. An object must be destroyed on the thread that made it.
#pragma once

#include <string>

namespace upd::shared {

class CacheWriterLock {
  public:
    // Tries to take the lock of the cache folder `cacheDir` for `work`, which the holder's line
    // names ("a download", "a conversion", ...); Held() tells whether it did. The folder must
    // exist.
    CacheWriterLock(const std::string& cacheDir, const std::string& work);
    // Lets go: the last holder on its thread removes the file and releases the lock.
    ~CacheWriterLock();
    CacheWriterLock(const CacheWriterLock&) = delete;
    CacheWriterLock& operator=(const CacheWriterLock&) = delete;

    bool Held() const { return m_held; }
    // When not held: "the cache <folder> is in use by process <pid> (<program>) since <time> for
    // <work>" ("by another run" when the file does not say yet), or why the lock could not be
    // taken ("cannot lock the cache <folder>: <cause>").
    const std::string& Refusal() const { return m_refusal; }
    const std::string& Path() const { return m_path; }

    // The name of the lock file in a cache folder.
    static const char* const kFileName;

  private:
    std::string m_path;
    std::string m_refusal;
    bool m_held = false;
    unsigned long long m_device = 0;
    unsigned long long m_inode = 0;
};

}  // namespace upd::shared
