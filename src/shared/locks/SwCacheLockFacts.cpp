// The lock code's two questions to the suite's database: where the central server is installed,
// and whether a job still runs.
#include <string>

#include "platform/log/EvDebug.h"
#include "platform/suite/clients/QDClient.h"
#include "platform/suite/jobs/QDJobQuery.h"
#include "src/shared/locks/SwCacheLockFolder.h"

namespace upd::shared {

bool GetLockRoot(EvDebug& log, std::string& root) {
    std::string install;
    QDClient central(2);
    if (central.getInstallDirectory(install, 1, nullptr) != 0 || install.empty()) {
        log.Debug("getLockOnSwCache", "Failed to get the install directory of the central server");
        return false;
    }
    root = install + "/Deployment/SwCacheLocks";
    return true;
}

bool IsJobRunning(long long jobId) {
    QDJobQuery query;
    query.init(nullptr);
    return query.isJobRunning(jobId);
}

}  // namespace upd::shared
