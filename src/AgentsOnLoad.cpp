// The shared library hands the remote caches' content configuration to the bookkeeping's
// SetUpdateAgentCacheStatus when the process loads it (the bookkeeping sits below the remote-cache
// code and cannot call it directly). Tests that link the static libraries register it themselves.
#include "src/agents/operations/RemoteCacheOperations.h"

namespace {

struct AgentsOnLoad {
    AgentsOnLoad() { upd::agents::RegisterRemoteCacheConfig(); }
};

const AgentsOnLoad kAgentsOnLoad;

}  // namespace
