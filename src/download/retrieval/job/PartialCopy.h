// The partial copy of one file that a verified fetch (VerifiedFetch.h) works on: "<file>.partial"
// beside the file's place, held open and locked by the fetch from before its first byte until it
// is renamed into place or removed.
//
// What it guards against:
//   - a link on the way: every folder from the fetch's root down to the copy is entered without
//     following a link (and made there when missing), so a link planted in the place of a folder
//     of the cache is refused and left as it is; the copy itself is opened in the folder so
//     entered, without following it (and created exclusively when missing). The folder stays
//     open, and the rename and removal are done in it, so nothing of the fetch ever reaches
//     outside the root. Links in the root and above it are the system's own (a cache on a
//     mounted share) and are followed;
//   - a copy with other names (a hard link to a file elsewhere): refused, as writing it would
//     change that file;
//   - a link at the file's own name: never replaced by the rename (RenameTo);
//   - two fetches of one file at once (two runs on one cache): an exclusive flock on the copy,
//     taken without waiting. A fetch that finds the copy locked fails the file and leaves the
//     copy alone; the holder's copy is written, checked and renamed by the holder only, so what
//     it renames is what it checked;
//   - a copy the disk cannot hold, or one no byte ever reached: Remove takes the copy away with
//     the folders that were made for it, leaving the disk as the fetch found it. The fetches of
//     one process make their way down and remove their folders one at a time, so a folder never
//     goes under a fetch on its way through it;
//   - a power cut: the copy's content reaches the disk before its new name, and the name before
//     the rename reports success, or both before the caller records anything, when the caller
//     flushes them itself (ePlace), so what a caller records next rests on what the disk keeps. A
//     file already at the name is never replaced by content that is not on the disk yet.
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
    // How RenameTo puts the copy in place, and what the caller then flushes itself.
    enum class ePlace {
        // Its content on the disk before its name, and its name (its folder) before RenameTo
        // returns: nothing left to the caller.
        kFlushed,
        // Its content on the disk before its name; the caller flushes the folder before it relies
        // on the name (once for all the files it put there).
        kFolderLater,
        // To a name that holds no file yet, its content not yet on the disk (the writeback of a
        // file of 1 MiB or more started, a smaller one left whole to the caller's flush): the
        // caller flushes the file and its folder (a flush of the whole file system does both for
        // many files at once) before it relies on them, and meanwhile keeps what rests on them
        // marked unfinished. A file already at the name is replaced only by content on the disk,
        // as with kFolderLater: whatever relies on the file there may not lose it to a power cut.
        kNewNameLater,
    };

    // `path` must lie below `root` (the cache, or the part of it the fetch writes to); a path that
    // does not, or that climbs with "..", is refused by Take.
    CPartialCopy(std::string root, std::string path);
    ~CPartialCopy();
    CPartialCopy(const CPartialCopy&) = delete;
    CPartialCopy& operator=(const CPartialCopy&) = delete;

    // Opens and locks the copy, creating it (and its folders) when it is missing: 0, or
    // PATCH_STATUS_FAILED when a link or another kind of file is in the place of the copy or of a
    // folder on its way, the copy has other names, or another fetch holds it, or the status of the
    // error that stopped it (PATCH_STATUS_DISK_FULL for a full disk). `why` says what went wrong.
    uint32_t Take(std::string& why);
    // After a media access replaced the file at the copy's name: takes what is there now, as
    // Take does but without creating anything. 0 at once when the name still holds the copy.
    uint32_t Retake(std::string& why);
    // Whether the copy's name, in the folder this object entered and as the path leads to it,
    // still holds the file this object holds.
    bool StillHeld() const;
    // Whether the held copy has no byte (also when no copy is held).
    bool Empty() const;
    // The held copy, open for reading and writing (-1 when none is held).
    int fd() const { return m_fd.get(); }
    // Whether `target`, a name in the copy's own folder, is a symbolic link there (the folder
    // this object entered; false when none is entered).
    bool LinkAt(const std::string& target) const;
    // Renames the copy to `target`, a name in the copy's own folder, when its name still holds it:
    // 0 or an errno value (ESTALE when the name holds another file by now, EXDEV for a target in
    // another folder, ELOOP when a symbolic link is at the target: a link is never replaced, as
    // what it leads to is no file of the fetch's to put in place of). What reaches the disk before
    // 0 is returned is as `place` says; with kFlushed a power cut leaves the file whole under its
    // name or not at all, and an error of the folder's flush comes after the rename, with the file
    // in place.
    int RenameTo(const std::string& target, ePlace place = ePlace::kFlushed);
    // Removes the copy when its name still holds it, then the folders Take made for it that are
    // empty now.
    void Remove();

    const std::string& path() const { return m_path; }

  private:
    uint32_t Open(bool create, std::string& why);
    // Notes the copy among the ones this process holds (HeldPartialCopies), or takes it off.
    void NoteHeld();
    void NoteGone();
    // Opens the copy's folder into m_folder, entering every folder below the root without
    // following links (and making the missing ones with `create`). PATCH_STATUS_OK; kAgain when a
    // folder went meanwhile; else the status of the refusal or error, with `why`.
    uint32_t EnterFolders(bool create, std::string& why);
    // With the process's folder lock held (Open and Remove take it).
    void RemoveMadeFolders();

    static constexpr uint32_t kAgain = 1;

    std::string m_root;
    std::string m_path;
    std::vector<std::string> m_folders;  // the folders between the root and the copy, in order
    std::string m_name;                  // the copy's name in the last of them
    bool m_confined = false;             // whether the path lies below the root
    platform::base::UniqueFd m_folder;
    platform::base::UniqueFd m_fd;
    dev_t m_device = 0;
    ino_t m_inode = 0;
    std::vector<std::string> m_madeFolders;  // deepest first
};

// A partial copy that a fetch of this process holds now, and the bytes it has.
struct tHeldCopy {
    std::string path;
    uint64_t bytes = 0;
};
// The partial copies the fetches of this process hold now (taken and not yet renamed or removed),
// whatever thread holds them: what a run stopped now leaves for the next one.
std::vector<tHeldCopy> HeldPartialCopies();
// For a run being stopped: removes the held copies that no byte has reached yet (no start of
// their file, nothing to resume) and returns the others, which the next run resumes. Safe while
// the fetches go on; a fetch whose copy goes here fails, and from here on no fetch of this process
// takes a new copy (Take and Retake fail), so that none is left empty when the process ends.
std::vector<tHeldCopy> DropEmptyPartialCopies();
// Lets the fetches of a process that goes on after DropEmptyPartialCopies take copies again.
void AllowPartialCopiesAgain();

}  // namespace nPatchDownload::retrieval
