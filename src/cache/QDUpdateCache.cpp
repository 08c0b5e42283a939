#include "src/cache/QDUpdateCache.h"

#include <atomic>

#include "platform/settings/QDPlatformInfo.h"
#include "platform/settings/SettingsNames.h"

QDUpdateCache::QDUpdateCache(uint64_t jobId, bool newDownload)
    : m_jobId(jobId), m_event(static_cast<long>(jobId)), m_newDownload(newDownload) {}

bool QDUpdateCache::IsReducedSPAllowedInCache() {
    static std::atomic<bool> logged{false};
    unsigned long value = 0;
    if (!QDPlatformInfo::getNumber(platform::settings::kUpdateFlagsSection,
                                   platform::settings::kAllowReducedUpdatesValue, &value) ||
        value == 0) {
        return false;
    }
    if (!logged.exchange(true)) {
        m_event.DebugLvl("IsReducedSPAllowedInCache", 1, static_cast<long>(m_jobId),
                         "Registry hook [%s\\%s] is present to allow reduced servicepack/updates "
                         "in cache (%lu)",
                         platform::settings::kUpdateFlagsSection,
                         platform::settings::kAllowReducedUpdatesValue, value);
    }
    return true;
}
