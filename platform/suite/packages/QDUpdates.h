// The suite's update service as the library uses it: a client's build and version, the refresh of
// the central cache's statistics, and the download configuration of its media-access object.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/suite/media/CMediaConfiguration.h"
#include "platform/suite/media/IMediaAccess.h"

class DBtran;

// The build and version of a client.
struct clientBuildVerInfo {
    int32_t buildNumber = 0;  // the build of the client's release (simAllVeltraneRel.buildNum)
    int32_t releaseId = 0;    // the client's release id
    std::string version;      // the client's version text (property "VersionInfo"), may be ""
};

class QDUpdates {
  public:
    QDUpdates() = default;

    // 1 when the client exists and its build and version were read, else 0 (logged).
    int getClientBuildAndVersionInfo(int clientId, clientBuildVerInfo& info,
                                     DBtran* tran = nullptr);
    // Records on the central server's client (2) when the cache statistics were last refreshed
    // (property "CacheStatisticsTime") and whether a copy-to-cache session asked for it. 1 on
    // success, 0 on a database error.
    int UpdateCacheStatistics(bool);
    void SetIsCopyToCashSession(bool isCopyToCache) { m_isCopyToCacheSession = isCopyToCache; }
    bool GetIsCopyToCashSession() const { return m_isCopyToCacheSession; }

    // The media-access object whose configuration GetDownloadConfig reports (owned).
    void SetMediaAccess(std::unique_ptr<nPatchDownload::IMediaAccess> access) {
        m_mediaAccess = std::move(access);
    }
    // The media access's download configuration, or with `hotfix` its hotfix configuration;
    // without a media-access object a default configuration (logged).
    nPatchDownload::CMediaConfiguration GetDownloadConfig(bool hotfix);

  private:
    bool m_isCopyToCacheSession = false;
    std::unique_ptr<nPatchDownload::IMediaAccess> m_mediaAccess;
};
