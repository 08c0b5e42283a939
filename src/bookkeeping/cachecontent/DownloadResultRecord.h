// The download job's result in the central cache's content rows: the sides a job fetched are
// added, the old media it removes are removed, in one cache update request of the update server
// (NewSyncCacheInDB). The download engine reaches it through its result hook
// (src/download/retrieval/job/ResultSyncHook.h), installed when the library loads.
#pragma once

#include <map>

#include "platform/suite/media/IFolderStruct.h"
#include "src/shared/records/tRetrievalSide.h"

namespace upd::bookkeeping {

using ResultSideMap =
    std::map<nPatchDownload::tRetrievalSide, QDInstallCommonUtils::IFolderStruct*>;

// 0 when the rows were written (or there was nothing to write), else the update server's failure
// status; a refused request leaves the rows as they were.
int RecordDownloadResult(ResultSideMap& packagesAdded, ResultSideMap& packagesRemoved,
                         ResultSideMap& updatesAdded, ResultSideMap& updatesRemoved,
                         ResultSideMap& packsAdded, ResultSideMap& packsRemoved);

}  // namespace upd::bookkeeping
