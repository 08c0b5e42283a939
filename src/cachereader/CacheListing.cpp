// The listing of the central cache by release and OS that the cache-to-database synchronisation
// stores: the update server's member GetAllUpdatesInCache, for the releases of the side-by-side
// layout (ids above 15).
#include <algorithm>
#include <vector>

#include "platform/base/ReleaseLayout.h"
#include "platform/log/EvDebug.h"
#include "platform/version/FullVersion.h"
#include "platform/version/SPVersion.h"
#include "src/server/QDPatchesUpdateDBServer.h"
#include "src/shared/catalog/OSTypeLookups.h"
#include "src/shared/catalog/ReleaseTable.h"
#include "src/shared/records/CacheListing.h"
#include "src/shared/text/StringHelpers.h"

using platform::base::IsSideBySideRelease;

int CQDPatchesUpdateDBServer::GetAllUpdatesInCache(UpdatesAtCache& listing) {
    const char* function = "GetAllUpdatesInCache";
    // Every OS below asks which versions the cache holds for it: one listing serves them all.
    const HeldVersionFiles versionFiles(*this);
    for (int index = 0; index < static_cast<int>(listing.m_updatesForVersion.size()); ++index) {
        const int releaseId = GetRelIdFromIndex(index);
        if (!IsSideBySideRelease(releaseId))
            continue;
        UpdatesForVersion& release = listing.m_updatesForVersion[index];
        release.m_releaseId = releaseId;
        const int osCount = std::min(GetNumOSForRelease(releaseId),
                                     static_cast<int>(release.m_updatesForOS.size()));
        for (int osId = 1; osId < osCount; ++osId) {
            // Windows64 (IA64), Netware and the generic Unix row have no media.
            if (osId == 2 || osId == 4 || osId == 5)
                continue;
            FullVersion version;
            std::string text;
            if (!GetCacheContents(releaseId, osId, version, text, false, nullptr, true)) {
                m_log.DebugLvl(function, 10,
                               "It seems the cache doesn't contain any media for release %d, OS %d",
                               releaseId, osId);
                continue;
            }
            const _SPVersion sp(version);
            m_log.DebugLvl(function, 2, "Cache contents for release %d, OS %d", releaseId, osId);
            m_log.DebugLvl(function, 2, "Feature Release:%s, Additional Updates:%s",
                           sp.ToFullStr(true).c_str(), text.c_str());
            UpdatesForOS& entry = release.m_updatesForOS[osId];
            entry.m_osId = osId;
            entry.m_spVersion = sp;
            entry.m_additionalUpdates.clear();
            StringToVector(text, entry.m_additionalUpdates, ",");
        }
    }
    return 1;
}
