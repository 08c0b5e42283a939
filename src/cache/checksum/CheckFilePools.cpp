// The per-job checksum pools: one QdThreadPool per job, shared by every checksum walk of the job
// and destroyed with its last user. The registry is process-wide; one lock guards both maps and
// the creation and destruction of pools, so that a second caller of the same job waits for the
// pool being made and then shares it.
#include <cstdint>
#include <map>
#include <memory>
#include <new>

#include "platform/settings/NumberSetting.h"
#include "platform/settings/SettingsNames.h"
#include "platform/sync/QdThreadPool.h"
#include "src/cache/QDUpdateCache.h"
#include "src/shared/locks/QdCriticalSection.h"

namespace {

struct CheckFilePools {
    std::map<uint32_t, QdThreadPool*> checkFileTP;  // owned: destroyed by the last release
    std::map<uint32_t, int32_t> refCountTP;
    QdCriticalSection checkFileCS;
};

// Built on first use and never destroyed, so that a release during process exit still finds it.
CheckFilePools& Pools() {
    static CheckFilePools* const pools = new CheckFilePools;
    return *pools;
}

constexpr int kDefaultPoolSize = 5;

}  // namespace

QdThreadPool* QDUpdateCache::GetCheckFileTP(uint32_t key) {
    CheckFilePools& pools = Pools();
    QdCriticalSectionLock lock(&pools.checkFileCS);
    auto found = pools.checkFileTP.find(key);
    if (found == pools.checkFileTP.end()) {
        std::unique_ptr<QdThreadPool> pool(new (std::nothrow) QdThreadPool);
        if (!pool) {
            m_event.DebugLvl("GetCheckFileTP", 0, static_cast<long>(m_jobId),
                             "Failed to create QdThreadPool object.");
            return nullptr;
        }
        // A pool needs one worker at least: 0 and negative sizes keep the default (logged).
        int32_t size = platform::settings::NumberSetting<int32_t>(
            platform::settings::kUpdateFlagsSection, platform::settings::kThreadPoolSizeCheckValue,
            1, INT32_MAX, 0);
        if (size != 0) {
            m_event.DebugLvl("GetCheckFileTP", 1, static_cast<long>(m_jobId),
                             "Overriding thread pool size with value from registry : %d", size);
        } else {
            size = kDefaultPoolSize;
            m_event.DebugLvl("GetCheckFileTP", 1, static_cast<long>(m_jobId),
                             "Initializing thread pool size : %d", size);
        }
        if (!pool->initThreadPool("CalcChecksumForClient", 6000, 1, size, 1)) {
            m_event.DebugLvl("GetCheckFileTP", 0, static_cast<long>(m_jobId),
                             "initThreadPool failed.");
            return nullptr;
        }
        found = pools.checkFileTP.emplace(key, pool.release()).first;
        pools.refCountTP[key] = 0;
    }
    ++pools.refCountTP[key];
    return found->second;
}

bool QDUpdateCache::ReleaseCheckFileTP(uint32_t key) {
    CheckFilePools& pools = Pools();
    QdCriticalSectionLock lock(&pools.checkFileCS);
    auto pool = pools.checkFileTP.find(key);
    auto count = pools.refCountTP.find(key);
    if (pool == pools.checkFileTP.end() || count == pools.refCountTP.end()) {
        m_event.DebugLvl("ReleaseCheckFileTP", 0, static_cast<long>(m_jobId),
                         "Failed to Release CheckFileTP.");
        return false;
    }
    if (--count->second >= 1) {
        return true;
    }
    // The last user is gone: every walk that used the pool has waited for its items, so the
    // destructor only joins idle workers.
    std::unique_ptr<QdThreadPool> owned(pool->second);
    pools.checkFileTP.erase(pool);
    pools.refCountTP.erase(count);
    return true;
}
