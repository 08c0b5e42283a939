// The partial copy of one file that a verified fetch (VerifiedFetch.h) works on: "<file>.partial"
// beside the file's place, held open and locked by the fetch from before its first byte until it
// is renamed into place or removed.
//
// What it guards against:
//   - a link in the copy's place: the copy is opened without following it (and created
//     exclusively when missing), so a link planted there is refused and left as it is, never
//     written through or renamed into the cache;
//   - two fetches of one file at once (two runs on one cache): an exclusive flock on the copy,
//     taken without waiting. A fetch that finds the copy locked fails the file and leaves the
//     copy alone; the holder's copy is written, checked and renamed by the holder only, so what
//     it renames is what it checked;
//   - a copy the disk cannot hold: Remove takes the copy away with the folders that were made for
//     it, leaving the disk as the fetch found it.
// Every step that removes or renames by name first makes sure the name still holds the copy this
// object locked; a media access that replaced the copy with a new file (one that fetches to a
// temporary name and renames) is followed with Retake.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/PosixIo.h"

namespace nPatchDownload::retrieval {

class CPartialCopy {
  public:
    explicit CPartialCopy(std::string path);
    CPartialCopy(const CPartialCopy&) = delete;
    CPartialCopy& operator=(const CPartialCopy&) = delete;

    // Opens and locks the copy, creating it (and its folders) when it is missing: 0, or
    // PATCH_STATUS_FAILED when a link or another kind of file is in its place or another fetch
    // holds it, or the status of the error that stopped it (PATCH_STATUS_DISK_FULL for a full
    // disk). `why` says what went wrong.
    uint32_t Take(std::string& why);
    // After a media access replaced the file at the copy's name: takes what is there now, as
    // Take does but without creating anything. 0 at once when the name still holds the copy.
    uint32_t Retake(std::string& why);
    // Whether the copy's name still leads to the file this object holds.
    bool StillHeld() const;
    // Renames the copy to `target` when its name still holds it: 0 or an errno value (ESTALE when
    // the name holds another file by now).
    int RenameTo(const std::string& target);
    // Removes the copy when its name still holds it, then the folders Take made for it that are
    // empty now.
    void Remove();

    const std::string& path() const { return m_path; }

  private:
    uint32_t Open(bool create, std::string& why);
    void RemoveMadeFolders();

    std::string m_path;
    platform::base::UniqueFd m_fd;
    dev_t m_device = 0;
    ino_t m_inode = 0;
    std::vector<std::string> m_madeFolders;  // deepest first
};

}  // namespace nPatchDownload::retrieval
