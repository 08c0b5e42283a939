// The update server through which sync-up code talks to the central server itself (client 2):
// the progress poll of a sync run and the drop of a job's cached baseline replies.
#pragma once

#include <cstdint>
#include <memory>

class CQDPatchesUpdateDBServer;
class EvDebug;

namespace upd::agents {

// An update server for the central server's network host name as both host names, platform type
// 1, no session, the job id. Null when it cannot be made (logged "Failed to allocate memory" at
// level 0 under `function`).
std::unique_ptr<CQDPatchesUpdateDBServer> MakeCentralServerSession(uint64_t jobId, EvDebug& log,
                                                                   const char* function);

}  // namespace upd::agents
