/*
 * Gathers a client's release, build and version, stamps the cache statistics time and picks the
 * media configuration for downloads. The methods that return an int give 1 for success and 0 for
 * failure, unlike the database codes they check inside.
 */
#include "platform/suite/packages/QDUpdates.h"

#include <ctime>

#include "platform/db/DBStatus.h"
#include "platform/log/EvDebug.h"
#include "platform/suite/SuiteQuery.h"
#include "platform/suite/clients/ClientProperties.h"
#include "platform/suite/clients/ClientPropertyStore.h"
#include "platform/suite/clients/QDClient.h"

using namespace platform::db;
using namespace platform::suite;

int QDUpdates::getClientBuildAndVersionInfo(int clientId, clientBuildVerInfo& info, DBtran* tran) {
    QDClient client(clientId, tran);
    int releaseId = 0;
    if (client.getReleaseId(releaseId, tran) != DB_SUCCESS)
        return 0;
    SuiteQuery q("QDUpdates::getClientBuildAndVersionInfo", tran);
    int64_t build = 0;
    // Only a database error fails here; a release that has no row in the table does not stop the
    // lookup.
    if (q.Int("SELECT buildNum FROM simAllVeltraneRel WHERE id = ?", {DBValue::Int(releaseId)},
              &build) == DB_ERROR) {
        return 0;
    }
    std::string version;
    if (ClientProperties(clientId, tran).getVersionInfo(version) == DB_ERROR)
        return 0;
    // Filled in only once every lookup has passed, so a failure leaves the caller's structure
    // unchanged.
    info.buildNumber = static_cast<int32_t>(build);
    info.releaseId = releaseId;
    info.version = version;
    return 1;
}

int QDUpdates::UpdateCacheStatistics(bool) {
    // The stamp is the time in epoch seconds, with a suffix in a copy session: second 1000 gives
    // "1000 copy-to-cache". It is stored as a property of client 2, the central server.
    const std::string stamp = std::to_string(static_cast<long long>(std::time(nullptr))) +
                              (m_isCopyToCacheSession ? " copy-to-cache" : "");
    if (SetClientProperty("QDUpdates::UpdateCacheStatistics", 2, kPropCacheStatisticsTime, stamp,
                          nullptr) != DB_SUCCESS) {
        return 0;
    }
    EvDebug().DebugLvl("QDUpdates::UpdateCacheStatistics", 2, "Cache statistics refreshed");
    return 1;
}

nPatchDownload::CMediaConfiguration QDUpdates::GetDownloadConfig(bool hotfix) {
    // Without a media access object the caller gets a default configuration, and only the log
    // tells the difference.
    if (!m_mediaAccess) {
        EvDebug().Debug("GetDownloadConfig", "Media access object is empty");
        return nPatchDownload::CMediaConfiguration();
    }
    return hotfix ? m_mediaAccess->GetHotfixConfiguration()
                  : m_mediaAccess->GetMediaConfiguration();
}
