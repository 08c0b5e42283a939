// Reading an update's INI file in the general notation (both package notations; the line rules
// are in UpdateIniLines.h). The update cache's reader and the patch-install helpers' transaction
// id both read through here, so the shared helpers need nothing of the update cache.
#pragma once

#include <string>

#include "src/shared/records/INIInfoForPatch.h"

class EvDebug;

// Reads the INI file of an update into `record`: `fileName`, or "QDUpdatePack_Update.ini"
// (update pack) or "update.ini" when it is empty, in the folder's "Config" sub-folder or in the
// folder itself. Fields the file does not name keep the caller's values. True when the file was
// read to its end; false (with a log line) when it cannot be opened or its path is too long.
// Lines go to `log` under the function name "[ReadUpdateINIFile]" for job `jobId`.
bool ReadUpdateIniFile(INIInfoForPatch& record, const std::string& folder, bool inConfig,
                       bool updatePack, std::string fileName, EvDebug& log, long jobId);
