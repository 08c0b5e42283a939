// Internal to the shared folder helpers: one folder listing with the log lines that every helper
// writes when a listing fails. The listing is closed when the object goes.
#pragma once

#include <sys/stat.h>

#include <string>

#include "platform/fs/CZuDirectory.h"
#include "platform/fs/SZuDirEntry.h"

class EvDebug;

class CFolderListing {
  public:
    CFolderListing(EvDebug& log, const char* function, std::string folder);
    CFolderListing(const CFolderListing&) = delete;
    CFolderListing& operator=(const CFolderListing&) = delete;

    // Opens the listing and reads its first entry; false (logged) when either fails.
    bool Open();
    bool AtEnd() const { return m_end; }
    const SZuDirEntry& Entry() const { return m_entry; }
    // The path of the current entry: folder + "/" + name.
    std::string EntryPath() const { return m_folder + "/" + m_entry.name; }
    // The attributes of the current entry: of the entry itself, or with `followLink` of what a
    // symbolic link points to. False (logged with the folder's path) when they cannot be read.
    bool StatEntry(struct stat& info, bool followLink = false);
    // Reads the next entry; false (logged) when it cannot be read.
    bool Advance();
    const std::string& Folder() const { return m_folder; }

  private:
    EvDebug& m_log;
    const char* m_function;
    std::string m_folder;
    CZuDirectory m_dir;
    SZuDirEntry m_entry;
    bool m_end = true;
};
