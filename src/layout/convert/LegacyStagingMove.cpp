// The legacy staging move: without the new download model, downloads for the central server's
// release land in the staging cache ("QDMedia-Staging/<release>/<family>"), and this moves them
// into the regular cache ("QDMedia/<release>/<family>") OS folder by OS folder, after checks on the
// service packs of the staging cache, the regular cache and the central server's installation;
// then the common files of each family; then the database follows the cache.
//
// Locks: the regular cache's write lock for the whole run (the staging cache is not lockable) and,
// around each OS folder's move, a write lock on that service pack and OS of the regular cache, so
// that an install reading that OS's media (a read lock on it) is never handed a half-moved folder.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <vector>

#include "platform/clock/Clock.h"
#include "platform/fs/CZuDirectory.h"
#include "platform/fs/CZuFile.h"
#include "platform/fs/QDInstallCommonUtils.h"
#include "platform/log/EvDebug.h"
#include "platform/suite/clients/QDClient.h"
#include "platform/suite/clients/QDGlobalParam.h"
#include "platform/suite/password/QDPassword.h"
#include "platform/version/FullVersion.h"
#include "src/layout/convert/CacheConverter.h"
#include "src/layout/convert/ConversionReport.h"
#include "src/layout/convert/StagingCacheStatus.h"
#include "src/requests/RequestEntryPoints.h"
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
// status is this move's own, and a run after a stop (killed, disk full) carries on.
const char* const kStagingMoveMark = "StagingMove.pending";

bool WriteStagingMoveMark(const std::string& path) {
    const std::string temporary = path + ".tmp";
    {
        std::ofstream out(temporary, std::ios::trunc);
        out << "staging move under way\n";
        out.flush();
        if (!out)
            return false;
    }
    return std::rename(temporary.c_str(), path.c_str()) == 0;
}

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

}  // namespace

bool CacheConverter::getSPInfoFromVersionFile(const std::string& folder, PushUpdOSType family,
                                              bool staging, bool quiet, _SPVersion& sp) {
    const char* tag = "[getSPInfoFromVersionFile]";
    sp.setMajorNum(-1);
    const bool windows = family == PushUpdOSType_Windows;
    const std::string file = folder + (windows ? "/version.txt" : "/version");
    if (QDInstallCommonUtils::QDInstallAccess(file.c_str(), 0) != -1) {
        std::string value;
        const bool haveSP = ReadAttrFromFile(file, "ServicePack", value, JobId());
        if (haveSP)
            sp = _SPVersion(value, "", 0, 0, 0);
        else if (!quiet)
            Log().DebugLvl(tag, 1, "Could not read the Feature Release number from %s",
                           file.c_str());
        const bool haveTransaction = ReadAttrFromFile(file, "SPTranID", value, JobId());
        if (haveTransaction)
            sp.setTransactionId(std::atoi(value.c_str()));
        else if (!quiet)
            Log().DebugLvl(tag, 1, "Could not read the Feature Release transaction Id from %s",
                           file.c_str());
        return haveSP && haveTransaction;
    }
    if (windows && staging && IsFileEmpty((folder + "/BinaryPayload32").c_str()) &&
        IsFileEmpty((folder + "/BinaryPayload").c_str())) {
        if (!SetStagingInvalid())
            Log().DebugLvl(tag, 0, "Unable to set staging cache status to invalid, continuing.");
        Log().DebugLvl(tag, 1, "Binaries are not present in %s. Deleting it..", folder.c_str());
        if (!RemoveFolder(folder, "staging family without binaries"))
            Log().DebugLvl(tag, 0, "Could not delete cache folder [%s], continuing.",
                           folder.c_str());
    }
    return false;
}

bool CheckIfOSDownloaded(CacheConverter& converter, int osId, const std::set<int>* osIds,
                         bool& notDownloaded) {
    const char* tag = "CheckIfOSDownloaded";
    if (osId == 0 || osId == 2 || osId == 4 || osId == 5) {
        converter.Log().DebugLvl(tag, 10, "Skip convert cache for unsupported Os Id [%d]", osId);
        return false;
    }
    if (osIds != nullptr && osIds->count(osId) == 0) {
        converter.Log().DebugLvl(
            tag, 2, "OS Cache not downloaded. Skip convert cache for Os Id [%d]", osId);
        notDownloaded = true;
        return false;
    }
    if (osIds != nullptr)
        converter.Log().DebugLvl(tag, 2, "Found Os Id [%d] in input list", osId);
    else
        converter.Log().DebugLvl(tag, 10, "Input OS list is empty, run it for OS Id [%d]", osId);
    return true;
}

void MarkOSAsSkipped(std::set<std::string>& skipped, int osId) {
    if (osId == 1) {
        skipped.insert("BinaryPayload32");
    } else if (osId == 3) {
        skipped.insert("BinaryPayload");
    } else if (const char* name = GetOSNameFromId(osId); name != nullptr && *name != '\0') {
        skipped.insert(name);
    }
}

bool CanProceedWithOSSpecificMove(CacheConverter& converter, const _SPVersion& installed,
                                  const _SPVersion& /*windowsRegular*/,
                                  const _SPVersion& windowsStaging,
                                  const std::string& windowsStagingFamily,
                                  const std::set<int>* osIds) {
    const char* tag = "CanProceedWithOSSpecificMove";
    bool allowed = true;
    for (int osId : {1, 3}) {
        const std::string folder = windowsStagingFamily + "/" + GetBinaryPayloadNameForOS(osId);
        bool notDownloaded = false;
        if (!CheckIfOSDownloaded(converter, osId, osIds, notDownloaded) ||
            !CPatchInstallCommon::IsFolderExisted(folder)) {
            converter.Log().DebugLvl(tag, 1, "No staging cache available in directory [%s].",
                                     folder.c_str());
            continue;
        }
        converter.Log().DebugLvl(tag, 1, "Staging cache is available in directory [%s].",
                                 folder.c_str());
        const int c = installed.CompareSPVersionWithTransactionId(windowsStaging);
        const std::string staging = windowsStaging.ToFullStr(true);
        const std::string hv = installed.ToFullStr(true);
        if (c == 0) {
            converter.Log().DebugLvl(tag, 1,
                                     "Windows staging cache [%s] is same version as HV [%s]. "
                                     "Attempt to move OS specific caches.",
                                     staging.c_str(), hv.c_str());
            allowed = true;
        } else if (c < 0) {
            converter.Log().DebugLvl(tag, 1,
                                     "Windows staging cache [%s] has newer version than HV [%s]. "
                                     "Do not allow moving OS specific caches.",
                                     staging.c_str(), hv.c_str());
            allowed = false;
        } else {
            converter.Log().DebugLvl(tag, 1,
                                     "Windows staging cache [%s] has lesser version than HV [%s]. "
                                     "Attempt to move OS specific caches.",
                                     staging.c_str(), hv.c_str());
            allowed = true;
        }
    }
    return allowed;
}

bool ValidateMoveForOS(CacheConverter& converter, int osId, const _SPVersion& installed,
                       const _SPVersion& staging, const _SPVersion& regular,
                       const std::string& stagingFamily, const std::string& stagingOS, bool force) {
    const char* tag = "ValidateMoveForOS";
    converter.Log().DebugLvl(tag, 1, "Validating cache for OS [%s]",
                             GetBinaryPayloadNameForOS(osId));
    if (QDInstallCommonUtils::QDInstallAccess(stagingOS.c_str(), 0) == -1) {
        converter.Log().DebugLvl(tag, 1, "Could not access directory [%s], continuing...",
                                 stagingOS.c_str());
        return false;
    }
    if (!force && staging.CompareSPVersionWithTransactionId(regular) < 0) {
        if (!converter.SetStagingInvalid())
            converter.Log().DebugLvl(tag, 0,
                                     "Unable to set staging cache status to invalid, continuing.");
        converter.Log().DebugLvl(tag, 1,
                                 "SP In waiting cache [%s] is not higher than SP in regular cache "
                                 "[%s]. Not copying updates from waiting cache to regular cache. "
                                 "Deleting %s ",
                                 staging.ToFullStr(true).c_str(), regular.ToFullStr(true).c_str(),
                                 stagingFamily.c_str());
        if (!converter.RemoveFolder(stagingFamily,
                                    "staging service pack older than the regular one"))
            converter.Log().DebugLvl(tag, 0, "Could not delete folder [%s], continuing",
                                     stagingFamily.c_str());
        return false;
    }
    if (installed.CompareSPVersionMajorMinor(staging) >= 0)
        return true;
    converter.Log().DebugLvl(tag, 1,
                             "SP installed on HV [%s] is less than SP in waiting cache [%s]. Not "
                             "copying updates from waiting cache to regular cache. ",
                             installed.ToStr(true).c_str(), staging.ToStr(true).c_str());
    if (converter.Report() != nullptr)
        converter.Report()->Skipped(stagingOS, "service pack " + staging.ToStr(true) +
                                                   " is newer than the installed " +
                                                   installed.ToStr(true));
    return false;
}

bool ClearRegularCache(CacheConverter& converter, int /*osId*/, const std::string& folder,
                       const std::string& stagingOS, bool& cacheValid) {
    const char* tag = "ClearRegularCache";
    if (!CPatchInstallCommon::IsFolderExisted(folder))
        return true;
    std::string error;
    if (converter.RemoveFolder(folder, "older service pack, replaced from the staging cache",
                               &error)) {
        if (!converter.DryRun())
            ZUSLEEP_InTeRnAl(1000);
        return true;
    }
    converter.Log().DebugLvl(tag, 1, "Failed to delete %s. Error[%d]", folder.c_str(), errno);
    converter.Log().DebugLvl(tag, 1, "Skipping move from %s to %s.", stagingOS.c_str(),
                             folder.c_str());
    cacheValid = false;
    return false;
}

bool CacheConverter::MoveOSSpecificDir(int osId, const _SPVersion& installed,
                                       const _SPVersion& staging, const _SPVersion& regular,
                                       const std::string& regularFamily,
                                       const std::string& stagingFamily,
                                       const std::string& regularOS, const std::string& stagingOS,
                                       bool force, bool& familyMoved, bool& attempted,
                                       bool& cacheValid, bool& /*unused*/) {
    const char* tag = "MoveOSSpecificDir";
    if (!ValidateMoveForOS(*this, osId, installed, staging, regular, stagingFamily, stagingOS,
                           force)) {
        Log().DebugLvl(tag, 0, "Failed to validate move");
        return false;
    }
    attempted = true;
    if (m_report != nullptr)
        m_report->SetStep("moving " + stagingOS);
    // The staging folder is copied whole beside the regular one before anything of the regular
    // one goes; a failed copy (a full disk) leaves both as they were.
    const std::string incoming = regularOS + ".convert-incoming";
    int error = 0;
    recursiveCreateDir(regularFamily.c_str());
    if (!CopyBeside(stagingOS, incoming, error)) {
        Log().DebugLvl(tag, 1, "Failed to move data from %s to %s.Error[%d]", stagingOS.c_str(),
                       regularOS.c_str(), error);
        if (m_report != nullptr)
            m_report->Skipped(stagingOS, std::string("copy failed: ") + std::strerror(error));
        cacheValid = false;
        return true;
    }
    if (staging.CompareSPVersionWithTransactionId(regular) > 0) {
        const std::string clear = osId == 3 ? regularOS : regularOS + "/LooseUpdates";
        Log().DebugLvl(tag, 1,
                       "Staging cache [%s] has higher Feature Release than regular cache [%s]. "
                       "Deleting [%s]",
                       staging.ToFullStr(true).c_str(), regular.ToFullStr(true).c_str(),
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
    if (!MergeInto(incoming, regularOS, error)) {
        Log().DebugLvl(tag, 1, "Failed to move data from %s to %s.Error[%d]", stagingOS.c_str(),
                       regularOS.c_str(), error);
        if (m_report != nullptr)
            m_report->Skipped(stagingOS, std::string("move failed: ") + std::strerror(error));
        cacheValid = false;
        return true;
    }
    Log().DebugLvl(tag, 1, "Moved data from %s to %s", stagingOS.c_str(), regularOS.c_str());
    RemoveFolder(stagingOS, "moved to " + regularOS);
    Log().DebugLvl(tag, 1, "Deleted %s", stagingOS.c_str());
    if (m_report != nullptr) {
        m_report->Moved(stagingOS, regularOS);
        ++m_report->foldersDone;
    }
    familyMoved = true;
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
    for (const SZuDirEntry& entry : entries) {
        const std::string source = stagingFamily + "/" + entry.name;
        const std::string target = regularFamily + "/" + entry.name;
        struct stat info {};
        if (CZuError e = CZuFile::Stat(source.c_str(), info); e.IsError()) {
            Log().DebugLvl(tag, 0, "Failed to stat on [%s] with error [%s].", source.c_str(),
                           e.GetErrorText().c_str());
            return false;
        }
        if (S_ISDIR(info.st_mode)) {
            if (skipped.count(entry.name) != 0) {
                Log().DebugLvl(tag, 2, "Folder [%s] is in skipped OS set, not move it.",
                               entry.name.c_str());
                continue;
            }
            int error = 0;
            const std::string incoming = target + ".convert-incoming";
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
            if (const uint32_t status = CPatchInstallCommon::CopySingleFile(source, target);
                status != 0) {
                Log().DebugLvl(tag, 0,
                               "Failed to move loose file from [%s] to [%s] with error "
                               "code [%d]",
                               source.c_str(), target.c_str(), errno);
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
    const char* tag = "ConvertCache_Old";
    int releaseId = 0;
    std::string cacheDir;
    if (!CentralCache(tag, releaseId, cacheDir))
        return false;
    SetOSTypesInfo();  // the OS folder names below come from the OS table
    const std::string markPath = cacheDir + "/" + kStagingMoveMark;
    const bool resuming = CPatchInstallCommon::IsFileExisted(markPath);
    const auto clearMark = [&] {
        if (!DryRun() && resuming)
            std::remove(markPath.c_str());
    };
    std::string windowsRegular, windowsStaging, unixRegular, unixStaging;
    GetPackageLocation(windowsRegular, releaseId, PushUpdOSType_Windows, cacheDir.c_str(), false,
                       nullptr);
    GetPackageLocation(windowsStaging, releaseId, PushUpdOSType_Windows, cacheDir.c_str(), true,
                       nullptr);
    GetPackageLocation(unixRegular, releaseId, PushUpdOSType_Unix, cacheDir.c_str(), false,
                       nullptr);
    GetPackageLocation(unixStaging, releaseId, PushUpdOSType_Unix, cacheDir.c_str(), true, nullptr);
    // "<cache>/QDMedia-Staging/<release>": the Windows staging folder without its family.
    const std::string stagingRoot = windowsStaging.substr(0, windowsStaging.rfind('/'));
    uint64_t size = 0;
    if (!CPatchInstallCommon::IsFolderExisted(stagingRoot)) {
        Log().DebugLvl(tag, 0, "Staging Cache [%s] is not present.", stagingRoot.c_str());
        if (m_report != nullptr)
            m_report->Skipped(stagingRoot, "no staging cache to move (old download model)");
        clearMark();
        return true;
    }
    if (GetDirectorySize(stagingRoot.c_str(), size) && size == 0) {
        Log().DebugLvl(tag, 0, "Staging Cache [%s] is present but empty.", stagingRoot.c_str());
        clearMark();
        return true;
    }
    uint32_t status = 0;
    if (getStagingCacheStatus(status)) {
        if (status != 0 && resuming) {
            Log().DebugLvl(tag, 1,
                           "Staging cache status is invalid since a staging move stopped before "
                           "its end [%s]; carrying on with it",
                           markPath.c_str());
        } else if (status != 0) {
            Log().DebugLvl(tag, 0,
                           "Staging cache status is invalid. The staging cache might be "
                           "incomplete.");
            if (m_report != nullptr)
                m_report->Skipped(stagingRoot, "staging cache status is invalid (incomplete)");
            return false;
        }
    } else {
        Log().DebugLvl(tag, 0, "Unable to get staging cache status, continuing.");
    }
    _SPVersion installed;
    if (!m_server.GetHVPatchInfo(installed)) {
        Log().DebugLvl(tag, 0, "Failed to get the HV feature release info");
        return false;
    }
    Log().DebugLvl(tag, 2, "Feature Release installed on HV [%s]",
                   installed.ToFullStr(true).c_str());

    std::string user;
    QDGlobalParam::getHavrelPatchDirectoryUserName(user);
    void* impersonation = nullptr;
    if (!user.empty() && cacheDir.rfind("\\\\", 0) == 0) {
        std::string stored;
        QDGlobalParam::getHavrelPatchDirectoryPassword(stored);
        std::vector<char> password(1024, '\0');
        QDPassword::decrypt(stored.c_str(), password.data(), password.size());
        const bool ok = doImpersonateUser(user, password.data(), impersonation);
        std::fill(password.begin(), password.end(), '\0');
        if (!ok) {
            Log().DebugLvl(tag, 0, "Failed to impersonate with user %s", user.c_str());
            return false;
        }
    }
    // The central cache is locked under the central server's whole name, as the cache
    // operations lock it.
    std::string centralName;
    QDClient(2).getName(centralName);

    std::string stagingLock;
    std::string regularLock;
    if (!noLocks && !DryRun()) {
        Log().DebugLvl(tag, 1, "Trying to get the write lock on staging cache");
        const int staging =
            getLockOnSwCache(TK_LOCK_WRITE, stagingRoot, stagingLock, JobId(), true, false, true);
        if (staging == kSwCacheLockError) {
            Log().DebugLvl(tag, 1, "Failed to get the lock on HV staging Cache.");
            return false;
        }
        if (staging != kSwCacheLockGranted) {
            Log().DebugLvl(tag, 1,
                           "staging Cache is locked. May be download job is running from the "
                           "cache.");
            return false;
        }
        Log().DebugLvl(tag, 1, "Trying to get the write lock on regular cache");
        const int regular =
            getLockOnSwCache(TK_LOCK_WRITE, centralName, regularLock, JobId(), true, false, false);
        if (regular != kSwCacheLockGranted) {
            if (regular == kSwCacheLockError)
                Log().DebugLvl(tag, 1, "Failed to get the lock on HV regular Cache.");
            else
                Log().DebugLvl(tag, 1,
                               "Regular Cache is locked. May be install job is running from the "
                               "cache.");
            if (m_report != nullptr)
                m_report->Skipped(cacheDir, "the regular cache is locked by another job");
            DeleteLockFile(Log(), tag, stagingLock, false);
            return false;
        }
    }

    // Steps after the locks; a return here goes on with releasing them.
    const auto work = [&]() -> bool {
        // Leftovers of a stopped run: copies not yet merged, folders renamed away for removal.
        for (const std::string* family :
             {&windowsRegular, &windowsStaging, &unixRegular, &unixStaging})
            ClearLeftovers(*family);
        ClearLeftovers(stagingRoot);

        size = 0;
        if (CPatchInstallCommon::IsFolderExisted(stagingRoot) &&
            GetDirectorySize(stagingRoot.c_str(), size) && size == 0) {
            if (!SetStagingInvalid())
                Log().DebugLvl(tag, 0,
                               "Unable to set staging cache status to invalid, continuing.");
            Log().DebugLvl(tag, 0, "Staging Cache %s is empty. Deleting it..", stagingRoot.c_str());
            if (!RemoveFolder(stagingRoot, "empty staging cache"))
                Log().DebugLvl(tag, 0, "Cannot delete staging cache folder [%s]",
                               stagingRoot.c_str());
            clearMark();
            return true;
        }
        _SPVersion winSP, winStagingSP, unixSP, unixStagingSP;
        getSPInfoFromVersionFile(windowsRegular, PushUpdOSType_Windows, false, force, winSP);
        const bool winStagingRead = getSPInfoFromVersionFile(windowsStaging, PushUpdOSType_Windows,
                                                             true, force, winStagingSP);
        getSPInfoFromVersionFile(unixRegular, PushUpdOSType_Unix, false, force, unixSP);
        const bool unixStagingRead =
            getSPInfoFromVersionFile(unixStaging, PushUpdOSType_Unix, true, force, unixStagingSP);
        Log().DebugLvl(tag, 2,
                       "winSPInCache[%s], winSPInStagingCache[%s], unixSPInCache[%s], "
                       "unixSPInStagingCache[%s]",
                       winSP.ToFullStr(true).c_str(), winStagingSP.ToFullStr(true).c_str(),
                       unixSP.ToFullStr(true).c_str(), unixStagingSP.ToFullStr(true).c_str());
        if (!winStagingRead && !unixStagingRead && !force) {
            Log().DebugLvl(tag, 0, "Failed to read SP info from staging cache.");
            if (m_report != nullptr)
                m_report->Skipped(stagingRoot, "no readable version file in the staging cache");
            return true;
        }

        bool attempted = false;
        bool windowsMoved = false;
        bool unixMoved = false;
        bool cacheValid = true;
        std::set<std::string> skipped;
        if (!CanProceedWithOSSpecificMove(*this, installed, winSP, winStagingSP, windowsStaging,
                                          osIds)) {
            Log().DebugLvl(tag, 1, "Skipping move from staging cache to regular cache");
            if (m_report != nullptr)
                m_report->Skipped(windowsStaging,
                                  "staging service pack is newer than the installed one");
        } else if (!DryRun() && !resuming && !WriteStagingMoveMark(markPath)) {
            Log().DebugLvl(tag, 0, "Cannot write [%s]; the staging cache is not moved",
                           markPath.c_str());
            return false;
        } else {
            Log().DebugLvl(tag, 1, "Moving staging cache to regular cache");
            bool unused = false;
            for (int osId = 0; osId < 35; ++osId) {
                bool notDownloaded = false;
                if (!CheckIfOSDownloaded(*this, osId, osIds, notDownloaded)) {
                    if (notDownloaded)
                        MarkOSAsSkipped(skipped, osId);
                    continue;
                }
                const bool unix = IsUnixId(osId);
                const std::string& stagingFamily = unix ? unixStaging : windowsStaging;
                const std::string& regularFamily = unix ? unixRegular : windowsRegular;
                const std::string name = GetBinaryPayloadNameForOS(osId);
                const std::string stagingOS = stagingFamily + "/" + name;
                // Only OS folders the staging cache holds are looked at: a skipped name keeps its
                // staging family folder in place below.
                if (name.empty() || !CPatchInstallCommon::IsFolderExisted(stagingOS))
                    continue;
                if (m_report != nullptr)
                    ++m_report->foldersTotal;
                const _SPVersion& stagingSP = unix ? unixStagingSP : winStagingSP;
                OSWriteLock lock(centralName, stagingSP, osId, static_cast<unsigned long>(JobId()),
                                 noLocks || DryRun());
                if (!lock.Granted()) {
                    Log().DebugLvl(tag, 1, "OS [%s] of the regular cache is in use, not moving it",
                                   name.c_str());
                    if (m_report != nullptr)
                        m_report->Skipped(stagingOS, "that OS of the regular cache is locked");
                    MarkOSAsSkipped(skipped, osId);
                    cacheValid = false;
                    continue;
                }
                if (!MoveOSSpecificDir(osId, installed, stagingSP, unix ? unixSP : winSP,
                                       regularFamily, stagingFamily, regularFamily + "/" + name,
                                       stagingOS, force, unix ? unixMoved : windowsMoved, attempted,
                                       cacheValid, unused))
                    MarkOSAsSkipped(skipped, osId);
            }
        }
        // A family whose OS folders all went in an earlier, stopped run still has its common
        // files to move.
        for (const std::string* family : {&windowsStaging, &unixStaging}) {
            bool& moved = family == &windowsStaging ? windowsMoved : unixMoved;
            if (moved || !resuming || !skipped.empty() || IsFolderEmpty(family->c_str()))
                continue;
            bool anyOS = false;
            for (int id = 1; id < 35 && !anyOS; ++id) {
                const std::string name = GetBinaryPayloadNameForOS(id);
                anyOS = !name.empty() && CPatchInstallCommon::IsFolderExisted(*family + "/" + name);
            }
            if (!anyOS) {
                moved = true;
                attempted = true;
            }
        }
        bool result = cacheValid;
        if (attempted && cacheValid && CPatchInstallCommon::IsFolderExisted(stagingRoot)) {
            struct Family {
                const char* name;
                const std::string* staging;
                const std::string* regular;
                bool moved;
            };
            for (const Family& f :
                 {Family{"Windows", &windowsStaging, &windowsRegular, windowsMoved},
                  Family{"Unix", &unixStaging, &unixRegular, unixMoved}}) {
                if (!f.moved) {
                    Log().DebugLvl(tag, 10, "Skip moving common files for %s.", f.name);
                    continue;
                }
                if (MoveCommonFiles(*f.staging, *f.regular, skipped, f.staging == &windowsStaging,
                                    true)) {
                    Log().DebugLvl(tag, 1, "Moved %s common files from [%s] to [%s]", f.name,
                                   f.staging->c_str(), f.regular->c_str());
                    // The OS folders that were not moved stay for a later run.
                    if (skipped.empty()) {
                        RemoveFolder(*f.staging, "moved to " + *f.regular);
                        Log().DebugLvl(tag, 1, "Deleted [%s]", f.staging->c_str());
                    }
                } else {
                    Log().DebugLvl(tag, 1, "Failed to move %s common files from [%s] to [%s].",
                                   f.name, f.staging->c_str(), f.regular->c_str());
                    result = false;
                    cacheValid = false;
                }
            }
        }
        if (alwaysSync || (attempted && result)) {
            Log().DebugLvl(tag, 1,
                           alwaysSync ? "Always sync DB is set. Sync the DB and update baseline "
                                        "status for all clients."
                                      : "Updates are moved from staging to regular cache, sync "
                                        "the DB and update baseline status for all clients.");
            if (m_report != nullptr)
                m_report->SetStep("synchronising the database with the cache");
            if (DryRun()) {
            } else if (m_server.SyncCacheAndDB(cacheValid, SYNC_UPDATES_AND_PACKAGES, true, true)) {
                Log().DebugLvl(tag, 1,
                               "Syncup of HV DB with update cache contents is successful. "
                               "isCacheValid %s",
                               cacheValid ? "True" : "False");
            } else {
                Log().DebugLvl(tag, 1, "Failed to syncup the cache contents with the DB");
                result = false;
            }
        } else if (attempted && !cacheValid) {
            if (!DryRun())
                m_server.SetCacheValidity(SYNC_UPDATES_AND_PACKAGES, false);
        }
        size = 0;
        if (CPatchInstallCommon::IsFolderExisted(stagingRoot) &&
            GetDirectorySize(stagingRoot.c_str(), size) && size == 0) {
            Log().DebugLvl(tag, 1, "Deleting empty folder [%s]", stagingRoot.c_str());
            if (!RemoveFolder(stagingRoot, "empty staging cache"))
                Log().DebugLvl(tag, 1,
                               "Failed to delete empty folder [%s]. Ignoring the error, it will be "
                               "cleanedup in the next run.",
                               stagingRoot.c_str());
        }
        // Every folder the run meant to move went (or was refused by a check that will refuse
        // it again): the move is over. A folder whose copy failed keeps the mark for a re-run.
        if (cacheValid && !DryRun())
            std::remove(markPath.c_str());
        return result;
    };
    const bool result = work();
    if (!noLocks) {
        DeleteLockFile(Log(), tag, stagingLock, true);
        DeleteLockFile(Log(), tag, regularLock, false);
    }
    impersonation = nullptr;
    return result;
}

}  // namespace upd::layout::convert
