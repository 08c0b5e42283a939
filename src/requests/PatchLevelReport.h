// Patch-level reports: a client tells the central server, per installed package, which feature
// release, additional updates and missing updates it has. Reports arrive over the network as the
// XDR request 0x3C000012 (served by CQDPatchesUpdateDBServer::replywithprocessing) or, when the
// central server installed updates on itself, in process through SetPatchInfoInDB.
#pragma once

#include "src/server/ServerExport.h"
#include "src/shared/records/NameValList.h"

class CQDPatchesUpdateDBServer;
class qdsDatabuf_v2;

// Stores the central server's own report. `focus` (null: keep the current one) names the
// instance; the client is the one registered for `clientHost`. `installed` holds package and
// update-string pairs; `partial` is only logged. On failure the reason is copied into
// `errorBuffer` (when given, at most `errorBufferSize` bytes with the terminating zero). The
// version string and installed-update summary of the central server are refreshed either way.
// True when every package was stored.
UPD_SERVER_EXPORT bool SetPatchInfoInDB(const char* focus, const char* clientHost,
                                        NameValList* installed, NameValList* partial,
                                        char* errorBuffer, int jobId, int jobStatus, int localValue,
                                        const char* localText, int errorBufferSize);

namespace upd::requests {

// The status of the reply to a report: 0 stored, 1 not stored (the reply's text says why), 100 a
// client of a release id above 13 whose folded baseline status is below the baseline (2), whether
// or not every package was stored.
int PatchReportReplyStatus(bool stored, int releaseId, int foldedBaseline);

// The network entry's handler of the report 0x3C000012: the decoded record is in `request`.
bool ServePatchLevelReport(CQDPatchesUpdateDBServer& server, qdsDatabuf_v2& request);

}  // namespace upd::requests
