// Reading an update's INI file in the general notation (both package notations; the line rules
// are in UpdateIniLines.h). The update cache's reader and the patch-install helpers' transaction
// id both read through here, so the shared helpers need nothing of the update cache.
#pragma once

#include <string>

#include "platform/base/PosixIo.h"
#include "src/shared/records/INIInfoForPatch.h"

class EvDebug;

// A folder held open by a reader of many INI files below it: a file whose path lies below the
// folder is opened relative to it, so that the system resolves only the rest of the path rather
// than every folder from the root again (most of the cost of opening a small file deep in a
// cache). A folder that cannot be opened leaves every file to be opened by its whole path.
class IniFolder {
  public:
    // `path` is written as the readers' paths begin (with "/" between folders).
    explicit IniFolder(std::string path);

    // The descriptor of the folder, or -1.
    int fd() const { return m_fd.get(); }
    // The part of `path` below the folder (without leading "/"), or null when `path` does not
    // lie below it or the folder is not open.
    const char* Below(const std::string& path) const;

  private:
    std::string m_path;
    platform::base::UniqueFd m_fd;
};

// The contents of an update's INI file as loaded from the disk, or why it could not be opened.
struct LoadedIniFile {
    bool opened = false;
    int error = 0;  // errno of the failed open
    std::string text;
};

// The path of an update's INI file as ReadUpdateIniFile names it, before its length is checked
// and its separators are made Unix ones; and whether such a path is too long to be opened.
std::string UpdateIniFilePath(const std::string& folder, bool inConfig, bool updatePack,
                              std::string fileName);
bool IsTooLongIniPath(const std::string& path);

// Opens and reads the whole file at `path` (relative to `base` when it lies below it).
LoadedIniFile LoadIniFile(const std::string& path, const IniFolder* base);

// The part of ReadUpdateIniFile after the load: logs an open failure, else takes the file's
// lines into `record`. `path` is the (Unix) path the file was loaded from.
bool TakeLoadedUpdateIniFile(INIInfoForPatch& record, const std::string& path,
                             const LoadedIniFile& loaded, EvDebug& log, long jobId);
// The log line of a path too long to be opened (ReadUpdateIniFile's own).
void LogTooLongIniPath(const std::string& path, EvDebug& log, long jobId);

// Reads the INI file of an update into `record`: `fileName`, or "QDUpdatePack_Update.ini"
// (update pack) or "update.ini" when it is empty, in the folder's "Config" sub-folder or in the
// folder itself. Fields the file does not name keep the caller's values. True when the file was
// read to its end; false (with a log line) when it cannot be opened or its path is too long.
// Lines go to `log` under the function name "[ReadUpdateINIFile]" for job `jobId`. With `base`,
// a file below that folder is opened relative to it; the log lines name the whole path alike.
bool ReadUpdateIniFile(INIInfoForPatch& record, const std::string& folder, bool inConfig,
                       bool updatePack, std::string fileName, EvDebug& log, long jobId,
                       const IniFolder* base = nullptr);
