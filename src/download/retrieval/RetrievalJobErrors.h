// The job errors (event message ids) that the software retrieval raises through the job's event
// sink, each with the job status it goes with. The ids are the library's job events
// (src/shared/records/JobEventIds.h); these are the retrieval's names for them.
#pragma once

#include "src/shared/records/JobEventIds.h"

namespace nPatchDownload::retrieval {

// Status 3 for patch files, else 2.
inline constexpr int kFileNotFetchedJobError = upd::events::kEventFetchFailed;
inline constexpr int kInterruptedJobError = upd::events::kEventJobInterrupted;  // status 4
inline constexpr int kNoSpaceJobError = upd::events::kEventNoSpaceForFile;      // status 2
// Status 2, with the server name.
inline constexpr int kCopySourceUnreachableJobError = upd::events::kEventCopySourceUnreachable;
// Status 2, with the source text.
inline constexpr int kDownloadSourceUnreachableJobError =
    upd::events::kEventDownloadSourceUnreachable;

}  // namespace nPatchDownload::retrieval
