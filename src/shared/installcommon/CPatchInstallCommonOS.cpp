// The operating-system and release helpers of CPatchInstallCommon.
#include <strings.h>

#include <algorithm>

#include "platform/log/EvDebug.h"
#include "src/shared/catalog/UpdateTables.h"
#include "src/shared/installcommon/CPatchInstallCommon.h"

namespace nPatchDownload {

namespace {

// "1 ,3 ,16" for {1, 3, 16}.
std::string IdListText(const std::set<int32_t>& ids) {
    std::string text;
    // The separator follows each id, so the last two characters are cut off afterwards: "1 ,3 ,16
    // ," becomes "1 ,3 ,16". An empty set gives an empty text.
    for (int32_t id : ids) text += std::to_string(id) + " ,";
    if (text.size() > 2)
        text.resize(text.size() - 2);
    return text;
}

bool EqualsNoCase(const std::string& a, const char* b) {
    return strcasecmp(a.c_str(), b) == 0;
}

}  // namespace

// A function-local static is built on the first call, and C++ makes that thread-safe, so the mutex
// inside it exists before a thread can lock it.
CPatchInstallCommon::tSingletonVars& CPatchInstallCommon::tSingletonVars::getInstance() {
    static tSingletonVars instance;
    return instance;
}

// Double-checked locking: the first test avoids the mutex once the tables are built, and the
// second stops a thread that waited for the lock from building them again.
void CPatchInstallCommon::Initialize() {
    tSingletonVars& vars = tSingletonVars::getInstance();
    if (vars.initialised.load(std::memory_order_acquire))
        return;
    std::lock_guard<std::mutex> lock(vars.mutex);
    if (vars.initialised.load(std::memory_order_acquire))
        return;
    SetOSTypesInfo();
    for (const TK_OSType& row : OSTypesInfo) {
        if (row.supported != 1)
            continue;
        // Unsupported rows were skipped above, so a lookup of their id or name fails as if the row
        // did not exist.
        vars.idToName[row.id] = row.name;
        vars.nameToId[row.name] = row.id;
    }
    // Has to come last: the release store pairs with the acquire loads above, so a thread that
    // sees true also sees the filled maps and may read them without the lock.
    vars.initialised.store(true, std::memory_order_release);
}

bool CPatchInstallCommon::IsOSIdSupported(int32_t osId) {
    Initialize();
    // The id is used as the row index, so the range test must come first; the table has to keep
    // row n for id n.
    return osId >= 0 && osId < kOSTypeCount && OSTypesInfo[osId].supported == 1;
}

void CPatchInstallCommon::FilterOutUnsupportedOSIds(std::set<int32_t>& osIds) {
    EvDebug log;
    log.DebugLvl("FilterOutUnsupportedOSIds", 2, "Original input Os Ids are [%s]",
                 IdListText(osIds).c_str());
    for (auto it = osIds.begin(); it != osIds.end();) {
        if (IsOSIdSupported(*it)) {
            ++it;
            continue;
        }
        log.Debug("FilterOutUnsupportedOSIds", "Remove OS Id [%d] which is no longer supported",
                  *it);
        // erase returns the next valid iterator; advancing the erased one would be undefined.
        it = osIds.erase(it);
    }
    log.DebugLvl("FilterOutUnsupportedOSIds", 2, "Final Os Ids are [%s]",
                 IdListText(osIds).c_str());
}

// The text for a table name points into a map that is left unchanged after Initialize, so the
// pointer stays valid and the caller must not free it.
const char* CPatchInstallCommon::GetUpdateOSNameFromID(uint32_t osId, bool payloadNames) {
    if (payloadNames && IsWindows(osId))
        return osId == 1 ? "BinaryPayload32" : "BinaryPayload";
    Initialize();
    const auto& names = tSingletonVars::getInstance().idToName;
    // Keeps the cast below from making a negative id, for example from 4294967295, the unsigned
    // form of -1.
    if (osId > static_cast<uint32_t>(INT32_MAX))
        return "unknown";
    const auto it = names.find(static_cast<int32_t>(osId));
    return it != names.end() ? it->second.c_str() : "unknown";
}

// The fixed Windows names are tried first, ignoring case, and differ with payloadNames: 3 is
// "BinaryPayload" or "WinX64". Other names go to the table, and -1 means not found.
int32_t CPatchInstallCommon::GetUpdateOSIDFromName(const std::string& name, bool payloadNames) {
    if (payloadNames) {
        if (EqualsNoCase(name, "BinaryPayload"))
            return 3;
        if (EqualsNoCase(name, "BinaryPayload32"))
            return 1;
    } else {
        if (EqualsNoCase(name, "Win32"))
            return 1;
        if (EqualsNoCase(name, "WinX64"))
            return 3;
    }
    Initialize();
    const auto& ids = tSingletonVars::getInstance().nameToId;
    const auto it = ids.find(name);
    return it != ids.end() ? it->second : -1;
}

// `all` overrides windowsOnly. With both false the result is the supported ids above 3; with
// windowsOnly alone it is 1 and 3, without a look at the table.
void CPatchInstallCommon::GetSupportedOSIds(std::set<int32_t>& osIds, bool all, bool windowsOnly) {
    Initialize();
    osIds.clear();
    if (!all && windowsOnly) {
        osIds = {1, 3};
        return;
    }
    for (const auto& [id, name] : tSingletonVars::getInstance().idToName) {
        if (all || id > 3)
            osIds.insert(id);
    }
}

void CPatchInstallCommon::GetAllSupportedOSesMap(std::map<int32_t, std::string>& oses) {
    Initialize();
    oses = tSingletonVars::getInstance().idToName;
}

void CPatchInstallCommon::GetBinaryFolderNames(
    bool payloadNames, std::list<std::pair<int32_t, std::string>>& folders) {
    folders.clear();
    // The payload folders are a fixed pair, so this branch needs no table and does not check
    // whether the ids are supported.
    if (payloadNames) {
        folders.emplace_back(1, "BinaryPayload32");
        folders.emplace_back(3, "BinaryPayload");
        return;
    }
    Initialize();
    for (int32_t id = 5; id < kOSTypeCount; ++id) {
        if (OSTypesInfo[id].supported == 1)
            folders.emplace_back(id, OSTypesInfo[id].name);
    }
}

// Release ids run 5 ahead of release numbers: 16 gives 11. Ids below 5 give 0, the same as id 5,
// so they do not survive a round trip.
int32_t CPatchInstallCommon::ConvertSimReleaseIdToReleaseNum(int32_t releaseId) {
    return releaseId < 5 ? 0 : releaseId - 5;
}

int32_t CPatchInstallCommon::ConvertReleaseNumToSimReleaseId(int32_t releaseNumber) {
    // Saturates instead of overflowing for a number no release has.
    return releaseNumber > INT32_MAX - 5 ? INT32_MAX : releaseNumber + 5;
}

// Matches by prefix and respects case, so "Windows 2019" is Windows but "windows" falls through to
// Unix, the answer for everything unrecognised.
UpdatePatches::QDApplianceMainOSType CPatchInstallCommon::GetQDApplianceOSTypeByName(
    const std::string& name) {
    if (name.starts_with("Windows"))
        return UpdatePatches::QDAPPLIANCE_WINDOWS;
    if (name.starts_with("MSSQL"))
        return UpdatePatches::QDAPPLIANCE_MSSQL;
    return UpdatePatches::QDAPPLIANCE_UNIX;
}

std::string CPatchInstallCommon::GetQDApplianceOSName(UpdatePatches::QDApplianceMainOSType type) {
    switch (type) {
        case UpdatePatches::QDAPPLIANCE_UNIX:
            return "Unix";
        case UpdatePatches::QDAPPLIANCE_MSSQL:
            return "MSSQL";
        case UpdatePatches::QDAPPLIANCE_WINDOWS:
            return "Windows";
    }
    // Reached when the value is none of the enumerators, as after a cast from a number.
    return "";
}

// The reverse of GetQDApplianceOSName: it wants the exact name and reports an unknown one, where
// GetQDApplianceOSTypeByName would answer Unix.
int CPatchInstallCommon::GetQDApplianceOSType(const std::string& name) {
    if (name == "Unix")
        return UpdatePatches::QDAPPLIANCE_UNIX;
    if (name == "MSSQL")
        return UpdatePatches::QDAPPLIANCE_MSSQL;
    if (name == "Windows")
        return UpdatePatches::QDAPPLIANCE_WINDOWS;
    return kUnknownApplianceOSType;
}

std::string CPatchInstallCommon::SideText(const tRetrievalSide& side) {
    return side.version.formatted_str(FullVersion::eFormatFolderName) + ":" +
           GetUpdateOSNameFromID(static_cast<uint32_t>(side.osId), false);
}

}  // namespace nPatchDownload
