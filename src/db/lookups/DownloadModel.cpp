#include "src/db/lookups/DownloadModel.h"

#include <exception>
#include <system_error>

#include "platform/log/EvDebug.h"
#include "platform/suite/clients/QDGlobalParam.h"

namespace upd::db {
namespace {

constexpr const char* kFn = "GetIsUsingNewDownload";
constexpr int kUndecided = -1;
constexpr int kOldModel = 0;
constexpr int kNewModel = 1;

// The process's decision: -1 until the first call has read the switch.
std::atomic<int> nDownloadStat{kUndecided};

// Settles an undecided state on the old model without the mutex: used when the mutex itself (or
// the read under it) failed. A decision that another thread stored first stays.
bool SettleOnDefault(std::atomic<int>& state, EvDebug& log) {
    int expected = kUndecided;
    if (state.compare_exchange_strong(expected, kOldModel))
        log.DebugLvl(kFn, 1, "Use New Download key is set to [%s]", "false");
    return state.load() == kNewModel;
}

}  // namespace

std::mutex& getNewDownloadMutex() {
    static std::mutex mutex;
    return mutex;
}

bool DecideDownloadModel(std::atomic<int>& state, std::mutex& mutex,
                         const std::function<int(bool&)>& readSwitch) {
    // A decided state needs no lock: it never changes again.
    const int decided = state.load();
    if (decided != kUndecided)
        return decided == kNewModel;
    EvDebug log;
    try {
        std::lock_guard<std::mutex> lock(mutex);
        if (state.load() == kUndecided) {
            bool useNew = false;
            if (readSwitch(useNew) != 0) {
                log.Debug(kFn, "Cannot determine if new download is used, default to false");
                useNew = false;
            }
            state.store(useNew ? kNewModel : kOldModel);
            log.DebugLvl(kFn, 1, "Use New Download key is set to [%s]", useNew ? "true" : "false");
        }
        return state.load() == kNewModel;
    } catch (const std::system_error& e) {
        log.Debug(kFn,
                  "Exception [%d:%s] caught when trying to acquire the lock for new download "
                  "mutex, defaulting to false",
                  e.code().value(), e.what());
    } catch (const std::exception& e) {
        log.Debug(kFn,
                  "Exception [%d:%s] caught when trying to acquire the lock for new download "
                  "mutex, defaulting to false",
                  0, e.what());
    }
    return SettleOnDefault(state, log);
}

bool GetIsUsingNewDownload() {
    return DecideDownloadModel(nDownloadStat, getNewDownloadMutex(), [](bool& useNew) {
        return QDGlobalParam::getUseNewDownload(useNew);
    });
}

void ForgetDownloadModelDecision() {
    std::lock_guard lock(getNewDownloadMutex());
    nDownloadStat.store(kUndecided);
}

}  // namespace upd::db
