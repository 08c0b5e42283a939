// The update cache's readers of update INI files (the general reader is src/shared/UpdateIniFile,
// the line rules are in UpdateIniLines).
#include <cerrno>
#include <exception>
#include <fstream>
#include <utility>

#include "src/cache/QDUpdateCache.h"
#include "src/shared/files/FileHelpers.h"
#include "src/shared/installcommon/UpdateIniFile.h"
#include "src/shared/installcommon/UpdateIniLines.h"

// Fills an INIInfoForPatch record from one update's INI file, in two ways. The first method passes
// folder, flags and file name on to the shared ReadUpdateIniFile together with the event log and
// job id. The second builds the path from the folder and record.PatchName, so PatchName must be
// set before the call, and feeds the lines one at a time to UpdateIniLines.
bool QDUpdateCache::ReadUpdateINIFile(INIInfoForPatch& record, std::string folder, bool inConfig,
                                      bool updatePack, std::string fileName) {
    return ReadUpdateIniFile(record, folder, inConfig, updatePack, std::move(fileName), m_event,
                             static_cast<long>(m_jobId));
}

bool QDUpdateCache::ReadNewUpdateINIFile(INIInfoForPatch& record, const std::string& folder) {
    static const char* const kFunction = "[ReadNewUpdateINIFile]";
    const long jobId = static_cast<long>(m_jobId);
    std::string path = folder + "/" + record.PatchName + ".ini";
    UnixPath(path);
    std::ifstream in(path);
    if (!in) {
        // errno is copied at once, because the calls that follow may overwrite it before it is
        // logged.
        const int error = errno;
        // Where a reduced service pack is allowed a missing file is not logged, but the caller
        // still gets false.
        if (!IsReducedSPAllowedInCache()) {
            m_event.DebugLvl(kFunction, 0, jobId, "Failed to open update.ini file [%s]. Error [%d]",
                             path.c_str(), error);
        }
        return false;
    }
    UpdateIniLines lines(record, UpdateIniLines::Reader::kRelease15, nullptr, m_event, jobId,
                         kFunction);
    try {
        std::string line;
        while (std::getline(in, line)) {
            // A CR LF file gives the same values as an LF file.
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            lines.Take(line);
        }
    } catch (const std::exception& e) {
        m_event.DebugLvl(kFunction, 0, jobId, "Failed to read update.ini file [%s]: %s",
                         path.c_str(), e.what());
        return false;
    }
    lines.Finish();
    return true;
}
