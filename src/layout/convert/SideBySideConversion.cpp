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
#include "platform/log/FailureStep.h"
#include "platform/suite/clients/QDClient.h"
#include "platform/suite/media/FolderLayout.h"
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
#include "src/shared/cachelayout/SideFolder.h"
#include "src/shared/files/FileHelpers.h"
#include "src/shared/installcommon/CPatchInstallCommon.h"

namespace upd::layout::convert {

using nPatchDownload::CPatchInstallCommon;

namespace {

// Sits directly in the cache folder. BeginJournal writes it before the first copy, ChooseSource
// reads it through ReadJournal, and RemoveOldFolders deletes it as the last step. If the name
// changed, a conversion stopped under the old name would no longer be found and would be judged
// afresh from its folders.
const char* const kJournalName = "ConvertCache.pending";

// A folder itself, not a link to one: links are never followed out of the cache.
bool IsFolder(const std::string& path) {
    // lstat describes the link itself, so a link to a directory fails S_ISDIR here. A missing or
    // unreadable path gives false as well.
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool IsLink(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

// Looser than HoldsMoreThanVersionFile: a family folder with nothing but its version file counts
// as media here. ChooseSource uses both tests to tell an empty regular cache from one that merely
// names a service pack.
bool HoldsMedia(const std::string& folder) {
    return IsFolder(folder) && !IsFolderEmpty(folder.c_str());
}

// The file in which a family folder of the old layout names its service pack.
const char* VersionFileOf(bool windows) {
    // The names must match the paths that ReadServicePack and CarryOverRegular open.
    // HoldsMoreThanVersionFile compares them exactly, so a file called "version" in a Windows
    // family folder counts as content, while "version.txt" does not.
    return windows ? "version.txt" : "version";
}

// Whether a family folder of the old layout holds anything but its version file. One that holds
// only that file names a service pack and holds nothing of it: there is nothing to carry over,
// and taken for an old layout it would be found again by every run (nothing carried, so the
// folder stays) and have the sides of that service pack recorded each time. An empty or missing
// folder holds nothing either.
bool HoldsMoreThanVersionFile(const std::string& folder, bool windows) {
    if (!IsFolder(folder))
        return false;
    CZuDirectory dir;
    if (dir.Open(folder.c_str(), "*").IsError())
        return true;  // what it holds is unknown: the conversion reads it and says what fails
    for (;;) {
        SZuDirEntry entry;
        bool end = false;
        if (dir.GetEntry(entry, end).IsError())
            return true;
        // The listing ended without an entry of another name, so the folder holds its version file
        // at most.
        if (end)
            return false;
        if (entry.name != std::string(VersionFileOf(windows)))
            return true;
    }
}

// Whether the two family folders of a cache (regular or staging) hold an old layout to convert.
bool HoldsOldLayout(const std::string& windowsFamily, const std::string& unixFamily) {
    // One family is enough: a staging cache whose Windows folder is empty but whose Unix folder
    // holds an OS folder still counts as an old layout.
    return HoldsMoreThanVersionFile(windowsFamily, true) ||
           HoldsMoreThanVersionFile(unixFamily, false);
}

// The journal of a side-by-side conversion under way: the service pack being converted (its long
// text) and whether the staging cache is the source. On the disk before the first copy, so that a
// power cut after a source's removal never leaves a cache without it (the next run would take
// what is left for a cache that needs no conversion).
struct Journal {
    // Set only when both lines were read and the first is not empty. A truncated journal can leave
    // text in sp while this stays false, so test this field before using the others.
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
    // The format is two lines, the service pack and then the source. A file that ends after the
    // first line fails the second getline and counts as no journal. Any second line other than
    // exactly "staging" means the regular cache.
    if (std::getline(in, journal.sp) && std::getline(in, source) && !journal.sp.empty()) {
        journal.present = true;
        journal.stagingSource = source == "staging";
    }
    return journal;
}

}  // namespace

// What TransitToNewDownload found and chose, handed from one step to the next.
struct ConversionPlan {
    int releaseId = 0;
    std::string cacheDir;
    std::string windowsStaging;
    std::string windowsRegular;
    std::string unixStaging;
    std::string unixRegular;
    std::string journalPath;
    Journal journal;
    // Decides what WindowsSource and UnixSource return, so those two are meaningful only after
    // ChooseSource has run. Both families of a conversion come from the same cache.
    bool stagingSource = false;
    // Filled by ReadServicePack. BeginJournal then writes it down, MoveSource moves the source
    // under it and RecordAllSides records the sides of the main root with it.
    _SPVersion sp;

    const std::string& WindowsSource() const {
        return stagingSource ? windowsStaging : windowsRegular;
    }
    const std::string& UnixSource() const { return stagingSource ? unixStaging : unixRegular; }
};

// Returns false only when the cache folder cannot be found or comes back empty. The release id is
// reset to 0 first and is not part of that verdict.
bool CacheConverter::CentralCache(const char* tag, int& releaseId, std::string& cacheDir) {
    releaseId = 0;
    QDClient(platform::base::kCentralServerClientId).getReleaseId(releaseId);
    if (!GetHavrelCacheDir(cacheDir, nullptr) || cacheDir.empty()) {
        Log().DebugLvl(tag, 0, "Failed to get Havrel Patch Directory Location");
        return false;
    }
    return true;
}

// False tells the caller to go by the regular cache: no cache folder, a missing path, two empty
// staging families, or a status that is unreadable or not 0. Found ids are added to osIds, which
// is not cleared first.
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
    // Stricter than ChooseSource: an unreadable status rules the staging cache out here, whereas
    // the conversion goes on with staging in that case and turns away only from a status that was
    // read and is not 0.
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

// Walks each existing family folder with osNameMatch as the callback, which puts the ids into
// osIds. A failed walk is only logged: ids found before the error stay in the set, and the other
// family is still walked.
void CacheConverter::searchOSFoldersInCache(const std::string& windowsStaging,
                                            const std::string& unixStaging, std::set<int>& osIds) {
    const std::string* folders[] = {&windowsStaging, &unixStaging};
    for (int i = 0; i < 2; ++i) {
        const std::string& folder = *folders[i];
        if (!CPatchInstallCommon::IsFolderExisted(folder))
            continue;
        // The second folder in the array is the Unix one, so i == 1 becomes the context's unix
        // flag. Swapping the array's order would make osNameMatch reject the ids of both families.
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
    // The context must be the OSFolderWalkContext that searchOSFoldersInCache passes to the walk,
    // since a void pointer carries no type to check. Casting a null pointer leaves it null, so the
    // test that follows still catches it.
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
    // Id 0 means the folder name is no OS name. Such a folder is passed over without an error.
    const int id = CPatchInstallCommon::GetUpdateOSIDFromName(name, true);
    if (id == 0)
        return CZuError::Success();
    // Windows ids run from 1 to 5; Unix ids start at 6 and must also satisfy IsUnix. Id 3 found
    // under the Windows folder is inserted, but under the Unix folder it fails id >= 6 and is
    // logged and skipped, so a misplaced folder does not add its OS.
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

namespace {

const char* const kTransitTag = "[TransitToNewDownload]";

}  // namespace

// Looks through the Windows and Unix folders below one service-pack root, sorts the OS folders
// into held and not held, and hands both groups to NewSyncCacheInDB in one call. It works from
// what is on the disk, so the moves into spRoot must be finished before it runs.
bool CacheConverter::RecordSides(const std::string& spRoot, const _SPVersion& sp, bool noSides) {
    const char* tag = kTransitTag;
    platform::log::FailureStep step;
    // GetFolderStructFromCache takes a pointer to a version it may change, so it gets a copy and
    // the caller's sp stays const.
    _SPVersion version = sp;
    Log().DebugLvl(tag, 8, "Creating folder struct object using SP version [%s]",
                   sp.ToFullStr(true).c_str());
    QDInstallCommonUtils::IFolderStruct* reader = nullptr;
    if (!m_server.GetFolderStructFromCache(reader, &version) || reader == nullptr) {
        Log().DebugLvl(tag, 0, "Failed to create folder struct using SP version [%s]",
                       sp.ToFullStr(true).c_str());
        step.Failed();
        return false;
    }
    CQDPatchesUpdateDBServer::SideReaderMap packages;
    CQDPatchesUpdateDBServer::SideReaderMap updates;
    // Sides found that the cache does not hold (a download left them incomplete): not recorded,
    // and their content rows, if an earlier record left any, taken out.
    CQDPatchesUpdateDBServer::SideReaderMap notHeld;
    for (const char* name : {"Windows", "Unix"}) {
        const std::string folder = spRoot + "/" + name;
        Log().DebugLvl(tag, 8, "Browsing folder [%s]", folder.c_str());
        CZuDirectory dir;
        // A family folder that cannot be opened is not a failure: a service pack with Windows
        // media and no Unix folder still has its Windows sides recorded.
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
            // With noSides the folders are still walked, but nothing enters the three maps, so
            // outside a dry run the database call below is made with empty ones.
            if (noSides)
                continue;
            // The OS id and the service pack together form the map key. Every folder below this
            // root gets the same version, so the sides of one call differ by OS id.
            nPatchDownload::tRetrievalSide side;
            side.osId = id;
            side.version = FullVersion(sp);
            if (const upd::cachelayout::eSideHolding holding = upd::cachelayout::SideHolding(path);
                holding != upd::cachelayout::eSideHolding::kHeld) {
                const char* why = upd::cachelayout::SideHoldingText(holding);
                Log().DebugLvl(tag, 0, "Side [%s] is not recorded: %s", path.c_str(), why);
                if (m_report != nullptr)
                    m_report->Skipped(path, std::string("not recorded: ") + why);
                notHeld[side] = reader;
                continue;
            }
            packages[side] = reader;
            updates[side] = reader;
        }
    }
    bool ok = true;
    // A dry run stops short of the database and reports the number of sides instead: two Windows
    // and three Unix folders that are held give "would record 5 sides".
    if (DryRun()) {
        if (m_report != nullptr)
            m_report->SetStep("would record " + std::to_string(updates.size()) + " sides");
    } else {
        CQDPatchesUpdateDBServer::SideReaderMap failedUpdates;
        if (m_server.NewSyncCacheInDB(packages, notHeld, updates, failedUpdates) != 0) {
            Log().DebugLvl(tag, 0, "Failed to sync cache and DB");
            step.Failed();
            ok = false;
        } else {
            Log().DebugLvl(tag, 1, "Successfully transits to new Side by Side Cache.");
            // Added up rather than assigned, because RecordAllSides may call this method once for
            // each service-pack root of the same run.
            if (m_report != nullptr)
                m_report->sidesRecorded += static_cast<int>(updates.size());
        }
    }
    // Destroyed only now because every entry in packages, updates and notHeld points to this one
    // reader, and NewSyncCacheInDB works with those maps.
    DestroyFolderStructReader(reader);
    return ok;
}

// True means that the caller may go on: there was nothing to carry, the cache was kept for want of
// a version file, or each family present was moved. False, also after clashes in just one family,
// makes TransitToNewDownload stop before RemoveOldFolders, so the regular folders and the journal
// stay for the next run.
bool CacheConverter::CarryOverRegular(const std::string& windowsRegular,
                                      const std::string& unixRegular,
                                      std::set<std::string>& spRoots) {
    const char* tag = kTransitTag;
    if (!HoldsMedia(windowsRegular) && !HoldsMedia(unixRegular))
        return true;
    _SPVersion sp;
    const bool newModel = upd::db::GetIsUsingNewDownload();
    // The Windows version file is tried first and the Unix one only when that fails. Whichever is
    // read gives the service pack for both families.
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
    std::set<int> none;
    std::string mediaRoot;
    bool whole = true;
    for (int i = 0; i < 2; ++i) {
        const bool windows = i == 0;
        const std::string& source = windows ? windowsRegular : unixRegular;
        if (!IsFolder(source))
            continue;
        const FamilyMove outcome =
            MoveCacheFolderToSideBySide(source, mediaRoot, windows, sp, none, true);
        if (!Succeeded(outcome)) {
            Log().DebugLvl(tag, 0, "Failed to move %s cache [%s]", windows ? "Windows" : "Unix",
                           source.c_str());
            // A family kept for its clashes leaves the other one to be carried over still.
            if (outcome != FamilyMove::kClashes)
                return false;
            whole = false;
            continue;
        }
        // Searching from the end keeps an earlier "/Windows" in the cache path intact:
        // "/srv/Windows/SP2/Windows" gives the root "/srv/Windows/SP2". The entry is that root, a
        // newline and the service pack's text, which RecordAllSides splits again. Two families
        // under one root give equal entries, which the set keeps once.
        const size_t cut = mediaRoot.rfind(windows ? "/Windows" : "/Unix");
        if (cut != std::string::npos && cut > 0)
            spRoots.insert(mediaRoot.substr(0, cut) + "\n" + sp.ToFullStr(true));
    }
    return whole;
}

// Fills in every path of the plan. One empty path out of the four fails the run, even if its cache
// would turn out not to be the source, because the later steps use all four without checking them
// again.
bool CacheConverter::LocateFamilies(ConversionPlan& plan) {
    const char* tag = kTransitTag;
    platform::log::FailureStep step;
    if (!CentralCache(tag, plan.releaseId, plan.cacheDir)) {
        step.Failed();
        return false;
    }
    const char* cache = plan.cacheDir.c_str();
    GetPackageLocation(plan.windowsStaging, plan.releaseId, PushUpdOSType_Windows, cache, true,
                       nullptr);
    GetPackageLocation(plan.windowsRegular, plan.releaseId, PushUpdOSType_Windows, cache, false,
                       nullptr);
    GetPackageLocation(plan.unixStaging, plan.releaseId, PushUpdOSType_Unix, cache, true, nullptr);
    GetPackageLocation(plan.unixRegular, plan.releaseId, PushUpdOSType_Unix, cache, false, nullptr);
    const std::pair<const std::string*, const char*> paths[] = {
        {&plan.windowsStaging, "Failed to get windows staging cache path."},
        {&plan.windowsRegular, "Failed to get windows regular cache path."},
        {&plan.unixStaging, "Failed to get Unix staging cache path"},
        {&plan.unixRegular, "Failed to get Unix regular cache path"}};
    for (const auto& [path, failure] : paths) {
        if (path->empty()) {
            Log().DebugLvl(tag, 0, "%s", failure);
            step.Failed();
            return false;
        }
    }
    Log().DebugLvl(tag, 8, "Windows staging cache path is [%s], Unix staging cache path is [%s]",
                   plan.windowsStaging.c_str(), plan.unixStaging.c_str());
    plan.journalPath = plan.cacheDir + "/" + kJournalName;
    return true;
}

// Runs before ChooseSource, so that what a stopped run left behind is cleared before the folders
// are examined for an old layout.
void CacheConverter::ClearStoppedRun(const ConversionPlan& plan) {
    const char* tag = kTransitTag;
    if (m_report != nullptr)
        m_report->SetStep("clearing what a stopped run left in " + plan.cacheDir);
    const std::string* families[] = {&plan.windowsStaging, &plan.windowsRegular, &plan.unixStaging,
                                     &plan.unixRegular};
    // A family folder that is a link is neither read nor removed: what it names is outside.
    for (const std::string* family : families) {
        if (IsLink(*family)) {
            Log().DebugLvl(tag, 0, "[%s] is a symbolic link; not followed, kept", family->c_str());
            if (m_report != nullptr)
                m_report->Skipped(*family, "a symbolic link; not followed, kept");
        }
    }
    // Leftovers of a stopped run go first; its journal says what it was converting. They lie
    // beside the family folders (copies, folders renamed away), anywhere below them (stale
    // hotfixes renamed away) and in the cache folder (the journal's new text).
    for (const std::string* family : families) {
        // The part before the last slash is the folder the family lies in:
        // "/cache/QDMedia/7/Windows" gives "/cache/QDMedia/7". That parent is cleared even when
        // the family itself is a link; only the search below the family is left out then.
        const size_t slash = family->rfind('/');
        ClearLeftovers(family->substr(0, slash));
        if (!IsLink(*family))
            ClearLeftovers(*family, true);
    }
    ClearLeftovers(plan.cacheDir);
}

// Picks the source in a fixed order: what a journal says, then a staging cache with an old layout
// whose status does not rule it out, then the regular cache. False means there is nothing to
// convert, which the caller treats as success.
bool CacheConverter::ChooseSource(ConversionPlan& plan) {
    const char* tag = kTransitTag;
    plan.journal = ReadJournal(plan.journalPath);
    plan.stagingSource = HoldsOldLayout(plan.windowsStaging, plan.unixStaging);
    if (plan.journal.present && m_report != nullptr && !DryRun())
        m_report->SetJournal(plan.journalPath);
    if (plan.journal.present) {
        // The journal overrides both the look of the folders and the staging status, as a stopped
        // run may have changed either. RemoveOldFolders, for one, marks staging invalid before it
        // deletes the journal; a run stopped between the two would otherwise be resumed from the
        // regular cache.
        plan.stagingSource = plan.journal.stagingSource;
        Log().DebugLvl(tag, 1, "Resuming the conversion of [%s] from the %s cache",
                       plan.journal.sp.c_str(), plan.stagingSource ? "staging" : "regular");
        return true;
    }
    if (plan.stagingSource) {
        uint32_t status = 0;
        if (!CQDPatchesUpdateDBServer::getStagingCacheStatus(status)) {
            Log().DebugLvl(tag, 0,
                           "Unable to get staging cache status, continuing using staging cache");
        } else if (status != 0) {
            Log().DebugLvl(tag, 0,
                           "Staging cache status is invalid. The staging cache might be "
                           "incomplete, continue with regular cache");
            plan.stagingSource = false;
        }
    }
    if (plan.stagingSource)
        return true;
    Log().DebugLvl(tag, 1, "Staging folder [%s] does not exist, checking regular cache",
                   plan.windowsStaging.c_str());
    Log().DebugLvl(tag, 8, "Windows regular cache path is [%s]", plan.windowsRegular.c_str());
    // A stopped run that carried the Windows family over left its journal, so this sees only
    // caches that were never converted.
    if (!HoldsMedia(plan.windowsRegular)) {
        Log().DebugLvl(tag, 1, "Regular cache [%s] is also empty, skipping the transition.",
                       plan.windowsRegular.c_str());
        if (m_report != nullptr)
            m_report->Skipped(plan.windowsRegular, "no old-layout cache to convert");
        return false;
    }
    // Reached by a Windows folder that is not empty. If it holds "version.txt" alone and the Unix
    // folder has no more than "version", the test above passes but this one ends the run.
    if (!HoldsOldLayout(plan.windowsRegular, plan.unixRegular)) {
        Log().DebugLvl(tag, 1,
                       "Regular cache [%s] holds only its version file and no media, skipping the "
                       "transition.",
                       plan.windowsRegular.c_str());
        if (m_report != nullptr)
            m_report->Skipped(plan.windowsRegular,
                              "holds only its version file, no media: no old-layout cache to "
                              "convert; kept as it is");
        return false;
    }
    Log().DebugLvl(tag, 1, "Regular cache [%s] exists and not empty", plan.windowsRegular.c_str());
    return true;
}

bool CacheConverter::ReadServicePack(ConversionPlan& plan) {
    const bool newModel = upd::db::GetIsUsingNewDownload();
    const std::string versionFile = plan.WindowsSource() + "/version.txt";
    // The journal goes first because the source's version file may already be gone when a stopped
    // run is resumed. If the journal's text cannot be parsed, the version file of the Windows
    // source is the fallback. Failing both, the run ends without changes and is not reported as
    // failed.
    if ((plan.journal.present && plan.sp.SetFromName(plan.journal.sp)) ||
        SetSPVersionFromVersionFile(plan.sp, versionFile, JobId(), newModel))
        return true;
    Log().DebugLvl(kTransitTag, 1,
                   "Cannot to get SPVersion from version file [%s], the cache may be "
                   "incomplete. Skipping the transition",
                   versionFile.c_str());
    if (m_report != nullptr)
        m_report->Skipped(plan.WindowsSource(), "no readable version file");
    return false;
}

bool CacheConverter::BeginJournal(const ConversionPlan& plan) {
    if (m_report != nullptr) {
        // The progress total is taken before anything moves. A staging conversion also counts the
        // regular folders, since CarryOverRegular moves those too: three Windows and two Unix
        // folders in staging plus four regular ones make 9.
        m_report->foldersTotal += static_cast<int>(OSFoldersIn(plan.WindowsSource(), true).size() +
                                                   OSFoldersIn(plan.UnixSource(), false).size());
        if (plan.stagingSource)
            m_report->foldersTotal +=
                static_cast<int>(OSFoldersIn(plan.windowsRegular, true).size() +
                                 OSFoldersIn(plan.unixRegular, false).size());
    }
    // A dry run leaves no journal behind, and a resumed run keeps the one it found, which already
    // names the service pack and the source.
    if (DryRun() || plan.journal.present)
        return true;
    platform::log::FailureStep step;
    // Must stay in step with ReadJournal: two lines, with the exact word "staging" for that
    // source. ReadServicePack turns the first line back into a version with SetFromName, so it has
    // to be text which that method can parse.
    const std::string text =
        plan.sp.ToFullStr(true) + "\n" + (plan.stagingSource ? "staging" : "regular") + "\n";
    // WriteFileDurably returns 0 or an error number that strerror understands. A failure ends the
    // run before the first copy, so no source is touched without a journal.
    if (const int error = WriteFileDurably(plan.journalPath, text); error != 0) {
        Log().DebugLvl(kTransitTag, 0, "Cannot write the conversion journal [%s]: %s",
                       plan.journalPath.c_str(), std::strerror(error));
        step.Failed();
        return false;
    }
    if (m_report != nullptr)
        m_report->SetJournal(plan.journalPath);
    return true;
}

// Moves both families of the source and derives from the Windows media path the service-pack root
// that RecordAllSides needs. A family folder that does not exist is skipped, which lets a resumed
// run pass over one that is already gone. Any outcome other than success, clashes included, ends
// the run here.
bool CacheConverter::MoveSource(const ConversionPlan& plan, const std::set<int>& osIds,
                                std::string& spRoot) {
    const char* tag = kTransitTag;
    std::string windowsRoot;
    std::string unixRoot;
    // Tells the two moves below whether they copy from staging. It is cleared after them, so that
    // the moves CarryOverRegular makes from the regular cache do not run under it.
    m_copyingStaging = plan.stagingSource;
    const std::string& windowsSource = plan.WindowsSource();
    if (IsFolder(windowsSource) &&
        !Succeeded(MoveCacheFolderToSideBySide(windowsSource, windowsRoot, true, plan.sp, osIds))) {
        Log().DebugLvl(tag, 0, "Failed to move Windows cache [%s]", windowsSource.c_str());
        return false;
    }
    if (IsFolder(plan.UnixSource()) && !Succeeded(MoveCacheFolderToSideBySide(
                                           plan.UnixSource(), unixRoot, false, plan.sp, osIds))) {
        Log().DebugLvl(tag, 0, "Failed to move Unix cache [%s]", plan.UnixSource().c_str());
        return false;
    }
    m_copyingStaging = false;
    platform::log::FailureStep step;
    // Without a Windows media path from the move, for instance when the source has only a Unix
    // folder, the layout supplies the path for OS id 3, 64-bit Windows, in this service pack. The
    // root can then be cut from it in the same way.
    if (windowsRoot.empty() && m_server.GetFolderStruct() != nullptr)
        windowsRoot = m_server.GetFolderStruct()->GetFolderPath(
            platform::layout::kFamilyFolder, CPatchInstallCommon::GetUpdateOSNameFromID(3, false),
            FullVersion(plan.sp), 0);
    const size_t cut = windowsRoot.rfind("/Windows");
    if (cut == std::string::npos) {
        Log().DebugLvl(tag, 0, "Failed to get SP root path from [%s]", windowsSource.c_str());
        step.Failed();
        return false;
    }
    spRoot = windowsRoot.substr(0, cut);
    // A path that begins with "/Windows" has its cut at 0 and leaves no root. RecordSides would
    // then look through "/Windows" and "/Unix" at the top of the file system.
    if (spRoot.empty()) {
        Log().DebugLvl(tag, 0, "Empty SP root path encountered.");
        step.Failed();
        return false;
    }
    Log().DebugLvl(tag, 8, "New cache SP folder is [%s]", spRoot.c_str());
    return true;
}

// Records the converted source's root first, then the roots CarryOverRegular returned. The first
// failure ends the run before the old folders and the journal are removed.
bool CacheConverter::RecordAllSides(const std::string& spRoot, const ConversionPlan& plan,
                                    const std::set<std::string>& otherRoots, bool noSides) {
    if (m_report != nullptr)
        m_report->SetStep("recording the new sides in the database");
    if (!RecordSides(spRoot, plan.sp, noSides))
        return false;
    for (const std::string& entry : otherRoots) {
        const size_t newline = entry.find('\n');
        _SPVersion other;
        other.SetFromName(entry.substr(newline + 1));
        // When staging and regular held the same service pack, both were moved below one root. The
        // first call has already read that whole root, so it is not recorded a second time.
        if (entry.substr(0, newline) != spRoot &&
            !RecordSides(entry.substr(0, newline), other, noSides))
            return false;
    }
    return true;
}

// Called only after the moves, and the database step if requested, have succeeded. What it removes
// depends on the source: after a staging conversion the regular folders go, after a regular one
// the staging folders.
void CacheConverter::RemoveOldFolders(const ConversionPlan& plan) {
    const char* tag = kTransitTag;
    if (m_report != nullptr)
        m_report->SetStep("removing the old cache folders");
    std::string error;
    if (plan.stagingSource) {
        if (!SetStagingInvalid())
            Log().DebugLvl(tag, 0, "Unable to set staging cache status to invalid, continuing.");
        Log().DebugLvl(tag, 1, "Set Staging cache status to invalid.");
        Log().DebugLvl(tag, 1, "Deleting old regular cache folders.");
        for (const std::string* folder : {&plan.windowsRegular, &plan.unixRegular}) {
            if (HoldsMedia(*folder))
                continue;  // kept: it had no readable version file (logged above)
            RemoveFolder(*folder, "old regular cache, carried over", &error);
        }
    } else {
        Log().DebugLvl(tag, 1, "Deleting old staging cache folders.");
        // ChooseSource settles on the regular cache only if staging holds version files at most or
        // its status is not 0. A resumed run repeats the choice its journal recorded.
        RemoveFolder(plan.windowsStaging, "staging cache marked incomplete or empty", &error);
        RemoveFolder(plan.unixStaging, "staging cache marked incomplete or empty", &error);
    }
    if (!DryRun()) {
        // Deleted last: a run stopped at any earlier point still finds the journal and resumes
        // with the same service pack and source. A dry run wrote none and leaves an existing one
        // in place.
        std::remove(plan.journalPath.c_str());
        if (m_report != nullptr)
            m_report->SetJournal("");
    }
}

// Runs the steps in a fixed order: locate, clear leftovers, choose the source, write the journal,
// move, record, remove. True covers both a finished conversion and a cache with nothing to
// convert. A false return after BeginJournal leaves the journal in place, so the next run resumes
// instead of choosing again.
bool CacheConverter::TransitToNewDownload(const std::set<int>& osIdsIn, bool syncDB, bool noSides) {
    const char* tag = kTransitTag;
    ConversionPlan plan;
    if (!LocateFamilies(plan))
        return false;
    ClearStoppedRun(plan);
    // Nothing to convert (no old layout, or no readable service pack) changes nothing.
    if (!ChooseSource(plan))
        return true;
    std::set<int> osIds = osIdsIn;
    // Id 3 is 64-bit Windows, and it takes part in each conversion whatever the caller listed: {6}
    // becomes {3, 6}. The addition goes into a local copy, so the caller's set is unchanged.
    if (osIds.count(3) == 0) {
        Log().DebugLvl(tag, 1, "WinX64 is not found in the transition list, adding it to the list");
        osIds.insert(3);
    }
    if (!ReadServicePack(plan))
        return true;
    if (!BeginJournal(plan))
        return false;
    std::string spRoot;
    if (!MoveSource(plan, osIds, spRoot))
        return false;
    // The regular cache's own media are carried over before anything of it is removed.
    std::set<std::string> otherRoots;
    // Needed only for a staging source; with a regular source, MoveSource has already moved these
    // same folders.
    if (plan.stagingSource && !CarryOverRegular(plan.windowsRegular, plan.unixRegular, otherRoots))
        return false;
    // Without syncDB the database is left alone, but the old folders and the journal are still
    // removed below, so a later run will not resume this one to record its sides.
    if (!syncDB)
        Log().DebugLvl(tag, 8, "Skipping sync cache and DB");
    else if (!RecordAllSides(spRoot, plan, otherRoots, noSides))
        return false;
    RemoveOldFolders(plan);
    return true;
}

}  // namespace upd::layout::convert
