/*
 * Builds cache paths purely as text: nothing here looks at the disk, so a path that comes back
 * need not exist. The update and service pack builders first turn away the ids without folders,
 * then join the names that the lookup tables give for release, operating system and update type.
 * The media locations go through the string form of GetPackageLocation, which holds their order of
 * parts. Builders that append need the cache root in the string beforehand, and a string passed
 * twice collects both paths.
 */
#include "src/shared/cachelayout/CachePaths.h"

#include "platform/base/ReleaseLayout.h"
#include "platform/base/SafeString.h"
#include "platform/log/EvDebug.h"
#include "src/shared/catalog/OSTypeLookups.h"
#include "src/shared/catalog/ReleaseTable.h"

using platform::base::IsSideBySideRelease;

namespace {

bool HasNoFolders(int osId) {
    return osId == 0 || osId == 5;
}

// The lookup gives null for an id it has no name for, and a std::string must not be built from
// null. Such an id yields an empty path component instead.
std::string OSName(int osId) {
    const char* name = GetOSNameFromId(osId);
    return name != nullptr ? name : "";
}

// "Unix" (the name of id 5) for every Unix id, else the OS's own name.
std::string OSFolder(int osId) {
    return IsUnix(osId) ? OSName(5) : OSName(osId);
}

std::string UpdateTypeName(int updateType) {
    const char* name = GetUtypeNameFromId(updateType);
    return name != nullptr ? name : "";
}

const char* MediaFolder(bool staging) {
    return staging ? "QDMedia-Staging" : "QDMedia";
}

// Doesn't check for Unix ids, which would get the plain payload folder; both callers branch on
// IsUnix first.
const char* WindowsPayloadFolder(int osId) {
    return osId == 1 ? "BinaryPayload32" : "BinaryPayload";
}

PushUpdOSType FamilyOf(int osId) {
    return IsUnix(osId) ? PushUpdOSType_Unix : PushUpdOSType_Windows;
}

}  // namespace

std::string GetCacheReleaseFolder(int releaseId) {
    return "/QDMedia/" + GetRelNameFromId(releaseId);
}

std::string GetLooseUpdateFolderNew(int osId, bool osFolderOnly) {
    if (IsUnix(osId))
        return "/" + OSName(osId) + (osFolderOnly ? "" : "/LooseUpdates");
    if (osFolderOnly)
        return "/";
    return std::string("/") + WindowsPayloadFolder(osId) + "/LooseUpdates";
}

std::string GetLooseUpdateFolder(int releaseId, int osId, bool staging, bool osFolderOnly) {
    // This answer is relative, with no leading slash, unlike the path built below.
    if (!IsSideBySideRelease(releaseId))
        return "Updates";
    std::string path = std::string("/") + MediaFolder(staging) + "/" + GetRelNameFromId(releaseId);
    if (IsUnix(osId)) {
        path += "/Unix/" + OSName(osId);
    } else {
        path += "/Windows";
        // Windows has no folder per operating system, so with osFolderOnly the path stops at the
        // family folder. For id 1 in a staging cache the full form is
        // /QDMedia-Staging/<release>/Windows/BinaryPayload32/LooseUpdates.
        if (!osFolderOnly)
            path += std::string("/") + WindowsPayloadFolder(osId);
    }
    if (!osFolderOnly)
        path += "/LooseUpdates";
    return path;
}

bool FindPathForMainOS(int releaseId, int osId, std::string& path) {
    if (HasNoFolders(osId))
        return false;
    // Assigned, not appended as in FindPathForOS: a cache root already in the string is lost, so
    // it has to be put in front afterwards.
    path = "/QDUpdates/" + GetRelNameFromId(releaseId) + "/" + OSFolder(osId);
    return true;
}

bool FindNewPathForMainOS(int releaseId, int osId, std::string& path) {
    if (HasNoFolders(osId))
        return false;
    path = "/QDUpdates/" + GetRelNameFromId(releaseId) + "/" + OSName(osId);
    return true;
}

bool FindPathForOS(int releaseId, int osId, int updateType, std::string& path) {
    if (HasNoFolders(osId))
        return false;
    path += "/QDUpdates/" + GetRelNameFromId(releaseId) + "/" + OSFolder(osId) + "/" +
            UpdateTypeName(updateType);
    // OSFolder gives every Unix id the same folder, so for update type 1 the operating system's
    // own name is added to keep their files apart. Other update types share one folder across
    // Unix.
    if (IsUnix(osId) && updateType == 1)
        path += "/" + OSName(osId);
    return true;
}

bool FindNewPathForOS(int releaseId, int osId, int updateType, std::string& path) {
    if (HasNoFolders(osId))
        return false;
    path += "/QDUpdates/" + GetRelNameFromId(releaseId) + "/" + OSName(osId) + "/" +
            UpdateTypeName(updateType);
    return true;
}

bool FindInstallUpdPathForOS(int releaseId, int osId, std::string& path) {
    if (HasNoFolders(osId))
        return false;
    // The newer layout always uses the regular media folder here, never staging. The older one
    // stops at the operating system folder, without an update type.
    if (IsSideBySideRelease(releaseId))
        path += GetLooseUpdateFolder(releaseId, osId, false, false);
    else
        path += "/QDUpdates/" + GetRelNameFromId(releaseId) + "/" + OSName(osId);
    return true;
}

bool FindSPPathForOS(int osId, const _SPVersion& sp, std::string& path) {
    if (HasNoFolders(osId))
        return false;
    path += "/SP" + sp.ToStr(false) + "/Updates";
    // The caller's path may already run through the shared Unix folder, so the system's own name
    // has to come last; FindNewSPPathForOS leaves it out.
    if (IsUnix(osId))
        path += "/" + OSName(osId);
    return true;
}

bool FindNewSPPathForOS(int osId, const _SPVersion& sp, std::string& path) {
    if (HasNoFolders(osId))
        return false;
    path += "/SP" + sp.ToStr(false);
    return true;
}

void FindMiscPkgPath(std::string& path, int osId) {
    path += "/AdditionalPackages";
    if (IsUnix(osId))
        path += "/Unix";
    else
        path += std::string("/") + GetCPUFolderName(osId) + "/";
}

bool FindPkgPath(int releaseId, int osId, std::string& path, bool trailingSeparator,
                 bool processorFolder) {
    // With a null root the location is appended to what the path already holds.
    GetPackageLocation(path, releaseId, FamilyOf(osId), nullptr, false, nullptr);
    if (!IsUnix(osId)) {
        if (trailingSeparator)
            path += "/";
        // The processor folder brings only its closing slash; the one before it comes from
        // trailingSeparator.
        if (processorFolder)
            path += std::string(GetCPUFolderName(osId)) + "/";
    }
    return true;
}

void FindPkgPathForOS(std::string& path, int platformFamily, int releaseId) {
    GetPackageLocation(path, releaseId,
                       platformFamily == 1 ? PushUpdOSType_Windows : PushUpdOSType_Unix, nullptr,
                       false, nullptr);
}

void GetSeedDir(std::string& path, int releaseId, bool unix) {
    GetPackageLocation(path, releaseId, unix ? PushUpdOSType_Unix : PushUpdOSType_Windows, nullptr,
                       false, nullptr);
}

// The sub-folder comes before the family: root /cache, release R, staging, sub-folder SP1 and Unix
// give /cache/QDMedia-Staging/R/SP1/Unix. A family other than Windows or Unix adds no last
// component. The returned pointer belongs to the path string and is good only until that string
// changes or is destroyed.
const char* GetPackageLocation(std::string& path, const char* releaseName, PushUpdOSType family,
                               const char* root, bool staging, const char* subFolder) {
    if (root != nullptr)
        path = root;
    path += std::string("/") + MediaFolder(staging) + "/" + (releaseName ? releaseName : "");
    if (subFolder != nullptr)
        path += std::string("/") + subFolder;
    if (family == PushUpdOSType_Windows)
        path += "/Windows";
    else if (family == PushUpdOSType_Unix)
        path += "/Unix";
    return path.c_str();
}

const char* GetPackageLocation(std::string& path, int releaseId, PushUpdOSType family,
                               const char* root, bool staging, const char* subFolder) {
    const std::string name = GetRelNameFromId(releaseId == 0 ? 16 : releaseId);
    return GetPackageLocation(path, name.c_str(), family, root, staging, subFolder);
}

char* GetPackageLocation(char* buffer, size_t bufferSize, const char* releaseName,
                         PushUpdOSType family, const char* root, bool staging,
                         const char* subFolder) {
    // Without room for even the terminator nothing can be written, so the buffer is handed back
    // untouched.
    if (buffer == nullptr || bufferSize == 0)
        return buffer;
    std::string path;
    GetPackageLocation(path, releaseName, family, root, staging, subFolder);
    if (strcpy_s(buffer, bufferSize, path.c_str()) != 0) {
        EvDebug().Debug("GetPackageLocation",
                        "Package location [%s] does not fit in a buffer of %zu bytes", path.c_str(),
                        bufferSize);
    }
    return buffer;
}
