// Members of the update server whose work belongs to the bookkeeping and the cache layout, which
// this build of the library does not hold yet. Each reports that its work could not be done: it
// logs why and fails, so that no caller takes the missing work for done. A subsystem that brings
// one of these members defines it in its own folder and removes it from here.
#include "src/server/QDPatchesUpdateDBServer.h"

namespace {

bool NotAvailable(EvDebug& log, uint64_t jobId, const char* member) {
    log.DebugLvl(member, 0, static_cast<long>(jobId),
                 "%s is not available in this build of the library; nothing was done", member);
    return false;
}

}  // namespace

bool CQDPatchesUpdateDBServer::ConvertCache(bool, bool, bool, bool, std::set<int>*) {
    return NotAvailable(m_log, m_jobId, "ConvertCache");
}
