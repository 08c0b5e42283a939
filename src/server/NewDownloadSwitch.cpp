// The download model of the process: read once from the suite's global parameter "Use New
// Download" and kept until the process ends, so that every request, job and sync-up of one
// process works on the same cache layout.
#include <mutex>
#include <system_error>

#include "platform/log/EvDebug.h"
#include "platform/suite/QDGlobalParam.h"
#include "src/server/RequestEntryPoints.h"

namespace {

// -1 until decided, then 1 (new model) or 0 (old model).
int g_newDownloadState = -1;

std::mutex& NewDownloadMutex() {
    static std::mutex mutex;
    return mutex;
}

}  // namespace

bool IsNewDownloadUsed() {
    const char* function = "GetIsUsingNewDownload";
    EvDebug log;
    try {
        std::lock_guard lock(NewDownloadMutex());
        if (g_newDownloadState < 0) {
            bool useNew = false;
            if (QDGlobalParam::getUseNewDownload(useNew) != 0) {
                log.DebugLvl(function, 0,
                             "Cannot determine if new download is used, default to false");
                useNew = false;
            }
            g_newDownloadState = useNew ? 1 : 0;
            log.DebugLvl(function, 1, "Use New Download key is set to [%s]",
                         useNew ? "true" : "false");
        }
        return g_newDownloadState == 1;
    } catch (const std::system_error& e) {
        log.DebugLvl(function, 0,
                     "Exception [%d:%s] caught when trying to acquire the lock for new download "
                     "mutex, defaulting to true",
                     e.code().value(), e.what());
        return true;
    }
}

namespace upd::server {

void ForgetNewDownloadDecision() {
    std::lock_guard lock(NewDownloadMutex());
    g_newDownloadState = -1;
}

}  // namespace upd::server
