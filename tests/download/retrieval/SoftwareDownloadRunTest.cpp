// The outcome the host's download run reports for a side: a side succeeds only when nothing of
// it failed, whether the failure shows in its own type statuses, in the job's status or in the
// retrieval's failed sides.
#include <gtest/gtest.h>

#include <cstdint>

#include "platform/base/PatchStatus.h"
#include "src/download/retrieval/job/SoftwareDownloadRun.h"

namespace {

using nPatchDownload::DownloadSideSucceeded;
using nPatchDownload::PATCH_STATUS_FAILED;
using nPatchDownload::PATCH_STATUS_FETCH_INCOMPLETE;
using nPatchDownload::tDownloadSideResult;

TEST(SoftwareDownloadRun, ASideSucceedsOnlyWhenNothingOfItFailed) {
    const int64_t failedStatus = static_cast<int64_t>(PATCH_STATUS_FETCH_INCOMPLETE);
    const struct {
        int64_t packages, cuPacks, updates;
        uint32_t jobStatus;
        bool inFailedSides;
        bool succeeded;
    } cases[] = {
        {0, 0, 0, 0, false, true},
        {0, -1, -1, 0, false, true},  // a type without an entry for the side counts for nothing
        // A type of its own failed, though the retrieval's result did not list the side.
        {0, -1, failedStatus, 0, false, false},
        {failedStatus, 0, 0, 0, false, false},
        {0, 0, 0, 0, true, false},
        {0, 0, 0, PATCH_STATUS_FAILED, false, false},
    };
    for (const auto& c : cases) {
        tDownloadSideResult side;
        side.packages = c.packages;
        side.cuPacks = c.cuPacks;
        side.updates = c.updates;
        EXPECT_EQ(DownloadSideSucceeded(side, c.jobStatus, c.inFailedSides), c.succeeded)
            << c.packages << " " << c.cuPacks << " " << c.updates << " " << c.jobStatus << " "
            << c.inFailedSides;
    }
}

}  // namespace
