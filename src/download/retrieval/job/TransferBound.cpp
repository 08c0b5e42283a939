/*
 * Settles a transfer's byte bound before it starts: a listed size decides alone, otherwise the
 * source is asked once and its answer is held against the limit.
 */
#include "src/download/retrieval/job/TransferBound.h"

#include "platform/base/PatchStatus.h"
#include "platform/settings/SettingsNames.h"
#include "platform/suite/media/IMediaAccess.h"
#include "src/shared/jobs/IPatchEvent.h"

namespace nPatchDownload::retrieval {

uint32_t TransferBound(IMediaAccess& access, const std::string& remote, int64_t listed,
                       uint64_t limit, IPatchEvent& event, uint64_t& maxBytes) {
    // Zero is a listed size too, so an empty file gets bound 0; only a negative value leads to
    // asking the source.
    if (listed >= 0) {
        maxBytes = static_cast<uint64_t>(listed);
        return PATCH_STATUS_OK;
    }
    uint64_t told = 0;
    const uint32_t status = access.GetFileSize(remote, told);
    // Both refusals leave maxBytes unwritten, so it holds a bound only after PATCH_STATUS_OK.
    if (status != PATCH_STATUS_OK) {
        event.Debug("TransferBound",
                    "The source tells no size for [%s] (error [0x%x]): a transfer without a bound "
                    "is not started, the file is not fetched",
                    remote.c_str(), status);
        return status;
    }
    // The limit itself passes: with 1000, a told 1000 is accepted and 1001 refused.
    if (told > limit) {
        LogOverLimit(event, remote, told, limit);
        return PATCH_STATUS_FILE_ERROR;
    }
    maxBytes = told;
    return PATCH_STATUS_OK;
}

void LogOverLimit(IPatchEvent& event, const std::string& remote, uint64_t told, uint64_t limit) {
    // The casts match %llu, since uint64_t may be unsigned long.
    event.Debug("TransferBound",
                "The source tells [%llu] bytes for [%s], more than the [%llu] a file whose list "
                "gives no size may have (setting [%s\\%s]): the file is not fetched",
                static_cast<unsigned long long>(told), remote.c_str(),
                static_cast<unsigned long long>(limit), platform::settings::kUpdateFlagsSection,
                platform::settings::kDownloadMaxUnlistedFileBytesValue);
}

}  // namespace nPatchDownload::retrieval
