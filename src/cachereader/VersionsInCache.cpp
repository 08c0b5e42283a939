// The versions of the side-by-side central cache. A media root holds, per operating system, one
// or more feature-release media trees, each with a version file, a packages folder, a
// loose-updates folder and optionally cumulative update packs. The reader says where a file of a
// kind lies for one version; the cache is searched for files of that name at that depth, and each
// version file found is matched back to the operating systems whose layout puts it there.
#include "src/cachereader/VersionsInCache.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <map>

#include "platform/fs/QDInstallCommonUtils.h"
#include "platform/log/EvDebug.h"
#include "platform/suite/media/FolderLayout.h"
#include "platform/suite/media/IFolderStruct.h"
#include "platform/version/FullVersion.h"
#include "platform/version/SPVersion.h"
#include "platform/version/UPVersion.h"
#include "src/db/lookups/DownloadModel.h"
#include "src/server/QDPatchesUpdateDBServer.h"
#include "src/shared/cachelayout/CacheDescriptionFiles.h"
#include "src/shared/cachelayout/SideFolder.h"
#include "src/shared/catalog/OSTypeLookups.h"
#include "src/shared/catalog/UpdateTables.h"
#include "src/shared/installcommon/CPatchInstallCommon.h"

namespace {

// Operating-system ids of the OS table.
constexpr int kFirstOSId = 0;
// Inclusive: the loops over ids run up to 34 itself and skip an id whose name lookup gives null,
// so the range may have gaps.
constexpr int kLastOSId = 34;

// The leading decimal digits of a pack number ("3rd" is 3; no digits give 0). False for a number
// that does not fit an int.
bool LeadingPackNumber(const std::string& text, int& number) {
    // Wider than the result, so the range check can see an overflow: before each step the value is
    // at most INT_MAX, and ten times that plus 9 still fits.
    long long value = 0;
    for (char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c)))
            break;
        value = value * 10 + (c - '0');
        // Checked after every digit: "2147483648" fails on its last one, and `number` keeps
        // whatever the caller had in it.
        if (value > INT_MAX)
            return false;
    }
    number = static_cast<int>(value);
    return true;
}

const char* FolderState(const std::string& folder) {
    return QDInstallCommonUtils::QDInstallAccess(folder.c_str(), 0) != -1 ? "exists"
                                                                          : "does not exist";
}

}  // namespace

// The reader's path serves only as a template. It is reduced to a file name and a depth below the
// media root, and the search goes by those two, so a file of the same name in a differently named
// folder at that depth is found as well. A caller that needs the exact OS must match the results
// back, as FindMatchingOSesForVersionFile does.
void AddTargetPaths(std::vector<std::string>& paths, EvDebug& log,
                    const QDInstallCommonUtils::IFolderStruct* reader, UpdatePatches::FileType type,
                    const std::string& mediaRoot, const std::string& osName,
                    const FullVersion& version, TargetSearches* searched) {
    const char* function = "AddTargetPaths";
    if (reader == nullptr)
        return;
    // An empty version asks for the reader's own version, which the reader takes from a service
    // pack 0.
    const FullVersion asked = version.Compare(FullVersion(), FullVersion::eCompareSP) == 0
                                  ? FullVersion(_SPVersion(0))
                                  : version;
    const std::string templatePath = reader->GetFilePath(type, osName, asked, false);
    log.DebugLvl(function, 10, "Parsing file path [%s]", templatePath.c_str());
    if (templatePath.empty())
        return;
    std::string fileName;
    int levels = 0;
    // Both helpers report success as 1. The name has to be extracted first because the level count
    // takes it as input; if either fails, `paths` stays as it was.
    if (QDInstallCommonUtils::GetLastPathElement(templatePath, fileName) != 1 ||
        QDInstallCommonUtils::GetLevelsToFileFromRoot(&log, levels, templatePath, fileName,
                                                      mediaRoot) != 1)
        return;
    if (searched == nullptr) {
        log.DebugLvl(function, 10, "Searching for file [%s]", fileName.c_str());
        QDInstallCommonUtils::SearchDirectoryForFile(&log, paths, fileName, mediaRoot, levels);
        return;
    }
    // The entry is created before the search runs, so a search that finds nothing leaves an empty
    // list behind and is not repeated for the next OS with the same name and depth.
    const auto [entry, isNew] = searched->try_emplace({fileName, levels});
    if (isNew) {
        log.DebugLvl(function, 10, "Searching for file [%s]", fileName.c_str());
        QDInstallCommonUtils::SearchDirectoryForFile(&log, entry->second, fileName, mediaRoot,
                                                     levels);
    }
    // As the search itself does: a path that `paths` holds already is not appended again.
    for (const std::string& path : entry->second)
        if (std::find(paths.begin(), paths.end(), path) == paths.end())
            paths.push_back(path);
}

// Lists the files of one kind for one OS, or for every known OS when `osName` is empty. The result
// is also empty when there is no reader or no media root; only the log tells these cases from a
// cache without such files.
std::vector<std::string> CQDPatchesUpdateDBServer::GetAllPathsFromCache(
    UpdatePatches::FileType type, const std::string& mediaRoot, const std::string& osName,
    const FullVersion& version) {
    const char* function = "GetAllPathsFromCache";
    SetOSTypesInfo();
    std::vector<std::string> paths;
    if (m_folderStruct == nullptr) {
        m_log.DebugLvl(function, 0, "No folder structure reader for the cache. Stopping search.");
        return paths;
    }
    std::string root = mediaRoot;
    // An empty root means the whole cache: MEDIAROOT is the variable that GetFolderStructFromCache
    // sets to the cache directory.
    if (root.empty()) {
        const std::map<std::string, std::string> variables = m_folderStruct->GetVariables();
        const auto it = variables.find("MEDIAROOT");
        if (it == variables.end()) {
            m_log.DebugLvl(function, 0, "Media root not defined. Stopping search.");
            return paths;
        }
        root = it->second;
    }
    if (!osName.empty()) {
        AddTargetPaths(paths, m_log, m_folderStruct.get(), type, root, osName, version);
        return paths;
    }
    // The OSes of one family find their file at the same name and depth: one walk serves them.
    TargetSearches searched;
    for (int osId = kFirstOSId; osId <= kLastOSId; ++osId) {
        const char* name = GetOSNameFromId(osId);
        if (name != nullptr)
            AddTargetPaths(paths, m_log, m_folderStruct.get(), type, root, name, version,
                           &searched);
    }
    return paths;
}

// With no root, OS or version given, the search covers the reader's media root for every OS. The
// reader's own version only shapes the templates, so version files of other service pack trees
// turn up too when they have the same name and depth.
std::vector<std::string> CQDPatchesUpdateDBServer::GetAllVersionFilePathsFromCache() {
    return GetAllPathsFromCache(UpdatePatches::eVersionFile, "", "", FullVersion());
}

// Works backwards from a file to its OSes: reads the service pack version out of the file, asks
// the reader where each OS would keep the version file of exactly that version, and takes the OSes
// for which the answer is this path. Several OSes can share one file. Names are appended to
// `osNames`, which is not cleared first; without a reader, a readable version or a match, nothing
// is appended and the result is false.
bool CQDPatchesUpdateDBServer::FindMatchingOSesForVersionFile(const std::string& path,
                                                              std::vector<std::string>& osNames) {
    const char* function = "FindMatchingOSesForVersionFile";
    m_log.DebugLvl(function, 10, "Searching for matching OS for version file at path [%s]",
                   path.c_str());
    if (m_folderStruct == nullptr)
        return false;
    _SPVersion sp;
    if (!SetSPVersionFromVersionFile(sp, path, static_cast<int64_t>(m_jobId),
                                     upd::db::GetIsUsingNewDownload()))
        return false;
    const FullVersion version(sp);
    std::string found;
    bool matched = false;
    for (int osId = kFirstOSId; osId <= kLastOSId; ++osId) {
        const char* name = GetOSNameFromId(osId);
        if (name == nullptr)
            continue;
        const std::string where =
            m_folderStruct->GetFilePath(UpdatePatches::eVersionFile, name, version, false);
        // Letter case is ignored, but the paths must otherwise be identical, so `path` has to be
        // spelled from the same media root as the reader's paths.
        if (!where.empty() && ::strcasecmp(where.c_str(), path.c_str()) == 0) {
            osNames.push_back(name);
            found += std::string(name) + ", ";
            matched = true;
        }
    }
    if (matched)
        m_log.DebugLvl(function, 2, "Found matching OSes for version file: [%s]", found.c_str());
    else
        m_log.DebugLvl(function, 2, "Did not find any matching OSes for version file");
    return matched;
}

// While at least one holder lives, GetOsToVersionFilesMap keeps its listing, so a run of queries
// for different OSes walks the cache once. Files added to the cache in the meantime are not seen
// by those queries.
CQDPatchesUpdateDBServer::HeldVersionFiles::HeldVersionFiles(CQDPatchesUpdateDBServer& server)
    : m_server(server) {
    ++m_server.m_versionFiles.holders;
}

CQDPatchesUpdateDBServer::HeldVersionFiles::~HeldVersionFiles() {
    // Holders may nest: an inner one going away only lowers the count, say from 2 to 1, and the
    // listing survives until the last one goes.
    if (--m_server.m_versionFiles.holders == 0)
        m_server.m_versionFiles = VersionFilesListing();
}

// Inverts the per-file matching into a listing by OS. A file shared by three OSes appears under
// all three, a file that matches no OS is left out, and an OS without a file has no key at all.
std::map<std::string, std::vector<std::string>> CQDPatchesUpdateDBServer::GetOsToVersionFilesMap() {
    VersionFilesListing& held = m_versionFiles;
    // A kept listing is valid only for the reader it was made with, since the reader decides both
    // the search and the matching; a different reader object forces a new walk.
    if (held.holders > 0 && held.found && held.reader == m_folderStruct.get())
        return held.osToFiles;
    std::map<std::string, std::vector<std::string>> map;
    for (const std::string& path : GetAllVersionFilePathsFromCache()) {
        std::vector<std::string> osNames;
        if (!FindMatchingOSesForVersionFile(path, osNames))
            continue;
        for (const std::string& osName : osNames) map[osName].push_back(path);
    }
    // Without a holder the result goes to the caller alone and the next call walks again. The
    // separate `found` flag lets an empty listing count as a finished one.
    if (held.holders > 0) {
        held.reader = m_folderStruct.get();
        held.found = true;
        held.osToFiles = map;
    }
    return map;
}

// Goes through the version files matched to the OS and reports, for each, one version per
// cumulative update pack and then the plain service pack version if its media is on disk. With
// packs 1 and 2 present, the order is pack 1, pack 2, plain. Nothing removes duplicates, so two
// version files with the same version give repeated entries.
std::vector<FullVersion> CQDPatchesUpdateDBServer::GetFullVersionsInCacheForOS(
    const std::string& osName) {
    const char* function = "GetFullVersionsInCacheForOS";
    std::vector<FullVersion> versions;
    const std::map<std::string, std::vector<std::string>> map = GetOsToVersionFilesMap();
    const auto entry = map.find(osName);
    if (entry == map.end()) {
        m_log.DebugLvl(function, 10, "Failed to find a version file for OSName [%s]",
                       osName.c_str());
        return versions;
    }
    const bool newDownload = upd::db::GetIsUsingNewDownload();
    for (const std::string& versionFile : entry->second) {
        _SPVersion sp;
        if (!SetSPVersionFromVersionFile(sp, versionFile, static_cast<int64_t>(m_jobId),
                                         newDownload)) {
            m_log.DebugLvl(function, 0,
                           "Failed to read feature release information for OSname [%s] from "
                           "file [%s]",
                           osName.c_str(), versionFile.c_str());
            // Ends the whole listing, not just this file: versions gathered from earlier files are
            // returned and later files are not looked at.
            return versions;
        }
        const FullVersion spVersion(sp);
        m_log.DebugLvl(function, 2,
                       "Found SPVersion [%s] in cache for OS [%s] at version file path [%s]. "
                       "Checking for packages, updates, and CU Pack.",
                       sp.ToFullStr(true).c_str(), osName.c_str(), versionFile.c_str());
        const std::string packagesFolder =
            upd::cachelayout::SideFolder(*m_folderStruct, osName, spVersion);

        // Cumulative update packs: their maintenance-release descriptions, or the older pack
        // configurations where no description is present.
        std::vector<std::string> packFiles;
        // The guard matters because GetAllPathsFromCache takes an empty root as the reader's media
        // root: the search would leave this version's folder, and packs of other trees could be
        // credited to this service pack.
        if (!packagesFolder.empty()) {
            packFiles = GetAllPathsFromCache(UpdatePatches::eMaintenanceReleasesInfoFile,
                                             packagesFolder, osName, spVersion);
        }
        bool described = false;
        for (const std::string& path : packFiles)
            described = described || nPatchDownload::CPatchInstallCommon::IsFileExisted(path);
        // One existing description is enough to stay with the newer files. Otherwise the list is
        // cleared, so that only pack configurations are read below.
        if (!described) {
            m_log.DebugLvl(function, 2,
                           "New MaintenanceReleasesInfo.xml file does not exist, try using "
                           "CUConfiguration.xml instead.");
            packFiles.clear();
            if (!packagesFolder.empty()) {
                packFiles = GetAllPathsFromCache(UpdatePatches::eCUConfigurationFile,
                                                 packagesFolder, osName, spVersion);
            }
        }
        for (const std::string& path : packFiles) {
            m_log.DebugLvl(function, 2, "Reading version info from [%s]", path.c_str());
            std::string value;
            // A file without a pack version is passed over, and the remaining files are still
            // read.
            if (!ReadAttrFromFile(path, "[CUVersion]", value, static_cast<int64_t>(m_jobId)) ||
                value.empty())
                continue;
            int packNumber = 0;
            // "3rd" is reported as pack 3, and a value that starts with no digit as pack 0; only a
            // number too large for an int is skipped.
            if (!LeadingPackNumber(value, packNumber)) {
                m_log.DebugLvl(function, 0,
                               "Cumulative Update Pack version [%s] in [%s] is "
                               "out of range; the pack is skipped",
                               value.c_str(), path.c_str());
                continue;
            }
            m_log.DebugLvl(function, 2, "Cumulative Update Pack version [%s] found", value.c_str());
            versions.emplace_back(sp, _UPVersion(packNumber, 0, ""));
        }

        const std::string updatesFolder = m_folderStruct->GetFolderPath(
            platform::layout::kLooseUpdatesFolder, osName, spVersion, false);
        // An empty path means that the layout gave no folder, so the disk is asked only about a
        // real path.
        const bool packagesPresent =
            !packagesFolder.empty() &&
            QDInstallCommonUtils::QDInstallAccess(packagesFolder.c_str(), 0) != -1;
        const bool updatesPresent = !updatesFolder.empty() && QDInstallCommonUtils::QDInstallAccess(
                                                                  updatesFolder.c_str(), 0) != -1;
        m_log.DebugLvl(function, 2, "Packages Folder [%s] [%s]", packagesFolder.c_str(),
                       FolderState(packagesFolder));
        m_log.DebugLvl(function, 2, "Updates Folder  [%s] [%s]", updatesFolder.c_str(),
                       FolderState(updatesFolder));
        // Either folder is enough for the plain version, while a version file with neither folder
        // does not count as media. Pack versions added above do not depend on this check.
        if (packagesPresent || updatesPresent) {
            m_log.DebugLvl(function, 2, "Media version [%s] found", sp.ToFullStr(true).c_str());
            versions.push_back(spVersion);
        }
    }
    return versions;
}

// Reduces each full version to its service pack, one for one: a service pack with two packs and
// its media present appears three times, so a caller that wants distinct values must remove the
// repeats.
std::vector<_SPVersion> CQDPatchesUpdateDBServer::GetSPVersionsInCacheForOS(
    const std::string& osName) {
    std::vector<_SPVersion> servicePacks;
    for (const FullVersion& version : GetFullVersionsInCacheForOS(osName))
        servicePacks.emplace_back(version);
    return servicePacks;
}
