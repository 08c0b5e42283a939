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
// disk first, and its folder after, so that what the job records next (the side in the database)
// rests on data a power cut cannot take back: at once, or, for a fetch given the job's batch
// (FoldersToFlush.h), by the job before it records anything, once for all the files it fetched.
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

class CFoldersToFlush;

// What one verified fetch did.
struct tFetchOutcome {
    uint64_t bytes = 0;        // the file's length
    uint64_t resumedFrom = 0;  // bytes of an earlier attempt that were kept
};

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
// length the source declared. Without `later`, what is put in place is on the disk before its
// name, and its name before 0 is returned. With it, the caller notes the file in `later` once
// this returns 0 and flushes it (CFoldersToFlush::Flush) before it relies on it: the file's folder
// is left to that flush, and where `later` flushes the file's whole file system, so is the content
// of a file that takes a new name (one that replaces a file at its name is on the disk before
// it). A flush that fails fails the fetch. A fetch that fails is a failed step
// (platform/log/FailureStep.h): the first error it logged, down to the transfer's own, is the
// cause a console tells.
uint32_t FetchVerified(IMediaAccess& access, const std::string& remote, const std::string& root,
                       const std::string& local, const std::string& checksum, IPatchEvent& event,
                       tFetchOutcome& outcome, uint64_t maxBytes,
                       const CFoldersToFlush* later = nullptr);

}  // namespace retrieval
}  // namespace nPatchDownload
