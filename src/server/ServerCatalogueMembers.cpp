// The update server's members over the software catalogue of remote caches: binary sets mapped
// to update operating systems, and the appliance operating systems of a cache's clients. The work
// lives in src/db, below every subsystem that needs it; the members hand it this server's log, so
// that the lines carry the server's job id.
#include "src/db/lookups/ApplianceOSLists.h"
#include "src/db/lookups/BinarySetOsMap.h"
#include "src/server/QDPatchesUpdateDBServer.h"

void CQDPatchesUpdateDBServer::GetOsIdFromBSId(int bsId, int& osId, bool& isUnix) {
    upd::db::GetOsIdFromBSId(m_log, bsId, osId, isUnix);
}

void CQDPatchesUpdateDBServer::GetOldOsIdFromBSId(int bsId, int& osId, bool& isUnix) {
    upd::db::GetOldOsIdFromBSId(m_log, bsId, osId, isUnix);
}

void CQDPatchesUpdateDBServer::GetOsIdFromSimOrBSId(int clientOsId, int& osId, int bsId,
                                                    bool& isUnix, int unused) {
    upd::db::GetOsIdFromSimOrBSId(m_log, clientOsId, osId, bsId, isUnix, unused);
}

int CQDPatchesUpdateDBServer::GetQDApplianceOSListFromDB(
    int clientId, UpdatePatches::QDApplianceOSInfoList& list) {
    return upd::db::GetQDApplianceOSListFromDB(m_log, clientId, list);
}

int CQDPatchesUpdateDBServer::GetQDApplainceUnixOSListFromDB(
    int clientId, UpdatePatches::QDApplianceOSInfoList& list, FullVersion& version) {
    return upd::db::GetQDApplainceUnixOSListFromDB(m_log, clientId, list, version);
}

int CQDPatchesUpdateDBServer::GetQDApplainceWindowsOSListFromDB(
    int clientId, UpdatePatches::QDApplianceOSInfoList& list) {
    return upd::db::GetQDApplainceWindowsOSListFromDB(m_log, clientId, list);
}
