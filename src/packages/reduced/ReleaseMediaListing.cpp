// The media-layout listing of one release and OS (see ReleaseMediaListing.h).
#include "src/packages/reduced/ReleaseMediaListing.h"

#include <algorithm>

#include "platform/log/EvDebug.h"
#include "src/cache/QDUpdateCache.h"
#include "src/packages/QDPackageCache.h"
#include "src/shared/catalog/OSTypeLookups.h"
#include "src/shared/files/FileHelpers.h"

using UpdatePatches::BinaryV11;
using UpdatePatches::File;
using UpdatePatches::InstallFiles;
using UpdatePatches::PackageDesc;

namespace upd::packages {
namespace {

// Lists what a release's media folder holds for one OS and package set, as BinaryV11 records. The
// media and payload folders are derived from the request, then ComputeQDMedia supplies the
// install-media files and widens the package ids. The widened `packages` list is what the later
// lookups of loose updates and update packs work with, so that order matters. Their results arrive
// as File lists, get a location prefix and are converted into the same output list, with installer
// files joining only when some update was found. A failed listing returns false at once.
constexpr const char* kTag = "ListReleaseMediaFiles";

std::string Slashed(std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

// An empty result means a Unix id without a name, which the caller rejects. Of the other ids, 1
// has its own payload folder and the rest share "BinaryPayload".
std::string OSFolder(int osId) {
    if (IsUnix(osId)) {
        const char* name = GetOSNameFromId(osId);
        return name != nullptr ? name : "";
    }
    return osId == 1 ? "BinaryPayload32" : "BinaryPayload";
}

// Takes the path by value because the strip edits it. The size test keeps the subtraction from
// wrapping around for paths shorter than the tail. "/m/BinaryPayload/LooseUpdates" matches,
// "/m/BinaryPayload" does not.
bool EndsWithLooseUpdates(std::string path) {
    StripTrailingBackslash(path);
    const std::string tail = "LooseUpdates";
    return path.size() >= tail.size() &&
           path.compare(path.size() - tail.size(), tail.size(), tail) == 0;
}

// The installer files of a loose-updates folder: the entries of its installer install map, then
// the map and its description. A folder that does not exist lists nothing.
bool InstallerFiles(QDUpdateCache& cache, EvDebug& log, const std::string& folder, int osId,
                    std::vector<File>& files) {
    const long job = static_cast<long>(cache.GetJobId());
    if (!IsADirectory(folder.c_str())) {
        log.DebugLvl(kTag, 2, job, "Install files folder [%s], does not exist. Nothing to do",
                     folder.c_str());
        return true;
    }
    InstallFiles map;
    std::vector<File> mapEntries;
    // `files` is appended to only after the map has loaded, so a failure leaves it unchanged.
    if (!cache.LoadInstallFileChecksum(folder, osId, map, mapEntries)) {
        log.DebugLvl(kTag, 0, job, "Failed to read install files from cache for osid %d", osId);
        return false;
    }
    std::vector<File> listed;
    map.GetObjectList(InstallFiles::kFiles, listed);
    files.insert(files.end(), listed.begin(), listed.end());
    files.insert(files.end(), mapEntries.begin(), mapEntries.end());
    return true;
}

}  // namespace

bool ListReleaseMediaFiles(QDUpdateCache& cache, const ReleaseMediaRequest& request, _SPVersion& sp,
                           std::vector<PackageDesc>* packages, std::vector<BinaryV11>* mediaFiles) {
    EvDebug log;
    const long job = static_cast<long>(cache.GetJobId());
    const int osId = request.osId;
    const std::string osFolder = OSFolder(osId);
    // Covers the null pointers too: both lists are dereferenced below without another test.
    if (osFolder.empty() || packages == nullptr || mediaFiles == nullptr) {
        log.DebugLvl(kTag, 0, job, "No OS folder name for OS Id [%d]", osId);
        return false;
    }
    // The search below looks for a forward slash before "LooseUpdates", so a location written with
    // backslashes would not match without this.
    const std::string location = Slashed(request.location);
    std::string media = location;
    // Takes a loose-updates location back to the media folder: with OS folder "BinaryPayload",
    // "/m/REL/BinaryPayload/LooseUpdates" is cut to "/m/REL/" before the strip. A plain media
    // folder has no match and stays whole.
    const size_t cut = media.find(osFolder + "/LooseUpdates");
    if (cut != std::string::npos) {
        media.erase(cut);
        StripTrailingBackslash(media);
    }
    log.DebugLvl(kTag, 2, job,
                 "Modified media path for latest release is [%s] and Loose Updates [%s]",
                 media.c_str(), location.c_str());
    // Applies only when all three numbers are set. The media path then gains the SP folder name
    // and "Unix" or "Windows", and so does the payload path built from it; `location` keeps the
    // value from the request.
    if (sp.getMajorNum() != 0 && sp.getTransactionId() != 0 && sp.getRevisionId() != 0) {
        media += "/" + sp.getSPFolderNameStr() + "/" + (IsUnix(osId) ? "Unix" : "Windows");
        log.DebugLvl(kTag, 2, job, "Updated media path after adding SP recut name is [%s]",
                     media.c_str());
    }
    const std::string packageFolder = media + "/" + osFolder;
    if (IsFileEmpty(packageFolder.c_str())) {
        log.DebugLvl(kTag, 1, job, "Packages are not present under %s", packageFolder.c_str());
        return true;
    }

    std::vector<uint32_t> ids;
    for (const PackageDesc& desc : *packages) {
        ids.push_back(static_cast<uint32_t>(desc.GetIntOr(PackageDesc::kPackageId, 0)));
    }
    // ComputeQDMedia adds dependent packages to `ids`, so the original list is kept to tell the
    // new ones apart.
    const std::vector<uint32_t> given = ids;
    if (!ComputeQDMedia(media, osId, request.bsId, cache.GetJobId(), ids, *mediaFiles, true)) {
        log.DebugLvl(kTag, 0, job, "Failed to get file-checksum list for media files from [%s]",
                     media.c_str());
        return false;
    }
    for (uint32_t id : ids) {
        // Given 1002 and a returned list of 1002 and 51, only 51 is appended, as a description
        // with nothing but its id set. This has to happen before the update lookups, which receive
        // `packages`.
        if (std::find(given.begin(), given.end(), id) == given.end()) {
            PackageDesc desc;
            desc.SetInt(PackageDesc::kPackageId, id);
            packages->push_back(std::move(desc));
            log.DebugLvl(kTag, 2, job, "Adding dependent package id [%d]", static_cast<int>(id));
        }
    }

    // A request that already points at the loose-updates folder is used as it stands, without the
    // SP part; otherwise the folder is looked for below the payload folder, which includes that
    // part.
    const std::string looseBase =
        EndsWithLooseUpdates(location) ? location : packageFolder + "/LooseUpdates";
    const std::string updates = looseBase + "/Updates";
    // A missing or empty "Updates" folder is no error: the branches that list loose updates just
    // skip them.
    const bool haveUpdates = !IsFileEmpty(updates.c_str());
    std::vector<File> looseFiles;
    std::vector<File> packFiles;
    // An install job fills at most one of the two lists, depending on packName; a cache sync can
    // fill both.
    if (request.installJob && request.packName.empty()) {
        log.DebugLvl(kTag, 2, job,
                     "Install updates job does not have update pack level, checking if loose "
                     "updates exists");
        if (haveUpdates) {
            log.DebugLvl(kTag, 2, job, "Updates folder [%s] exsist", updates.c_str());
            if (!cache.GetLooseUpdateFilesCheckSumList(updates, osId, request.bsId, *packages,
                                                       looseFiles, nullptr)) {
                log.DebugLvl(kTag, 0, job, "Failed to get file-checksum list for loose updates");
                return false;
            }
        }
    } else if (request.installJob) {
        log.DebugLvl(kTag, 2, job, "Install updates job has update pack level set to [%s].",
                     request.packName.c_str());
        if (!cache.GetCumulativeUpdatePackFilesCheckSumList(
                looseBase, osId, request.bsId, request.packName, *packages, packFiles, true)) {
            log.DebugLvl(kTag, 0, job,
                         "Failed to get file-checksum list for Cumulative update pack [%s].",
                         request.packName.c_str());
            return false;
        }
    } else {
        log.DebugLvl(kTag, 2, job, "This is remote cache cache sync operation");
        if (haveUpdates) {
            log.DebugLvl(kTag, 2, job,
                         "Updates folder [%s] exists, adding applicable updates information.",
                         updates.c_str());
            if (!cache.GetLooseUpdateFilesCheckSumList(updates, osId, request.bsId, *packages,
                                                       looseFiles, nullptr)) {
                log.DebugLvl(kTag, 0, job, "Failed to get file-checksum list for loose updates");
                return false;
            }
        }
        log.DebugLvl(kTag, 2, job, "Checking if any update pack exists at [%s].",
                     looseBase.c_str());
        if (!cache.GetAllCumulativeUpdatePackFilesCheckSumList(looseBase, osId, request.bsId,
                                                               *packages, packFiles)) {
            log.DebugLvl(kTag, 0, job,
                         "Failed to get file-checksum list for Cumulative update packs.");
            return false;
        }
    }
    std::vector<File> installer;
    // The installer map is consulted only when an update was listed, so a map that fails to load
    // does not fail a listing without updates.
    if ((!looseFiles.empty() || !packFiles.empty()) &&
        !InstallerFiles(cache, log, looseBase, osId, installer)) {
        log.DebugLvl(kTag, 0, job, "Failed to get file-checksum list from install files");
        return false;
    }

    // The prefix has to be set before the conversion, since the converted records go straight into
    // `mediaFiles` and the File lists are not used again. Loose updates pass false as the last
    // argument; update packs and installer files pass true.
    cache.PrependLooseUpdateLoc(osId, &looseFiles, false);
    cache.ConvertFileListToBinaryV11List(looseFiles, *mediaFiles);
    if (!packFiles.empty()) {
        log.DebugLvl(kTag, 2, job, "Update pack files size [%zu]:", packFiles.size());
        cache.PrependLooseUpdateLoc(osId, &packFiles, true);
        cache.ConvertFileListToBinaryV11List(packFiles, *mediaFiles);
    }
    cache.PrependLooseUpdateLoc(osId, &installer, true);
    cache.ConvertFileListToBinaryV11List(installer, *mediaFiles);
    // An empty list is logged but still counts as success. Records the caller had in the list
    // beforehand count as well.
    if (mediaFiles->empty()) {
        log.DebugLvl(kTag, 2, job,
                     "No media files found from [%s] for nRemoteClientOSId [%d]:", media.c_str(),
                     osId);
    }
    return true;
}

}  // namespace upd::packages
