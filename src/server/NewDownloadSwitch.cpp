// The update server's answer to "is the new download model in force": the process-wide decision
// that every subsystem shares (src/db/lookups/DownloadModel.h), so that the server, the update
// agents and the bookkeeping of one process never disagree.
#include "src/db/lookups/DownloadModel.h"
#include "src/server/ServerSettings.h"

bool IsNewDownloadUsed() {
    return upd::db::GetIsUsingNewDownload();
}

namespace upd::server {

void ForgetNewDownloadDecision() {
    upd::db::ForgetDownloadModelDecision();
}

}  // namespace upd::server
