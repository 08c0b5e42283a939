/*
 * Carries one family folder of an old cache, Windows or Unix, over to its media root and removes
 * the old folder once nothing in it would be lost. CacheConverter::MoveCacheFolderToSideBySide
 * builds a FamilyMover per call, and Run drives it: find the target, note what cannot go, carry
 * the OS folders, copy the loose entries, compare, flush, remove. The source is removed last, so
 * an earlier failure, clash or kept entry leaves it in place for another run. m_kept and m_copied
 * collect what the later steps decide on, while m_fromStaging lives in the converter and links one
 * call to the next.
 */
#include "src/layout/convert/FamilyMove.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "platform/fs/CZuDirectory.h"
#include "platform/fs/DiskFlush.h"
#include "platform/log/EvDebug.h"
#include "platform/log/FailureStep.h"
#include "platform/suite/media/FolderLayout.h"
#include "platform/suite/media/IFolderStruct.h"
#include "platform/version/FullVersion.h"
#include "src/layout/convert/CacheConverter.h"
#include "src/layout/convert/CarriedOverCheck.h"
#include "src/layout/convert/ConversionReport.h"
#include "src/server/QDPatchesUpdateDBServer.h"
#include "src/shared/installcommon/CPatchInstallCommon.h"

namespace upd::layout::convert {

using nPatchDownload::CPatchInstallCommon;

namespace {

const char* const kTag = "MoveCacheFolderToSideBySide";

// A folder itself, not a link to one: links are never followed out of the cache.
bool IsFolder(const std::string& path) {
    struct stat info {};
    // A path that cannot be read gives false just as a missing one does, so a false answer does
    // not prove that the name is free.
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool IsLink(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

// The names of a folder's entries: 0 or the errno of a listing that failed or was cut short.
int ListNames(const std::string& folder, std::vector<std::string>& names) {
    // Appends to `names` without clearing it, so on an error the vector still holds what was read
    // up to then. An error object whose code is 0 is turned into EIO, because a returned 0 would
    // tell the caller that the listing is complete.
    CZuDirectory dir;
    if (CZuError e = dir.Open(folder.c_str(), "*"); e.IsError())
        return e.GetErrorCode() != 0 ? static_cast<int>(e.GetErrorCode()) : EIO;
    for (;;) {
        SZuDirEntry entry;
        bool end = false;
        if (CZuError e = dir.GetEntry(entry, end); e.IsError())
            return e.GetErrorCode() != 0 ? static_cast<int>(e.GetErrorCode()) : EIO;
        if (end)
            return 0;
        names.push_back(entry.name);
    }
}

// Whether every entry below `source` is found the same below `place` (a real folder), so that a
// copy of the one into the other would change nothing.
bool WholeAtPlace(const std::string& source, const std::string& place) {
    // A comparison that fails counts as not whole: the caller then makes the copy, which costs
    // time but loses nothing. Leftovers of a stopped run in the source are left out of the
    // comparison, or they would force a new copy.
    if (!IsFolder(place))
        return false;
    std::vector<Clash> clashes;
    const auto skip = [](const std::string& name) { return CacheConverter::IsOwnLeftover(name); };
    return FindClashes(source, place, clashes, skip) == 0 && clashes.empty();
}

// "a, b, c" of the first few names, and how many more there are.
std::string FewNames(const std::vector<std::string>& names) {
    // With seven names a to g this gives "a, b, c, d, e and 2 more"; with five or fewer the tail
    // is left out. Callers sort the list first if the text should be the same from run to run.
    constexpr size_t kShown = 5;
    std::string text;
    for (size_t i = 0; i < names.size() && i < kShown; ++i) text += (i == 0 ? "" : ", ") + names[i];
    if (names.size() > kShown)
        text += " and " + std::to_string(names.size() - kShown) + " more";
    return text;
}

std::string Entries(size_t count) {
    return std::to_string(count) + (count == 1 ? " entry" : " entries");
}

}  // namespace

// Maps OS ids to the folder names as they stand on the disk, for the ids that belong to this
// family. A folder that cannot be opened gives an empty map and a listing cut short gives what was
// read, without an error. An empty result is therefore no proof of an empty folder, and
// NothingCarried lists the source again, with error checks, before it removes anything.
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
        // Links are passed over here and picked up by OSEntriesKept, which gives the reason why
        // they stay.
        if (!entry.isFolder || entry.isLink)
            continue;
        const int id = CPatchInstallCommon::GetUpdateOSIDFromName(entry.name, true);
        if (id > 0 &&
            (windows ? !CPatchInstallCommon::IsUnix(id) : CPatchInstallCommon::IsUnix(id)))
            folders[id] = entry.name;
    }
    return folders;
}

// The counterpart of OSFoldersIn: pairs of full path and reason for entries with an OS name that
// must not be carried over. One such pair is enough to keep the whole family folder at the end of
// Run. The path is always `family`, a slash and the entry name, and both NothingCarried and
// CheckCarriedOver rely on that form to get back to the name.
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
            // The link test comes first, so a link with an OS name is kept whichever family its id
            // belongs to.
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

// `source` must come without a trailing slash: RemoveFolder appends a suffix to it to get the name
// it is renamed to, and with a slash at the end that name would lie inside the folder itself.
FamilyMover::FamilyMover(CacheConverter& converter, const std::string& source, bool windows,
                         const _SPVersion& sp, bool keepExisting)
    : m_converter(converter),
      m_source(source),
      m_windows(windows),
      m_family(windows ? "Windows" : "Unix"),
      m_sp(sp),
      m_keepExisting(keepExisting) {}

// `mediaRoot` is filled as soon as the target is known, so the caller also gets it when a later
// step fails; it stays empty only if the target was not found. kMoved is returned solely through
// RemoveSource, after the source is gone or, in a dry run, recorded as removed.
FamilyMove FamilyMover::Run(const std::set<int>& osIds, std::string& mediaRoot) {
    mediaRoot.clear();
    SetStep("reading " + m_source);
    if (!FindMediaRoot())
        return FamilyMove::kFailed;
    mediaRoot = m_mediaRoot;
    NoteEntriesKept();
    const std::map<int, std::string> folders = FoldersToCarry(osIds);
    SetStep("clearing what a stopped run left in " + m_mediaRoot);
    m_converter.ClearLeftovers(m_mediaRoot);
    // The first folder that fails ends the run. Those before it are already at their place and the
    // source is still there, so the next run finds them whole and does not copy them again.
    for (const auto& [id, name] : folders) {
        if (!CarryOSFolder(id, name))
            return FamilyMove::kFailed;
    }
    // m_copied also lists folders found whole at their place, so a repeated run still goes on to
    // the loose files and the comparison instead of taking this way out.
    if (m_copied.empty())
        return NothingCarried();
    if (!CopyLoose())
        return FamilyMove::kFailed;
    std::vector<Clash> clashes;
    // Only a failed comparison is handled here. A kClashes result goes on, so that ReportCopied
    // can first report the folders that did arrive whole; the list itself then decides.
    if (CheckCarriedOver(clashes) == FamilyMove::kFailed)
        return FamilyMove::kFailed;
    ReportCopied(clashes);
    if (!clashes.empty())
        return KeepForClashes(clashes);
    // The other folders have been copied and compared by now, but the kept entries exist only in
    // the source, so it stays although nothing clashed.
    if (!m_kept.empty()) {
        m_converter.Log().DebugLvl(kTag, 0,
                                   "Keeping [%s]: %zu of its OS folders were not carried over",
                                   m_source.c_str(), m_kept.size());
        return FamilyMove::kKept;
    }
    if (!FlushCopies())
        return FamilyMove::kFailed;
    return RemoveSource("carried over to " + m_mediaRoot);
}

// Fails when the server has no folder reader or the reader gives an empty path. Run calls it
// before it changes anything, since an empty root would turn every target into a path directly
// below "/".
bool FamilyMover::FindMediaRoot() {
    platform::log::FailureStep step;
    if (QDInstallCommonUtils::IFolderStruct* reader = m_converter.Server().GetFolderStruct()) {
        m_mediaRoot = reader->GetFolderPath(
            platform::layout::kFamilyFolder,
            CPatchInstallCommon::GetUpdateOSNameFromID(m_windows ? 3 : 16, false),
            FullVersion(m_sp), 0);
    }
    if (m_mediaRoot.empty()) {
        m_converter.Log().DebugLvl(kTag, 0, "Failed to get %s DVD root path using folder struct",
                                   m_family);
        step.Failed();
        return false;
    }
    return true;
}

void FamilyMover::NoteEntriesKept() {
    // What the conversion cannot carry over keeps the source in place, with a word for each.
    m_kept = OSEntriesKept(m_source, m_windows);
    for (const auto& [path, why] : m_kept) {
        m_converter.Log().DebugLvl(kTag, 0, "Not carrying [%s] over: %s", path.c_str(),
                                   why.c_str());
        if (ConversionReport* report = m_converter.Report())
            report->Skipped(path, why);
    }
}

std::map<int, std::string> FamilyMover::FoldersToCarry(const std::set<int>& osIds) const {
    // Every OS folder of the source is carried over: the set names those asked for, the source
    // may hold more, and the source is removed once they are.
    std::map<int, std::string> folders = OSFoldersIn(m_source, m_windows);
    for (int id : osIds) {
        // emplace does not overwrite, so a name read from the disk wins over the one derived from
        // the id. An id that is asked for but absent gets its derived name and ends in
        // CarryOSFolder as "not in the cache". Ids of the other family are ignored.
        if (id > 0 && CPatchInstallCommon::IsUnix(static_cast<uint32_t>(id)) != m_windows)
            folders.emplace(
                id, CPatchInstallCommon::GetUpdateOSNameFromID(static_cast<uint32_t>(id), true));
    }
    return folders;
}

// Brings one OS folder to its place, flushes it and adds it to m_copied. Returning true does not
// mean that something was carried: a name that is no real folder in the source also gives true, so
// a missing OS does not stop the others.
bool FamilyMover::CarryOSFolder(int id, const std::string& name) {
    EvDebug& log = m_converter.Log();
    ConversionReport* report = m_converter.Report();
    const std::string oldFolder = m_source + "/" + name;
    const std::string newFolder = m_mediaRoot + "/" + name;
    if (!IsFolder(oldFolder)) {
        // A link or file of that name is among the entries kept.
        if (report != nullptr && !IsLink(oldFolder))
            report->Skipped(oldFolder, "not in the cache");
        return true;
    }
    // Read before this call adds newFolder to m_fromStaging below; read afterwards, a folder
    // placed just now would look like one that an earlier staging pass had put there.
    const bool fromStaging = m_keepExisting && m_converter.m_fromStaging.count(newFolder) != 0;
    SetStep("removing the stale hotfixes of " + oldFolder);
    platform::log::FailureStep step;
    log.DebugLvl(kTag, 1, "Cleaning up stale updates in old cache [%s]", oldFolder.c_str());
    // This works on the source and has to come before the comparison and the copy, so that what it
    // removes is neither carried over nor later missed at the target by CheckCarriedOver.
    if (!m_converter.deleteStaleHotfixes(oldFolder, m_sp, id)) {
        log.DebugLvl(kTag, 0, "Failed to delete the stale updates in [%s]", oldFolder.c_str());
        step.Failed();
        return false;
    }
    log.DebugLvl(kTag, 1, "Starting to copy folder [%s] to [%s]", oldFolder.c_str(),
                 newFolder.c_str());
    // An existing folder of the same service pack (the staging cache's, or one downloaded under
    // the new model) is merged into, never replaced: what only it holds stays. One that holds
    // all of the source already (put there by a run that stopped) is not copied again: the copy
    // would change nothing.
    bool added = false;
    if (IsFolder(newFolder))
        SetStep("comparing " + oldFolder + " with " + newFolder);
    if (WholeAtPlace(oldFolder, newFolder)) {
        log.DebugLvl(kTag, 1, "[%s] is whole at [%s] already; not copied again", oldFolder.c_str(),
                     newFolder.c_str());
        // PlaceFolder counts a folder under the gate when it places it; as no copy is made here,
        // the count is made by hand under the same gate. The flush below runs in this case too,
        // because the run that put the folder there may have stopped before its own flush.
        if (report != nullptr) {
            const std::lock_guard<std::mutex> gate(report->PlaceGate());
            report->Placed(newFolder);
        }
    } else {
        SetStep("copying " + oldFolder);
        if (const uint32_t error =
                m_converter.PlaceFolder(oldFolder, newFolder, m_keepExisting, added, true);
            error != 0) {
            log.DebugLvl(kTag, 0, "The copy of [%s] to [%s] failed with error [%u:%s]",
                         oldFolder.c_str(), newFolder.c_str(), error,
                         std::strerror(static_cast<int>(error)));
            log.DebugLvl(kTag, 0, "Failed to copy %s media from staging folder [%s] to [%s]",
                         m_family, oldFolder.c_str(), newFolder.c_str());
            step.Failed();
            return false;
        }
    }
    // Whole at its place from here on (a stop keeps it there), and counted with its last rename,
    // not after the flush, so that a run stopped meanwhile says what it holds.
    if (const int error = m_converter.FlushPlaced(newFolder); error != 0) {
        log.DebugLvl(kTag, 0, "Cannot flush [%s] to the disk: %s; keeping [%s]", newFolder.c_str(),
                     std::strerror(error), m_source.c_str());
        step.Failed();
        return false;
    }
    log.DebugLvl(kTag, 1, "Successfully copied folder [%s] to [%s]", oldFolder.c_str(),
                 m_mediaRoot.c_str());
    // Remembered in the converter, which outlives this mover, so that a later call with
    // keepExisting can tell that the folder came from staging.
    if (m_converter.m_copyingStaging)
        m_converter.m_fromStaging.insert(newFolder);
    m_copied.push_back({oldFolder, newFolder, fromStaging, added});
    return true;
}

// Decides about a source from which no OS folder was carried. It is removed only if a complete
// listing shows nothing but leftovers of a stopped run; one loose file or kept entry is enough to
// keep it. An OS folder that the earlier listing missed counts as its own entry here and so keeps
// the source too.
FamilyMove FamilyMover::NothingCarried() {
    EvDebug& log = m_converter.Log();
    log.DebugLvl(kTag, 1, "No OS files need copy, continuing.");
    platform::log::FailureStep step;
    std::vector<std::string> names;
    if (const int error = ListNames(m_source, names); error != 0) {
        log.DebugLvl(kTag, 0, "Cannot list [%s]: %s; keeping it", m_source.c_str(),
                     std::strerror(error));
        step.Failed();
        return FamilyMove::kFailed;
    }
    // Its own entries (loose files, folders that are not OS folders): nothing carries them over,
    // so they stay where they are, and the family folder with them.
    std::vector<std::string> own;
    for (const std::string& name : names) {
        const bool kept = std::any_of(m_kept.begin(), m_kept.end(), [&](const auto& entry) {
            return entry.first == m_source + "/" + name;
        });
        if (!kept && !CacheConverter::IsOwnLeftover(name))
            own.push_back(name);
    }
    if (!own.empty()) {
        std::sort(own.begin(), own.end());
        log.DebugLvl(kTag, 1,
                     "Keeping [%s]: it holds no OS folder to carry over, only %s of its own (%s)",
                     m_source.c_str(), Entries(own.size()).c_str(), FewNames(own).c_str());
        if (ConversionReport* report = m_converter.Report())
            report->Skipped(m_source, "holds no OS folder to carry over; kept with the " +
                                          Entries(own.size()) + " it holds (" + FewNames(own) +
                                          ")");
    }
    if (!own.empty() || !m_kept.empty())
        return FamilyMove::kKept;
    return RemoveSource("held no OS folder; nothing to carry over");
}

// CopyLooseEntries passes over real folders with an OS name, which CarryOSFolder handles, and
// takes the other files, folders and links. With keepExisting a file already at the target stays
// as it is.
bool FamilyMover::CopyLoose() {
    SetStep("copying the loose files of " + m_source);
    platform::log::FailureStep step;
    if (m_converter.CopyLooseEntries(m_source, m_mediaRoot, m_keepExisting) != 0) {
        m_converter.Log().DebugLvl(kTag, 0,
                                   "Failed to copy %s media from staging folder [%s] to [%s]",
                                   m_family, m_source.c_str(), m_mediaRoot.c_str());
        step.Failed();
        return false;
    }
    return true;
}

FamilyMove FamilyMover::CheckCarriedOver(std::vector<Clash>& clashes) {
    // Only what is found whole at its place lets the source go: every entry carried over, by
    // content. Entries kept stay with the source anyway.
    if (m_converter.DryRun())
        return FamilyMove::kMoved;
    SetStep("comparing " + m_source + " with " + m_mediaRoot);
    std::set<std::string> keptNames;
    // Cuts the source path and its slash off again: with source "/cache/Unix" (11 characters),
    // "/cache/Unix/abc" gives substr(12), which is "abc".
    for (const auto& entry : m_kept) keptNames.insert(entry.first.substr(m_source.size() + 1));
    const auto skip = [&](const std::string& name) {
        return keptNames.count(name) != 0 || CacheConverter::IsOwnLeftover(name);
    };
    platform::log::FailureStep step;
    if (const int error = FindClashes(m_source, m_mediaRoot, clashes, skip); error != 0) {
        m_converter.Log().DebugLvl(kTag, 0, "Cannot compare [%s] with [%s]: %s; keeping [%s]",
                                   m_source.c_str(), m_mediaRoot.c_str(), std::strerror(error),
                                   m_source.c_str());
        step.Failed();
        return FamilyMove::kFailed;
    }
    return clashes.empty() ? FamilyMove::kMoved : FamilyMove::kClashes;
}

void FamilyMover::ReportCopied(const std::vector<Clash>& clashes) {
    ConversionReport* report = m_converter.Report();
    if (report == nullptr)
        return;
    for (const Copied& c : m_copied) {
        // A folder is whole if no clash is the folder itself or lies below it. The slash in the
        // prefix matters: for "/s/a" a clash at "/s/a/x" counts, while one at "/s/ab/x" belongs to
        // another folder.
        const bool whole = std::none_of(clashes.begin(), clashes.end(), [&](const Clash& x) {
            return x.source.rfind(c.oldFolder + "/", 0) == 0 || x.source == c.oldFolder;
        });
        if (!whole)
            continue;
        // `added` separates two cases for a folder known from staging: nothing was missing there,
        // so the source's copy is reported as skipped, or the source filled gaps and is reported
        // as moved.
        if (c.fromStaging && !c.added)
            report->Skipped(c.oldFolder, "already carried over from the staging cache");
        else if (c.fromStaging)
            report->Moved(c.oldFolder, c.newFolder + " (what the staging cache lacked)");
        else
            report->Moved(c.oldFolder, c.newFolder);
    }
}

// Leaves both sides as they are, the source whole and the copies at the target, and names each
// clash. The summary goes to the report as a failure because the clashes need someone to choose a
// side.
FamilyMove FamilyMover::KeepForClashes(const std::vector<Clash>& clashes) {
    EvDebug& log = m_converter.Log();
    ConversionReport* report = m_converter.Report();
    for (const Clash& clash : clashes) {
        log.DebugLvl(kTag, 0, "Cannot carry [%s] over: %s", clash.source.c_str(),
                     clash.why.c_str());
        if (report != nullptr)
            report->Skipped(clash.source, clash.why + "; kept with " + m_source);
    }
    log.DebugLvl(kTag, 0,
                 "Keeping [%s]: %zu of its entries are not found whole at their place in [%s]",
                 m_source.c_str(), clashes.size(), m_mediaRoot.c_str());
    if (report != nullptr)
        report->Failed(std::to_string(clashes.size()) + " entr" +
                       (clashes.size() == 1 ? "y" : "ies") + " of " + m_source +
                       " clash with what is at their place in " + m_mediaRoot +
                       " (listed under skipped); that folder is kept: move or remove one side of "
                       "each clash and run the conversion again");
    return FamilyMove::kClashes;
}

bool FamilyMover::FlushCopies() {
    // What was copied is on the disk before its source goes, down from the release folder that
    // names the service pack's folder (a power cut must not leave the copies' names without data).
    if (m_converter.DryRun())
        return true;
    SetStep("flushing " + m_mediaRoot + " to the disk");
    platform::log::FailureStep step;
    int flushed = 0;
    std::string folder = m_mediaRoot;
    // Goes up from the media root: for "/r/9/Unix" it flushes that folder, then "/r/9", then "/r".
    // It stops at the first error, or earlier when the path runs out, as "/r" shortens to an empty
    // string.
    for (int level = 0; level < 3 && flushed == 0 && !folder.empty(); ++level) {
        flushed = platform::fs::FlushPath(folder);
        folder = folder.substr(0, folder.rfind('/'));
    }
    if (flushed != 0) {
        m_converter.Log().DebugLvl(kTag, 0, "Cannot flush [%s] to the disk: %s; keeping [%s]",
                                   m_mediaRoot.c_str(), std::strerror(flushed), m_source.c_str());
        step.Failed();
        return false;
    }
    return true;
}

// Must be called last, since RemoveFolder takes the folder with all that is still in it and asks
// no further questions. In a dry run the removal is only recorded and the result is kMoved as
// well. If it fails, the copies stay at the target.
FamilyMove FamilyMover::RemoveSource(const std::string& why) {
    EvDebug& log = m_converter.Log();
    log.DebugLvl(kTag, 1, "Successfully copied folder [%s] to [%s]", m_source.c_str(),
                 m_mediaRoot.c_str());
    log.DebugLvl(kTag, 1, "Starting to delete old cache [%s]", m_source.c_str());
    platform::log::FailureStep step;
    std::string error;
    if (!m_converter.RemoveFolder(m_source, why, &error)) {
        log.DebugLvl(kTag, 0, "Failed to delete old cache [%s]: %s", m_source.c_str(),
                     error.c_str());
        step.Failed();
        return FamilyMove::kFailed;
    }
    log.DebugLvl(kTag, 1, "Completed the deletion.");
    return FamilyMove::kMoved;
}

void FamilyMover::SetStep(const std::string& step) {
    // Without a report, as in a conversion started through the server's hook, this does nothing.
    if (ConversionReport* report = m_converter.Report())
        report->SetStep(step);
}

FamilyMove CacheConverter::MoveCacheFolderToSideBySide(const std::string& source,
                                                       std::string& mediaRoot, bool windows,
                                                       const _SPVersion& sp,
                                                       const std::set<int>& osIds,
                                                       bool keepExisting) {
    // A new mover for each call keeps m_kept and m_copied from carrying over from one family or
    // service pack to the next.
    FamilyMover mover(*this, source, windows, sp, keepExisting);
    return mover.Run(osIds, mediaRoot);
}

}  // namespace upd::layout::convert
