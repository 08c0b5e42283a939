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
// through, and what is renamed into place is what this fetch checked.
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

// How a checked copy takes its place. A rename alone leaves what reaches the disk to the system:
// after a power cut the name may hold a torn file, which the next check of a listed file finds by
// its checksum and fetches again; that is how the component types' many files are placed. Flushed,
// the copy is on the disk before its name, and the name before the fetch reports it: for the few
// files a job fetches besides those (the appliance files), where a flush costs nothing that shows.
enum class ePlacement { kRename, kFlushAndRename };

// The partial name of a file in the cache: "<local>.partial".
std::string PartialName(const std::string& local);

// Fetches `remote` to `local` as above. 0, the access's status, PATCH_STATUS_FILE_ERROR for a
// copy that fails its check, or the rename's status. PATCH_STATUS_FAILED, with the partial copy
// left as it is, when a link or anything but a file is in the copy's place or another fetch holds
// it (PartialCopy.h). The file may not grow past `maxBytes` (the size its list, or the source
// when the list was read, gave): a source that sends more fails the fetch as soon as it does, and
// a copy that does not fit on the disk is removed with the folders made for it. An empty
// `checksum` is for files that no list gives one for (the appliance configuration and repository
// data files): such a file is checked only against the length the source declared. `placement`
// says whether the copy is flushed around its rename; a flush that fails fails the fetch. A fetch
// that fails is a failed step (platform/log/FailureStep.h): the first error it logged, down to
// the transfer's own, is the cause a console tells.
uint32_t FetchVerified(IMediaAccess& access, const std::string& remote, const std::string& local,
                       const std::string& checksum, IPatchEvent& event, tFetchOutcome& outcome,
                       uint64_t maxBytes = UINT64_MAX, ePlacement placement = ePlacement::kRename);

}  // namespace retrieval
}  // namespace nPatchDownload
