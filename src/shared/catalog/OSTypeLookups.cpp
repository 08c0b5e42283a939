/*
 * Answers questions about operating systems, releases and update types, partly from the two shared
 * tables and partly from fixed id ranges. The table lookups test first whether their table has
 * been set, because its rows mean nothing before that. Names found by id come back as pointers
 * into the rows, so a caller must not free them.
 */
#include "src/shared/catalog/OSTypeLookups.h"

#include <algorithm>

#include "platform/base/ReleaseLayout.h"
#include "src/shared/catalog/UpdateTables.h"

using platform::base::IsOlderRelease;

namespace {

bool ValidOSId(int osId) {
    return osId >= 0 && osId < kOSTypeCount;
}

}  // namespace

int GetOSIdFromName(const std::string& name) {
    if (!IsOSTypesInfoSet())
        return name.empty() ? 0 : -1;
    for (const TK_OSType& row : OSTypesInfo) {
        if (row.name == name)
            return row.id;
    }
    return -1;
}

const char* GetOSNameFromId(int osId) {
    if (!IsOSTypesInfoSet())
        return osId == 0 ? "" : nullptr;
    // The id serves directly as the row index, so this relies on row n holding id n. The range
    // test keeps a negative or too large id from reading outside the table.
    return ValidOSId(osId) ? OSTypesInfo[osId].name.c_str() : nullptr;
}

int GetOsIdFromBSName(const std::string& bsName) {
    if (!IsOSTypesInfoSet())
        return -1;
    // The first row whose name begins the text answers, so a generic vendor row ("linux")
    // answers before its per-processor rows ("linux-x8664"); row 0 "Unknown" never answers.
    for (int i = 1; i < kOSTypeCount; ++i) {
        const std::string& name = OSTypesInfo[i].name;
        // An empty name would begin every text and so answer for anything, which is why it is
        // skipped.
        if (!name.empty() && bsName.compare(0, name.size(), name) == 0)
            return OSTypesInfo[i].id;
    }
    return -1;
}

bool FindOsInList(int osId, const std::list<int>& osIds) {
    return std::find(osIds.begin(), osIds.end(), osId) != osIds.end();
}

bool FindOsInList(int osId, const std::vector<int>& osIds) {
    return std::find(osIds.begin(), osIds.end(), osId) != osIds.end();
}

bool IsUnix(int osId) {
    return osId > 4;
}

bool isUnixBsId(int bsId) {
    return bsId > 4;
}

int GetNumOSForRelease(int releaseId) {
    // Release 0 is tested first, so it gets the full count whatever IsOlderRelease says of it.
    return (releaseId != 0 && IsOlderRelease(releaseId)) ? 14 : kOSTypeCount;
}

const char* GetMainOsName(int platformFamily) {
    return platformFamily == 1 ? "Windows" : "Unix";
}

const char* GetCPUFolderName(int osId) {
    switch (osId) {
        case 1:
            return "Win32";
        case 2:
            return "WinIA64";
        case 3:
            return "WinX64";
        default:
            return "";
    }
}

const char* GetBinaryPayloadNameForOS(int osId) {
    if (osId == 1)
        return "BinaryPayload32";
    // Id 2 has no fixed name here and takes its row's name, like the Unix ids.
    if (osId == 3)
        return "BinaryPayload";
    const char* name = GetOSNameFromId(osId);
    return name != nullptr ? name : "";
}

int GetApptypeForOS(int appType, int osId) {
    if (appType != 1 || osId < 6 || osId > 13)
        return appType;
    static constexpr int kAppTypes[] = {19, 17, 21, 29, 74, 36, 63, 64};  // OS ids 6..13
    // The range test above keeps the index within 0 to 7. Application type 1 with OS id 8 reads
    // slot 2 and gives 21.
    return kAppTypes[osId - 6];
}

int GetUtypeIdFromName(const std::string& name) {
    if (!IsUpdateTypesInfoSet())
        return name.empty() ? 0 : -1;
    for (const TK_UpdateType& row : UpdateTypesInfo) {
        if (row.name == name)
            return row.id;
    }
    return -1;
}

const char* GetUtypeNameFromId(int id) {
    if (!IsUpdateTypesInfoSet())
        return id == 0 ? "" : nullptr;
    // The rows are searched by id here, not indexed by it as in GetOSNameFromId, so their order
    // does not matter.
    for (const TK_UpdateType& row : UpdateTypesInfo) {
        if (row.id == id)
            return row.name.c_str();
    }
    return nullptr;
}
