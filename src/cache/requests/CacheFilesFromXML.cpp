// The central cache's answer to a whole cache request of a remote cache: the expected file lists
// of every requested release and OS, the checksums of the additional-sync folder, and the
// appliance OS patch files.
#include "platform/base/ReleaseLayout.h"
#include "platform/fs/QDInstallCommonUtils.h"
#include "platform/msg/classes/UpdatePatchesAppliance.h"
#include "platform/msg/classes/UpdatePatchesVersions.h"
#include "platform/version/FullVersion.h"
#include "src/cache/QDUpdateCache.h"
#include "src/cache/requests/AppliancePatchesInCache.h"
#include "src/shared/cachelayout/CachePaths.h"
#include "src/shared/catalog/OSTypeLookups.h"
#include "src/shared/catalog/ReleaseTable.h"
#include "src/shared/files/FileHelpers.h"

using platform::base::IsSideBySideRelease;

using UpdatePatches::BinaryV11;
using UpdatePatches::File;
using UpdatePatches::FilesForOS;
using UpdatePatches::FilesForRel;
using UpdatePatches::PackageDesc;

namespace {

// Answers a whole cache request in three steps, each of which can end it: the release lists, then
// the additional-sync checksums, then the appliance files. GetCacheFilesFromXML sends each
// requested release through ListFilesOfRelease, which calls the FilesForOS form of
// GetCacheFilesFromXMLPerRelOS for each OS; BuildRelOSLists picks the folder and has
// ReadCacheFilesPerRelOS fill the lists. The named service pack, the growing package list and the
// highest version are carried from one release to the next, so the order of the request matters.
// The appliance step uses that highest version and must therefore run after the releases.
bool EndsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// What one read yields before it is put into a message. Both public forms get it from
// BuildRelOSLists and differ only in where they store it; after a failed read both drop it.
struct RelOSLists {
    std::vector<File> sp;
    std::vector<File> loose;
    std::vector<File> installer;
    std::vector<BinaryV11> media;
};

}  // namespace

namespace {

// Builds the lists of one release and OS into `lists`; the folder rules of both forms.
bool BuildRelOSLists(QDUpdateCache& cache, EvEvent& event, long jobId, std::string cachePath,
                     int releaseId, int osId, int binarySetId, _SPVersion* sp,
                     std::vector<PackageDesc>* packages, bool installUpdatesJob,
                     const std::string& updatePackLevel, RelOSLists& lists) {
    const char* fn = "[GetCacheFilesFromXMLPerRelOS]";
    event.DebugLvl(fn, 2, jobId, "local cache directory is %s", cachePath.c_str());
    std::string folder = cachePath;
    // Both numbers must be non-zero: a service pack with number 12 but revision 0 counts as not
    // named, and the folder is searched for in the other branch. The release folder is appended as
    // it stands, with no separator added here.
    if (IsSideBySideRelease(releaseId) && sp != nullptr && sp->getMajorNum() != 0 &&
        sp->getRevisionId() != 0) {
        event.DebugLvl(fn, 2, jobId, "SPNumber is set in Release request to %s",
                       std::to_string(sp->getMajorNum()).c_str());
        folder += GetCacheReleaseFolder(releaseId);
    } else {
        StripTrailingBackslash(folder);
        // A path that already ends in the OS's own folder is used as it is: "/c/QDMedia/R/Unix"
        // needs no search for a Unix OS. For a Windows OS the same path does not end in "Windows",
        // so FindInstallUpdPathForOS is asked for the folder. The strip comes first because a
        // separator left at the end would defeat the comparison.
        if (!EndsWith(folder, IsUnix(osId) ? "Unix" : "Windows")) {
            FindInstallUpdPathForOS(releaseId, osId, folder);
        }
    }
    event.DebugLvl(fn, 10, jobId, "Calculating checksum from directory [%s]", folder.c_str());
    // The read gets a copy, so a failed read leaves the caller's service pack as it was. A null sp
    // becomes a default version.
    _SPVersion version = sp != nullptr ? *sp : _SPVersion();
    if (!cache.ReadCacheFilesPerRelOS(folder, releaseId, osId, binarySetId, version, packages,
                                      &lists.sp, &lists.loose, &lists.installer, &lists.media,
                                      installUpdatesJob, updatePackLevel)) {
        event.DebugLvl(fn, 1, jobId,
                       "Failed to get file-checksum list from SP, additional update and install "
                       "files");
        return false;
    }
    // Only releases that are not side by side hand the version back. In a whole request sp points
    // at the one requestedSP shared by all releases, so a side-by-side release leaves it unchanged
    // for the OSes and releases that follow.
    if (sp != nullptr && !IsSideBySideRelease(releaseId)) {
        *sp = version;
    }
    event.DebugLvl(fn, 2, jobId, "The media file list for Rel[%d] OSId[%d] now has [%zu] files.",
                   releaseId, osId, lists.media.size());
    return true;
}

constexpr const char* kWholeFn = "[GetCacheFilesFromXML]";

// The service pack the request names for the newest release: kept in `requestedSP` for the OS
// lists that follow, copied into the answer's entry (with the folder name under the new download
// model), and raised into `highest`.
void ReadRequestedServicePack(EvEvent& event, long jobId, const FilesForRel& rel, bool newDownload,
                              _SPVersion& requestedSP, FullVersion& highest, FilesForRel& out) {
    event.DebugLvl(kWholeFn, 1, jobId, "Checking if SPinfo is set");
    if (!rel.isSet(FilesForRel::kSPVersion)) {
        event.DebugLvl(kWholeFn, 1, jobId, "SPinfo is not set");
        return;
    }
    event.DebugLvl(kWholeFn, 1, jobId, "SPinfo is set");
    const CNMessageBase* version = rel.GetObject(FilesForRel::kSPVersion);
    using UpdatePatches::SPVersion;
    // Fields the message lacks read as 0. That matters later: with number or revision 0,
    // BuildRelOSLists does not use the service pack to choose the folder of a side-by-side
    // release.
    requestedSP = _SPVersion(static_cast<int>(version->GetIntOr(SPVersion::kSPNumber, 0)), 0,
                             version->GetIntOr(SPVersion::kTransactionId, 0),
                             version->GetIntOr(SPVersion::kRevisionId, 0));
    // The message is copied whole rather than rebuilt from requestedSP, so fields that are not
    // read here reach the answer too.
    out.SetObject(FilesForRel::kSPVersion, *version);
    if (newDownload) {
        out.SetString(FilesForRel::kSPFolderName, rel.GetStringOr(FilesForRel::kSPFolderName));
        event.DebugLvl(kWholeFn, 2, jobId, "Added SP folder info [%s] into the release file list",
                       rel.GetStringOr(FilesForRel::kSPFolderName).c_str());
    }
    const FullVersion candidate(requestedSP);
    // An equal or lower service pack leaves highest alone, so with several entries for the newest
    // release the greatest one wins wherever it stands.
    if (candidate > highest) {
        highest = candidate;
        event.DebugLvl(kWholeFn, 2, jobId, "Set highest FR to [%s]",
                       highest.formatted_str(5).c_str());
    }
}

// The packages the lists of one OS are read for: the OS's own package ids (also added to the
// request's `packages`), or all of `packages` when the OS names none.
std::vector<PackageDesc> PackagesOfOS(EvEvent& event, long jobId, int relId, int osId,
                                      const std::vector<int64_t>& ids,
                                      std::vector<PackageDesc>& packages) {
    std::vector<PackageDesc> own;
    // An OS without ids gets what packages holds at this moment, including ids that OSes before it
    // added. If packages starts with 5 and the first OS names 7 and 9, a second OS that names none
    // is read for 5, 7 and 9; in the reverse order it would be read for 5 alone.
    if (ids.empty()) {
        own = packages;
        event.DebugLvl(kWholeFn, 10, jobId, "Use remote client package of size [%zu]", own.size());
        return own;
    }
    for (int64_t id : ids) {
        PackageDesc package;
        package.SetInt(PackageDesc::kPackageId, id);
        // The copy into packages must come before the move into own, which may leave package
        // without its contents.
        packages.push_back(package);
        own.push_back(std::move(package));
        event.DebugLvl(kWholeFn, 10, jobId,
                       "Adding Rel[%d], OsId[%d], package Id[%d] into the list", relId, osId,
                       static_cast<int>(id));
    }
    return own;
}

// Whether an OS's lists hold any file: media files for side-by-side releases, service pack,
// installer or loose update files for the others.
bool HasFiles(EvEvent& event, long jobId, int relId, int osId, const FilesForOS& lists) {
    const auto count = [&lists](int position) {
        const std::vector<CNMessageBase>* items = lists.GetObjectList(position);
        return items == nullptr ? size_t{0} : items->size();
    };
    event.DebugLvl(kWholeFn, 2, jobId, "Rel[%d], OsId[%d] has [%zu] files in the list", relId, osId,
                   count(FilesForOS::kMediaFiles));
    // For a release that is not side by side, media files alone do not count, though the log line
    // above shows their number; an OS with nothing but media is then left out of the answer.
    return IsSideBySideRelease(relId)
               ? count(FilesForOS::kMediaFiles) != 0
               : count(FilesForOS::kSPFiles) != 0 || count(FilesForOS::kInstallerFiles) != 0 ||
                     count(FilesForOS::kLooseUpdateFiles) != 0;
}

// The answer's entry of one requested release into `output`: the expected file lists of each of
// its OSes that has files (with the OS's package ids). False (logged) when the lists of an OS
// cannot be read.
bool ListFilesOfRelease(QDUpdateCache& cache, EvEvent& event, long jobId, bool newDownload,
                        int newest, const std::string& cachePath, const FilesForRel& rel,
                        std::vector<PackageDesc>& packages, bool installUpdatesJob,
                        const std::string& updatePackLevel, _SPVersion& requestedSP,
                        FullVersion& highest, std::vector<FilesForRel>& output) {
    const int relId = static_cast<int>(rel.GetIntOr(FilesForRel::kRelId, 0));
    FilesForRel out;
    out.SetInt(FilesForRel::kRelId, relId);
    // Only an entry of the newest release can name a service pack; one carried by another
    // release's entry is neither used nor copied to the answer.
    if (relId == newest) {
        ReadRequestedServicePack(event, jobId, rel, newDownload, requestedSP, highest, out);
    }
    std::vector<FilesForOS> oses;
    rel.GetObjectList(FilesForRel::kFilesForOS, oses);
    // A release asked for without any OS is still answered, with its id and, for the newest, its
    // service pack, but no OS list.
    if (oses.empty()) {
        output.push_back(std::move(out));
        return true;
    }
    std::vector<FilesForOS> kept;
    for (const FilesForOS& os : oses) {
        const int osId = static_cast<int>(os.GetIntOr(FilesForOS::kOsId, 0));
        // The answer starts as a copy of the requested OS entry, so its id and any list the read
        // does not replace are carried over.
        FilesForOS copy(os);
        std::vector<int64_t> ids;
        os.GetIntList(FilesForOS::kPackageIds, ids);
        std::vector<PackageDesc> own = PackagesOfOS(event, jobId, relId, osId, ids, packages);
        if (!cache.GetCacheFilesFromXMLPerRelOS(cachePath, relId, osId, 0, &requestedSP, &own,
                                                &copy, installUpdatesJob, updatePackLevel)) {
            event.DebugLvl(kWholeFn, 1, jobId,
                           "Failed to get cache files from xml for release id [%d] and "
                           "os id [%d]",
                           relId, osId);
            // The entry under construction is dropped, but entries of releases finished earlier
            // remain in output; the caller has to go by the return value.
            return false;
        }
        if (HasFiles(event, jobId, relId, osId, copy)) {
            copy.SetIntList(FilesForOS::kPackageIds, std::span<const int64_t>(ids));
            kept.push_back(std::move(copy));
        }
    }
    // Set even when every OS was dropped, so a release the cache holds nothing for still appears,
    // with an empty OS list.
    out.SetObjectList(FilesForRel::kFilesForOS, kept);
    output.push_back(std::move(out));
    return true;
}

// The checksums of the files a remote cache ought to hold in the additional-sync folder. A list
// that could not be computed must not reach the comparison, where it would read as an empty
// folder and delete every additional-sync file of the remote cache: it is unset and the request
// fails.
bool ListAdditionalSyncFiles(QDUpdateCache& cache, EvEvent& event, long jobId,
                             const std::string& additionalSyncFolder,
                             UpdatePatches::AdditionalSyncFilesList& additionalSync) {
    if (!cache.CalculateCheckSumForAdditionalSyncFiles(additionalSyncFolder, additionalSync)) {
        event.DebugLvl(kWholeFn, 0, jobId,
                       "Failed to calculate file checksums from addtional sync path [%s]",
                       additionalSyncFolder.c_str());
        additionalSync.unset(UpdatePatches::AdditionalSyncFilesList::kFiles);
        return false;
    }
    event.DebugLvl(kWholeFn, 2, jobId,
                   "Successfully calculated file checksums from addtional sync path [%s]",
                   additionalSyncFolder.c_str());
    return true;
}

// The appliance OS patch files of the OSes in `applianceOSes`, up to the `highest` requested
// feature release, by OS family into `appliance`. No OS, or no appliance folder in the cache,
// leaves `appliance` as it is.
bool ListApplianceFiles(
    EvEvent& event, long jobId, const std::string& cachePath,
    const UpdatePatches::QDApplianceOSInfoList& applianceOSes, const FullVersion& highest,
    const std::string& remoteCacheName,
    std::map<UpdatePatches::QDApplianceMainOSType, UpdatePatches::ApplianceFilesInfo>& appliance) {
    std::vector<CNMessageBase> infos;
    if (const std::vector<CNMessageBase>* list =
            applianceOSes.GetObjectList(UpdatePatches::QDApplianceOSInfoList::kOSInfoList)) {
        infos = *list;
    }
    if (infos.empty()) {
        return true;
    }
    std::string folder = cachePath + "/QDAppliance";
    UnixPath(folder);
    std::string names;
    for (const CNMessageBase& info : infos) {
        names +=
            (names.empty() ? "" : ",") + info.GetStringOr(UpdatePatches::QDApplianceOSInfo::kName);
    }
    event.DebugLvl(kWholeFn, 1, jobId, "Getting appliance OS patche files for [%s]", names.c_str());
    // A non-zero result means the folder cannot be reached. That and an empty folder count as
    // success, since a cache need not hold appliance files; patches that cannot be worked out from
    // a filled folder are a failure further down.
    if (QDInstallCommonUtils::QDInstallAccess(folder.c_str(), 0) != 0 ||
        IsFolderEmpty(folder.c_str())) {
        event.DebugLvl(kWholeFn, 1, jobId, "Appliance folder [%s] does not exists or is empty",
                       folder.c_str());
        return true;
    }
    UpdatePatches::QDApplianceOSInfoList copy;
    copy.SetObjectList(UpdatePatches::QDApplianceOSInfoList::kOSInfoList, infos);
    // The results gather in a local map first. ExtractAppliancePatchesFromCache can stop at a
    // later family with earlier ones already filled, and after a failure none of them may show up
    // in the caller's map.
    tApplianceFilesByFamily files;
    if (!ExtractAppliancePatchesFromCache(folder, copy, highest, remoteCacheName, files)) {
        event.DebugLvl(kWholeFn, 1, jobId, "Failed to get the appliance OS patch files for [%s]",
                       names.c_str());
        return false;
    }
    event.DebugLvl(kWholeFn, 1, jobId, "Successfully got the appliance OS patch files for [%s]",
                   names.c_str());
    // Each family found replaces the file list stored under its key, creating the entry when there
    // is none; families without a result keep what the caller had.
    for (const auto& [type, list] : files)
        appliance[type].SetObjectList(UpdatePatches::ApplianceFilesInfo::kFiles, list);
    return true;
}

}  // namespace

bool QDUpdateCache::GetCacheFilesFromXMLPerRelOS(std::string cachePath, int releaseId, int osId,
                                                 int binarySetId, _SPVersion* sp,
                                                 std::vector<PackageDesc>* packages,
                                                 std::vector<FilesForRel>* releases,
                                                 bool installUpdatesJob,
                                                 std::string updatePackLevel) {
    RelOSLists lists;
    // The null check stands first so that nothing is read from the cache when there is nowhere to
    // put the result.
    if (releases == nullptr ||
        !BuildRelOSLists(*this, m_event, static_cast<long>(m_jobId), cachePath, releaseId, osId,
                         binarySetId, sp, packages, installUpdatesJob, updatePackLevel, lists)) {
        return false;
    }
    ConvertCacheFilesPerRelOS(releaseId, osId, lists.sp, lists.loose, lists.installer, lists.media,
                              *releases);
    return true;
}

bool QDUpdateCache::GetCacheFilesFromXMLPerRelOS(std::string cachePath, int releaseId, int osId,
                                                 int binarySetId, _SPVersion* sp,
                                                 std::vector<PackageDesc>* packages,
                                                 FilesForOS* entry, bool installUpdatesJob,
                                                 std::string updatePackLevel) {
    RelOSLists lists;
    if (entry == nullptr ||
        !BuildRelOSLists(*this, m_event, static_cast<long>(m_jobId), cachePath, releaseId, osId,
                         binarySetId, sp, packages, installUpdatesJob, updatePackLevel, lists)) {
        return false;
    }
    // A side-by-side release gets its media list alone; the three other lists keep what the entry
    // held when it came in. For other releases all four are replaced, empty ones included, so
    // nothing from the request survives in them.
    if (!IsSideBySideRelease(releaseId)) {
        entry->SetObjectList(FilesForOS::kSPFiles, lists.sp);
        entry->SetObjectList(FilesForOS::kLooseUpdateFiles, lists.loose);
        entry->SetObjectList(FilesForOS::kInstallerFiles, lists.installer);
    }
    entry->SetObjectList(FilesForOS::kMediaFiles, lists.media);
    return true;
}

// The first failure ends the request with false and leaves in output what earlier releases put
// there. requested, additionalSync, appliance and applianceOSes may be null, which skips their
// step; packages and output may not.
bool QDUpdateCache::GetCacheFilesFromXML(
    std::string cachePath, std::vector<FilesForRel>* requested, _SPVersion* /*unused*/,
    std::vector<PackageDesc>* packages, std::vector<FilesForRel>* output,
    std::string remoteCacheName, std::string additionalSyncFolder,
    UpdatePatches::AdditionalSyncFilesList* additionalSync, bool installUpdatesJob,
    std::string /*unusedText*/,
    std::map<UpdatePatches::QDApplianceMainOSType, UpdatePatches::ApplianceFilesInfo>* appliance,
    UpdatePatches::QDApplianceOSInfoList* applianceOSes, std::string updatePackLevel) {
    const long jobId = static_cast<long>(m_jobId);
    UnixPath(cachePath);
    if (QDInstallCommonUtils::QDInstallAccess(cachePath.c_str(), 0) != 0) {
        m_event.DebugLvl(kWholeFn, 0, jobId,
                         "Error: Local cache directory [%s] is not present. Please repopulate the "
                         "cache",
                         cachePath.c_str());
        return false;
    }
    if (packages == nullptr || output == nullptr) {
        return false;
    }
    const int newest = GetRelIdFromIndex(0);
    // The service pack named for the newest release holds for the releases that follow it.
    _SPVersion requestedSP;
    // Starts at -1, below service pack 0, and stays there when no entry of the newest release
    // names a service pack; the appliance step then receives that value.
    FullVersion highest{_SPVersion(-1)};
    if (requested != nullptr) {
        for (const FilesForRel& rel : *requested) {
            if (!ListFilesOfRelease(*this, m_event, jobId, m_newDownload, newest, cachePath, rel,
                                    *packages, installUpdatesJob, updatePackLevel, requestedSP,
                                    highest, *output)) {
                return false;
            }
        }
    }
    if (additionalSync != nullptr && !additionalSyncFolder.empty() &&
        !ListAdditionalSyncFiles(*this, m_event, jobId, additionalSyncFolder, *additionalSync)) {
        return false;
    }
    // Both the list of OSes and the place for the result are needed; with either missing the
    // request is already complete and succeeds.
    if (applianceOSes != nullptr && appliance != nullptr) {
        return ListApplianceFiles(m_event, jobId, cachePath, *applianceOSes, highest,
                                  remoteCacheName, *appliance);
    }
    return true;
}
