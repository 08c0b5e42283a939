// The conversion of the central cache's old layout (one service pack per family folder, regular or
// staging) into side-by-side service-pack media trees, under the new download model.
//
// What it carries over: the source (the staging cache when it holds media and its status is valid
// or unknown, else the regular cache) with every OS folder it holds, so that removing the source
// afterwards loses nothing; after a staging-source conversion, the regular cache's own service pack
// too, into its own media tree (filling in only what the staging cache did not bring when both
// hold the same service pack). Only a staging cache whose status says it is incomplete, or that is
// empty, is removed without being carried over.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <utility>
#include <vector>

#include "platform/base/CZuString.h"
#include "platform/base/ClientIds.h"
#include "platform/base/FXErrorUtil.h"
#include "platform/base/PatchStatus.h"
#include "platform/fs/CZuDirectory.h"
#include "platform/fs/CZuFile.h"
#include "platform/fs/DiskFlush.h"
#include "platform/log/EvDebug.h"
#include "platform/suite/clients/QDClient.h"
#include "platform/suite/media/IFolderStruct.h"
#include "platform/version/FullVersion.h"
#include "src/db/lookups/DownloadModel.h"
#include "src/layout/convert/CacheConverter.h"
#include "src/layout/convert/CarriedOverCheck.h"
#include "src/layout/convert/ConversionReport.h"
#include "src/server/QDPatchesUpdateDBServer.h"
#include "src/server/ServerSettings.h"
#include "src/shared/cachelayout/CacheDescriptionFiles.h"
#include "src/shared/cachelayout/CachePaths.h"
#include "src/shared/files/FileHelpers.h"
#include "src/shared/installcommon/CPatchInstallCommon.h"

namespace upd::layout::convert {

using nPatchDownload::CPatchInstallCommon;

namespace {

const char* const kJournalName = "ConvertCache.pending";

// A folder itself, not a link to one: links are never followed out of the cache.
bool IsFolder(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool IsLink(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

bool HoldsMedia(const std::string& folder) {
    return IsFolder(folder) && !IsFolderEmpty(folder.c_str());
}

// The journal of a side-by-side conversion under way: the service pack being converted (its long
// text) and whether the staging cache is the source. On the disk before the first copy, so that a
// power cut after a source's removal never leaves a cache without it (the next run would take
// what is left for a cache that needs no conversion).
struct Journal {
    bool present = false;
    std::string sp;
    bool stagingSource = false;
};

Journal ReadJournal(const std::string& path) {
    Journal journal;
    std::ifstream in(path);
    if (!in)
        return journal;
    std::string source;
    if (std::getline(in, journal.sp) && std::getline(in, source) && !journal.sp.empty()) {
        journal.present = true;
        journal.stagingSource = source == "staging";
    }
    return journal;
}

// The OS folders a family folder holds, by OS id.
std::map<int, std::string> OSFoldersIn(const std::string& family, bool windows) {
    std::map<int, std::string> folders;
    CZuDirectory dir;
    if (dir.Open(family.c_str(), "*").IsError())
        return folders;
    for (;;) {
        SZuDirEntry entry;
        bool end = false;
        if (dir.GetEntry(entry, end).IsError() || end)
            break;
        if (!entry.isFolder || entry.isLink)
            continue;
        const int id = CPatchInstallCommon::GetUpdateOSIDFromName(entry.name, true);
        if (id > 0 &&
            (windows ? !CPatchInstallCommon::IsUnix(id) : CPatchInstallCommon::IsUnix(id)))
            folders[id] = entry.name;
    }
    return folders;
}

// The entries of a family folder named for an OS that its conversion does not carry over: links
// (never followed out of the cache) and OS folders of the other family. Each with why it stays;
// the family folder that holds them stays with them.
std::vector<std::pair<std::string, std::string>> OSEntriesKept(const std::string& family,
                                                               bool windows) {
    std::vector<std::pair<std::string, std::string>> kept;
    CZuDirectory dir;
    if (dir.Open(family.c_str(), "*").IsError())
        return kept;
    for (;;) {
        SZuDirEntry entry;
        bool end = false;
        if (dir.GetEntry(entry, end).IsError() || end)
            break;
        const int id = CPatchInstallCommon::GetUpdateOSIDFromName(entry.name, true);
        if (id <= 0)
            continue;
        const std::string path = family + "/" + entry.name;
        if (entry.isLink) {
            kept.emplace_back(path,
                              "an OS folder that is a symbolic link; not followed, kept "
                              "with its family folder");
        } else if (entry.isFolder && CPatchInstallCommon::IsUnix(id) == windows) {
            kept.emplace_back(path, std::string("a ") + (windows ? "Unix" : "Windows") +
                                        " OS folder in the " + (windows ? "Windows" : "Unix") +
                                        " family folder; kept with it");
        }
    }
    return kept;
}

}  // namespace

bool CacheConverter::CentralCache(const char* tag, int& releaseId, std::string& cacheDir) {
    releaseId = 0;
    QDClient(platform::base::kCentralServerClientId).getReleaseId(releaseId);
    if (!GetHavrelCacheDir(cacheDir, nullptr) || cacheDir.empty()) {
        Log().DebugLvl(tag, 0, "Failed to get Havrel Patch Directory Location");
        return false;
    }
    return true;
}

bool CacheConverter::GetOSIdsInStaging(std::set<int>& osIds) {
    const char* tag = "[GetOSIdsInStaging]";
    int releaseId = 0;
    std::string cacheDir;
    if (!CentralCache(tag, releaseId, cacheDir))
        return false;
    std::string windowsStaging;
    std::string unixStaging;
    GetPackageLocation(windowsStaging, releaseId, PushUpdOSType_Windows, cacheDir.c_str(), true,
                       nullptr);
    if (windowsStaging.empty()) {
        Log().DebugLvl(tag, 0, "Failed to get windows staging cache path.");
        return false;
    }
    GetPackageLocation(unixStaging, releaseId, PushUpdOSType_Unix, cacheDir.c_str(), true, nullptr);
    if (unixStaging.empty()) {
        Log().DebugLvl(tag, 0, "Failed to get Unix staging cache path");
        return false;
    }
    Log().DebugLvl(tag, 8, "Windows staging cache path is [%s], Unix staging cache path is [%s]",
                   windowsStaging.c_str(), unixStaging.c_str());
    if (IsFolderEmpty(windowsStaging.c_str()) && IsFolderEmpty(unixStaging.c_str())) {
        Log().DebugLvl(tag, 2, "Staging cache is empty, using regular cache");
        return false;
    }
    uint32_t status = 0;
    if (!CQDPatchesUpdateDBServer::getStagingCacheStatus(status)) {
        Log().DebugLvl(tag, 0,
                       "Unable to get staging cache status, continuing using regular cache");
        return false;
    }
    if (status != 0) {
        Log().DebugLvl(tag, 0,
                       "Staging cache status is invalid. The staging cache might be incomplete, "
                       "continue with regular cache");
        return false;
    }
    Log().DebugLvl(tag, 1,
                   "Staging cache status is valid. Search for OSes in staging cache folder");
    searchOSFoldersInCache(windowsStaging, unixStaging, osIds);
    std::string names;
    for (int id : osIds) {
        names += std::string(names.empty() ? "" : ", ") +
                 CPatchInstallCommon::GetUpdateOSNameFromID(static_cast<uint32_t>(id), false);
    }
    Log().DebugLvl(tag, 1, "OSes in staging cache is: [%s]", names.c_str());
    return true;
}

void CacheConverter::searchOSFoldersInCache(const std::string& windowsStaging,
                                            const std::string& unixStaging, std::set<int>& osIds) {
    const std::string* folders[] = {&windowsStaging, &unixStaging};
    for (int i = 0; i < 2; ++i) {
        const std::string& folder = *folders[i];
        if (!CPatchInstallCommon::IsFolderExisted(folder))
            continue;
        OSFolderWalkContext context{&osIds, i == 1};
        const CZuError error = CZuDirectory::Walk(folder.c_str(), &context, 0, true, &osNameMatch);
        if (error.IsError())
            Log().DebugLvl("searchOSFoldersInCache", 0,
                           "Error found [%s] when traversing through folder [%s], continuing",
                           error.GetErrorText().c_str(), folder.c_str());
    }
}

CZuError osNameMatch(const char* folder, const char* name, bool isFolder, void* context) {
    EvDebug log;
    const char* tag = "osNameMatch";
    if (!isFolder)
        return CZuError::Success();
    auto* walk = static_cast<OSFolderWalkContext*>(context);
    if (folder == nullptr || name == nullptr || walk == nullptr) {
        log.DebugLvl(tag, 0, "At lease one input param [%s], [%s] or context is empty.",
                     folder != nullptr ? folder : "NULL", name != nullptr ? name : "NULL");
        return FXErrorUtil::ErrorHResult(nPatchDownload::PATCH_STATUS_INVALID_INPUT,
                                         "Invalid input param detected.", FX_LOCATION);
    }
    if (walk->osIds == nullptr) {
        log.DebugLvl(tag, 0, "Input OSId set is empty");
        return FXErrorUtil::ErrorHResult(nPatchDownload::PATCH_STATUS_INVALID_INPUT,
                                         "Invalid input param detected.", FX_LOCATION);
    }
    log.DebugLvl(tag, 8, "Walking thourgh folder [%s\\%s]", folder, name);
    const int id = CPatchInstallCommon::GetUpdateOSIDFromName(name, true);
    if (id == 0)
        return CZuError::Success();
    const bool inFamily =
        walk->unix ? (id >= 6 && CPatchInstallCommon::IsUnix(id)) : (id >= 1 && id <= 5);
    if (inFamily) {
        log.DebugLvl(tag, 8, "Inserting OSId [%d] into set, OS name is [%s]", id, name);
        walk->osIds->insert(id);
    } else {
        log.DebugLvl(tag, 1, "Found invalid OSName [%s] in folder [%s], skipping it", name, folder);
    }
    return CZuError::Success();
}

bool CacheConverter::MoveCacheFolderToSideBySide(const std::string& source, std::string& mediaRoot,
                                                 bool windows, const _SPVersion& sp,
                                                 const std::set<int>& osIds, bool keepExisting) {
    const char* tag = "MoveCacheFolderToSideBySide";
    const char* family = windows ? "Windows" : "Unix";
    mediaRoot.clear();
    if (QDInstallCommonUtils::IFolderStruct* reader = m_server.GetFolderStruct()) {
        mediaRoot = reader->GetFolderPath(
            2, CPatchInstallCommon::GetUpdateOSNameFromID(windows ? 3 : 16, false), FullVersion(sp),
            0);
    }
    if (mediaRoot.empty()) {
        Log().DebugLvl(tag, 0, "Failed to get %s DVD root path using folder struct", family);
        return false;
    }
    // What the conversion cannot carry over keeps the source in place, with a word for each.
    const auto kept = OSEntriesKept(source, windows);
    for (const auto& [path, why] : kept) {
        Log().DebugLvl(tag, 0, "Not carrying [%s] over: %s", path.c_str(), why.c_str());
        if (m_report != nullptr)
            m_report->Skipped(path, why);
    }
    // Every OS folder of the source is carried over: the set names those asked for, the source
    // may hold more, and the source is removed below.
    std::map<int, std::string> folders = OSFoldersIn(source, windows);
    for (int id : osIds) {
        if (id > 0 && CPatchInstallCommon::IsUnix(static_cast<uint32_t>(id)) != windows)
            folders.emplace(
                id, CPatchInstallCommon::GetUpdateOSNameFromID(static_cast<uint32_t>(id), true));
    }
    ClearLeftovers(mediaRoot);
    // The OS folders copied, each with what its report line says once the check below found it
    // whole at its place.
    struct Copied {
        std::string oldFolder;
        std::string newFolder;
        bool fromStaging = false;
        bool added = false;
    };
    std::vector<Copied> copiedFolders;
    for (const auto& [id, name] : folders) {
        const std::string oldFolder = source + "/" + name;
        const std::string newFolder = mediaRoot + "/" + name;
        if (!IsFolder(oldFolder)) {
            // A link or file of that name is among those kept above.
            if (m_report != nullptr && !IsLink(oldFolder))
                m_report->Skipped(oldFolder, "not in the cache");
            continue;
        }
        const bool fromStaging = keepExisting && m_fromStaging.count(newFolder) != 0;
        if (m_report != nullptr)
            m_report->SetStep("copying " + oldFolder);
        Log().DebugLvl(tag, 1, "Cleaning up stale updates in old cache [%s]", oldFolder.c_str());
        if (!deleteStaleHotfixes(oldFolder, sp, id)) {
            Log().DebugLvl(tag, 0, "Failed to delete the stale updates in [%s]", oldFolder.c_str());
            return false;
        }
        Log().DebugLvl(tag, 1, "Starting to copy folder [%s] to [%s]", oldFolder.c_str(),
                       newFolder.c_str());
        // An existing folder of the same service pack (the staging cache's, or one downloaded
        // under the new model) is merged into, never replaced: what only it holds stays.
        bool added = false;
        if (const uint32_t error = CopyFolderInto(oldFolder, newFolder, keepExisting, &added);
            error != 0) {
            Log().DebugLvl(tag, 0, "Failed to copy %s media from staging folder [%s] to [%s]",
                           family, oldFolder.c_str(), newFolder.c_str());
            Log().DebugLvl(tag, 0, "The copy of [%s] failed with error [%u:%s]", oldFolder.c_str(),
                           error, std::strerror(static_cast<int>(error)));
            return false;
        }
        Log().DebugLvl(tag, 1, "Successfully copied folder [%s] to [%s]", oldFolder.c_str(),
                       mediaRoot.c_str());
        if (m_copyingStaging)
            m_fromStaging.insert(newFolder);
        if (m_report != nullptr)
            ++m_report->foldersDone;
        copiedFolders.push_back({oldFolder, newFolder, fromStaging, added});
    }
    const bool copied = !copiedFolders.empty();
    if (copied) {
        if (CopyLooseEntries(source, mediaRoot, keepExisting) != 0) {
            Log().DebugLvl(tag, 0, "Failed to copy %s media from staging folder [%s] to [%s]",
                           family, source.c_str(), mediaRoot.c_str());
            return false;
        }
    } else {
        Log().DebugLvl(tag, 1, "No OS files need copy, continuing.");
    }
    // Only what is found whole at its place lets the source go: every entry carried over, by
    // content. Entries kept above stay with the source anyway; without an OS folder copied, the
    // family's loose entries are not carried over and go with it.
    std::vector<Clash> clashes;
    if (!DryRun()) {
        std::set<std::string> keptNames;
        for (const auto& entry : kept) keptNames.insert(entry.first.substr(source.size() + 1));
        const auto skip = [&](const std::string& name) {
            if (keptNames.count(name) != 0 || IsOwnLeftover(name))
                return true;
            const int id = CPatchInstallCommon::GetUpdateOSIDFromName(name, true);
            return !copied && !(id > 0 && IsFolder(source + "/" + name));
        };
        if (const int error = FindClashes(source, mediaRoot, clashes, skip); error != 0) {
            Log().DebugLvl(tag, 0, "Cannot compare [%s] with [%s]: %s; keeping [%s]",
                           source.c_str(), mediaRoot.c_str(), std::strerror(error), source.c_str());
            return false;
        }
    }
    if (m_report != nullptr) {
        for (const Copied& c : copiedFolders) {
            const bool whole = std::none_of(clashes.begin(), clashes.end(), [&](const Clash& x) {
                return x.source.rfind(c.oldFolder + "/", 0) == 0 || x.source == c.oldFolder;
            });
            if (!whole)
                continue;
            if (c.fromStaging && !c.added)
                m_report->Skipped(c.oldFolder, "already carried over from the staging cache");
            else if (c.fromStaging)
                m_report->Moved(c.oldFolder, c.newFolder + " (what the staging cache lacked)");
            else
                m_report->Moved(c.oldFolder, c.newFolder);
        }
    }
    if (!clashes.empty()) {
        for (const Clash& clash : clashes) {
            Log().DebugLvl(tag, 0, "Cannot carry [%s] over: %s", clash.source.c_str(),
                           clash.why.c_str());
            if (m_report != nullptr)
                m_report->Skipped(clash.source, clash.why + "; kept with " + source);
        }
        Log().DebugLvl(tag, 0,
                       "Keeping [%s]: %zu of its entries are not found whole at their place in "
                       "[%s]",
                       source.c_str(), clashes.size(), mediaRoot.c_str());
        m_clashes += clashes.size();
        if (m_report != nullptr)
            m_report->Failed(std::to_string(clashes.size()) + " entr" +
                             (clashes.size() == 1 ? "y" : "ies") + " of " + source +
                             " clash with what is at their place in " + mediaRoot +
                             " (listed under skipped); that folder is kept: move or remove one "
                             "side of each clash and run the conversion again");
        return false;
    }
    if (!kept.empty()) {
        Log().DebugLvl(tag, 0, "Keeping [%s]: %zu of its OS folders were not carried over",
                       source.c_str(), kept.size());
        return true;
    }
    // What was copied is on the disk before its source goes, down from the release folder that
    // names the service pack's folder (a power cut must not leave the copies' names without data).
    if (!DryRun()) {
        int flushed = 0;
        std::string folder = mediaRoot;
        for (int level = 0; level < 3 && flushed == 0 && !folder.empty(); ++level) {
            flushed = platform::fs::FlushPath(folder);
            folder = folder.substr(0, folder.rfind('/'));
        }
        if (flushed != 0) {
            Log().DebugLvl(tag, 0, "Cannot flush [%s] to the disk: %s; keeping [%s]",
                           mediaRoot.c_str(), std::strerror(flushed), source.c_str());
            return false;
        }
    }
    Log().DebugLvl(tag, 1, "Successfully copied folder [%s] to [%s]", source.c_str(),
                   mediaRoot.c_str());
    Log().DebugLvl(tag, 1, "Starting to delete old cache [%s]", source.c_str());
    std::string error;
    if (!RemoveFolder(source, "carried over to " + mediaRoot, &error)) {
        Log().DebugLvl(tag, 0, "Failed to delete old cache [%s]: %s", source.c_str(),
                       error.c_str());
        return false;
    }
    Log().DebugLvl(tag, 1, "Completed the deletion.");
    return true;
}

bool CacheConverter::RecordSides(const std::string& spRoot, const _SPVersion& sp, bool noSides) {
    const char* tag = "[TransitToNewDownload]";
    _SPVersion version = sp;
    Log().DebugLvl(tag, 8, "Creating folder struct object using SP version [%s]",
                   sp.ToFullStr(true).c_str());
    QDInstallCommonUtils::IFolderStruct* reader = nullptr;
    if (!m_server.GetFolderStructFromCache(reader, &version) || reader == nullptr) {
        Log().DebugLvl(tag, 0, "Failed to create folder struct using SP version [%s]",
                       sp.ToFullStr(true).c_str());
        return false;
    }
    CQDPatchesUpdateDBServer::SideReaderMap packages;
    CQDPatchesUpdateDBServer::SideReaderMap updates;
    for (const char* name : {"Windows", "Unix"}) {
        const std::string folder = spRoot + "/" + name;
        Log().DebugLvl(tag, 8, "Browsing folder [%s]", folder.c_str());
        CZuDirectory dir;
        if (CZuError e = dir.Open(folder.c_str(), "*"); e.IsError()) {
            Log().DebugLvl(tag, 1, "Cannot open folder [%s] with error [%s], continuing",
                           folder.c_str(), e.GetErrorText().c_str());
            continue;
        }
        for (;;) {
            SZuDirEntry entry;
            bool end = false;
            if (CZuError e = dir.GetEntry(entry, end); e.IsError()) {
                Log().DebugLvl(tag, 1, "Cannot get entry on [%s] with error [%s], continuing",
                               folder.c_str(), e.GetErrorText().c_str());
                break;
            }
            if (end)
                break;
            struct stat info {};
            const std::string path = folder + "/" + entry.name;
            if (CZuError e = CZuFile::Stat(path.c_str(), info); e.IsError()) {
                Log().DebugLvl(tag, 1, "Cannot stat on [%s] with error [%s], continuing",
                               path.c_str(), e.GetErrorText().c_str());
                break;
            }
            if ((info.st_mode & 0x4000) == 0)
                continue;
            const int id = CPatchInstallCommon::GetUpdateOSIDFromName(entry.name, true);
            if (id < 1) {
                Log().DebugLvl(tag, 8, "Current folder [%s] is not an OS folder", path.c_str());
                continue;
            }
            if (!noSides) {
                nPatchDownload::tRetrievalSide side;
                side.osId = id;
                side.version = FullVersion(sp);
                packages[side] = reader;
                updates[side] = reader;
            }
        }
    }
    bool ok = true;
    if (DryRun()) {
        if (m_report != nullptr)
            m_report->SetStep("would record " + std::to_string(updates.size()) + " sides");
    } else {
        CQDPatchesUpdateDBServer::SideReaderMap failedPackages;
        CQDPatchesUpdateDBServer::SideReaderMap failedUpdates;
        if (m_server.NewSyncCacheInDB(packages, failedPackages, updates, failedUpdates) != 0) {
            Log().DebugLvl(tag, 0, "Failed to sync cache and DB");
            ok = false;
        } else {
            Log().DebugLvl(tag, 1, "Successfully transits to new Side by Side Cache.");
            if (m_report != nullptr)
                m_report->sidesRecorded += static_cast<int>(updates.size());
        }
    }
    DestroyFolderStructReader(reader);
    return ok;
}

bool CacheConverter::CarryOverRegular(const std::string& windowsRegular,
                                      const std::string& unixRegular, const std::string& cacheDir,
                                      std::set<std::string>& spRoots) {
    const char* tag = "[TransitToNewDownload]";
    if (!HoldsMedia(windowsRegular) && !HoldsMedia(unixRegular))
        return true;
    _SPVersion sp;
    const bool newModel = upd::db::GetIsUsingNewDownload();
    if (!SetSPVersionFromVersionFile(sp, windowsRegular + "/version.txt", JobId(), newModel) &&
        !SetSPVersionFromVersionFile(sp, unixRegular + "/version", JobId(), newModel)) {
        Log().DebugLvl(tag, 0,
                       "Regular cache [%s] has no readable version file; it is kept as it is",
                       windowsRegular.c_str());
        if (m_report != nullptr)
            m_report->Skipped(windowsRegular,
                              "regular cache without a readable version file, kept");
        return true;
    }
    (void)cacheDir;
    std::set<int> none;
    std::string mediaRoot;
    bool whole = true;
    for (int i = 0; i < 2; ++i) {
        const bool windows = i == 0;
        const std::string& source = windows ? windowsRegular : unixRegular;
        if (!IsFolder(source))
            continue;
        const size_t clashesBefore = m_clashes;
        if (!MoveCacheFolderToSideBySide(source, mediaRoot, windows, sp, none, true)) {
            Log().DebugLvl(tag, 0, "Failed to move %s cache [%s]", windows ? "Windows" : "Unix",
                           source.c_str());
            // A family kept for its clashes leaves the other one to be carried over still.
            if (m_clashes == clashesBefore)
                return false;
            whole = false;
            continue;
        }
        const size_t cut = mediaRoot.rfind(windows ? "/Windows" : "/Unix");
        if (cut != std::string::npos && cut > 0)
            spRoots.insert(mediaRoot.substr(0, cut) + "\n" + sp.ToFullStr(true));
    }
    return whole;
}

bool CacheConverter::TransitToNewDownload(const std::set<int>& osIdsIn, bool syncDB, bool noSides) {
    const char* tag = "[TransitToNewDownload]";
    std::set<int> osIds = osIdsIn;
    int releaseId = 0;
    std::string cacheDir;
    if (!CentralCache(tag, releaseId, cacheDir))
        return false;
    std::string windowsStaging, windowsRegular, unixStaging, unixRegular;
    GetPackageLocation(windowsStaging, releaseId, PushUpdOSType_Windows, cacheDir.c_str(), true,
                       nullptr);
    GetPackageLocation(windowsRegular, releaseId, PushUpdOSType_Windows, cacheDir.c_str(), false,
                       nullptr);
    GetPackageLocation(unixStaging, releaseId, PushUpdOSType_Unix, cacheDir.c_str(), true, nullptr);
    GetPackageLocation(unixRegular, releaseId, PushUpdOSType_Unix, cacheDir.c_str(), false,
                       nullptr);
    const std::pair<const std::string*, const char*> paths[] = {
        {&windowsStaging, "Failed to get windows staging cache path."},
        {&windowsRegular, "Failed to get windows regular cache path."},
        {&unixStaging, "Failed to get Unix staging cache path"},
        {&unixRegular, "Failed to get Unix regular cache path"}};
    for (const auto& [path, failure] : paths) {
        if (path->empty()) {
            Log().DebugLvl(tag, 0, "%s", failure);
            return false;
        }
    }
    Log().DebugLvl(tag, 8, "Windows staging cache path is [%s], Unix staging cache path is [%s]",
                   windowsStaging.c_str(), unixStaging.c_str());

    // A family folder that is a link is neither read nor removed: what it names is outside.
    for (const std::string* family :
         {&windowsStaging, &windowsRegular, &unixStaging, &unixRegular}) {
        if (IsLink(*family)) {
            Log().DebugLvl(tag, 0, "[%s] is a symbolic link; not followed, kept", family->c_str());
            if (m_report != nullptr)
                m_report->Skipped(*family, "a symbolic link; not followed, kept");
        }
    }
    // Leftovers of a stopped run go first; its journal says what it was converting. They lie
    // beside the family folders (copies, folders renamed away), anywhere below them (stale
    // hotfixes renamed away) and in the cache folder (the journal's new text).
    for (const std::string& family : {windowsStaging, windowsRegular, unixStaging, unixRegular}) {
        const size_t slash = family.rfind('/');
        ClearLeftovers(family.substr(0, slash));
        if (!IsLink(family))
            ClearLeftovers(family, true);
    }
    ClearLeftovers(cacheDir);
    const std::string journalPath = cacheDir + "/" + kJournalName;
    const Journal journal = ReadJournal(journalPath);

    bool stagingSource = HoldsMedia(windowsStaging) || HoldsMedia(unixStaging);
    if (journal.present && m_report != nullptr && !DryRun())
        m_report->SetJournal(journalPath);
    if (journal.present) {
        stagingSource = journal.stagingSource;
        Log().DebugLvl(tag, 1, "Resuming the conversion of [%s] from the %s cache",
                       journal.sp.c_str(), stagingSource ? "staging" : "regular");
    } else if (stagingSource) {
        uint32_t status = 0;
        if (!CQDPatchesUpdateDBServer::getStagingCacheStatus(status)) {
            Log().DebugLvl(tag, 0,
                           "Unable to get staging cache status, continuing using staging cache");
        } else if (status != 0) {
            Log().DebugLvl(tag, 0,
                           "Staging cache status is invalid. The staging cache might be "
                           "incomplete, continue with regular cache");
            stagingSource = false;
        }
    }
    const std::string& windowsSource = stagingSource ? windowsStaging : windowsRegular;
    const std::string& unixSource = stagingSource ? unixStaging : unixRegular;
    if (!stagingSource && !journal.present) {
        Log().DebugLvl(tag, 1, "Staging folder [%s] does not exist, checking regular cache",
                       windowsStaging.c_str());
        Log().DebugLvl(tag, 8, "Windows regular cache path is [%s]", windowsRegular.c_str());
        // A stopped run that carried the Windows family over left its journal, so this branch
        // sees only caches that were never converted.
        if (!HoldsMedia(windowsRegular)) {
            Log().DebugLvl(tag, 1, "Regular cache [%s] is also empty, skipping the transition.",
                           windowsRegular.c_str());
            if (m_report != nullptr)
                m_report->Skipped(windowsRegular, "no old-layout cache to convert");
            return true;
        }
        Log().DebugLvl(tag, 1, "Regular cache [%s] exists and not empty", windowsRegular.c_str());
    }
    if (osIds.count(3) == 0) {
        Log().DebugLvl(tag, 1, "WinX64 is not found in the transition list, adding it to the list");
        osIds.insert(3);
    }

    _SPVersion sp;
    const bool newModel = upd::db::GetIsUsingNewDownload();
    const std::string versionFile = windowsSource + "/version.txt";
    if (!(journal.present && sp.SetFromName(journal.sp)) &&
        !SetSPVersionFromVersionFile(sp, versionFile, JobId(), newModel)) {
        Log().DebugLvl(tag, 1,
                       "Cannot to get SPVersion from version file [%s], the cache may be "
                       "incomplete. Skipping the transition",
                       versionFile.c_str());
        if (m_report != nullptr)
            m_report->Skipped(windowsSource, "no readable version file");
        return true;
    }
    if (m_report != nullptr) {
        m_report->foldersTotal += static_cast<int>(OSFoldersIn(windowsSource, true).size() +
                                                   OSFoldersIn(unixSource, false).size());
        if (stagingSource)
            m_report->foldersTotal += static_cast<int>(OSFoldersIn(windowsRegular, true).size() +
                                                       OSFoldersIn(unixRegular, false).size());
    }
    if (!DryRun() && !journal.present) {
        const std::string text =
            sp.ToFullStr(true) + "\n" + (stagingSource ? "staging" : "regular") + "\n";
        if (const int error = WriteFileDurably(journalPath, text); error != 0) {
            Log().DebugLvl(tag, 0, "Cannot write the conversion journal [%s]: %s",
                           journalPath.c_str(), std::strerror(error));
            return false;
        }
        if (m_report != nullptr)
            m_report->SetJournal(journalPath);
    }

    std::string windowsRoot;
    std::string unixRoot;
    m_copyingStaging = stagingSource;
    if (IsFolder(windowsSource) &&
        !MoveCacheFolderToSideBySide(windowsSource, windowsRoot, true, sp, osIds)) {
        Log().DebugLvl(tag, 0, "Failed to move Windows cache [%s]", windowsSource.c_str());
        return false;
    }
    if (IsFolder(unixSource) &&
        !MoveCacheFolderToSideBySide(unixSource, unixRoot, false, sp, osIds)) {
        Log().DebugLvl(tag, 0, "Failed to move Unix cache [%s]", unixSource.c_str());
        return false;
    }
    m_copyingStaging = false;
    if (windowsRoot.empty() && m_server.GetFolderStruct() != nullptr)
        windowsRoot = m_server.GetFolderStruct()->GetFolderPath(
            2, CPatchInstallCommon::GetUpdateOSNameFromID(3, false), FullVersion(sp), 0);
    const size_t cut = windowsRoot.rfind("/Windows");
    if (cut == std::string::npos) {
        Log().DebugLvl(tag, 0, "Failed to get SP root path from [%s]", windowsSource.c_str());
        return false;
    }
    const std::string spRoot = windowsRoot.substr(0, cut);
    if (spRoot.empty()) {
        Log().DebugLvl(tag, 0, "Empty SP root path encountered.");
        return false;
    }
    Log().DebugLvl(tag, 8, "New cache SP folder is [%s]", spRoot.c_str());

    // The regular cache's own media are carried over before anything of it is removed.
    std::set<std::string> otherRoots;
    if (stagingSource && !CarryOverRegular(windowsRegular, unixRegular, cacheDir, otherRoots))
        return false;

    if (!syncDB) {
        Log().DebugLvl(tag, 8, "Skipping sync cache and DB");
    } else {
        if (m_report != nullptr)
            m_report->SetStep("recording the new sides in the database");
        if (!RecordSides(spRoot, sp, noSides))
            return false;
        for (const std::string& entry : otherRoots) {
            const size_t newline = entry.find('\n');
            _SPVersion other;
            other.SetFromName(entry.substr(newline + 1));
            if (entry.substr(0, newline) != spRoot &&
                !RecordSides(entry.substr(0, newline), other, noSides))
                return false;
        }
    }

    std::string error;
    if (stagingSource) {
        if (!SetStagingInvalid())
            Log().DebugLvl(tag, 0, "Unable to set staging cache status to invalid, continuing.");
        Log().DebugLvl(tag, 1, "Set Staging cache status to invalid.");
        Log().DebugLvl(tag, 1, "Deleting old regular cache folders.");
        for (const std::string* folder : {&windowsRegular, &unixRegular}) {
            if (HoldsMedia(*folder))
                continue;  // kept: it had no readable version file (logged above)
            RemoveFolder(*folder, "old regular cache, carried over", &error);
        }
    } else {
        Log().DebugLvl(tag, 1, "Deleting old staging cache folders.");
        RemoveFolder(windowsStaging, "staging cache marked incomplete or empty", &error);
        RemoveFolder(unixStaging, "staging cache marked incomplete or empty", &error);
    }
    if (!DryRun()) {
        std::remove(journalPath.c_str());
        if (m_report != nullptr)
            m_report->SetJournal("");
    }
    return true;
}

}  // namespace upd::layout::convert
