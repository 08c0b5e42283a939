// QdMakeTar: writes a tar archive of files and folder trees named by paths relative to a base
// folder. Headers follow the POSIX ustar layout (512-byte blocks, octal text fields, a long path
// split into prefix and name); the archive ends with two zero blocks and is padded to whole
// records of 10240 bytes, so an archive without entries is 10240 zero bytes.
//
// Calling order: CreateTar, SetBaseFolder if wanted, any number of AddFileRelative and
// AddFolderRelative, then CloseTar. Every operation returns true or false; after false the
// reason is in GetLastError(). Nothing is logged or thrown.
//
// What goes in: regular files with their data (exactly the size recorded in their header, even
// when the file changes while it is read), folders (once each, ahead of their contents) and
// symbolic links as links (never followed). Sockets, pipes and devices are refused by
// AddFileRelative and passed over inside folders. Sizes and ids too large for the octal fields are
// written in the base-256 form that GNU tar and Python's tarfile read.
#pragma once

#include <sys/stat.h>

#include <string>
#include "platform/base/Export.h"

#include "platform/base/PosixIo.h"

class QdMakeTar {
  public:
    UPD_EXPORT QdMakeTar();
    // Closes an archive left open; an archive that was never closed with CloseTar keeps no end
    // blocks.
    UPD_EXPORT ~QdMakeTar();
    QdMakeTar(const QdMakeTar&) = delete;
    QdMakeTar& operator=(const QdMakeTar&) = delete;

    // Creates (or truncates) the archive with permissions 0644. A failure leaves no archive open.
    UPD_EXPORT bool CreateTar(const char* path);
    // Builds and writes the header of one entry named `name` from the attributes in `st`: a
    // folder for S_IFDIR, a symbolic link (to `linkTarget`) for S_IFLNK, else a regular file.
    UPD_EXPORT bool WriteHeaderBlock(const char* name, const struct stat& st,
                                     const char* linkTarget = "");
    // Header and data of one file (or a symbolic link as a link).
    UPD_EXPORT bool AddFileRelative(const char* relativePath);
    // A folder entry and everything below it. `filter` (may be null) is a comma-separated list of
    // entry names: only the folder's own entries named exactly so are taken (deeper levels take
    // every entry).
    UPD_EXPORT bool AddFolderRelative(const char* relativePath, const char* filter);
    // Writes the end blocks and the record padding and closes the archive. False (reason in the
    // last error) when a write or the close failed; the archive is closed in every case.
    UPD_EXPORT bool CloseTar();

    // When not empty, a relative path P is read from the disk as base folder + "/" + P while the
    // archive keeps the name P.
    void SetBaseFolder(const std::string& folder) { m_baseFolder = folder; }
    const std::string& GetBaseFolder() const { return m_baseFolder; }
    const std::string& GetLastError() const { return m_lastError; }
    int GetFilesAdded() const { return m_filesAdded; }
    bool IsOpen() const { return m_fd.valid(); }

    static constexpr int kBlockSize = 512;

  private:
    bool WriteBlocks(const void* data, size_t size, const char* name);
    bool CopyFileData(int fd, const char* diskPath, long long size);
    bool AddSymbolicLink(const char* relativePath, const std::string& diskPath,
                         const struct stat& st);
    bool AddFile(const std::string& archiveName, const std::string& diskPath);
    bool AddEntry(const std::string& archiveName, const std::string& diskPath, bool isTopFolder,
                  const char* filter);
    std::string DiskPath(const char* relativePath) const;
    bool Fail(std::string text);

    unsigned char m_header[kBlockSize];
    std::string m_lastError;
    platform::base::UniqueFd m_fd;  // none: no archive open
    std::string m_baseFolder;
    char m_delimiter = '/';
    int m_blockingFactor = 20;  // blocks per record
    int m_recordSize = m_blockingFactor * kBlockSize;
    int m_recordOffset = 0;
    int m_filesAdded = 0;
};
