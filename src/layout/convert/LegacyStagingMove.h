// The legacy staging move, step by step: without the new download model, downloads for the
// central server's release land in the staging cache ("QDMedia-Staging/<release>/<family>"), and
// one run moves them into the regular cache ("QDMedia/<release>/<family>") OS folder by OS folder,
// after checks on the service packs of the staging cache, the regular cache and the central
// server's installation; then the common files of each family; then the database follows the
// cache. CacheConverter::ConvertCache_Old runs one LegacyStagingMove.
//
// Locks: the regular cache's write lock for the whole run (the staging cache is not lockable) and,
// around each OS folder's move, a write lock on that service pack and OS of the regular cache, so
// that an install reading that OS's media (a read lock on it) is never handed a half-moved folder.
// Both are released when the objects that hold them go, on every path.
#pragma once

#include <set>
#include <string>

#include "platform/version/SPVersion.h"

class CQDPatchesUpdateDBServer;

namespace upd::layout::convert {

class CacheConverter;

// Operating-system ids with a part of their own in the legacy move.
inline constexpr int kWindows32OSId = 1;  // payload folder "BinaryPayload32"
inline constexpr int kWindows64OSId = 3;  // payload folder "BinaryPayload"; a newer service pack
                                          // replaces its whole regular folder
// The ids a run walks: 0 .. kOSIdEnd - 1.
inline constexpr int kOSIdEnd = 35;
// Ids that are never converted: no OS (0) and the Windows ids without media of their own.
bool IsNeverConvertedOS(int osId);

// What the OS-folder moves of one run share.
struct LegacyMoveState {
    bool attempted = false;     // a move was validated for at least one OS
    bool windowsMoved = false;  // an OS folder of the family was moved
    bool unixMoved = false;
    bool cacheValid = true;         // the regular cache is consistent
    std::set<std::string> skipped;  // folder names of the OS ids that were not moved

    bool& FamilyMoved(bool unix) { return unix ? unixMoved : windowsMoved; }
};

// One OS folder to move from the staging cache into the regular cache.
struct OSFolderMove {
    int osId = 0;
    bool unix = false;
    _SPVersion installed;  // the central server's
    _SPVersion staging;    // the staging family's
    _SPVersion regular;    // the regular family's
    std::string regularFamily;
    std::string stagingFamily;
    std::string regularOS;
    std::string stagingOS;
    bool force = false;  // keep a staging family older than the regular one
};

// The run's impersonation of the user configured for a cache on a network share: the logon handle
// is kept in the server while the run works and cleared when the run ends, on every path.
class ShareImpersonation {
  public:
    explicit ShareImpersonation(CQDPatchesUpdateDBServer& server) : m_server(server) {}
    ~ShareImpersonation();
    ShareImpersonation(const ShareImpersonation&) = delete;
    ShareImpersonation& operator=(const ShareImpersonation&) = delete;

    // Logs the user on and keeps the handle in the server. False when that failed.
    bool Begin(const std::string& user, const char* password);

  private:
    CQDPatchesUpdateDBServer& m_server;
    bool m_stored = false;
};

// One run of the legacy move; Run() once.
class LegacyStagingMove {
  public:
    // `noLocks`: take and release no cache lock; `alwaysSync`: sync the database even when
    // nothing moved; `force`: go on without a readable staging version file and keep an older
    // staging family; `osIds` (may be null) limits the OS ids that are moved.
    LegacyStagingMove(CacheConverter& converter, bool noLocks, bool alwaysSync, bool force,
                      std::set<int>* osIds);
    LegacyStagingMove(const LegacyStagingMove&) = delete;
    LegacyStagingMove& operator=(const LegacyStagingMove&) = delete;

    bool Run();

  private:
    // Before the locks.
    bool LocateFolders();
    bool NothingStaged();
    bool StagingStatusAllowsMove();
    bool ReadInstalledServicePack();
    bool Impersonate(ShareImpersonation& impersonation);
    // Under the locks.
    bool MoveUnderLocks();
    bool StagingRootEmpty();
    void DeleteEmptyStagingRoot();
    bool ReadServicePacks();
    bool MoveOSFolders();
    void MoveOSFolder(int osId);
    void FinishFamiliesOfStoppedRun();
    bool MoveFamilyCommonFiles();
    bool SyncDatabase(bool result);
    void DeleteStagingRootWhenEmpty();
    void ClearMark();
    void RemoveMark();

    const char* Tag() const { return "ConvertCache_Old"; }

    CacheConverter& m_converter;
    const bool m_noLocks;
    const bool m_alwaysSync;
    const bool m_force;
    std::set<int>* const m_osIds;

    int m_releaseId = 0;
    std::string m_cacheDir;
    std::string m_markPath;
    bool m_resuming = false;  // a stopped run left its mark
    std::string m_windowsRegular, m_windowsStaging, m_unixRegular, m_unixStaging;
    std::string m_stagingRoot;  // "<cache>/QDMedia-Staging/<release>"
    std::string m_centralName;  // the central server's whole name: the cache's lock name

    _SPVersion m_installed;
    _SPVersion m_windowsRegularSP, m_windowsStagingSP, m_unixRegularSP, m_unixStagingSP;
    LegacyMoveState m_state;
};

}  // namespace upd::layout::convert
