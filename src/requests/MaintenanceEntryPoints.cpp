// The maintenance entry points: each builds a default update server on the stack, runs one of
// its members and hands that member's result back unchanged; SyncCacheAndUA runs the remote
// caches' sync-up driver for every cache.
#include "platform/log/EvDebug.h"
#include "platform/settings/QDPI_Focus.h"
#include "src/agents/syncup/SyncupUpdateAgents.h"
#include "src/db/tables/PatchINI.h"
#include "src/requests/RequestEntryPoints.h"
#include "src/server/QDPatchesUpdateDBServer.h"

namespace {

// The focus is set before the server is built, so the server starts under it. It is not put back
// afterwards; a null clientName leaves the current focus alone.
bool SyncCacheAndDBWith(const char* clientName, bool flag, int mode, bool updateAgents,
                        bool baselines) {
    if (clientName != nullptr)
        QDPI_Focus::setFocus(clientName);
    CQDPatchesUpdateDBServer server;
    return server.SyncCacheAndDB(flag, mode, updateAgents, baselines);
}

}  // namespace

extern "C" {

// Runs the sync with both the updateAgents and the baselines argument on.
bool SyncCacheAndDB(const char* clientName, bool flag, int mode) {
    return SyncCacheAndDBWith(clientName, flag, mode, true, true);
}

// The same sync with both of those arguments off. Functions with C linkage cannot be overloaded,
// so it needs a name of its own.
bool SyncCacheAndDB_2(const char* clientName, bool flag, int mode) {
    return SyncCacheAndDBWith(clientName, flag, mode, false, false);
}

bool SyncCacheAndUA(std::string& failed, std::string& failedSecond) {
    return SyncupUpdateAgents(0, failed, failedSecond, 0, true, SYNC_UPDATES, false, false, {},
                              nullptr, nullptr, true, nullptr, SyncUpCaller_Own, "", nullptr,
                              nullptr);
}

bool UpdateBaselineStatus() {
    CQDPatchesUpdateDBServer server;
    return server.UpdateBaselineStatus(nullptr);
}

// Works in the caller's transaction, which is passed on as it is; nothing is committed or rolled
// back here.
bool UpdateBaselineStatusForAppType(int clientId, int simPackageId, DBtran* tran) {
    CQDPatchesUpdateDBServer server;
    return server.UpdateBaselineStatusSIM90(clientId, simPackageId, tran, true);
}

// Takes no transaction from the caller and passes null, unlike its neighbour for update agents.
bool UpdateBaselineStatusForClient(int clientId, bool flag) {
    CQDPatchesUpdateDBServer server;
    return server.UpdateBaselineStatusForClient(clientId, flag, nullptr);
}

bool UpdateBaselineStatusForUA(int updateAgentId, bool flag, DBtran* tran) {
    CQDPatchesUpdateDBServer server;
    return server.UpdateBaselineStatusForUA(updateAgentId, flag, tran);
}

// The table object only gives access to disconnectAll; no row is read.
void DBConnPoolDisconnectAll() {
    PatchINI table(nullptr);
    table.disconnectAll(false);
}

}  // extern "C"

// Stands outside the extern "C" block, so it is exported under its C++ name, and changing a
// parameter type changes that name for the callers' linker.
bool fnConvertCache(bool a, bool b, bool c) {
    CQDPatchesUpdateDBServer server;
    return server.ConvertCache(a, b, c, false, nullptr);
}
