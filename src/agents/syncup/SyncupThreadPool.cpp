// The process-wide pool "PatchSyncUp" that runs the work items of every sync-up run, and its size.
#include <climits>
#include <cstdint>
#include <mutex>

#include <openssl/ssl.h>

#include "platform/log/EvDebug.h"
#include "platform/settings/NumberSetting.h"
#include "platform/settings/SettingsNames.h"
#include "platform/sync/QdThreadPool.h"
#include "src/agents/syncup/SyncupDispatch.h"
#include "src/server/QDPatchesUpdateDBServer.h"

namespace {

constexpr const char* kDriverFunction = "[SyncupUpdateAgents]";
constexpr int kDefaultPoolSize = 5;
// A worker above the minimum that found no work for this long ends.
constexpr int kIdleMs = 6000;
constexpr int kInitialThreads = 1;
constexpr int kMinThreads = 1;

}  // namespace

int64_t CQDPatchesUpdateDBServer::getThreadPoolCount() {
    static const char* const kFunction = "getThreadPoolCount";
    const long job = static_cast<long>(m_jobId);
    // The size is the pool's int: a value above it (whose low bits would give another size, or
    // none the pool can start with) keeps the default, logged, as 0 does.
    const int64_t size = platform::settings::NumberSetting<int64_t>(
        platform::settings::kUpdateFlagsSection, platform::settings::kThreadPoolSizeValue, 1,
        INT32_MAX, 0);
    if (size != 0) {
        m_log.DebugLvl(kFunction, 1, job,
                       "Overriding thread pool size with value from registry : %d",
                       static_cast<int>(size));
        return size;
    }
    m_log.DebugLvl(kFunction, 1, job, "Initializing thread pool size : %d", kDefaultPoolSize);
    return kDefaultPoolSize;
}

QdThreadPool& SyncupThreadPool() {
    // The workers talk TLS. The TLS library frees its per-thread state when a thread ends, but
    // only until its own clean-up at exit has run: it is set up before the pool is built, so that
    // its clean-up (registered first) runs after the pool's destructor has ended the workers.
    static const bool tlsReady = OPENSSL_init_ssl(0, nullptr) == 1;
    (void)tlsReady;
    static QdThreadPool m_threadPool;
    return m_threadPool;
}

bool EnsureSyncupThreadPool(EvDebug& log, uint64_t jobId) {
    // One thread at a time tests and sets the flag and initialises the pool; a run that finds
    // the pool being initialised waits for it.
    static std::mutex initMutex;
    static bool m_threadPoolIntialised = false;
    std::lock_guard<std::mutex> lock(initMutex);
    if (m_threadPoolIntialised)
        return true;
    CQDPatchesUpdateDBServer server(nullptr, jobId, nullptr);
    const int64_t size = server.getThreadPoolCount();
    const int maxThreads = static_cast<int>(size > INT_MAX ? INT_MAX : size);
    if (!SyncupThreadPool().initThreadPool("PatchSyncUp", kIdleMs, kInitialThreads, maxThreads,
                                           kMinThreads)) {
        log.Debug(kDriverFunction, "initThreadPool failed.");
        return false;
    }
    m_threadPoolIntialised = true;
    return true;
}
