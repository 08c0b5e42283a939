#include "src/shared/installcommon/UpdateIniFile.h"

#include <cerrno>
#include <cstdio>
#include <memory>

#include "platform/base/PosixIo.h"
#include "platform/log/EvDebug.h"
#include "platform/suite/packages/CQdPatchesUpdateDBClient.h"
#include "src/shared/files/FileHelpers.h"
#include "src/shared/installcommon/UpdateIniLines.h"

namespace {

// The longest INI path the general reader opens; a longer one is refused rather than cut, since a
// cut path names another file.
constexpr size_t kLongestPath = 1023;

void CutFromLast(std::string& text, char c) {
    const size_t pos = text.rfind(c);
    if (pos != std::string::npos) {
        text.erase(pos);
    }
}

}  // namespace

bool ReadUpdateIniFile(INIInfoForPatch& record, const std::string& folder, bool inConfig,
                       bool updatePack, std::string fileName, EvDebug& log, long jobId) {
    static const char* const kFunction = "[ReadUpdateINIFile]";
    if (fileName.empty()) {
        fileName = updatePack ? "QDUpdatePack_Update.ini" : "update.ini";
    }
    std::string path = folder + (inConfig ? "/Config/" : "/") + fileName;
    if (path.size() > kLongestPath) {
        log.DebugLvl(kFunction, 0, jobId, "Path of update.ini file [%s] is too long", path.c_str());
        return false;
    }
    UnixPath(path);
    platform::base::FileHolder file = platform::base::OpenFile(path.c_str(), "r");
    if (!file) {
        log.DebugLvl(kFunction, 0, jobId, "Failed to open update.ini file [%s] with errno [%d]",
                     path.c_str(), errno);
        return false;
    }
    const CQdPatchesUpdateDBClient client;
    UpdateIniLines lines(record, UpdateIniLines::Reader::kGeneral, client.GetPlatformList(), log,
                         jobId, kFunction);
    // Lines longer than the buffer arrive in pieces, each read as a line.
    char buffer[8192];
    while (std::fgets(buffer, sizeof buffer, file.get()) != nullptr) {
        std::string line(buffer);
        CutFromLast(line, '\r');
        CutFromLast(line, '\n');
        lines.Take(line);
    }
    lines.Finish();
    return true;
}
