// nPatchDownload::CPatchInstallCommon: static helpers shared by the download engine, the update
// cache, the bookkeeping, the remote-cache sync-up and the layout conversion. This part holds the
// operating-system and release helpers: the supported operating systems by id and by folder name
// (built once per process from OSTypesInfo), the Windows payload folder names, the Unix/Windows
// split of the download engine (Unix above id 5, unlike the update tables' IsUnix above 4), and
// the release-id arithmetic (release id = release number + 5).
#pragma once

#include <atomic>
#include <cstdint>
#include <istream>
#include <list>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/CZuError.h"
#include "platform/base/CZuString.h"
#include "platform/base/PatchStatus.h"
#include "platform/msg/classes/UpdatePatchesAppliance.h"
#include "src/shared/records/tRetrievalSide.h"

class EvDebug;
class FullVersion;
class _SPVersion;
namespace QDInstallCommonUtils {
class IFolderStruct;
}
namespace UpdatePatches {
class SPVersion;
}

namespace nPatchDownload {

// ---- Files, folders, checksums, archives, version and INI files, SP and CU folders: names used
// ---- by the members of that group below.
class IPatchEvent;
class tSupportedUpdatesInCopyBase;

// Sides whose database records are to be removed, each with the folder-structure reader that knows
// its folders; several sides may share one reader. The map's owner destroys each distinct reader
// once with DestroyFolderStructReader.
using tSideRemovalMap = std::map<tRetrievalSide, QDInstallCommonUtils::IFolderStruct*>;
// ---- end of the names of that group.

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
    // The appliance family of a source folder name: Windows for names beginning with "Windows",
    // MSSQL for "MSSQL", Unix for any other (case-sensitive, at the first character).
    static UpdatePatches::QDApplianceMainOSType GetQDApplianceOSTypeByName(const std::string& name);
    // What GetQDApplianceOSType answers for a name of no appliance family.
    static constexpr int kUnknownApplianceOSType = 3;
    // The exact names of the appliance families: "Unix", "MSSQL", "Windows" ("" for another
    // value), and back (kUnknownApplianceOSType for any other name; case matters).
    static std::string GetQDApplianceOSName(UpdatePatches::QDApplianceMainOSType type);
    static int GetQDApplianceOSType(const std::string& name);

    // A log text of the sides: "<version format 4>:<OS name>" joined by ", ".
    template <typename Reader>
    static void ConvertOSIdsToString(const std::map<tRetrievalSide, Reader>& sides,
                                     std::string& text) {
        text.clear();
        for (const auto& side : sides) text += SideText(side.first) + ", ";
        if (text.size() > 2)
            text.resize(text.size() - 2);
    }

    // ---- Job-option masking (CPatchInstallCommonXMLHide.cpp) ----
    // What DoXMLHide leaves in place of a job option it cannot read or write back: never the
    // original text, which may hold a password in the clear.
    static constexpr const char* kHiddenJobOptionXML = "<JobOption masked=\"unreadable\"/>";
    // Blanks the client password of a job option's XML (the download-or-copy record when
    // `downloadOrCopy` is set, else the push job's) and every other protected text in it, so
    // that the text can be logged. Returns 0 (the text unchanged when it held no protected text,
    // else re-encoded), or the decoder's or encoder's error, the text then being
    // kHiddenJobOptionXML.
    static int32_t DoXMLHide(std::string& xml, bool downloadOrCopy);
    static int32_t DoXMLHide(CZuString& xml, bool downloadOrCopy);
    // ---- end of job-option masking ----

    // ---- Files, folders, checksums, archives; version and INI files; service-pack and
    // ---- update-pack folders. Implemented in CPatchInstallCommonFiles.cpp, ...Copy.cpp,
    // ---- ...Text.cpp, ...CRC.cpp, ...Archive.cpp, ...Version.cpp, ...Ini.cpp, ...Folders.cpp
    // ---- and ...TransId.cpp.

    // Text helpers. FindStringIC: position of the first occurrence of `pattern` in `text`,
    // letters compared by their upper case; -1 when none; 0 for an empty pattern.
    static int32_t FindStringIC(const std::string& text, const std::string& pattern);
    // Clears `pieces`, then splits at every occurrence of the delimiter text: the text before
    // each one (possibly empty), then the rest when it is not empty. An empty delimiter does not
    // split (the whole text is one piece).
    static void SplitStringByDelimiter(const std::string& text, const std::string& delimiter,
                                       std::vector<std::string>& pieces);
    // The same, splitting at any one of the delimiter characters.
    static void SplitStringToVector(std::string text, const std::set<char>& delimiters,
                                    std::vector<std::string>& pieces);
    // A line feed or a carriage return.
    static bool IsNewLine(char c);

    // Existence: a regular file, respectively a folder (links followed). A failing stat or
    // another kind of entry is logged and gives false.
    static bool IsFileExisted(const std::string& path);
    static bool IsFolderExisted(const std::string& path);
    // The folder with every missing parent; the platform's error code on failure (logged).
    static uint32_t CreateDirectories(const std::string& path);
    // The folder and everything in it (symbolic links removed, never followed).
    static uint32_t DeleteDirectories(const std::string& path);
    // Copies the source tree to the destination: 0, 1 when the copy fails, or the platform's code
    // of a failed replacement. The copy is made beside the destination and put in its place only
    // when it is complete, so a failed copy leaves an existing destination as it was.
    static uint32_t CopyFolder(const std::string& source, const std::string& destination,
                               bool clearReadOnly);
    // Copies one file, creating the destination's folder first; 0x8000000F for an empty path.
    static uint32_t CopySingleFile(const std::string& source, const std::string& destination);
    // Copies the files of the source folder to the destination, and with `bIgnoreOSFolder` also
    // the sub-folders that are not operating-system or payload folders.
    static uint32_t CopyLooseFiles(const std::string& source, const std::string& destination,
                                   bool bIgnoreOSFolder);
    // An unused folder name: the path itself when no folder is there, else path + "_0", "_1", ...
    static uint32_t GetUniqueFolderName(std::string& path);
    // <"Base"/"dHOME">/Temp/<name>, created (and with `deleteFirst` emptied first). `log` may be
    // null (the default log is used).
    static uint32_t CreateTempFolder(const std::string& name, std::string& path, EvDebug* log,
                                     bool deleteFirst);
    // The path when it begins with two backslashes (a server share), else "".
    static std::string GetRemoteServerPath(const std::string& path);
    // Size of a regular file; 0 when it does not exist or cannot be examined.
    static uint64_t GetFileSize(const std::string& path);
    // Size of an open stream's data; its position is restored. 0 for a failed stream.
    static uint64_t fileSize(std::istream& stream);
    // Free space of the file system holding the path, in kilobytes.
    static uint32_t GetFreeDiskSpaces(const std::string& path, uint64_t& freeKB);
    // The whole file as text (up to its first NUL byte).
    static uint32_t ReadWholeFile(const std::string& path, std::string& text);
    // Replaces the file's content with the text (created with mode 0644 when missing).
    static uint32_t WriteStringToFile(const std::string& text, const std::string& path);
    // The block size of file checksums: 8192.
    static uint32_t GetChecksumBufferSize();
    // The standard CRC-32 of the file; with `finalInversion` clear, the register without the final
    // complement. 0x80000010 when the file cannot be opened or read.
    static uint32_t CalculateCRC(bool finalInversion, const std::string& path, uint64_t& crc,
                                 IPatchEvent& events);
    // Extracts an archive into the destination: every entry with its folders, or with a filter
    // every file whose name matches it, flat (existing files replaced only with `overwrite`).
    // Entries are confined to the destination; the archive is unpacked beside it and moved in
    // only when complete. On failure (0x8000001C) nothing was added, and a destination folder
    // that this call created is removed again.
    static uint32_t ExtractZipFile(const std::string& archiverPath, const std::string& archive,
                                   const std::string& destination, const std::string& filter,
                                   bool overwrite, bool quietFailures);

    // Media version files and update INI files. Numbers in them are decimal or "0x" hexadecimal
    // (src/shared/DecimalText.h); a malformed file is a logged failure. GetMediaVersionFromFile:
    // "Version=", "ServicePack=", "SPTranID=", "RevisionNumber=", "BUILD=BUILD" (keys anywhere in
    // a line, any case); false when the service pack or the transaction id is missing.
    // GetSPVersionFromString: release and build of an update name
    // "<release>.<...>B<build>[-SP<sp>]" (0x80000008 otherwise).
    // ReadConfigurationFromIniFile: 0, 0x8000000F (missing file, no name, malformed value),
    // 0x80000010 (cannot open) or 0x80000023 (a hotfix or pack the record cannot hold).
    // GetTransIdForUpdate: "[TransactionID]=" of <folder>/Config/update.ini (0 when not a
    // number; 0x80000010 when unreadable). GetHighestTransactionIdInstalled raises `highest` to
    // the highest "<x>_<id>" value under "UpdateBinTran" (0x8000000D when unreadable).
    static bool GetMediaVersionFromFile(const std::string& path, FullVersion& version);
    static uint32_t GetSPVersionFromString(const std::string& name, FullVersion& version);
    static void SetMediaVer(FullVersion& version, int release, int build, const _SPVersion& sp);
    // The service-pack message of a version: release id (field 0 + 5), build, SP major and
    // minor, transaction id and revision id.
    static void SetUpdatePatchesSPVersion(const FullVersion& version,
                                          UpdatePatches::SPVersion& message);
    static uint32_t ReadConfigurationFromIniFile(const std::string& path,
                                                 tSupportedUpdatesInCopyBase& record,
                                                 IPatchEvent& events);
    static uint32_t GetTransIdForUpdate(const std::string& folder, int32_t& transactionId);
    static uint32_t GetHighestTransactionIdInstalled(uint64_t& highest);

    // Service-pack and update-pack folders, and stale-folder deletion. The matchers are
    // CZuDirectory::Walk callbacks; their contexts are a tRetrievalVersion, respectively a
    // std::set<uint32_t> of pack numbers.
    static CZuError servicePackNameMatch(const char* parent, const char* name, bool isFolder,
                                         void* context);
    static CZuError matchCUFolders(const char* parent, const char* name, bool isFolder,
                                   void* context);
    static bool constructFSObject(const FullVersion& version,
                                  QDInstallCommonUtils::IFolderStruct*& reader,
                                  const std::string& mediaRoot, EvDebug* log);
    static bool addSPToDelete(const FullVersion& version, std::vector<std::string>& folders,
                              tSideRemovalMap& sides, const std::string& mediaRoot, EvDebug* log);
    static bool AddAllSubOSesToDelete(const FullVersion& version,
                                      QDInstallCommonUtils::IFolderStruct* reader,
                                      tSideRemovalMap& sides);
    static bool addCUToDelete(const tRetrievalSide& side, std::vector<std::string>& folders,
                              tSideRemovalMap& sides, const std::string& mediaRoot,
                              const std::string& cuRoot, EvDebug* log);
    static uint32_t DeleteStaleFolders(std::vector<std::string>& folders);

    // ---- end of files, folders, checksums, archives, version and INI files, SP and CU folders.

  private:
    static std::string SideText(const tRetrievalSide& side);
};

}  // namespace nPatchDownload
