/*
 * Forwards the six side maps, in the order given, to an update server object that lives only for
 * this call, and returns that server's status unchanged.
 */
#include "src/bookkeeping/cachecontent/DownloadResultRecord.h"

#include "src/server/QDPatchesUpdateDBServer.h"

namespace upd::bookkeeping {

int RecordDownloadResult(ResultSideMap& packagesAdded, ResultSideMap& packagesRemoved,
                         ResultSideMap& updatesAdded, ResultSideMap& updatesRemoved,
                         ResultSideMap& packsAdded, ResultSideMap& packsRemoved) {
    CQDPatchesUpdateDBServer server;
    return server.NewSyncCacheInDB(packagesAdded, packagesRemoved, updatesAdded, updatesRemoved,
                                   packsAdded, packsRemoved);
}

}  // namespace upd::bookkeeping
