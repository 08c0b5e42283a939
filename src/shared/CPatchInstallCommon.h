// nPatchDownload::CPatchInstallCommon: static helpers shared by the download engine, the update
// cache, the bookkeeping, the remote-cache sync-up and the layout conversion. This part holds the
// operating-system and release helpers: the supported operating systems by id and by folder name
// (built once per process from OSTypesInfo), the Windows payload folder names, the Unix/Windows
// split of the download engine (Unix above id 5, unlike the update tables' IsUnix above 4), and
// the release-id arithmetic (release id = release number + 5).
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "src/shared/tRetrievalSide.h"

namespace nPatchDownload {

class CPatchInstallCommon {
  public:
    // The process-wide state of these helpers, built on first use.
    struct tSingletonVars {
        std::mutex mutex;                         // guards the one-time fill of the maps
        std::atomic<bool> initialised{false};     // the maps are filled (release/acquire)
        uint32_t checksumBufferSize = 8192;       // block size of the file CRC
        std::map<int32_t, std::string> idToName;  // every supported OS id to its name
        std::map<std::string, int32_t> nameToId;  // the same, name to id

        static tSingletonVars& getInstance();
    };

    CPatchInstallCommon() = delete;

    // Fills the maps of supported operating systems once (filling OSTypesInfo first).
    static void Initialize();
    // The id is 0..34 and its row is supported.
    static bool IsOSIdSupported(int32_t osId);
    // Removes the unsupported ids, logging each.
    static void FilterOutUnsupportedOSIds(std::set<int32_t>& osIds);
    // The folder name of an OS id: with `payloadNames` a Windows id (0..5) gives
    // "BinaryPayload32" (id 1) or "BinaryPayload"; otherwise the supported OS's name, or
    // "unknown". The text stays valid for the life of the process.
    static const char* GetUpdateOSNameFromID(uint32_t osId, bool payloadNames);
    // The reverse: payload names (with the flag) or "Win32"/"WinX64" (without) in any case,
    // else the exact name of a supported OS; -1 for any other name.
    static int32_t GetUpdateOSIDFromName(const std::string& name, bool payloadNames);
    static bool IsUnix(uint32_t osId) { return osId > 5; }
    static bool IsWindows(uint32_t osId) { return !IsUnix(osId); }
    static bool IsValidUpdateOSId(int32_t osId) { return osId >= 1 && osId <= 34; }
    // All supported ids (`all`), or the Windows ids 1 and 3 (`windowsOnly`), or the supported
    // ids above 3.
    static void GetSupportedOSIds(std::set<int32_t>& osIds, bool all, bool windowsOnly);
    static void GetAllSupportedOSesMap(std::map<int32_t, std::string>& oses);
    // (1, "BinaryPayload32") and (3, "BinaryPayload") with `payloadNames`; else every supported
    // Unix row (ids 5..34) with its name.
    static void GetBinaryFolderNames(bool payloadNames,
                                     std::list<std::pair<int32_t, std::string>>& folders);
    // 0 for release ids below 5, else id - 5.
    static int32_t ConvertSimReleaseIdToReleaseNum(int32_t releaseId);
    static int32_t ConvertReleaseNumToSimReleaseId(int32_t releaseNumber);

    // A log text of the sides: "<version format 4>:<OS name>" joined by ", ".
    template <typename Reader>
    static void ConvertOSIdsToString(const std::map<tRetrievalSide, Reader>& sides,
                                     std::string& text) {
        text.clear();
        for (const auto& side : sides) text += SideText(side.first) + ", ";
        if (text.size() > 2)
            text.resize(text.size() - 2);
    }

  private:
    static std::string SideText(const tRetrievalSide& side);
};

}  // namespace nPatchDownload
