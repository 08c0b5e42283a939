// The host name of the physical machine the server runs on, as the instance's settings name it.
#include <cstddef>
#include <string>

#include "platform/settings/QDPlatformInfo.h"
#include "platform/settings/SettingsNames.h"
#include "src/server/QDPatchesUpdateDBServer.h"

namespace {

// Room for the settings key and for the host name, each with its terminating byte. A key or a
// value that does not fit is refused rather than cut: a cut key or name could name another
// machine.
constexpr std::size_t kKeySize = 256;
constexpr std::size_t kHostNameSize = 256;

}  // namespace

bool CQDPatchesUpdateDBServer::setHostName() {
    static const char* const kFunction = "CQDPatchesUpdateDBServer::setHostName";
    const long job = static_cast<long>(m_jobId);
    m_localHostName.clear();
    const std::string machine = QDPlatformInfo::getPhysicalMachine();
    // Without an instance or a machine the key would have an empty part and name no machine.
    if (!m_instanceName.empty() && !machine.empty()) {
        const std::string key = platform::settings::MachineKey(m_instanceName, machine);
        if (key.size() >= kKeySize) {
            m_log.DebugLvl(kFunction, 0, job, "Settings key [%s] is too long (%zu bytes)",
                           key.c_str(), key.size());
        } else {
            char host[kHostNameSize] = {};
            if (QDPlatformInfo::getString(key.c_str(), platform::settings::kHostNameValue, host,
                                          sizeof host) == 1) {
                m_localHostName = host;
            }
        }
    }
    if (m_localHostName.empty()) {
        m_log.DebugLvl(kFunction, 0, job, "Failed to find the hostname name for [%s]",
                       m_instanceName.c_str());
        return false;
    }
    return true;
}
