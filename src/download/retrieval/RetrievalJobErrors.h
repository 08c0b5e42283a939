// The job errors (event message ids) that the software retrieval raises through the job's event
// sink, each with the job status it goes with.
#pragma once

namespace nPatchDownload::retrieval {

inline constexpr int kFileNotFetchedJobError = 0x44000046;  // status 3 for patch files, else 2
inline constexpr int kInterruptedJobError = 0x44000061;     // status 4
inline constexpr int kNoSpaceJobError = 0x44000012;         // status 2
inline constexpr int kCopySourceUnreachableJobError = 0x440001E0;      // status 2, server name
inline constexpr int kDownloadSourceUnreachableJobError = 0x44000205;  // status 2, source text

}  // namespace nPatchDownload::retrieval
