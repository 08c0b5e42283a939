/*
 * Builds the settings key of the running instance, reads the physical node name below it, and
 * answers whether connectivity checks retry. The key is put together anew on each call from the
 * current focus, while the retry answer is read once and then kept in two atomics shared by all
 * threads.
 */
#include "src/shared/identity/PlatformIdentity.h"

#include <atomic>
#include <cstdint>

#include "platform/base/CZuString.h"
#include "platform/log/EvDebug.h"
#include "platform/settings/QDPI_Focus.h"
#include "platform/settings/QDPlatformInfo.h"
#include "platform/settings/SettingsNames.h"

namespace {

// The cached connectivity-retry switch; a first call from two threads at once reads the same
// setting and stores the same answer.
std::atomic<bool> bFlagAlreadyCalculated{false};
// Means something only once bFlagAlreadyCalculated is true; until then its false is just the
// initial value.
std::atomic<bool> bConnectWithRetryFlag{false};

}  // namespace

std::string GetProductKey() {
    return std::string(platform::settings::kFocusProductRootKey) + "\\" + QDPI_Focus::getFocus();
}

int GetPhysicalNodeNameFromReg(std::string& name) {
    name.clear();
    return QDPlatformInfo::getRegStringFromAbsPath(
        GetProductKey().c_str(), platform::settings::kPhysicalNodeNameValue, &name);
}

bool isConnectWithRetryRegistrySet() {
    // The acquire load pairs with the release store at the end, so a thread that sees true here
    // also sees the stored answer, and the relaxed load is enough.
    if (bFlagAlreadyCalculated.load(std::memory_order_acquire))
        return bConnectWithRetryFlag.load(std::memory_order_relaxed);
    uint32_t value = 0;
    // Both conditions must hold: a value that cannot be read counts as not set, just like a stored
    // 0, while 5 counts as set.
    const bool set =
        QDPlatformInfo::getNumber(platform::settings::kUpdateFlagsSection,
                                  platform::settings::kUseRetryForClientConnectivityCheckValue,
                                  &value) == 1 &&
        value != 0;
    EvDebug log;
    if (set) {
        log.DebugLvl("[isConnectWithRetryFlagSet]", 1,
                     "UpdateFlags\\nUseRetryForClientConnectivityCheck registry key is set, client "
                     "connectivity check during install and update job will USE retry.");
    } else {
        log.DebugLvl("[isConnectWithRetryFlagSet]", 2,
                     "UpdateFlags\\nUseRetryForClientConnectivityCheck registry key is not set, "
                     "client connectivity check during install and update job will NOT USE "
                     "retry.");
    }
    // The answer must be stored before the flag; the other way round, another thread could return
    // the initial false.
    bConnectWithRetryFlag.store(set, std::memory_order_relaxed);
    bFlagAlreadyCalculated.store(true, std::memory_order_release);
    return set;
}
