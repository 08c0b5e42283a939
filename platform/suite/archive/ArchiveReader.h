// A libarchive reader over one archive file: headers one by one, then the data of the current
// entry.
#pragma once

#include <memory>
#include <string>

#include "platform/base/CZuError.h"

struct archive;
struct archive_entry;

namespace platform::archive {

class ArchiveReader {
  public:
    ArchiveReader() = default;
    ArchiveReader(const ArchiveReader&) = delete;
    ArchiveReader& operator=(const ArchiveReader&) = delete;

    // Opens the archive; every format and compression libarchive knows is accepted.
    CZuError Open(const std::string& path);
    // The next header: true with `entry` set; false at the end (error stays success) or on a
    // damaged archive (error set). The entry stays valid until the next call.
    bool Next(archive_entry*& entry, CZuError& error);
    // Reads up to `size` bytes of the current entry's data: the count, 0 at its end, -1 on error.
    long Read(void* buffer, size_t size, CZuError& error);
    // After the end: true when the file held no archive at all (an empty file).
    bool WasEmptyFile() const;

  private:
    CZuError Failure(const char* what) const;

    struct Free {
        void operator()(struct archive* a) const;
    };
    std::unique_ptr<struct archive, Free> m_archive;
    std::string m_path;
};

}  // namespace platform::archive
