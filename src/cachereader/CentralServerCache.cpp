// What the central server itself is and what its staging cache holds for it: the update server's
// members GetHavrelOSInfo and GetWaitingCacheContentsForHV.
#include "platform/base/ClientIds.h"
#include "platform/log/EvDebug.h"
#include "platform/suite/clients/ClientProperties.h"
#include "platform/suite/clients/QDClient.h"
#include "platform/version/FullVersion.h"
#include "src/server/QDPatchesUpdateDBServer.h"

namespace {

using platform::base::kCentralServerClientId;

}  // namespace

int CQDPatchesUpdateDBServer::GetHavrelOSInfo(uint64_t& releaseId, int& updateOsId,
                                              int& binarySetId, DBtran* tran) {
    // A lookup that fails leaves its output as it was: the callers start from 0.
    QDClient client(kCentralServerClientId, tran);
    int release = static_cast<int>(releaseId);
    if (client.getReleaseId(release, tran) == 0)
        releaseId = static_cast<uint64_t>(release);
    ClientProperties(kCentralServerClientId, tran).getBinarySetID(binarySetId, tran);
    bool isUnix = false;
    GetOsIdFromBSId(binarySetId, updateOsId, isUnix);
    return 1;
}

bool CQDPatchesUpdateDBServer::GetWaitingCacheContentsForHV(FullVersion& version,
                                                            std::string& additionalUpdates,
                                                            DBtran* tran) {
    uint64_t releaseId = 0;
    int osId = 0;
    int binarySetId = 0;
    GetHavrelOSInfo(releaseId, osId, binarySetId, tran);
    const bool found = GetCacheContents(static_cast<int>(releaseId), osId, version,
                                        additionalUpdates, true, tran, false);
    if (!found) {
        m_log.DebugLvl(
            "GetWaitingCacheContentsForHV", 2,
            "It seems the staging cache doesn't contain any media for relId %lu, OsId %d",
            static_cast<unsigned long>(releaseId), osId);
    }
    return found;
}
