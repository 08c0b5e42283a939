// QDUpdateCache: the model of one software update cache on disk. Callers build one on the stack
// for the job they work for, call its members and destroy it before they return. This part holds
// the object and its readers of update INI files.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/suite/events/EvEvent.h"
#include "src/shared/records/INIInfoForPatch.h"

class QDUpdateCache {
  public:
    // `newDownload`: the new download model is in use.
    QDUpdateCache(uint64_t jobId, bool newDownload);
    ~QDUpdateCache() = default;
    QDUpdateCache(const QDUpdateCache&) = delete;
    QDUpdateCache& operator=(const QDUpdateCache&) = delete;

    // Reads the INI file of an update into `record`: `fileName`, or "QDUpdatePack_Update.ini"
    // (update pack) or "update.ini" when it is empty, in the folder's "Config" sub-folder or in the
    // folder itself. Fields the file does not name keep the caller's values; HasJar and Flags start
    // at 0. Both package notations are read. True when the file was read to its end; false when
    // it cannot be opened or its path is too long.
    bool ReadUpdateINIFile(INIInfoForPatch& record, std::string folder, bool inConfig,
                           bool updatePack, std::string fileName);
    // The release-15 layout: folder + "/" + record.PatchName + ".ini", in the current notation.
    bool ReadNewUpdateINIFile(INIInfoForPatch& record, const std::string& folder);

    // Whether "UpdateFlags"/"nAllowReducedUpdates" is set to a value other than 0.
    bool IsReducedSPAllowedInCache();

  private:
    uint64_t m_number = 0;  // set only by the suite's own constructor
    std::string m_text;
    uint64_t m_jobId = 0;
    std::map<int, std::vector<int>> m_packageOsTypes;
    EvEvent m_event;
    bool m_newDownload = false;
};
