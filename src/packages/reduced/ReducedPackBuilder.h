// ReducedPackBuilder: which update files of a media or cache location a client needs, restricted
// to a package set, one operating system and one binary set. One builder serves one computation on
// its caller's stack and is used by one thread. The Unix members read the update INI files of a
// media location and filter them by package; they report through the error text.
#pragma once

#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "platform/base/Export.h"
#include "platform/log/EvDebug.h"
#include "src/shared/records/INIInfoForPatch.h"

class ReducedPackBuilder {
  public:
    ReducedPackBuilder() = default;
    ReducedPackBuilder(const ReducedPackBuilder&) = delete;
    ReducedPackBuilder& operator=(const ReducedPackBuilder&) = delete;

    // Appends to `files` the update files of `location` that packages `pkgIds` need on `osId`
    // ("/"-separated, relative to `mediaRoot`, which is set to the folder they lie in). Binary
    // set 0 means the OS id; 31 and 33 list as 7 and 10. A media-layout location (release 16 or
    // above after "QDMedia") gives its loose-update files; any other is read as an older-layout
    // release and OS folder and gives its service-pack, loose-update and installer files. A
    // location that does not exist is a failure with `error` set; `totalSize` is not written.
    UPD_EXPORT bool ComputeReducedUpdates(std::string location, int osId,
                                          std::vector<uint32_t> pkgIds, std::string& mediaRoot,
                                          std::list<std::string>& files, uint64_t& totalSize,
                                          std::string& error, int bsId);
    // The reduced update files of the management console (package 1118): its jars and their
    // configuration files.
    UPD_EXPORT bool ComputeReducedUpdatesForGUI(std::string location, int osId,
                                                std::list<std::string>& files, std::string& error);

    UPD_EXPORT void SetUpdatesFolderUnix(std::string folder);
    UPD_EXPORT bool ReadSPUpdateIniUnix();
    UPD_EXPORT bool ReadAdditionalUpdateIniUnix();
    // Keep the records whose package list shares a token with `packages`; always true.
    UPD_EXPORT bool FilterSPUpdates(std::string packages);
    UPD_EXPORT bool FilterAdditionalUpdates(std::string packages);
    UPD_EXPORT void GetFileListUnix(std::string folder);

    EvDebug m_log;
    std::string m_errorText;
    std::string m_spUpdatesFolder;
    std::string m_additionalUpdatesFolder;
    int32_t m_osId = 0;
    std::vector<INIInfoForPatch> m_spUpdates;
    std::vector<INIInfoForPatch> m_additionalUpdates;
    std::vector<INIInfoForPatch> m_filteredSPUpdates;
    std::vector<INIInfoForPatch> m_filteredAdditionalUpdates;
    std::vector<std::string> m_fileList;

  private:
    bool ReadUpdateInis(const std::string& folder, const char* caller,
                        std::vector<INIInfoForPatch>& records);
    void ScanUpdatesFolder(const std::string& folder);
};
