#include "src/download/datamanager/PatchDataManagerFactory.h"

#include <new>

#include "platform/base/PatchStatus.h"
#include "src/download/datamanager/CPatchDataManagerHV.h"
#include "src/shared/jobs/IPatchEvent.h"

using nPatchDownload::CPatchDataManagerHV;
using nPatchDownload::IPatchDataManager;
using nPatchDownload::IPatchEvent;

uint32_t CreatePatchDataManager(bool centralServer, IPatchEvent& sink,
                                IPatchDataManager** manager) {
    // Only the central server's manager exists in this library.
    if (!centralServer)
        return nPatchDownload::PATCH_STATUS_UNSUPPORTED;
    int status = 0;
    // The caller owns the manager and hands it back to DestroyPatchDataManager.
    CPatchDataManagerHV* created = new (std::nothrow) CPatchDataManagerHV(sink, status);
    if (manager != nullptr)
        *manager = created;
    if (created == nullptr) {
        sink.Debug("CreatePatchDataManager", "Failed to allocate memory");
        return nPatchDownload::PATCH_STATUS_OUT_OF_MEMORY;
    }
    if (manager == nullptr) {
        // Nowhere to hand it out: keep no manager that nobody could release.
        delete created;
        return nPatchDownload::PATCH_STATUS_INVALID_INPUT;
    }
    return static_cast<uint32_t>(status);
}

void DestroyPatchDataManager(IPatchDataManager* manager) {
    delete manager;
}
