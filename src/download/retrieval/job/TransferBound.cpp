#include "src/download/retrieval/job/TransferBound.h"

#include "platform/base/PatchStatus.h"
#include "platform/suite/media/IMediaAccess.h"
#include "src/shared/jobs/IPatchEvent.h"

namespace nPatchDownload::retrieval {

uint32_t TransferBound(IMediaAccess& access, const std::string& remote, int64_t listed,
                       IPatchEvent& event, uint64_t& maxBytes) {
    if (listed >= 0) {
        maxBytes = static_cast<uint64_t>(listed);
        return PATCH_STATUS_OK;
    }
    uint64_t told = 0;
    const uint32_t status = access.GetFileSize(remote, told);
    if (status != PATCH_STATUS_OK) {
        event.Debug("TransferBound",
                    "The source tells no size for [%s] (error [0x%x]): a transfer without a bound "
                    "is not started, the file is not fetched",
                    remote.c_str(), status);
        return status;
    }
    maxBytes = told;
    return PATCH_STATUS_OK;
}

}  // namespace nPatchDownload::retrieval
