// The exported entry points through which the host's download engine gets and releases a patch
// data manager for a download job. Found by name, hence extern "C".
#pragma once

#include <cstdint>

#include "platform/base/Export.h"

namespace nPatchDownload {
class IPatchDataManager;
class IPatchEvent;
}  // namespace nPatchDownload

// Creates the central server's manager over `sink` (which must outlive it) into `*manager`.
// 0x8000000C (nothing allocated, `*manager` untouched) unless `centralServer`; 0x80000001 with a
// null `*manager` when it cannot be allocated; otherwise the constructor's status. With 0x8000000F
// the manager is stored all the same: the caller owns it in every case where `*manager` is not
// null and releases it with DestroyPatchDataManager.
extern "C" UPD_EXPORT uint32_t CreatePatchDataManager(bool centralServer,
                                                      nPatchDownload::IPatchEvent& sink,
                                                      nPatchDownload::IPatchDataManager** manager);
// Destroys a manager made by CreatePatchDataManager; null is ignored.
extern "C" UPD_EXPORT void DestroyPatchDataManager(nPatchDownload::IPatchDataManager* manager);
