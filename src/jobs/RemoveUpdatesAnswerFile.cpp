// The answer file "RemoveUpdates.answer" that describes a removal of updates from the central
// server itself, in the "Updates" folder of its installation.
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "platform/base/PosixIo.h"
#include "platform/fs/QDInstallCommonUtils.h"
#include "platform/settings/QDPI_Focus.h"
#include "platform/settings/QDPlatformInfo.h"
#include "platform/settings/SettingsNames.h"
#include "src/jobs/JobRecords.h"
#include "src/server/QDPatchesUpdateDBServer.h"

namespace {

// The "Updates" folder is read by the installation's own tools, so it is made readable by all
// but writable only by its owner (it was made writable by everyone).
constexpr mode_t kUpdatesFolderMode = 0755;
constexpr mode_t kAnswerFileMode = 0644;
constexpr std::size_t kHomeBufferSize = 1024;

const char* YesNo(bool value) {
    return value ? "YES" : "NO";
}

}  // namespace

bool CQDPatchesUpdateDBServer::createRemoveUpdatesAnswerFile(ZulmarinUpdateClientInfo& info) {
    const char* function = "createRemoveUpdatesAnswerFile";
    const long job = static_cast<long>(m_jobId);
    m_log.DebugLvl(function, 1, job, "Creating RemoveUpdates Answer file");
    char home[kHomeBufferSize] = {};
    if (QDPlatformInfo::getString(platform::settings::kBaseSection,
                                  platform::settings::kVeltraneHomeValue, home, sizeof home) == 0 ||
        home[0] == '\0') {
        m_errorText = CZuString::Format("Failed to get veltrane base directory path for {1}",
                                        m_localHostName);
        m_log.DebugLvl(function, 0, job, "%s", m_errorText.c_str());
        return false;
    }
    if (info.m_options == nullptr) {
        m_log.DebugLvl(function, 0, job, "No remove-updates options for client [%d]",
                       info.m_clientId);
        return false;
    }
    const RemoveUpdatesOptions& options = *info.m_options;
    const bool pointInTime = options.m_pointInTime != 0;
    std::string folder = home;
    if (!folder.empty() && folder.back() == '\\')
        folder.pop_back();
    folder += "/Updates/";
    if (QDInstallCommonUtils::QDInstallAccess(folder.c_str(), 0) != 0)
        ::mkdir(folder.c_str(), kUpdatesFolderMode);  // a failure shows when the file is opened
    const std::string path = folder + "/RemoveUpdates.answer";

    // The file is replaced, never appended to; a symbolic link in its place is not followed.
    platform::base::UniqueFd file =
        platform::base::OpenNoFollow(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, kAnswerFileMode);
    if (!file.valid()) {
        m_log.DebugLvl(function, 0, job, "Failed to create/open [%s]", path.c_str());
        return false;
    }
    // A point-in-time removal without a time is refused with the file left empty, so that no
    // earlier removal's description stays behind to be carried out again.
    if (pointInTime && options.m_retractTillTime <= 0) {
        m_log.DebugLvl(function, 0, job, "Point In Time update removal mode requires time input");
        return false;
    }

    std::string text;
    text += "INSTANCE:" + QDPI_Focus::getFocus() + "\n";
    text += "JOBID:" + std::to_string(info.m_jobId) + "\n";
    text += "SILENT:YES\n";
    text += std::string("REBOOTREQD:") + YesNo(info.m_rebootRequired) + "\n";
    text += std::string("DELAYEDREBOOT:") + YesNo(info.m_delayedReboot) + "\n";
    if (pointInTime) {
        text += "OPTYPE:PIT\n";
        text += "RETRACTTILLTIME:" + std::to_string(options.m_retractTillTime) + "\n";
    } else {
        text += "OPTYPE:ALL\n";
    }
    const char* mode = "BINARY";
    if (options.m_removeBinaryUpdates && options.m_removeDBUpdates)
        mode = "MIXED";
    else if (options.m_removeDBUpdates)
        mode = "DB";
    else if (!options.m_removeBinaryUpdates)
        m_log.DebugLvl(function, 1, job, "Mode of  removal is  not selected.Setting to binary");
    text += std::string("MODE:") + mode + "\n";
    if (platform::base::WriteAll(file.get(), text) != 0) {
        m_log.DebugLvl(function, 0, job, "Failed to create/open [%s]", path.c_str());
        return false;
    }
    return true;
}
