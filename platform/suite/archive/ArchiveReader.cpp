/*
 * Wraps libarchive's read calls and turns their result codes into CZuError. Open has to succeed
 * before Next, and Read serves the entry that Next returned last. Each failure text is built by
 * Failure from the state libarchive keeps in the handle.
 */
#include "platform/suite/archive/ArchiveReader.h"

#include <archive.h>
#include <archive_entry.h>

#include <cerrno>

#include "platform/base/FXErrorUtil.h"

namespace platform::archive {

void ArchiveReader::Free::operator()(struct archive* a) const {
    archive_read_free(a);
}

// libarchive also uses codes that are not errno values, such as -1 for miscellaneous errors; these
// and 0 become EIO. Without a handle there is no reason to add.
CZuError ArchiveReader::Failure(const char* what) const {
    const char* reason = m_archive ? archive_error_string(m_archive.get()) : nullptr;
    int code = m_archive ? archive_errno(m_archive.get()) : 0;
    std::string text = std::string(what) + " [" + m_path + "]";
    if (reason != nullptr)
        text += ": " + std::string(reason);
    return FXErrorUtil::ErrorHResult(code > 0 ? code : EIO, text, FX_LOCATION);
}

CZuError ArchiveReader::Open(const std::string& path) {
    m_path = path;
    // Resetting frees a handle from an earlier Open.
    m_archive.reset(archive_read_new());
    if (!m_archive)
        return FXErrorUtil::ErrorHResult(ENOMEM, "Cannot create archive reader", FX_LOCATION);
    // Filters and formats must be registered before the file is opened, as detection tries only
    // registered ones.
    archive_read_support_filter_all(m_archive.get());
    archive_read_support_format_all(m_archive.get());
    if (archive_read_open_filename(m_archive.get(), path.c_str(), 64 * 1024) != ARCHIVE_OK)
        return Failure("Cannot open archive");
    return CZuError::Success();
}

bool ArchiveReader::Next(archive_entry*& entry, CZuError& error) {
    int rc = archive_read_next_header(m_archive.get(), &entry);
    if (rc == ARCHIVE_EOF)
        return false;
    // A warning (for example a name that does not convert to the locale) still gives a usable
    // entry.
    if (rc == ARCHIVE_OK || rc == ARCHIVE_WARN)
        return true;
    error = Failure("Damaged archive");
    return false;
}

bool ArchiveReader::WasEmptyFile() const {
    return m_archive && archive_format(m_archive.get()) == ARCHIVE_FORMAT_EMPTY;
}

long ArchiveReader::Read(void* buffer, size_t size, CZuError& error) {
    // libarchive fills the gaps of sparse files with zeros here, so they count as data for the
    // caller.
    la_ssize_t n = archive_read_data(m_archive.get(), buffer, size);
    if (n < 0) {
        error = Failure("Cannot read entry data from archive");
        return -1;
    }
    return static_cast<long>(n);
}

}  // namespace platform::archive
