// The download job records its result in the cache database (the central cache's content rows)
// through this hook: the bookkeeping that writes those rows sits above the download engine, so
// the shared library installs it when it is loaded (src/DownloadSyncOnLoad.cpp) and tests that
// link the static libraries install it themselves. Without a hook the result is not recorded and
// the job removes no old media (their rows would stay behind).
#pragma once

#include <map>

#include "platform/suite/media/IFolderStruct.h"
#include "src/shared/records/tRetrievalSide.h"

namespace nPatchDownload {

using tResultSideMap = std::map<tRetrievalSide, QDInstallCommonUtils::IFolderStruct*>;

// Adds the sides of the three `...Added` maps to the cache's rows and removes those of the three
// `...Removed` maps, all in one transaction; 0 when the rows were written, else a failure status
// (nothing written). The readers stay the caller's.
using RetrievalResultSyncHook = int (*)(tResultSideMap& packagesAdded,
                                        tResultSideMap& packagesRemoved,
                                        tResultSideMap& updatesAdded,
                                        tResultSideMap& updatesRemoved, tResultSideMap& packsAdded,
                                        tResultSideMap& packsRemoved);

// Installs the hook (null removes it). Set before the first job runs.
void SetRetrievalResultSyncHook(RetrievalResultSyncHook hook);
RetrievalResultSyncHook GetRetrievalResultSyncHook();

}  // namespace nPatchDownload
