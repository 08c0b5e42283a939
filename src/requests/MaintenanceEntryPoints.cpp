// The maintenance entry points: each builds a default update server on the stack, runs one of
// its members and hands that member's result back unchanged; and the small exported helpers that
// other subsystems use. SyncCacheAndUA runs the remote caches' sync-up and lives with it
// (src/agents/SyncupCallers.cpp).
#include "platform/log/EvDebug.h"
#include "platform/settings/QDPI_Focus.h"
#include "platform/settings/QDPlatformInfo.h"
#include "platform/suite/clients/QDGlobalParam.h"
#include "src/db/tables/PatchINI.h"
#include "src/server/QDPatchesUpdateDBServer.h"
#include "src/server/RequestEntryPoints.h"

namespace {

bool SyncCacheAndDBWith(const char* clientName, bool flag, int mode, bool updateAgents,
                        bool baselines) {
    if (clientName != nullptr)
        QDPI_Focus::setFocus(clientName);
    CQDPatchesUpdateDBServer server;
    return server.SyncCacheAndDB(flag, mode, updateAgents, baselines);
}

}  // namespace

extern "C" {

bool SyncCacheAndDB(const char* clientName, bool flag, int mode) {
    return SyncCacheAndDBWith(clientName, flag, mode, true, true);
}

bool SyncCacheAndDB_2(const char* clientName, bool flag, int mode) {
    return SyncCacheAndDBWith(clientName, flag, mode, false, false);
}

bool UpdateBaselineStatus() {
    CQDPatchesUpdateDBServer server;
    return server.UpdateBaselineStatus(nullptr);
}

bool UpdateBaselineStatusForAppType(int clientId, int simPackageId, DBtran* tran) {
    CQDPatchesUpdateDBServer server;
    return server.UpdateBaselineStatusSIM90(clientId, simPackageId, tran, true);
}

bool UpdateBaselineStatusForClient(int clientId, bool flag) {
    CQDPatchesUpdateDBServer server;
    return server.UpdateBaselineStatusForClient(clientId, flag, nullptr);
}

bool UpdateBaselineStatusForUA(int updateAgentId, bool flag, DBtran* tran) {
    CQDPatchesUpdateDBServer server;
    return server.UpdateBaselineStatusForUA(updateAgentId, flag, tran);
}

void DBConnPoolDisconnectAll() {
    PatchINI table(nullptr);
    table.disconnectAll(false);
}

}  // extern "C"

bool fnConvertCache(bool a, bool b, bool c) {
    CQDPatchesUpdateDBServer server;
    return server.ConvertCache(a, b, c, false, nullptr);
}

bool CheckUpdateFlag(const char* name) {
    if (name == nullptr)
        return false;
    // getNumber answers 1 when it read the number; a missing or unreadable value counts as 0.
    long long value = 0;
    if (QDPlatformInfo::getNumber("UpdateFlags", name, &value) != 1)
        value = 0;
    return value != 0;
}

bool GetHavrelCacheDir(std::string& dir, DBtran* tran) {
    return QDGlobalParam::getHavrelPatchDirectory(dir, tran) == 0;
}
