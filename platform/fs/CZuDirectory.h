// Folder listings, walks and folder operations. Entries come in byte-wise name order, so "the
// first entry listed" means the same on every machine; "." and ".." are never listed. Every
// operation reports through a CZuError; nothing throws. A listing is closed when the object goes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/CZuError.h"
#include "platform/fs/SZuDirEntry.h"

class CZuDirectory {
  public:
    // Called by Walk for each entry: the folder holding it, its name, whether it is a folder, and
    // the caller's context. An error ends the walk and is what Walk returns.
    using WalkCallback = CZuError (*)(const char* parent, const char* name, bool isFolder,
                                      void* context);
    // Called by WalkEntries for each entry: the folder holding it, the entry (whether it is a
    // folder, whether a symbolic link) and the caller's context.
    using WalkEntryCallback = CZuError (*)(const std::string& parent, const SZuDirEntry& entry,
                                           void* context);

    CZuDirectory() = default;
    ~CZuDirectory() = default;
    CZuDirectory(const CZuDirectory&) = delete;
    CZuDirectory& operator=(const CZuDirectory&) = delete;

    // Lists the folder's entries whose names match the pattern (glob; null or "*" for all);
    // `flag` is accepted for callers' sake. A missing folder is an error (ENOENT).
    CZuError Open(const char* path, const char* pattern = "*", bool flag = true);
    // The next entry; at the end `end` becomes true and the entry is left as it was. An entry
    // that vanished since Open is passed over.
    CZuError GetEntry(SZuDirEntry& entry, bool& end);
    CZuError GetEntry(SZuDirEntry* entry, bool* end);
    CZuError Close();

    // Calls back for the entries of the folder, then, folder by folder in listing order, for
    // the entries below: depth 0 = the folder's own entries only, n = n levels further down,
    // -1 = all levels. Each folder is reported before its contents; `reportFolders` false
    // reports only the entries that are not folders. Symbolic links are reported, never
    // followed. A folder that does not exist walks as empty (success); the first error of a
    // listing or of the callback ends the walk and is returned.
    static CZuError Walk(const char* path, void* context, int depth, bool reportFolders,
                         WalkCallback callback);
    // The same walk, telling the callback also whether an entry is a symbolic link. The kind of
    // an entry comes from the listing where the file system gives it, so a walk over many files
    // asks for no status per file (a link still gets one, to know whether it leads to a folder).
    static CZuError WalkEntries(const char* path, void* context, int depth, bool reportFolders,
                                WalkEntryCallback callback);
    // The entries of one folder in listing order, described as the walks describe them (kinds
    // from the listing where the file system gives them). The error of the listing (its code
    // the errno value: ENOENT for a missing folder) leaves `entries` as it was.
    static CZuError List(const std::string& path, std::vector<SZuDirEntry>& entries);
    // Walks refuse folders deeper than this below their start (ELOOP).
    static constexpr int kMaxWalkDepth = 256;
    // Creates the folder (and, with `withParents`, every missing parent); an existing folder is
    // success, an existing file at the path is an error (EEXIST).
    static CZuError Create(const char* path, bool withParents);
    // Removes the folder: with `recursive` everything in it first. Symbolic links are removed
    // as links: the removal never reaches anything outside the tree. A symbolic link given as
    // the path is removed itself; any other non-folder is an error (ENOTDIR). `flag` is accepted
    // for callers' sake. Every entry is tried; the first failure is returned.
    static CZuError Remove(const char* path, bool recursive, bool flag = false);
    // True when the path is a folder without entries; false for anything else or any error.
    static bool IsEmpty(const char* path);
    // The size of the file system holding the path and the bytes free for unprivileged users.
    static CZuError GetSpaceUsage(const char* path, uint64_t& totalBytes, uint64_t& freeBytes);
    static CZuError GetSpaceUsage(const char* path, uint64_t* totalBytes, uint64_t* freeBytes);

  private:
    std::string m_path;
    std::vector<std::string> m_names;
    size_t m_next = 0;
    bool m_open = false;
};
