// The legacy staging move (LegacyStagingMove.h): the run's steps, the move of one OS folder and
// of a family's common files.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/base/ClientIds.h"
#include "platform/clock/Clock.h"
#include "platform/fs/CZuDirectory.h"
#include "platform/fs/CZuFile.h"
#include "platform/fs/DiskFlush.h"
#include "platform/fs/QDInstallCommonUtils.h"
#include "platform/log/EvDebug.h"
#include "platform/log/FailureStep.h"
#include "platform/suite/clients/QDClient.h"
#include "platform/suite/clients/QDGlobalParam.h"
#include "platform/suite/password/QDPassword.h"
#include "platform/version/FullVersion.h"
#include "src/layout/convert/CacheConverter.h"
#include "src/layout/convert/ConversionReport.h"
#include "src/layout/convert/LegacyStagingMove.h"
#include "src/server/QDPatchesUpdateDBServer.h"
#include "src/shared/cachelayout/CacheDescriptionFiles.h"
#include "src/shared/cachelayout/CachePaths.h"
#include "src/shared/catalog/OSTypeLookups.h"
#include "src/shared/catalog/UpdateTables.h"
#include "src/shared/files/FileHelpers.h"
#include "src/shared/identity/UserLogon.h"
#include "src/shared/installcommon/CPatchInstallCommon.h"
#include "src/shared/locks/SwCacheLocks.h"

namespace upd::layout::convert {

using nPatchDownload::CPatchInstallCommon;

namespace {

bool IsUnixId(int osId) {
    return CPatchInstallCommon::IsUnix(static_cast<uint32_t>(osId));
}

bool IsSymbolicLink(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

// Deletes a lock file of the run when it exists, logged with the system's error code
// (`withCode`) or text.
void DeleteLockFile(EvDebug& log, const char* tag, const std::string& file, bool withCode) {
    if (file.empty() || !isFilePresent(file.c_str()))
        return;
    const CZuError e = CZuFile::Delete(file.c_str());
    if (!e.IsError())
        log.DebugLvl(tag, 1, "Successfully deleted the lock file %s", file.c_str());
    else if (withCode)
        log.DebugLvl(tag, 1, "Failed to delete the lock file %s. ErrorCode [%d]", file.c_str(),
                     static_cast<int>(e.GetErrorCode()));
    else
        log.DebugLvl(tag, 1, "Failed to delete the lock file %s. Error [%s]", file.c_str(),
                     e.GetErrorText().c_str());
}

// The mark of a staging move under way, in the cache root from just before the first OS folder
// is taken over until the run ends with every folder it meant to move moved. The first move sets
// the staging status to invalid, which would stop every later run; with the mark present that
// status is this move's own, and a run after a stop (killed, disk full, a power cut) carries on:
// the mark is on the disk before that status is written.
const char* const kStagingMoveMark = "StagingMove.pending";

// A write lock on one service pack and OS of the regular cache, released when it goes. Locks of
// this process (the run's own cache-wide lock) do not stand in its way.
class OSWriteLock {
  public:
    OSWriteLock(const std::string& cacheName, const _SPVersion& sp, int osId, unsigned long jobId,
                bool dryRun) {
        if (dryRun) {
            m_granted = true;
            return;
        }
        const FullVersion version(sp);
        m_granted = getLockOnSwCache(TK_LOCK_WRITE, cacheName, m_file, &version, osId, jobId, true,
                                     true) == kSwCacheLockGranted;
    }
    ~OSWriteLock() {
        if (!m_file.empty())
            CZuFile::Delete(m_file.c_str());
    }
    OSWriteLock(const OSWriteLock&) = delete;
    OSWriteLock& operator=(const OSWriteLock&) = delete;
    bool Granted() const { return m_granted; }

  private:
    std::string m_file;
    bool m_granted = false;
};

// The run's write locks: the staging cache's, then the regular cache's. Released when the object
// goes, in the order they were taken; a run that takes none (the second flag, a dry run) holds
// an object that releases nothing.
class CacheWriteLocks {
  public:
    CacheWriteLocks(EvDebug& log, const char* tag) : m_log(log), m_tag(tag) {}
    ~CacheWriteLocks() {
        DeleteLockFile(m_log, m_tag, m_stagingFile, true);
        DeleteLockFile(m_log, m_tag, m_regularFile, false);
    }
    CacheWriteLocks(const CacheWriteLocks&) = delete;
    CacheWriteLocks& operator=(const CacheWriteLocks&) = delete;

    enum class Outcome { kTaken, kStagingRefused, kRegularRefused };

    // Takes both locks, or none: when the regular cache's is refused, the staging cache's goes
    // at once. Each refusal is logged.
    Outcome Take(const std::string& stagingRoot, const std::string& regularCache,
                 unsigned long jobId) {
        m_log.DebugLvl(m_tag, 1, "Trying to get the write lock on staging cache");
        const int staging =
            getLockOnSwCache(TK_LOCK_WRITE, stagingRoot, m_stagingFile, jobId, true, false, true);
        if (staging == kSwCacheLockError) {
            m_log.DebugLvl(m_tag, 1, "Failed to get the lock on HV staging Cache.");
            return Outcome::kStagingRefused;
        }
        if (staging != kSwCacheLockGranted) {
            m_log.DebugLvl(m_tag, 1,
                           "staging Cache is locked. May be download job is running from the "
                           "cache.");
            return Outcome::kStagingRefused;
        }
        m_log.DebugLvl(m_tag, 1, "Trying to get the write lock on regular cache");
        const int regular =
            getLockOnSwCache(TK_LOCK_WRITE, regularCache, m_regularFile, jobId, true, false, false);
        if (regular == kSwCacheLockGranted)
            return Outcome::kTaken;
        if (regular == kSwCacheLockError)
            m_log.DebugLvl(m_tag, 1, "Failed to get the lock on HV regular Cache.");
        else
            m_log.DebugLvl(m_tag, 1,
                           "Regular Cache is locked. May be install job is running from the "
                           "cache.");
        DeleteLockFile(m_log, m_tag, m_stagingFile, false);
        m_stagingFile.clear();
        return Outcome::kRegularRefused;
    }

  private:
    EvDebug& m_log;
    const char* const m_tag;
    std::string m_stagingFile;
    std::string m_regularFile;
};

}  // namespace

ShareImpersonation::~ShareImpersonation() {
    if (m_stored)
        m_server.ImpersonationHandle() = nullptr;
}

bool ShareImpersonation::Begin(const std::string& user, const char* password) {
    m_stored = true;
    return doImpersonateUser(user, password, m_server.ImpersonationHandle());
}

bool CacheConverter::MoveOSSpecificDir(const OSFolderMove& move, LegacyMoveState& state) {
    const int osId = move.osId;
    const std::string& regularFamily = move.regularFamily;
    const std::string& regularOS = move.regularOS;
    const std::string& stagingOS = move.stagingOS;
    bool& cacheValid = state.cacheValid;
    const char* tag = "MoveOSSpecificDir";
    if (!ValidateMoveForOS(*this, osId, move.installed, move.staging, move.regular,
                           move.stagingFamily, stagingOS, move.force)) {
        Log().DebugLvl(tag, 0, "Failed to validate move");
        return false;
    }
    state.attempted = true;
    if (m_report != nullptr)
        m_report->SetStep("moving " + stagingOS);
    // The staging folder is copied whole beside the regular one before anything of the regular
    // one goes; a failed copy (a full disk) leaves both as they were.
    const std::string incoming = BesideName(regularOS);
    int error = 0;
    recursiveCreateDir(regularFamily.c_str());
    // A copy or merge that fails leaves the cache invalid and so fails the run: the first error
    // it logged is the run's cause.
    platform::log::FailureStep step;
    if (!CopyBeside(stagingOS, incoming, error)) {
        Log().DebugLvl(tag, 0, "Cannot copy [%s] beside [%s]: %s", stagingOS.c_str(),
                       regularOS.c_str(), std::strerror(error));
        step.Failed();
        Log().DebugLvl(tag, 1, "Failed to move data from %s to %s.Error[%d]", stagingOS.c_str(),
                       regularOS.c_str(), error);
        if (m_report != nullptr)
            m_report->Skipped(stagingOS, std::string("copy failed: ") + std::strerror(error));
        cacheValid = false;
        return true;
    }
    if (move.staging.CompareSPVersionWithTransactionId(move.regular) > 0) {
        const std::string clear = osId == kWindows64OSId ? regularOS : regularOS + "/LooseUpdates";
        Log().DebugLvl(tag, 1,
                       "Staging cache [%s] has higher Feature Release than regular cache [%s]. "
                       "Deleting [%s]",
                       move.staging.ToFullStr(true).c_str(), move.regular.ToFullStr(true).c_str(),
                       clear.c_str());
        if (!ClearRegularCache(*this, osId, clear, stagingOS, cacheValid)) {
            RemoveFolder(incoming, "copy of a staging folder that was not moved");
            return false;
        }
    }
    if (!SetStagingInvalid())
        Log().DebugLvl(tag, 0, "Unable to set staging cache status to invalid, continuing.");
    if (!MarkRegularCacheInvalid())
        Log().DebugLvl(tag, 0, "Unable to set regular cache status to invalid, continuing.");
    Log().DebugLvl(tag, 1, "Moving data from staging cache %s to %s.", stagingOS.c_str(),
                   regularOS.c_str());
    // Whole at its place with the merge: counted with it, under the gate a stop takes.
    std::unique_lock<std::mutex> gate;
    if (m_report != nullptr)
        gate = std::unique_lock<std::mutex>(m_report->PlaceGate());
    if (!MergeInto(incoming, regularOS, error)) {
        Log().DebugLvl(tag, 0, "Cannot put the copy of [%s] in place of [%s]: %s",
                       stagingOS.c_str(), regularOS.c_str(), std::strerror(error));
        step.Failed();
        Log().DebugLvl(tag, 1, "Failed to move data from %s to %s.Error[%d]", stagingOS.c_str(),
                       regularOS.c_str(), error);
        if (m_report != nullptr)
            m_report->Skipped(stagingOS, std::string("move failed: ") + std::strerror(error));
        cacheValid = false;
        return true;
    }
    if (m_report != nullptr)
        ++m_report->foldersDone;
    if (gate.owns_lock())
        gate.unlock();
    Log().DebugLvl(tag, 1, "Moved data from %s to %s", stagingOS.c_str(), regularOS.c_str());
    RemoveFolder(stagingOS, "moved to " + regularOS);
    Log().DebugLvl(tag, 1, "Deleted %s", stagingOS.c_str());
    if (m_report != nullptr)
        m_report->Moved(stagingOS, regularOS);
    state.FamilyMoved(move.unix) = true;
    return true;
}

bool CacheConverter::MoveCommonFiles(const std::string& stagingFamily,
                                     const std::string& regularFamily,
                                     const std::set<std::string>& skipped, bool windows,
                                     bool familyMoved) {
    const char* tag = "MoveCommonFiles";
    if (!familyMoved) {
        Log().DebugLvl(tag, 10, "No [%s] OS is seleted to move.", windows ? "Windows" : "Unix");
        return true;
    }
    Log().DebugLvl(tag, 2, "Now searching folder [%s]", stagingFamily.c_str());
    CZuDirectory dir;
    if (CZuError e = dir.Open(stagingFamily.c_str(), "*"); e.IsError()) {
        Log().DebugLvl(tag, 0, "Failed to open find at [%s] with error [%s].",
                       stagingFamily.c_str(), e.GetErrorText().c_str());
        return false;
    }
    std::vector<SZuDirEntry> entries;
    for (;;) {
        SZuDirEntry entry;
        bool end = false;
        if (CZuError e = dir.GetEntry(entry, end); e.IsError()) {
            Log().DebugLvl(tag, 0, "Failed to get entry at [%s] with error [%s].",
                           stagingFamily.c_str(), e.GetErrorText().c_str());
            return false;
        }
        if (end)
            break;
        entries.push_back(entry);
    }
    // The version file goes last: while it is in the staging family, a run stopped in the middle
    // (killed, disk full) still reads the family's service pack and moves the rest, where one that
    // found no version file and no payloads would take the family for an empty download.
    const std::string versionFile = windows ? "version.txt" : "version";
    std::stable_partition(entries.begin(), entries.end(),
                          [&](const SZuDirEntry& e) { return e.name != versionFile; });
    for (const SZuDirEntry& entry : entries) {
        const std::string source = stagingFamily + "/" + entry.name;
        const std::string target = regularFamily + "/" + entry.name;
        // The entry itself: a link is moved as a link, never read through.
        struct stat info {};
        if (CZuError e = CZuFile::Lstat(source.c_str(), &info); e.IsError()) {
            Log().DebugLvl(tag, 0, "Failed to stat on [%s] with error [%s].", source.c_str(),
                           e.GetErrorText().c_str());
            return false;
        }
        if (S_ISLNK(info.st_mode) && skipped.count(entry.name) != 0) {
            Log().DebugLvl(tag, 2, "Folder [%s] is in skipped OS set, not move it.",
                           entry.name.c_str());
            continue;
        }
        if (S_ISDIR(info.st_mode)) {
            if (skipped.count(entry.name) != 0) {
                Log().DebugLvl(tag, 2, "Folder [%s] is in skipped OS set, not move it.",
                               entry.name.c_str());
                continue;
            }
            int error = 0;
            const std::string incoming = BesideName(target);
            if (!CopyBeside(source, incoming, error) || !MergeInto(incoming, target, error)) {
                Log().DebugLvl(tag, 0, "Failed to move directory from [%s] to [%s]", source.c_str(),
                               target.c_str());
                return false;
            }
            RemoveFolder(source, "moved to " + target);
            Log().DebugLvl(tag, 10, "Successfully moved directory from [%s] to [%s]",
                           source.c_str(), target.c_str());
            continue;
        }
        if (!DryRun()) {
            // Copied under the name every copy of a conversion carries, which the clean-up of
            // the next run knows, and renamed into place once whole.
            if (CZuError e =
                    CZuFile::Copy(source.c_str(), target.c_str(), BesideName(target).c_str());
                e.IsError()) {
                Log().DebugLvl(tag, 0,
                               "Failed to move loose file from [%s] to [%s] with error "
                               "code [%d]",
                               source.c_str(), target.c_str(), static_cast<int>(e.GetErrorCode()));
                return false;
            }
            // The copy reaches the disk before its source goes.
            int flushed = platform::fs::FlushPath(target);
            if (flushed == 0)
                flushed = platform::fs::FlushPath(regularFamily);
            if (flushed != 0) {
                Log().DebugLvl(tag, 0, "Cannot flush [%s] to the disk: %s; keeping [%s]",
                               target.c_str(), std::strerror(flushed), source.c_str());
                return false;
            }
            if (CZuError e = CZuFile::Delete(source.c_str());
                e.IsError() && isFilePresent(source.c_str())) {
                Log().DebugLvl(tag, 0, "Cannot delete file [%s] with error [%s], continuing",
                               source.c_str(), e.GetErrorText().c_str());
                continue;
            }
        }
        Log().DebugLvl(tag, 10, "Successfully moved loose file from [%s] to [%s]", source.c_str(),
                       target.c_str());
    }
    return true;
}

bool CacheConverter::ConvertCache_Old(bool /*unused*/, bool noLocks, bool alwaysSync, bool force,
                                      std::set<int>* osIds) {
    LegacyStagingMove run(*this, noLocks, alwaysSync, force, osIds);
    return run.Run();
}

LegacyStagingMove::LegacyStagingMove(CacheConverter& converter, bool noLocks, bool alwaysSync,
                                     bool force, std::set<int>* osIds)
    : m_converter(converter),
      m_noLocks(noLocks),
      m_alwaysSync(alwaysSync),
      m_force(force),
      m_osIds(osIds) {}

namespace {

// Runs one step of the move that may fail the run: when it does, the first error it logged is the
// run's cause (platform/log/FailureStep.h).
template <typename Step>
bool Passes(Step step) {
    platform::log::FailureStep failure;
    if (step())
        return true;
    failure.Failed();
    return false;
}

}  // namespace

bool LegacyStagingMove::Run() {
    if (!Passes([&] { return LocateFolders(); }))
        return false;
    if (NothingStaged())
        return true;
    if (!Passes([&] { return StagingStatusAllowsMove(); }) ||
        !Passes([&] { return ReadInstalledServicePack(); }))
        return false;
    ShareImpersonation impersonation(m_converter.Server());
    if (!Passes([&] { return Impersonate(impersonation); }))
        return false;
    QDClient(platform::base::kCentralServerClientId).getName(m_centralName);
    CacheWriteLocks locks(m_converter.Log(), Tag());
    if (!m_noLocks && !m_converter.DryRun()) {
        const CacheWriteLocks::Outcome outcome = locks.Take(
            m_stagingRoot, m_centralName, static_cast<unsigned long>(m_converter.JobId()));
        if (outcome == CacheWriteLocks::Outcome::kRegularRefused && m_converter.Report() != nullptr)
            m_converter.Report()->Skipped(m_cacheDir, "the regular cache is locked by another job");
        if (outcome != CacheWriteLocks::Outcome::kTaken)
            return false;
    }
    return MoveUnderLocks();
}

// The release's four family folders and the staging root; the mark of a stopped run.
bool LegacyStagingMove::LocateFolders() {
    const char* tag = Tag();
    if (!m_converter.CentralCache(tag, m_releaseId, m_cacheDir))
        return false;
    SetOSTypesInfo();  // the OS folder names below come from the OS table
    m_markPath = m_cacheDir + "/" + kStagingMoveMark;
    m_resuming = CPatchInstallCommon::IsFileExisted(m_markPath);
    if (m_resuming && m_converter.Report() != nullptr && !m_converter.DryRun())
        m_converter.Report()->SetJournal(m_markPath);
    const char* cache = m_cacheDir.c_str();
    GetPackageLocation(m_windowsRegular, m_releaseId, PushUpdOSType_Windows, cache, false, nullptr);
    GetPackageLocation(m_windowsStaging, m_releaseId, PushUpdOSType_Windows, cache, true, nullptr);
    GetPackageLocation(m_unixRegular, m_releaseId, PushUpdOSType_Unix, cache, false, nullptr);
    GetPackageLocation(m_unixStaging, m_releaseId, PushUpdOSType_Unix, cache, true, nullptr);
    // "<cache>/QDMedia-Staging/<release>": the Windows staging folder without its family.
    m_stagingRoot = m_windowsStaging.substr(0, m_windowsStaging.rfind('/'));
    return true;
}

// True when there is no staging cache, or an empty one: nothing to move, nothing locked.
bool LegacyStagingMove::NothingStaged() {
    const char* tag = Tag();
    if (!CPatchInstallCommon::IsFolderExisted(m_stagingRoot)) {
        m_converter.Log().DebugLvl(tag, 0, "Staging Cache [%s] is not present.",
                                   m_stagingRoot.c_str());
        if (m_converter.Report() != nullptr)
            m_converter.Report()->Skipped(m_stagingRoot,
                                          "no staging cache to move (old download model)");
        ClearMark();
        return true;
    }
    uint64_t size = 0;
    if (GetDirectorySize(m_stagingRoot.c_str(), size) && size == 0) {
        m_converter.Log().DebugLvl(tag, 0, "Staging Cache [%s] is present but empty.",
                                   m_stagingRoot.c_str());
        ClearMark();
        return true;
    }
    return false;
}

// An invalid staging status stops the run, unless the status is that of this move's own stopped
// run (its mark is present); an unreadable one does not.
bool LegacyStagingMove::StagingStatusAllowsMove() {
    const char* tag = Tag();
    uint32_t status = 0;
    if (!CQDPatchesUpdateDBServer::getStagingCacheStatus(status)) {
        m_converter.Log().DebugLvl(tag, 0, "Unable to get staging cache status, continuing.");
        return true;
    }
    if (status == 0)
        return true;
    if (m_resuming) {
        m_converter.Log().DebugLvl(tag, 1,
                                   "Staging cache status is invalid since a staging move stopped "
                                   "before its end [%s]; carrying on with it",
                                   m_markPath.c_str());
        return true;
    }
    m_converter.Log().DebugLvl(tag, 0,
                               "Staging cache status is invalid. The staging cache might be "
                               "incomplete.");
    if (m_converter.Report() != nullptr)
        m_converter.Report()->Skipped(m_stagingRoot,
                                      "staging cache status is invalid (incomplete)");
    return false;
}

bool LegacyStagingMove::ReadInstalledServicePack() {
    const char* tag = Tag();
    if (!m_converter.Server().GetHVPatchInfo(m_installed)) {
        m_converter.Log().DebugLvl(tag, 0, "Failed to get the HV feature release info");
        return false;
    }
    m_converter.Log().DebugLvl(tag, 2, "Feature Release installed on HV [%s]",
                               m_installed.ToFullStr(true).c_str());
    return true;
}

// A cache on a network share is reached as the user configured for it.
bool LegacyStagingMove::Impersonate(ShareImpersonation& impersonation) {
    std::string user;
    QDGlobalParam::getHavrelPatchDirectoryUserName(user);
    if (user.empty() || m_cacheDir.rfind("\\\\", 0) != 0)
        return true;
    std::string stored;
    QDGlobalParam::getHavrelPatchDirectoryPassword(stored);
    std::vector<char> password(1024, '\0');
    QDPassword::decrypt(stored.c_str(), password.data(), password.size());
    const bool ok = impersonation.Begin(user, password.data());
    std::fill(password.begin(), password.end(), '\0');
    if (!ok) {
        m_converter.Log().DebugLvl(Tag(), 0, "Failed to impersonate with user %s", user.c_str());
        return false;
    }
    return true;
}

// The steps after the locks; the locks are released when the run returns.
bool LegacyStagingMove::MoveUnderLocks() {
    // Leftovers of a stopped run: copies not yet merged and folders renamed away for removal, in
    // and below the family folders, beside them, beside the staging root (its own removal) and
    // in the cache folder (the mark's new text).
    for (const std::string* family :
         {&m_windowsRegular, &m_windowsStaging, &m_unixRegular, &m_unixStaging}) {
        if (!IsSymbolicLink(*family))
            m_converter.ClearLeftovers(*family, true);
    }
    m_converter.ClearLeftovers(m_stagingRoot);
    m_converter.ClearLeftovers(m_stagingRoot.substr(0, m_stagingRoot.rfind('/')));
    m_converter.ClearLeftovers(m_windowsRegular.substr(0, m_windowsRegular.rfind('/')));
    m_converter.ClearLeftovers(m_cacheDir);

    if (StagingRootEmpty()) {
        DeleteEmptyStagingRoot();
        return true;
    }
    if (!ReadServicePacks())
        return true;
    if (!Passes([&] { return MoveOSFolders(); }))
        return false;
    FinishFamiliesOfStoppedRun();
    bool result = m_state.cacheValid;
    if (!MoveFamilyCommonFiles())
        result = false;
    result = SyncDatabase(result);
    DeleteStagingRootWhenEmpty();
    // Every folder the run meant to move went (or was refused by a check that will refuse it
    // again): the move is over. A folder whose copy failed keeps the mark for a re-run.
    if (m_state.cacheValid && !m_converter.DryRun())
        RemoveMark();
    return result;
}

bool LegacyStagingMove::StagingRootEmpty() {
    uint64_t size = 0;
    return CPatchInstallCommon::IsFolderExisted(m_stagingRoot) &&
           GetDirectorySize(m_stagingRoot.c_str(), size) && size == 0;
}

// A staging root emptied since the first look: its contents were taken over or thrown away.
void LegacyStagingMove::DeleteEmptyStagingRoot() {
    const char* tag = Tag();
    if (!m_converter.SetStagingInvalid())
        m_converter.Log().DebugLvl(tag, 0,
                                   "Unable to set staging cache status to invalid, continuing.");
    m_converter.Log().DebugLvl(tag, 0, "Staging Cache %s is empty. Deleting it..",
                               m_stagingRoot.c_str());
    if (!m_converter.RemoveFolder(m_stagingRoot, "empty staging cache"))
        m_converter.Log().DebugLvl(tag, 0, "Cannot delete staging cache folder [%s]",
                                   m_stagingRoot.c_str());
    ClearMark();
}

// The service packs of the four family folders. False when neither staging family has a
// readable version file and the move is not forced: the run then ends with nothing moved.
bool LegacyStagingMove::ReadServicePacks() {
    const char* tag = Tag();
    m_converter.getSPInfoFromVersionFile(m_windowsRegular, PushUpdOSType_Windows, false, m_force,
                                         m_windowsRegularSP);
    const bool windowsStagingRead = m_converter.getSPInfoFromVersionFile(
        m_windowsStaging, PushUpdOSType_Windows, true, m_force, m_windowsStagingSP);
    m_converter.getSPInfoFromVersionFile(m_unixRegular, PushUpdOSType_Unix, false, m_force,
                                         m_unixRegularSP);
    const bool unixStagingRead = m_converter.getSPInfoFromVersionFile(
        m_unixStaging, PushUpdOSType_Unix, true, m_force, m_unixStagingSP);
    m_converter.Log().DebugLvl(
        tag, 2,
        "winSPInCache[%s], winSPInStagingCache[%s], unixSPInCache[%s], "
        "unixSPInStagingCache[%s]",
        m_windowsRegularSP.ToFullStr(true).c_str(), m_windowsStagingSP.ToFullStr(true).c_str(),
        m_unixRegularSP.ToFullStr(true).c_str(), m_unixStagingSP.ToFullStr(true).c_str());
    if (windowsStagingRead || unixStagingRead || m_force)
        return true;
    m_converter.Log().DebugLvl(tag, 0, "Failed to read SP info from staging cache.");
    if (m_converter.Report() != nullptr)
        m_converter.Report()->Skipped(m_stagingRoot,
                                      "no readable version file in the staging cache");
    return false;
}

// Every OS id in turn, unless a Windows staging service pack newer than the installed one
// refuses the whole move. False only when the mark of the move cannot be written.
bool LegacyStagingMove::MoveOSFolders() {
    const char* tag = Tag();
    if (!CanProceedWithOSSpecificMove(m_converter, m_installed, m_windowsRegularSP,
                                      m_windowsStagingSP, m_windowsStaging, m_osIds)) {
        m_converter.Log().DebugLvl(tag, 1, "Skipping move from staging cache to regular cache");
        if (m_converter.Report() != nullptr)
            m_converter.Report()->Skipped(m_windowsStaging,
                                          "staging service pack is newer than the installed one");
        return true;
    }
    if (!m_converter.DryRun() && !m_resuming) {
        if (const int error = m_converter.WriteFileDurably(m_markPath, "staging move under way\n");
            error != 0) {
            m_converter.Log().DebugLvl(tag, 0,
                                       "Cannot write [%s]: %s; the staging cache is not moved",
                                       m_markPath.c_str(), std::strerror(error));
            return false;
        }
        if (m_converter.Report() != nullptr)
            m_converter.Report()->SetJournal(m_markPath);
    }
    m_converter.Log().DebugLvl(tag, 1, "Moving staging cache to regular cache");
    for (int osId = 0; osId < kOSIdEnd; ++osId) MoveOSFolder(osId);
    return true;
}

void LegacyStagingMove::MoveOSFolder(int osId) {
    const char* tag = Tag();
    bool notDownloaded = false;
    if (!CheckIfOSDownloaded(m_converter, osId, m_osIds, notDownloaded)) {
        if (notDownloaded)
            MarkOSAsSkipped(m_state.skipped, osId);
        return;
    }
    OSFolderMove move;
    move.osId = osId;
    move.unix = IsUnixId(osId);
    move.stagingFamily = move.unix ? m_unixStaging : m_windowsStaging;
    move.regularFamily = move.unix ? m_unixRegular : m_windowsRegular;
    const std::string name = GetBinaryPayloadNameForOS(osId);
    move.stagingOS = move.stagingFamily + "/" + name;
    move.regularOS = move.regularFamily + "/" + name;
    // Only OS folders the staging cache holds are looked at: a skipped name keeps its staging
    // family folder in place below.
    if (name.empty() || !CPatchInstallCommon::IsFolderExisted(move.stagingOS))
        return;
    ConversionReport* report = m_converter.Report();
    if (IsSymbolicLink(move.stagingOS)) {
        // Never followed out of the cache: it stays, and its family folder with it.
        m_converter.Log().DebugLvl(tag, 0, "[%s] is a symbolic link; not moving it",
                                   move.stagingOS.c_str());
        if (report != nullptr)
            report->Skipped(move.stagingOS,
                            "an OS folder that is a symbolic link; not followed, "
                            "kept with its family folder");
        MarkOSAsSkipped(m_state.skipped, osId);
        return;
    }
    if (report != nullptr)
        ++report->foldersTotal;
    move.installed = m_installed;
    move.staging = move.unix ? m_unixStagingSP : m_windowsStagingSP;
    move.regular = move.unix ? m_unixRegularSP : m_windowsRegularSP;
    move.force = m_force;
    OSWriteLock lock(m_centralName, move.staging, osId,
                     static_cast<unsigned long>(m_converter.JobId()),
                     m_noLocks || m_converter.DryRun());
    if (!lock.Granted()) {
        m_converter.Log().DebugLvl(tag, 1, "OS [%s] of the regular cache is in use, not moving it",
                                   name.c_str());
        if (report != nullptr)
            report->Skipped(move.stagingOS, "that OS of the regular cache is locked");
        MarkOSAsSkipped(m_state.skipped, osId);
        m_state.cacheValid = false;
        return;
    }
    if (!m_converter.MoveOSSpecificDir(move, m_state))
        MarkOSAsSkipped(m_state.skipped, osId);
}

// A family whose OS folders all went in an earlier, stopped run still has its common files to
// move.
void LegacyStagingMove::FinishFamiliesOfStoppedRun() {
    if (!m_resuming || !m_state.skipped.empty())
        return;
    for (const bool unix : {false, true}) {
        const std::string& family = unix ? m_unixStaging : m_windowsStaging;
        bool& moved = m_state.FamilyMoved(unix);
        if (moved || IsFolderEmpty(family.c_str()))
            continue;
        bool anyOS = false;
        for (int id = 1; id < kOSIdEnd && !anyOS; ++id) {
            const std::string name = GetBinaryPayloadNameForOS(id);
            anyOS = !name.empty() && CPatchInstallCommon::IsFolderExisted(family + "/" + name);
        }
        if (!anyOS) {
            moved = true;
            m_state.attempted = true;
        }
    }
}

// The common files of each family an OS folder of which moved, Windows first. False when a
// family's common files could not be moved; the cache is then not valid.
bool LegacyStagingMove::MoveFamilyCommonFiles() {
    const char* tag = Tag();
    if (!m_state.attempted || !m_state.cacheValid ||
        !CPatchInstallCommon::IsFolderExisted(m_stagingRoot))
        return true;
    bool result = true;
    for (const bool unix : {false, true}) {
        const char* name = unix ? "Unix" : "Windows";
        const std::string& staging = unix ? m_unixStaging : m_windowsStaging;
        const std::string& regular = unix ? m_unixRegular : m_windowsRegular;
        if (!m_state.FamilyMoved(unix)) {
            m_converter.Log().DebugLvl(tag, 10, "Skip moving common files for %s.", name);
            continue;
        }
        if (!m_converter.MoveCommonFiles(staging, regular, m_state.skipped, !unix, true)) {
            m_converter.Log().DebugLvl(tag, 1, "Failed to move %s common files from [%s] to [%s].",
                                       name, staging.c_str(), regular.c_str());
            result = false;
            m_state.cacheValid = false;
            continue;
        }
        m_converter.Log().DebugLvl(tag, 1, "Moved %s common files from [%s] to [%s]", name,
                                   staging.c_str(), regular.c_str());
        // The OS folders that were not moved stay for a later run.
        if (m_state.skipped.empty()) {
            m_converter.RemoveFolder(staging, "moved to " + regular);
            m_converter.Log().DebugLvl(tag, 1, "Deleted [%s]", staging.c_str());
        }
    }
    return result;
}

// The database follows the cache when asked to always, or when a move went through; otherwise a
// cache left inconsistent by a failed move is marked invalid. The run's result.
bool LegacyStagingMove::SyncDatabase(bool result) {
    const char* tag = Tag();
    if (!m_alwaysSync && !(m_state.attempted && result)) {
        if (m_state.attempted && !m_state.cacheValid && !m_converter.DryRun())
            m_converter.Server().SetCacheValidity(SYNC_UPDATES_AND_PACKAGES, false);
        return result;
    }
    m_converter.Log().DebugLvl(tag, 1,
                               m_alwaysSync
                                   ? "Always sync DB is set. Sync the DB and update baseline "
                                     "status for all clients."
                                   : "Updates are moved from staging to regular cache, sync the "
                                     "DB and update baseline status for all clients.");
    if (m_converter.Report() != nullptr)
        m_converter.Report()->SetStep("synchronising the database with the cache");
    if (m_converter.DryRun())
        return result;
    if (!m_converter.Server().SyncCacheAndDB(m_state.cacheValid, SYNC_UPDATES_AND_PACKAGES, true,
                                             true)) {
        m_converter.Log().DebugLvl(tag, 1, "Failed to syncup the cache contents with the DB");
        return false;
    }
    m_converter.Log().DebugLvl(tag, 1,
                               "Syncup of HV DB with update cache contents is successful. "
                               "isCacheValid %s",
                               m_state.cacheValid ? "True" : "False");
    return result;
}

void LegacyStagingMove::DeleteStagingRootWhenEmpty() {
    if (!StagingRootEmpty())
        return;
    const char* tag = Tag();
    m_converter.Log().DebugLvl(tag, 1, "Deleting empty folder [%s]", m_stagingRoot.c_str());
    if (!m_converter.RemoveFolder(m_stagingRoot, "empty staging cache"))
        m_converter.Log().DebugLvl(tag, 1,
                                   "Failed to delete empty folder [%s]. Ignoring the error, it "
                                   "will be cleanedup in the next run.",
                                   m_stagingRoot.c_str());
}

// A stopped run's mark goes once there is nothing left to move.
void LegacyStagingMove::ClearMark() {
    if (!m_converter.DryRun() && m_resuming)
        RemoveMark();
}

void LegacyStagingMove::RemoveMark() {
    std::remove(m_markPath.c_str());
    if (m_converter.Report() != nullptr)
        m_converter.Report()->SetJournal("");
}

}  // namespace upd::layout::convert
