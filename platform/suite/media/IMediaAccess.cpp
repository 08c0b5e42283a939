/*
 * Supplies the fallback behaviour for sources that can do no more than fetch a whole file by name.
 * The defaults build on each other: ResumeInto calls ResumeFile, which calls GetBoundedFile or,
 * without a limit, GetFile. These calls are virtual, so a source that overrides GetBoundedFile
 * also changes what the default ResumeFile does.
 */
#include "platform/suite/media/IMediaAccess.h"

#include <sys/stat.h>
#include <unistd.h>

#include "platform/log/EvDebug.h"

namespace nPatchDownload {

uint32_t IMediaAccess::GetFileSize(const std::string&, uint64_t&) {
    return PATCH_STATUS_UNSUPPORTED;
}

uint32_t IMediaAccess::GetBoundedFile(const std::string& remote, const std::string& local,
                                      uint64_t maxBytes) {
    const uint32_t status = GetFile(remote, local, 0);
    if (status != PATCH_STATUS_OK)
        return status;
    struct stat st {};
    // The limit is inclusive: with maxBytes 100, a file of 100 bytes is kept and one of 101 is
    // removed. A file that cannot be examined is refused in the same way.
    if (::stat(local.c_str(), &st) == 0 && static_cast<uint64_t>(st.st_size) <= maxBytes)
        return PATCH_STATUS_OK;
    EvDebug log;
    log.Debug("IMediaAccess::GetBoundedFile", "File [%s] is larger than [%llu] bytes, refused",
              remote.c_str(), static_cast<unsigned long long>(maxBytes));
    ::unlink(local.c_str());
    return PATCH_STATUS_FILE_ERROR;
}

uint32_t IMediaAccess::ResumeFile(const std::string& remote, const std::string& partial,
                                  uint64_t maxBytes, uint64_t& size, uint64_t& resumedFrom) {
    size = 0;
    resumedFrom = 0;
    // The fetch below renames a new file into the name: whatever was there, a link included, is
    // replaced rather than written through.
    ::unlink(partial.c_str());
    // UINT64_MAX means no limit, so the size check is skipped. `resumedFrom` stays 0 on this path,
    // since no earlier bytes are kept.
    const uint32_t status = maxBytes == UINT64_MAX ? GetFile(remote, partial, 0)
                                                   : GetBoundedFile(remote, partial, maxBytes);
    if (status != PATCH_STATUS_OK)
        return status;
    struct stat st {};
    if (::stat(partial.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        EvDebug log;
        log.Debug("IMediaAccess::ResumeFile", "Fetch of [%s] left no file at [%s]", remote.c_str(),
                  partial.c_str());
        return PATCH_STATUS_FILE_ERROR;
    }
    size = static_cast<uint64_t>(st.st_size);
    return PATCH_STATUS_OK;
}

// The descriptor is ignored. ResumeFile unlinks the name first, so a descriptor the caller opened
// on the old file does not see the new content.
uint32_t IMediaAccess::ResumeInto(const std::string& remote, int, const std::string& partial,
                                  uint64_t maxBytes, uint64_t& size, uint64_t& resumedFrom) {
    return ResumeFile(remote, partial, maxBytes, size, resumedFrom);
}

void DestroyMediaAccess(IMediaAccess* access) {
    delete access;
}

}  // namespace nPatchDownload
