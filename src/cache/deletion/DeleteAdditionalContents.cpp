// Deleting the additional-sync files and the appliance files that the central server's delete
// request names. The additional-sync folder must be the configured one (or lie below the cache
// root), the appliance folder is the checked cache path's "QDAppliance".
//
// Unix appliance files are shared with the appliance services of the same machine: their
// deletion is refused while an appliance upgrade runs, and announced through the settings
// section "Dorvane" (sync in progress while deleting, the time when it finished afterwards).
#include <ctime>

#include "platform/settings/QDPlatformInfo.h"
#include "platform/settings/SettingsNames.h"
#include "src/cache/QDUpdateCache.h"
#include "src/cache/deletion/DeletionPaths.h"
#include "src/cache/requests/RequestPaths.h"
#include "src/shared/files/FileHelpers.h"

using UpdatePatches::CacheOpReq;
using UpdatePatches::File;
using UpdatePatches::RemClientInfo;
namespace names = platform::settings;

namespace {

// Reads the file list out of one object nested in the request. A request without that object
// yields an empty vector, so both callers treat a missing object and an empty list alike: nothing
// to delete, and success.
std::vector<File> FilesOf(const CacheOpReq& request, int position, int listPosition) {
    std::vector<File> files;
    if (const CNMessageBase* holder = request.GetObject(position); holder != nullptr) {
        holder->GetObjectList(listPosition, files);
    }
    return files;
}

// A request without client information gives an empty string here. No error is raised at this
// point; the text goes to the path checks, and their answer decides whether the request is
// refused.
std::string ClientInfoText(const CacheOpReq& request, int position) {
    const CNMessageBase* info = request.GetObject(CacheOpReq::kRemClientInfo);
    return info == nullptr ? std::string() : info->GetStringOr(position);
}

// The prefix by which the central server names the appliance folder in a file name.
constexpr const char* kAppliancePrefix = "QDAppliance";
// The 11 characters of "QDAppliance" and the one separator after them; it has to change together
// with the prefix.
constexpr size_t kAppliancePrefixWithSeparator = 12;
constexpr int kRegistryAttempts = 5;

}  // namespace

// Checks the folder, deletes the listed files in it, then removes what is left empty, stopping at
// the first step that fails. DeleteLocalCacheContents only logs a false result, so a failure here
// does not fail the whole request.
bool QDUpdateCache::DeleteLocalCacheAdditionalSyncContents(CacheOpReq request) {
    const char* fn = "QDUpdateCache::DeleteLocalCacheAdditionalSyncContents";
    const long jobId = static_cast<long>(m_jobId);
    const std::vector<File> files = FilesOf(request, CacheOpReq::kAdditionalSyncFiles,
                                            UpdatePatches::AdditionalSyncFilesList::kFiles);
    // Tested before the folder is looked at, so a request that lists no files succeeds whatever
    // folder it names.
    if (files.empty()) {
        m_event.DebugLvl(fn, 1, jobId,
                         "Additonal Sync files to delete list is empty, nothing to do");
        return true;
    }
    std::string folder;
    std::string why;
    // From here on only `folder`, filled in by the check, is used, not the text of the request;
    // `why` carries the reason for a refusal to the log.
    if (!upd::cache::AcceptAdditionalSyncFolder(
            ClientInfoText(request, RemClientInfo::kAdditionalSyncFolder), folder, why)) {
        m_event.DebugLvl(fn, 0, jobId, "Refusing the delete request: %s", why.c_str());
        return false;
    }
    if (!DeleteFilesFromVec(folder, files)) {
        m_event.DebugLvl(fn, 1, jobId, "Failed to delete binary files from [%s]", folder.c_str());
        return false;
    }
    // The files are already gone at this point, so a false result from here does not mean that
    // nothing was deleted.
    if (!DeleteFolderIfEmpty(folder)) {
        m_event.DebugLvl(fn, 1, jobId, "Failed to delete empty folders recursively from [%s]",
                         folder.c_str());
        return false;
    }
    return true;
}

// Splits the list into Unix files and all others, because only the Unix ones are subject to the
// upgrade check and the settings announcement. The others are deleted first, without either.
bool QDUpdateCache::DeleteLocalCacheApplianceContents(CacheOpReq request) {
    const char* fn = "QDUpdateCache::DeleteLocalCacheApplianceContents";
    const long jobId = static_cast<long>(m_jobId);
    const std::vector<File> files =
        FilesOf(request, CacheOpReq::kApplianceFiles, UpdatePatches::ApplianceFilesInfo::kFiles);
    if (files.empty()) {
        m_event.DebugLvl(fn, 1, jobId, "Appliance files to delete list is empty, nothing to do");
        return true;
    }
    std::vector<File> unixFiles;
    std::vector<File> otherFiles;
    for (const File& file : files) {
        // The list is const and the name may have to be shortened, so the change is made on a
        // copy, which is what gets deleted later.
        File copy = file;
        std::string name = copy.GetStringOr(File::kName);
        // Names become relative to the appliance folder, which is added again below:
        // "QDAppliance/Unix/a.bin" turns into "Unix/a.bin". The length test leaves at least two
        // characters after the cut.
        if (name.rfind(kAppliancePrefix, 0) == 0 && name.size() > 13) {
            name.erase(0, kAppliancePrefixWithSeparator);
            copy.SetString(File::kName, name);
        }
        // Tests only the start of the name, so it has to come after the prefix is cut; before
        // that, "QDAppliance/Unix/a.bin" would be sorted with the other files.
        if (name.rfind("Unix", 0) == 0) {
            m_event.DebugLvl(fn, 2, jobId, "Found Unix appliance file to delete [%s]",
                             name.c_str());
            unixFiles.push_back(std::move(copy));
        } else {
            m_event.DebugLvl(fn, 2, jobId, "Found Win/MSSQL appliance file to delete [%s]",
                             name.c_str());
            otherFiles.push_back(std::move(copy));
        }
    }
    std::string cachePath;
    std::string why;
    if (!upd::cache::AcceptRequestCachePath(ClientInfoText(request, RemClientInfo::kCachePath),
                                            cachePath, why)) {
        m_event.DebugLvl(fn, 0, jobId, "Refusing the delete request: %s", why.c_str());
        return false;
    }
    std::string applianceFolder = cachePath + "/" + kAppliancePrefix;
    UnixPath(applianceFolder);

    // A failure in this block also leaves the Unix files untouched. When it succeeds and an
    // upgrade then blocks the Unix part, the method returns false with these files already
    // deleted.
    if (!otherFiles.empty()) {
        if (!DeleteFilesFromVec(applianceFolder, otherFiles)) {
            m_event.DebugLvl(fn, 1, jobId, "Failed to delete Win/MSSQL appliance files from [%s]",
                             applianceFolder.c_str());
            return false;
        }
        if (!DeleteFolderIfEmpty(applianceFolder)) {
            m_event.DebugLvl(fn, 1, jobId, "Failed to delete empty folders recursively from [%s]",
                             applianceFolder.c_str());
            return false;
        }
    }
    if (unixFiles.empty()) {
        return true;
    }

    std::string upgrade;
    // The settings calls return 0 on failure, so a value that cannot be read counts as no upgrade
    // running. Case is ignored: "Yes" and "YES" both block the deletion.
    if (QDPlatformInfo::getString(names::kDorvaneSection, names::kMantrelUpgradeInProgressValue,
                                  &upgrade) != 0 &&
        !upgrade.empty() && ToLowerCase(upgrade.c_str()) == "yes") {
        m_event.DebugLvl(fn, 1, jobId,
                         "Cannot delete appliance files at path [%s] as mantrel upgrade is in "
                         "progress",
                         applianceFolder.c_str());
        return false;
    }
    // Must succeed before the first Unix file is deleted; otherwise files would disappear without
    // the sync being announced.
    if (QDPlatformInfo::setString(names::kDorvaneSection, names::kSWCacheSyncInProgressValue,
                                  "Yes") == 0) {
        m_event.DebugLvl(fn, 0, jobId, "Failed to set registry key [%s/%s] to Yes",
                         names::kDorvaneSection, names::kSWCacheSyncInProgressValue);
        return false;
    }
    m_event.DebugLvl(fn, 1, jobId, "Successfully set registry key [%s/%s] to Yes",
                     names::kDorvaneSection, names::kSWCacheSyncInProgressValue);
    // On a failure below, the sync stays marked as in progress until a later run succeeds.
    if (!DeleteFilesFromVec(applianceFolder, unixFiles)) {
        m_event.DebugLvl(fn, 1, jobId, "Failed to delete binary files from [%s]",
                         applianceFolder.c_str());
        return false;
    }
    if (!DeleteFolderIfEmpty(applianceFolder)) {
        m_event.DebugLvl(fn, 1, jobId, "Failed to delete empty folders recursively from [%s]",
                         applianceFolder.c_str());
        return false;
    }

    // Taken once, before the retries, so that each attempt and the final log message give the same
    // finishing time.
    const unsigned long finished = static_cast<unsigned long>(std::time(nullptr));
    for (int attempt = 0; attempt < kRegistryAttempts; ++attempt) {
        // A value that an earlier attempt deleted already counts as deleted.
        std::string left;
        // The read runs only if the delete reports failure, and the attempt is abandoned only if
        // the value is still there. This matters when the marker was removed but writing the time
        // failed: the next attempt finds nothing to delete and goes on to the time.
        if (QDPlatformInfo::deleteField(names::kDorvaneSection,
                                        names::kSWCacheSyncInProgressValue) == 0 &&
            QDPlatformInfo::getString(names::kDorvaneSection, names::kSWCacheSyncInProgressValue,
                                      &left) != 0) {
            continue;
        }
        m_event.DebugLvl(fn, 1, jobId, "Successfully deleted registry key [%s/%s] ",
                         names::kDorvaneSection, names::kSWCacheSyncInProgressValue);
        // Written only once the marker counts as deleted, so this run records no finishing time
        // while the sync still shows as in progress.
        if (QDPlatformInfo::setNumber(names::kDorvaneSection, names::kSWCacheLastSyncTimeValue,
                                      finished) != 0) {
            m_event.DebugLvl(fn, 1, jobId, "Successfully set registry key [%s/%s] to [%lu]",
                             names::kDorvaneSection, names::kSWCacheLastSyncTimeValue, finished);
            return true;
        }
        m_event.DebugLvl(fn, 0, jobId, "Failed to set registry key [%s/%s] to [%lu]",
                         names::kDorvaneSection, names::kSWCacheLastSyncTimeValue, finished);
    }
    // Reached after five failed attempts. The files are deleted by now and only the settings are
    // out of step, so the log names both values and the time to enter by hand.
    m_event.DebugLvl(fn, 0, jobId, "Failed to set registry keys related last appliance sync");
    m_event.DebugLvl(fn, 0, jobId,
                     "Please delete registry key [%s/%s] if present ans set key [%s/%s] to [%lu]",
                     names::kDorvaneSection, names::kSWCacheSyncInProgressValue,
                     names::kDorvaneSection, names::kSWCacheLastSyncTimeValue, finished);
    return false;
}
