// The reduced install media a remote cache configured for chosen packages needs: for each content
// entry of the central release, the files and folders an install of its packages (and their
// dependencies) takes, relative to the release's media folder.
#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "platform/base/ClientIds.h"
#include "platform/msg/classes/EVGuiContentConfig.h"
#include "platform/suite/clients/QDClient.h"
#include "src/agents/agent/QDUpdateAgent.h"
#include "src/cache/QDUpdateCache.h"
#include "src/db/lookups/CatalogueLookups.h"
#include "src/packages/reduced/ReducedPackages.h"
#include "src/shared/cachelayout/CachePaths.h"
#include "src/shared/catalog/OSTypeLookups.h"
#include "src/shared/catalog/ReleaseTable.h"
#include "src/shared/catalog/UpdateEnums.h"
#include "src/shared/files/FileHelpers.h"
#include "src/shared/text/StringHelpers.h"

namespace {

using EVGui::PatchUAContentConfig;
constexpr const char* kFn = "[computeReducedPkgFilesForSyncup]";
// GetIntOr falls back to 0 below, so an entry without a kSyncPackages value counts as nothing
// configured and is skipped.
constexpr int kNothingConfigured = 0;
constexpr int kNoPackages = 2;
// The releases whose Windows media carry the installer beside the binary sets.
constexpr int kInstallerReleaseLow = 15;
constexpr int kInstallerReleaseHigh = 16;
constexpr const char* kInstaller = "ZInstaller.exe";
const std::string kRule(86, '=');

// Serves for the installer file and for the binary set folders alike.
bool Exists(const std::string& path) {
    return isFilePresent(path.c_str());
}

}  // namespace

// Appends to `files` and `folders` without clearing them or dropping repeats, so a path can occur
// more than once. Each path starts with "Windows/" or "Unix/". False means the install folder is
// unknown or a computation failed; the lists may then be partly filled, and no entry change has
// been stored. Absent media is no failure: that entry is switched to "no packages" and the result
// stays true.
bool QDUpdateAgent::computeReducedPkgFilesForSyncup(std::list<std::string>& files,
                                                    std::list<std::string>& folders) {
    // The package descriptions and the output folder lie below the central server's install
    // folder: without it they would be "/Base" and "/Deployment/RCSyncup" of the root.
    if (m_hvInstallDir.empty()) {
        m_pEvent->DebugLvl(kFn, 0,
                           "The central server's install folder is unknown: cannot compute the "
                           "reduced package files for the syncup");
        return false;
    }
    int centralRelease = 0;
    QDClient(platform::base::kCentralServerClientId).getReleaseId(centralRelease);
    std::string mediaFolder;
    GetPackageLocation(mediaFolder, GetRelNameFromId(centralRelease).c_str(),
                       static_cast<PushUpdOSType>(0), m_hvPatchDir.c_str(), false, nullptr);
    const std::string windowsFolder = mediaFolder + "/Windows";
    const std::string unixFolder = mediaFolder + "/Unix";
    const std::string descriptionRoot = m_hvInstallDir + "/Base";
    const std::string outputFolder = m_hvInstallDir + "/Deployment/RCSyncup";
    recursiveCreateDir(outputFolder.c_str());
    QDUpdateCache cache(m_jobId, GetIsUsingNewDownload());

    // The loop edits the entries in this vector; SetObjectList at the end puts them back into
    // m_contentConfigs. Entries of other releases stay in the vector unchanged, so storing it does
    // not lose them.
    std::vector<PatchUAContentConfig> entries;
    m_contentConfigs.GetObjectList(EVGui::PatchUAContentConfigs::kConfigs, entries);
    bool missingMedia = false;
    bool dependentsFound = false;
    for (PatchUAContentConfig& entry : entries) {
        if (entry.GetIntOr(PatchUAContentConfig::kRelId, 0) != centralRelease)
            continue;
        const int osId = static_cast<int>(entry.GetIntOr(PatchUAContentConfig::kOsId, 0));
        const char* osNameText = GetOSNameFromId(osId);
        // The lookup can return null, from which a std::string must not be built.
        const std::string osName = osNameText != nullptr ? osNameText : "";
        std::vector<int> bsIds;
        entry.GetIntList(PatchUAContentConfig::kBinarySetIds, bsIds);
        const int kind = static_cast<int>(entry.GetIntOr(PatchUAContentConfig::kSyncPackages, 0));
        const std::string listText = entry.GetStringOr(PatchUAContentConfig::kPkgList);
        // Kind 2 is skipped only when its list is empty as well; with ids in the list it is
        // processed like a chosen list. A kind other than 0 and 2 goes on even with an empty list,
        // and then starts with no ids.
        if (kind == kNothingConfigured || (kind == kNoPackages && listText.empty()))
            continue;
        std::vector<unsigned int> ids;
        if (!listText.empty())
            StringToVector(listText, ids, ",");
        // One vector serves all binary sets of the entry: ids that ComputeReducedPackages adds for
        // one set are passed on to the next, and the final content is compared with the stored
        // list after the loop.
        std::vector<uint32_t> pkgIds(ids.begin(), ids.end());
        // These note which platforms the entry touches, so that the loose files of a platform
        // folder are gathered once per entry and not once per binary set.
        bool windowsSets = false;
        bool unixSets = false;
        for (const int bsId : bsIds) {
            const bool unix = isUnixBsId(bsId);
            const std::string& platformFolder = unix ? unixFolder : windowsFolder;
            const char* prefix = unix ? "Unix/" : "Windows/";
            (unix ? unixSets : windowsSets) = true;
            // The installer lies in the platform folder, not in a binary set's folder, and is
            // added for each Windows set reached, before that set's own folder is checked.
            if (!unix &&
                (centralRelease == kInstallerReleaseLow ||
                 centralRelease == kInstallerReleaseHigh) &&
                Exists(windowsFolder + "/" + kInstaller))
                files.push_back(std::string("Windows/") + kInstaller);
            std::string bsName;
            getBsNameForBsid(bsId, bsName);
            m_pEvent->DebugLvl(kFn, 1, "Computing reduced packages for the os %s, BinarySet %s",
                               osName.c_str(), bsName.c_str());
            const std::string bsFolder = platformFolder + "/" + bsName;
            // The empty name is tested first because bsFolder would then be the platform folder
            // itself, which may well exist and hold files.
            if (bsName.empty() || !Exists(bsFolder) || IsFileEmpty(bsFolder.c_str())) {
                missingMedia = true;
                m_pEvent->DebugLvl(kFn, 0, "Directory %s is not found. Skipping OS %s",
                                   bsFolder.c_str(), osName.c_str());
                // One absent set drops the whole OS: the remaining sets are not visited, while
                // paths already gathered from earlier sets stay in the output. Clearing pkgIds
                // keeps the later comparison quiet, since an empty joined text equals the empty
                // list stored here; otherwise the ids would be written back.
                entry.SetString(PatchUAContentConfig::kPkgList, "");
                entry.SetInt(PatchUAContentConfig::kSyncPackages, kNoPackages);
                pkgIds.clear();
                break;
            }
            std::list<std::string> setFiles, setFolders;
            uint64_t totalSize = 0;
            bool reboot = false;
            std::string error;
            if (!ComputeReducedPackages(descriptionRoot, platformFolder, pkgIds, setFiles,
                                        setFolders, totalSize, reboot, bsId, outputFolder,
                                        m_uaProp.clientName, error, 0)) {
                m_pEvent->DebugLvl(kFn, 0,
                                   "Failed to compute the reduced package files for the binaryset "
                                   "%d. Error %s",
                                   bsId, error.c_str());
                // Leaves before SetObjectList, so edits made to earlier entries are dropped too.
                return false;
            }
            m_pEvent->DebugLvl(kFn, 10,
                               "List of reduced package files needed for the syncup for binaryset "
                               "%d, package list %s",
                               bsId, listText.c_str());
            m_pEvent->DebugLvl(kFn, 10, "%s", kRule.c_str());
            for (const std::string& file : setFiles) {
                const std::string path = prefix + file;
                // Always found, because the prefix ends in a slash.
                const size_t slash = path.rfind('/');
                // An MSI package is installed from its whole folder.
                if (file.find(".msi") != std::string::npos && file.find('/') != std::string::npos) {
                    // For example, "SetA/tool/setup.msi" of a Windows set becomes the folder
                    // "Windows/SetA/tool". An MSI without a slash in its relative path is listed
                    // as a file instead, as its folder would be the whole "Windows" tree.
                    folders.push_back(path.substr(0, slash));
                    m_pEvent->DebugLvl(kFn, 10, "%s", folders.back().c_str());
                } else {
                    files.push_back(path);
                    m_pEvent->DebugLvl(kFn, 10, "%s", files.back().c_str());
                }
            }
            for (const std::string& folder : setFolders) {
                folders.push_back(prefix + folder);
                m_pEvent->DebugLvl(kFn, 10, "%s", folders.back().c_str());
            }
            m_pEvent->DebugLvl(kFn, 10, "%s", kRule.c_str());
        }
        uint64_t looseSize = 0;
        // Runs after the set loop even when that loop stopped at an absent folder, because the
        // flag is set before the folder check.
        if (windowsSets) {
            std::vector<std::string> loose;
            cache.computeLooseFiles(windowsFolder.c_str(), "Windows", loose, looseSize);
            files.insert(files.end(), loose.begin(), loose.end());
        }
        if (unixSets) {
            std::vector<std::string> loose;
            cache.computeLooseFiles(unixFolder.c_str(), "Unix", loose, looseSize);
            files.insert(files.end(), loose.begin(), loose.end());
        }
        std::string joined;
        // Each id is followed by a comma, so ids 1 and 51 give "1,51,". The comparison below is on
        // text, so the order of the ids and the closing comma count.
        for (const uint32_t id : pkgIds) joined += std::to_string(id) + ",";
        if (joined != entry.GetStringOr(PatchUAContentConfig::kPkgList)) {
            entry.SetString(PatchUAContentConfig::kPkgList, joined);
            dependentsFound = true;
            m_pEvent->DebugLvl(kFn, 1,
                               "Package list for the OS %s with including the dependent packages "
                               "is %s",
                               osName.c_str(), joined.c_str());
        }
    }
    if (missingMedia)
        m_pEvent->DebugLvl(kFn, 1,
                           "There are packages which are configured but not in the hv cache. "
                           "Syncup will be performed for the packages in HV cache.");
    if (dependentsFound)
        m_pEvent->DebugLvl(kFn, 1,
                           "Dependent packages found for the selected packages. Syncup will be "
                           "performed for the packages selected and dependent packages.");
    // Either flag means at least one entry was edited; with neither set, the configuration is left
    // untouched.
    if (missingMedia || dependentsFound)
        m_contentConfigs.SetObjectList(EVGui::PatchUAContentConfigs::kConfigs, entries);
    return true;
}
