// The shared library hands the recording of a download job's result in the cache database to the
// download engine when the process loads it (the bookkeeping sits above the download engine and
// cannot be called from it directly). Tests that link the static libraries install it themselves.
#include "src/bookkeeping/cachecontent/DownloadResultRecord.h"
#include "src/download/retrieval/job/ResultSyncHook.h"

namespace {

struct DownloadSyncOnLoad {
    DownloadSyncOnLoad() {
        nPatchDownload::SetRetrievalResultSyncHook(&upd::bookkeeping::RecordDownloadResult);
    }
};

const DownloadSyncOnLoad kDownloadSyncOnLoad;

}  // namespace
