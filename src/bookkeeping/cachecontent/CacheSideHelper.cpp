/*
 * Describes the contents of an update cache that are to be added or deleted, as one block with a
 * media set per retrieval side. The constructor merges the three maps of packages, update packs
 * and updates by side, and PopulateCacheUpdateInfo then writes the operation and has AddSide build
 * the media set of each side. AddSide reads the pack description and update INI files at the paths
 * that the folder-structure readers give. The readers are plain pointers that are never deleted
 * here, so they must stay alive until the block is filled. The first side that fails ends the
 * work.
 */
#include "src/bookkeeping/cachecontent/CacheSideHelper.h"

#include <list>
#include <memory>
#include <new>

#include "platform/suite/media/IFolderStruct.h"
#include "src/bookkeeping/cachecontent/CacheUpdateParts.h"
#include "src/bookkeeping/cachecontent/PatchInformation.h"
#include "src/cache/QDUpdateCache.h"
#include "src/shared/cachelayout/CacheFolderLists.h"
#include "src/shared/catalog/OSTypeLookups.h"
#include "src/shared/installcommon/CPatchInstallCommon.h"
#include "src/shared/jobs/CPatchDebug.h"
#include "src/shared/records/SupportedCUPackInCopy.h"

namespace {

// AddSide logs under this name too, so its lines appear as part of PopulateCacheUpdateInfo.
constexpr const char* kFunction = "PopulateCacheUpdateInfo";

// File kinds of an update pack's description: the current one and the older one.
constexpr int kMaintenanceReleaseInfoFile = 15;
constexpr int kCUConfigurationFile = 9;
// The pack's folder holds the INI files of the updates its description lists here.
constexpr const char* kListedUpdatesFolder = "UpdateINI";

}  // namespace

// A side found in several maps becomes one entry holding several kinds, and so one media set
// instead of one for each map.
CacheSideHelper::CacheSideHelper(const SideMap& packages, const SideMap& updatePacks,
                                 const SideMap& updates) {
    AddToContents(packages, ePackages);
    AddToContents(updatePacks, eUpdatePacks);
    AddToContents(updates, eUpdates);
}

// A null reader is stored like any other. The side then still counts as having that kind, because
// AddSide tests for the key and not for the pointer.
void CacheSideHelper::AddToContents(const SideMap& sides, eCacheContent kind) {
    for (const auto& [side, reader] : sides) m_contents[side][kind] = reader;
}

std::string CacheSideHelper::getMediaType(int kind) {
    switch (kind) {
        case ePackages:
            return "packages";
        case eUpdatePacks:
            return "update packs";
        case eUpdates:
            return "updates";
        default:
            return "unknown type";
    }
}

// The text is used only in log lines. An operation outside the two known ones is not refused: its
// number goes into the block unchanged.
std::string CacheSideHelper::getOPType(int operation) {
    switch (operation) {
        case eAdd:
            return "add";
        case eDelete:
            return "delete";
        default:
            return "unknown operation";
    }
}

// On false the block is not rolled back: it keeps the operation and the media sets of the sides
// finished before the failing one, so it must not be taken as complete.
bool CacheSideHelper::PopulateCacheUpdateInfo(UpdatePatches::CacheUpdateInfo* info,
                                              const int& operation, QDUpdateCache& cache,
                                              EvDebug& log, const uint64_t& jobId) {
    const long job = static_cast<long>(jobId);
    if (info == nullptr) {
        log.DebugLvl(kFunction, 0, job, "No cache update block to fill");
        return false;
    }
    info->SetInt(UpdatePatches::CacheUpdateInfo::kOperation, operation);
    // The block lists its media sets even when it has none.
    info->MutableObjectList(UpdatePatches::CacheUpdateInfo::kCacheSetup);
    // One event log, writing to the same file as the caller's log, serves all the sides.
    nPatchDownload::CPatchDebug events(log.GetFileInstance(), "AutoInstallServer", job);
    const std::string operationName = getOPType(operation);
    for (const auto& [side, contents] : m_contents) {
        if (!AddSide(*info, side, contents, operationName, cache, log, job, events))
            return false;
    }
    return true;
}

// Collects the parts of one side in local lists and appends the media set as the last step, so a
// failure on the way leaves no half-built set in the block.
bool CacheSideHelper::AddSide(
    UpdatePatches::CacheUpdateInfo& info, const nPatchDownload::tRetrievalSide& side,
    const std::map<eCacheContent, QDInstallCommonUtils::IFolderStruct*>& contents,
    const std::string& operationName, QDUpdateCache& cache, EvDebug& log, long job,
    nPatchDownload::CPatchDebug& events) {
    // The three update lists keep apart what the pack's description folder lists, what lies in the
    // folder of pack updates and what lies in the top-level folder. A list whose kind is absent
    // stays empty and is passed on like that.
    std::list<int> packageIds;
    std::list<UpdatePatches::PatchInformation> listedUpdates;
    std::list<UpdatePatches::PatchInformation> packUpdates;
    std::list<UpdatePatches::PatchInformation> topLevelUpdates;
    // Stays null unless the side has an update pack with a number other than 0.
    std::unique_ptr<nPatchDownload::tSupportedCUPackInCopy> description;

    // The name can be null for an id without one, and a std::string must not be built from a null
    // pointer.
    const char* osNameText = GetOSNameFromId(side.osId);
    const std::string osName = osNameText != nullptr ? osNameText : "";
    const std::string versionText = side.version.formatted_str(FullVersion::eFormatSPAndUpdatePack);
    // Gives null both for a kind the side lacks and for a kind stored with a null reader. The
    // flags below therefore look at the keys.
    const auto readerOf = [&contents](eCacheContent kind) -> QDInstallCommonUtils::IFolderStruct* {
        const auto it = contents.find(kind);
        return it != contents.end() ? it->second : nullptr;
    };
    const bool hasPackages = contents.count(ePackages) != 0;
    const bool hasUpdatePack = contents.count(eUpdatePacks) != 0;
    const bool hasUpdates = contents.count(eUpdates) != 0;

    // Packages need no reader: their ids are taken from the side itself and no file is opened.
    if (hasPackages) {
        log.DebugLvl(kFunction, 1, job, "Received %s side to %s: OS [%s] SPVersion [%s]",
                     getMediaType(ePackages).c_str(), operationName.c_str(), osName.c_str(),
                     versionText.c_str());
        packageIds.assign(side.ids.begin(), side.ids.end());
    }

    const long long packNumber = side.version.Get(FullVersion::eUPNumber);
    const long long packTransaction = side.version.Get(FullVersion::eUPTransactionId);
    // Pack number 0 means the side's version names no update pack. Such a side is not an error:
    // the pack part is skipped with a log line, while its packages and top-level updates still go
    // into the media set.
    if (hasUpdatePack && packNumber != 0) {
        log.DebugLvl(kFunction, 1, job, "Received matching update pack side");
        QDInstallCommonUtils::IFolderStruct* packReader = readerOf(eUpdatePacks);
        // The kind can be present with a null reader, so this test has to come before the first
        // use of the pointer.
        if (packReader == nullptr) {
            log.DebugLvl(kFunction, 0, job, "No folder-structure reader for update pack in [%s]",
                         versionText.c_str());
            return false;
        }
        std::string path =
            packReader->GetFilePath(kMaintenanceReleaseInfoFile, osName, side.version, false);
        if (path.empty()) {
            log.DebugLvl(kFunction, 0, job,
                         "Failed to get new config file path for Maintenance Release in [%s]",
                         versionText.c_str());
            return false;
        }
        // The older file is tried only when the current one is not on disk. Whether the older one
        // exists is not tested; if it cannot be read, the status below shows it.
        if (!nPatchDownload::CPatchInstallCommon::IsFileExisted(path)) {
            log.DebugLvl(kFunction, 0, job,
                         "Cannot find MaintenanceReleasesInfo.xml file at [%s], try using "
                         "CUConfigration.xml file",
                         path.c_str());
            path = packReader->GetFilePath(kCUConfigurationFile, osName, side.version, false);
            if (path.empty()) {
                log.DebugLvl(kFunction, 0, job,
                             "Failed to get old config file path for Maintenance Release in [%s].",
                             versionText.c_str());
                return false;
            }
        }
        description.reset(new (std::nothrow) nPatchDownload::tSupportedCUPackInCopy());
        if (description == nullptr) {
            log.DebugLvl(kFunction, 0, job, "Failed to allocate memory for INI Info");
            return false;
        }
        const uint32_t status = nPatchDownload::CPatchInstallCommon::ReadConfigurationFromIniFile(
            path, *description, events);
        UpdatePatches::UpdatePack& pack = description->m_updatePack;
        // An unreadable description is tolerated: the number and transaction id from the side's
        // version stand in, so the media set still identifies the pack. A description that can be
        // read but names another pack is refused.
        if (status != 0) {
            log.DebugLvl(kFunction, 0, job,
                         "Cannot read CU INI info from [%s], using UpdatePack Num [%d] and "
                         "transaction Id [%d]",
                         path.c_str(), static_cast<int>(packNumber),
                         static_cast<int>(packTransaction));
            pack.SetInt(UpdatePatches::UpdatePack::kPackNumber, packNumber);
            pack.SetInt(UpdatePatches::UpdatePack::kTransactionId, packTransaction);
        } else {
            // If the side asks for pack 12 and the file says 14, the side fails. A file without a
            // number reads as 0, which cannot match either, because packNumber is not 0 in this
            // branch.
            const long long described = pack.GetIntOr(UpdatePatches::UpdatePack::kPackNumber, 0);
            if (described != packNumber) {
                log.DebugLvl(kFunction, 0, job,
                             "Input CU number [%d] does not match the one [%d] in CU config file",
                             static_cast<int>(packNumber), static_cast<int>(described));
                return false;
            }
        }

        const std::string listedFolder = packReader->GetFolderPath(UpdatePatches::eUpdatePackFolder,
                                                                   osName, side.version, false) +
                                         "/" + kListedUpdatesFolder;
        std::list<std::string> files;
        // A pack without its folder of listed updates lists none.
        GetFileList(listedFolder.c_str(), files);
        // Here a single unreadable INI file fails the whole side, unlike the description above,
        // since there is no other source for the update's details.
        for (const std::string& file : files) {
            log.DebugLvl(kFunction, 2, job, "Adding bundled update [%s]", file.c_str());
            INIInfoForPatch record;
            if (!cache.ReadUpdateINIFile(record, listedFolder, false, false, file)) {
                log.DebugLvl(kFunction, 0, job, "Failed to open INI file for update [%s]",
                             file.c_str());
                return false;
            }
            UpdatePatches::PatchInformation patch;
            if (!GetPatchInformationFromINIInfo(record, patch, "0")) {
                log.DebugLvl(kFunction, 0, job, "Failed to get patch information for [%s]",
                             file.c_str());
                return false;
            }
            listedUpdates.push_back(patch);
        }

        // The folder of pack updates is read only inside this branch, so a side without a numbered
        // pack gets no such updates even when it has an updates reader.
        if (hasUpdates) {
            log.DebugLvl(kFunction, 1, job, "Received matching update side for CU");
            std::list<UpdatePatches::DirectoryType> kinds{UpdatePatches::eUpdatePackUpdatesFolder};
            if (!AddPatchesToPatchList(log, static_cast<int>(job), kinds, packUpdates, cache,
                                       readerOf(eUpdates), &side)) {
                log.DebugLvl(kFunction, 0, job, "Failed to get updates for CU");
                return false;
            }
        }
    } else if (hasUpdatePack) {
        log.DebugLvl(kFunction, 2, job,
                     "Skipping Side [%s:%s] for Maintenance Release since CUNumber is 0, "
                     "continuing",
                     versionText.c_str(), osName.c_str());
    }

    // Stands outside the pack branch because top-level updates do not depend on a pack. With a
    // numbered pack the same reader serves twice, once for each folder kind.
    if (hasUpdates) {
        log.DebugLvl(kFunction, 1, job, "Received matching update side for DVD");
        std::list<UpdatePatches::DirectoryType> kinds{UpdatePatches::eTopLevelUpdatesFolder};
        if (!AddPatchesToPatchList(log, static_cast<int>(job), kinds, topLevelUpdates, cache,
                                   readerOf(eUpdates), &side)) {
            log.DebugLvl(kFunction, 0, job, "Failed to get top level updates");
            return false;
        }
    }

    // Reached only when every step has succeeded. A side whose pack was skipped still gets a media
    // set, with a null description. The description remains owned here and is freed on return.
    info.AppendObject(UpdatePatches::CacheUpdateInfo::kCacheSetup,
                      GetMediaSet(listedUpdates, packUpdates, topLevelUpdates, packageIds, &side,
                                  description.get()));
    return true;
}
