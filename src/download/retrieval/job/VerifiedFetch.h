// The fetch of one file into the software cache, verified before it replaces anything. The file
// is fetched under a partial name beside its place (same folder, so the final rename stays on one
// file system and is atomic), its length is checked against what the source declared and its
// content against the checksum its list gives (FileChecksum.h), and only then is it renamed into
// place. A file that fails the check never enters the cache: its partial copy is removed and the
// fetch fails, naming the file. A transfer that is cut off (a lost connection, a killed process)
// keeps its partial copy, and the next fetch of the same file asks the source only for the rest
// (IMediaAccess::ResumeFile). A resumed copy that fails the check is fetched once more whole, as
// the part kept may be what is wrong. The partial copy is held open and locked by the fetch from
// before its first byte until it is renamed or removed (PartialCopy.h): no link is written
// through, and what is renamed into place is what this fetch checked. A copy that no byte
// reached is no start of the file and is not kept. What is renamed into place is flushed to the
// disk first, and its folder after (at once, or once for all its files before the caller records
// anything: FolderFlush), so that what the job records next (the side in the database) rests on
// data a power cut cannot take back.
//
// Used by the component retrievals' fetch work; any fetch of listed files into the cache can use
// it the same way.
#pragma once

#include <cstdint>
#include <string>

namespace nPatchDownload {

class IMediaAccess;
class IPatchEvent;

namespace retrieval {

// What one verified fetch did.
struct tFetchOutcome {
    uint64_t bytes = 0;        // the file's length
    uint64_t resumedFrom = 0;  // bytes of an earlier attempt that were kept
};

// When the folder that receives a fetched file's name is flushed: at once, before the fetch
// returns, or later by the caller, which flushes each folder its fetches put names into once,
// before it records anything that rests on them (a flush per file costs the fetch of many small
// files dearly).
enum class FolderFlush { kNow, kByCaller };

// The partial name of a file in the cache: "<local>.partial".
std::string PartialName(const std::string& local);

// Logs that the fetch of `local` is refused for the symbolic link at its name.
void LogLinkRefused(IPatchEvent& event, const std::string& local);

// Fetches `remote` to `local`, which lies below `root` (the cache, or the part of it the fetch
// fills), as above. 0, the access's status, PATCH_STATUS_FILE_ERROR for a copy that fails its
// check, or the rename's status. PATCH_STATUS_FAILED, with what is there left as it is, when a
// link or anything but a file is in the place of the copy or of a folder below `root` on its way,
// a symbolic link is at `local` itself (never replaced), the copy has other names (hard links), or
// another fetch holds it (PartialCopy.h). The file may not grow past `maxBytes` (the size its list
// gives, else the bound TransferBound.h sets): a source that sends more fails the fetch as soon as
// it does, and a copy that does not fit on the disk is removed with the folders made for it, as is
// one that no byte reached. An empty `checksum` is for files that no list gives one for (the
// appliance configuration and repository data files): such a file is checked only against the
// length the source declared. What is put in place is on the disk before its name, and with
// FolderFlush::kNow its name before 0 is returned; a flush that fails fails the fetch. A fetch that
// fails is a failed step (platform/log/FailureStep.h): the first error it logged, down to the
// transfer's own, is the cause a console tells.
uint32_t FetchVerified(IMediaAccess& access, const std::string& remote, const std::string& root,
                       const std::string& local, const std::string& checksum, IPatchEvent& event,
                       tFetchOutcome& outcome, uint64_t maxBytes,
                       FolderFlush folderFlush = FolderFlush::kNow);

}  // namespace retrieval
}  // namespace nPatchDownload
