// CacheConverter: one conversion of the central software cache, on the caller's thread and with the
// caller's update server. Two conversions exist:
//   - with the new download model, the old layout (one service pack per family folder under
//     "QDMedia/<release>" or "QDMedia-Staging/<release>") becomes side-by-side service-pack media
//     trees ("QDMedia/<release>/SP<v>_<txn>_R<rev>/<family>"), found through the folder-structure
//     reader, and the database learns the new sides (SideBySideConversion.cpp);
//   - without it, a staging cache is moved into the regular cache OS folder by OS folder under
//     write locks (LegacyStagingMove.cpp).
//
// Crash rule. Nothing is removed before what replaces it is complete and on the disk: an OS folder
// is copied whole beside its destination and renamed (or, where the destination exists, merged by
// renames) into place, a loose file is copied to a temporary name and renamed, what was copied is
// flushed (fsync) before its source goes, a source folder is removed only after every one of its
// OS folders and loose files was copied, and removals rename the folder away first so that a
// folder is either whole or gone. A conversion stopped at any point (killed, disk full, power cut)
// can be run again and ends in the tree of an uninterrupted run; the leftovers of a stopped run
// (named ".convert-incoming" and ".convert-removing", names only a conversion gives) are cleared
// first. One conversion runs per cache at a time, and no download or synchronisation beside it
// (src/shared/locks/CacheWriterLock.h).
//
// Links are never followed out of the cache: a link inside a tree is copied as the same link, and
// an OS folder that is a link is not carried over (its family folder then stays where it is). The
// side-by-side conversion keeps a journal file in the cache root ("ConvertCache.pending") from its
// first copy to its end, so that a re-run after the sources are gone still records the sides in the
// database and clears the rest.
//
// With a report the conversion records what it carried over, left and removed; with a dry-run
// report it reads and plans only: every step that would write is recorded instead of done.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

#include "platform/base/CZuError.h"
#include "platform/version/SPVersion.h"
#include "src/layout/convert/FamilyMove.h"
#include "src/shared/catalog/UpdateEnums.h"

class CQDPatchesUpdateDBServer;
class EvDebug;

namespace upd::layout::convert {

class ConversionReport;
struct ConversionPlan;
struct LegacyMoveState;
struct OSFolderMove;

// The context of the stale-hotfix walk: the current service pack and the folder-name prefix of
// the OS's hotfixes ("<OS>_11.0.0B80-SP").
struct tHFCheck {
    _SPVersion currentSP;
    std::string prefix;
    class CacheConverter* converter = nullptr;
};

// The context of the OS-folder walk of a staging cache.
struct OSFolderWalkContext {
    std::set<int>* osIds = nullptr;
    bool unix = false;
};

class CacheConverter {
  public:
    // `report` may be null (nothing recorded, nothing planned: the conversion runs).
    CacheConverter(CQDPatchesUpdateDBServer& server, ConversionReport* report);
    CacheConverter(const CacheConverter&) = delete;
    CacheConverter& operator=(const CacheConverter&) = delete;

    // The entry: the side-by-side conversion under the new download model (the flags and the
    // caller's set are then not used), else the legacy staging move with them.
    bool ConvertCache(bool a, bool b, bool c, bool d, std::set<int>* osIds);

    // --- Side-by-side conversion (SideBySideConversion.cpp) ------------------------------------
    // The OS ids of a valid, non-empty staging cache; true only then.
    bool GetOSIdsInStaging(std::set<int>& osIds);
    void searchOSFoldersInCache(const std::string& windowsStaging, const std::string& unixStaging,
                                std::set<int>& osIds);
    // `syncDB` false: the database is not touched; `noSides`: the side maps stay empty.
    bool TransitToNewDownload(const std::set<int>& osIds, bool syncDB, bool noSides);
    // Copies the OS folders of `osIds` of one family folder (and, once one was copied, its loose
    // files) into the service pack's media root, then removes the source (FamilyMove.h says what
    // each outcome leaves). Every OS folder found in the source is carried over, named in the set
    // or not, and merged into a folder of the same name already in the media root. With
    // `keepExisting` a file already in the media root is left as it is (a second source of the
    // same service pack fills in only what the first lacked); without it the source's file
    // replaces it. An OS entry that cannot be carried over (a link, an OS folder of the other
    // family) is reported as skipped and keeps the source in place, and so do the entries of a
    // family folder that holds no OS folder (only an empty one goes). The source goes only once
    // every entry it carried over is found whole at its place (CarriedOverCheck.h); an entry
    // that is not (a folder whose name the media root holds as a file or link, a file whose name
    // it holds with other bytes) is reported with why and keeps the source.
    FamilyMove MoveCacheFolderToSideBySide(const std::string& source, std::string& mediaRoot,
                                           bool windows, const _SPVersion& sp,
                                           const std::set<int>& osIds, bool keepExisting = false);
    // Removes the hotfix folders of service packs below `sp` from an OS folder's loose updates.
    bool deleteStaleHotfixes(const std::string& osFolder, const _SPVersion& sp, int osId);

    // --- Legacy staging move (LegacyStagingMove.h) --------------------------------------------
    // `noLocks`: take and release no cache lock; `alwaysSync`: sync the database even when nothing
    // moved; `force`: go on without a readable staging version file and keep an older staging
    // family.
    bool ConvertCache_Old(bool unused, bool noLocks, bool alwaysSync, bool force,
                          std::set<int>* osIds);
    // Moves one staging OS folder into the regular cache once ValidateMoveForOS allows it,
    // recording in `state` that a move was attempted, the family moved, or the cache is no longer
    // valid (a failed copy or move, which still answers true). False when the move was refused.
    bool MoveOSSpecificDir(const OSFolderMove& move, LegacyMoveState& state);
    bool MoveCommonFiles(const std::string& stagingFamily, const std::string& regularFamily,
                         const std::set<std::string>& skipped, bool windows, bool familyMoved);
    // The service pack of a family folder from its version file ("version.txt" for Windows,
    // "version" for Unix); a Windows staging folder without a version file and without payloads
    // is deleted. True when both keys were read.
    bool getSPInfoFromVersionFile(const std::string& folder, PushUpdOSType family, bool staging,
                                  bool quiet, _SPVersion& sp);

    // --- Steps that write, each recorded and skipped in a dry run (ConversionSteps.cpp) --------
    // Removes a folder tree whole or not at all: renamed away, then deleted. True when it is gone
    // (or was never there).
    bool RemoveFolder(const std::string& path, const std::string& why,
                      std::string* error = nullptr);
    // Copies a folder tree into place: the copy is made beside the destination and merged into
    // it by renames, so that an existing destination keeps what the source lacks (files of the
    // same name are replaced by the source's, or with `keepExisting` stay and only what the
    // destination lacks is copied). Links are copied as links; a source that is a link is
    // refused (ELOOP). The result is flushed to the disk. 0 or the copy's error; `added` (when
    // given) tells whether anything was copied.
    uint32_t CopyFolderInto(const std::string& source, const std::string& destination,
                            bool keepExisting = false, bool* added = nullptr);
    // The two halves of CopyFolderInto: the tree put in place (whole under its name once this
    // returns 0), then it and the folder that names it flushed to the disk (0 or errno). With
    // `countPlaced` the folder is one of the run's OS folders, counted in the report's
    // `foldersDone` once whole at its place, under the report's place gate with the renames that
    // put it there.
    uint32_t PlaceFolder(const std::string& source, const std::string& destination,
                         bool keepExisting, bool& added, bool countPlaced = false);
    int FlushPlaced(const std::string& destination);
    // Copies the loose entries of a family folder (files, links as links, folders that are not
    // OS folders) through temporary names beside their places, flushed: 0 or the copy's error.
    // With `keepExisting` an entry the destination already holds stays as it is.
    uint32_t CopyLooseEntries(const std::string& source, const std::string& destination,
                              bool keepExisting);
    // The two halves of moving a staging OS folder into the regular cache. The staging folder is
    // first copied whole beside the regular one (`incoming`); only then may the regular folder's
    // old contents be cleared, and the copy is merged in by renames, which need no space. A stop
    // at any point leaves the staging folder whole, so a re-run moves it again. False with the
    // system error in `error` when a copy or rename failed (the incoming copy is then removed).
    bool CopyBeside(const std::string& stagingOS, const std::string& incoming, int& error);
    bool MergeInto(const std::string& incoming, const std::string& regularOS, int& error);
    bool SetStagingInvalid();
    bool MarkRegularCacheInvalid();
    // Clears what a stopped conversion left in a folder (with `below`, in the folders below it
    // too, never through a link): folders renamed away for removal and copies made beside their
    // places, each told by the name only a conversion gives (others' work in progress, a
    // download's half-made copy say, stays).
    void ClearLeftovers(const std::string& folder, bool below = false);
    // Whether a name is one a conversion gives its work in progress (BesideName, or a folder
    // renamed away for removal).
    static bool IsOwnLeftover(const std::string& name);
    // The name beside `path` that a copy of it, or a new file for it, is made under before it is
    // renamed into place: the one name every copy a conversion makes carries, so that
    // ClearLeftovers knows what a stopped run left.
    static std::string BesideName(const std::string& path);
    // Writes a small file of the conversion's own (its journal, its mark) so that it is on the
    // disk, with the folder that names it, once this returns 0 (else errno): made under its
    // BesideName, flushed, renamed into place, its folder flushed.
    int WriteFileDurably(const std::string& path, const std::string& text);

    CQDPatchesUpdateDBServer& Server() { return m_server; }
    EvDebug& Log();
    long JobId() const;
    ConversionReport* Report() { return m_report; }
    bool DryRun() const;
    // The central server's release id and cache folder; false (logged under `tag`) without one.
    bool CentralCache(const char* tag, int& releaseId, std::string& cacheDir);

  private:
    friend class FamilyMover;

    void ClearLeftoversIn(const std::string& folder, int levels);
    // The steps of TransitToNewDownload (SideBySideConversion.cpp), over what it found.
    bool LocateFamilies(ConversionPlan& plan);
    void ClearStoppedRun(const ConversionPlan& plan);
    // False when there is no old layout to convert (said and reported).
    bool ChooseSource(ConversionPlan& plan);
    // False when the source's service pack cannot be read (said and reported: nothing to do).
    bool ReadServicePack(ConversionPlan& plan);
    bool BeginJournal(const ConversionPlan& plan);
    // The source's families moved and the service pack's root found: false on a failure.
    bool MoveSource(const ConversionPlan& plan, const std::set<int>& osIds, std::string& spRoot);
    bool RecordAllSides(const std::string& spRoot, const ConversionPlan& plan,
                        const std::set<std::string>& otherRoots, bool noSides);
    void RemoveOldFolders(const ConversionPlan& plan);
    // Records the sides of a service-pack root in the database (side-by-side conversion).
    bool RecordSides(const std::string& spRoot, const _SPVersion& sp, bool noSides);
    // Carries the regular cache's family folders over after a staging-source conversion.
    bool CarryOverRegular(const std::string& windowsRegular, const std::string& unixRegular,
                          std::set<std::string>& spRoots);

    CQDPatchesUpdateDBServer& m_server;
    ConversionReport* m_report;
    // While the staging cache's families are carried over: the OS folders they put in media
    // roots, so that the regular cache's carry-over can tell which it merely fills in.
    bool m_copyingStaging = false;
    std::set<std::string> m_fromStaging;
};

// --- Free helpers of the legacy move (LegacyMoveChecks.cpp) -------------------------------------
bool CanProceedWithOSSpecificMove(CacheConverter& converter, const _SPVersion& installed,
                                  const _SPVersion& windowsRegular,
                                  const _SPVersion& windowsStaging,
                                  const std::string& windowsStagingFamily,
                                  const std::set<int>* osIds);
bool CheckIfOSDownloaded(CacheConverter& converter, int osId, const std::set<int>* osIds,
                         bool& notDownloaded);
void MarkOSAsSkipped(std::set<std::string>& skipped, int osId);
bool ValidateMoveForOS(CacheConverter& converter, int osId, const _SPVersion& installed,
                       const _SPVersion& staging, const _SPVersion& regular,
                       const std::string& stagingFamily, const std::string& stagingOS, bool force);
bool ClearRegularCache(CacheConverter& converter, int osId, const std::string& folder,
                       const std::string& stagingOS, bool& cacheValid);

// --- Walk callbacks of the side-by-side conversion --------------------------------------------
CZuError osNameMatch(const char* folder, const char* name, bool isFolder, void* context);
CZuError staleHFDeletion(const char* folder, const char* name, bool isFolder, void* context);

// Installs CacheConverter behind the update server's ConvertCache (the shared library does this
// when it loads; tests that link the static libraries call it themselves).
void RegisterCacheConversion();

}  // namespace upd::layout::convert
