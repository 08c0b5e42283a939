// The update cache's readers of update INI files (the line rules are in UpdateIniLines).
#include <cerrno>
#include <cstdio>
#include <exception>
#include <fstream>
#include <memory>

#include "platform/suite/CQdPatchesUpdateDBClient.h"
#include "src/cache/QDUpdateCache.h"
#include "src/shared/FileHelpers.h"
#include "src/shared/UpdateIniLines.h"

namespace {

struct FileCloser {
    void operator()(FILE* file) const { std::fclose(file); }
};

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

bool QDUpdateCache::ReadUpdateINIFile(INIInfoForPatch& record, std::string folder, bool inConfig,
                                      bool updatePack, std::string fileName) {
    static const char* const kFunction = "[ReadUpdateINIFile]";
    const long jobId = static_cast<long>(m_jobId);
    if (fileName.empty()) {
        fileName = updatePack ? "QDUpdatePack_Update.ini" : "update.ini";
    }
    std::string path = folder + (inConfig ? "/Config/" : "/") + fileName;
    if (path.size() > kLongestPath) {
        m_event.DebugLvl(kFunction, 0, jobId, "Path of update.ini file [%s] is too long",
                         path.c_str());
        return false;
    }
    UnixPath(path);
    std::unique_ptr<FILE, FileCloser> file(std::fopen(path.c_str(), "r"));
    if (!file) {
        m_event.DebugLvl(kFunction, 0, jobId, "Failed to open update.ini file [%s] with errno [%d]",
                         path.c_str(), errno);
        return false;
    }
    const CQdPatchesUpdateDBClient client;
    UpdateIniLines lines(record, UpdateIniLines::Reader::kGeneral, client.GetPlatformList(),
                         m_event, jobId, kFunction);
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

bool QDUpdateCache::ReadNewUpdateINIFile(INIInfoForPatch& record, const std::string& folder) {
    static const char* const kFunction = "[ReadNewUpdateINIFile]";
    const long jobId = static_cast<long>(m_jobId);
    std::string path = folder + "/" + record.PatchName + ".ini";
    UnixPath(path);
    std::ifstream in(path);
    if (!in) {
        const int error = errno;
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
