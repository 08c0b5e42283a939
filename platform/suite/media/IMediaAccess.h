// Media access objects: how the download engine fetches files from a download source (FTP, HTTP,
// HTTPS, or another cache). Statuses are those of platform/base/PatchStatus.h: PATCH_STATUS_OK,
// PATCH_STATUS_FAILED for a bad argument or unusable source, PATCH_STATUS_FILE_ERROR for a missing
// file or a read or write error, PATCH_STATUS_DISK_FULL for a local disk that is full.
//
// An object serves one worker at a time; the download pool gives each worker its own clone.
#pragma once

#include <cstdint>
#include <string>

#include "platform/base/PatchStatus.h"
#include "platform/suite/media/CMediaConfiguration.h"

namespace nPatchDownload {

class IMediaAccess {
  public:
    virtual ~IMediaAccess() = default;

    // Opens the source; 0 when the access is usable.
    virtual uint32_t Connect() = 0;
    // Fetches `remote` (a path below the source's server name) to `local`. The flag says how the
    // caller fetches (1: the Windows configuration file of a copy job); sources that have one way
    // of fetching ignore it.
    virtual uint32_t GetFile(const std::string& remote, const std::string& local, int flag) = 0;
    // Fetches `remote` from the download source itself, even where GetFile would copy.
    virtual uint32_t DownloadFile(const std::string& remote, const std::string& local) = 0;
    // The download source the access works with.
    virtual CMediaConfiguration GetMediaConfiguration() = 0;
    // The hotfix configuration source (the second configuration getter).
    virtual CMediaConfiguration GetHotfixConfiguration() = 0;
    // A new object of the same kind and configuration, released with DestroyMediaAccess; null when
    // none can be made.
    virtual IMediaAccess* Clone() = 0;
    // Makes a fresh clone ready for use; 0 on success.
    virtual uint32_t initialise() = 0;
    // A text naming the source for messages (kind 0: the argument of the download-failure job
    // error). It never holds a user name or password.
    virtual std::string GetSourceText(int kind) = 0;
    // The size in bytes of `remote` on the source, without fetching it. Sources that cannot tell
    // answer PATCH_STATUS_UNSUPPORTED.
    virtual uint32_t GetFileSize(const std::string& remote, uint64_t& size);
    // GetFile for a file whose size has a limit (a list the source publishes): more than
    // `maxBytes` fails with PATCH_STATUS_FILE_ERROR and leaves no file at `local`. The default
    // checks the size after GetFile; sources that can, stop the transfer at the limit.
    virtual uint32_t GetBoundedFile(const std::string& remote, const std::string& local,
                                    uint64_t maxBytes);
    // Fetches `remote` into `partial`, which may already hold the start of the file from an
    // earlier attempt that was cut off: sources that can ask for the rest only (HTTP range, FTP
    // restart offset) and append it; a source that answers the whole file again has it replace
    // the partial content. `partial` is created when missing (exclusively) and is never renamed;
    // a link in its place is never followed: the fetch fails. The file may not grow past
    // `maxBytes` (the size its list or the source's answer gave; UINT64_MAX: no limit): a source
    // that sends more fails with PATCH_STATUS_FILE_ERROR as soon as it does. On success `partial`
    // holds the whole file and `size` its length, which matched the length the source declared
    // whenever it declared one (PATCH_STATUS_FILE_ERROR otherwise). `resumedFrom` is the number
    // of bytes that were kept. The default fetches the whole file again.
    virtual uint32_t ResumeFile(const std::string& remote, const std::string& partial,
                                uint64_t maxBytes, uint64_t& size, uint64_t& resumedFrom);
    // ResumeFile into a partial copy the caller holds open for reading and writing (`fd`;
    // `partial` names it in log lines): the same contract, but no name is looked up, so that no
    // link on the way from the cache to the copy can turn the transfer elsewhere. The copy is
    // neither created, renamed nor removed here. The default, for sources that can only fetch to
    // a name, is ResumeFile on `partial`: its caller then finds a new file under that name.
    virtual uint32_t ResumeInto(const std::string& remote, int fd, const std::string& partial,
                                uint64_t maxBytes, uint64_t& size, uint64_t& resumedFrom);

    // The worker pool's spelling of Clone.
    IMediaAccess* clone() { return Clone(); }
};

// Releases an object made by a media access factory or by Clone (null is ignored).
void DestroyMediaAccess(IMediaAccess* access);

}  // namespace nPatchDownload
