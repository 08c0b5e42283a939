// ConversionReport: what one conversion of the central cache did, or with a dry run would do, for
// an operator. The conversion records each folder it carried over, each one it left and why, and
// each one it removed; a watcher on another thread reads the counters and the current step while
// the conversion runs (the host's progress line). Every member is safe to call from both threads.
#pragma once

#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/Export.h"

namespace upd::layout::convert {

// One line of the summary: a folder (or OS) and what happened to it.
struct ConversionEntry {
    std::string what;
    std::string detail;  // where it went, or why it stayed or went
};

class ConversionReport {
  public:
    // With `dryRun` the conversion reads the cache, plans and records, and changes nothing.
    explicit ConversionReport(bool dryRun = false) : m_dryRun(dryRun) {}
    ConversionReport(const ConversionReport&) = delete;
    ConversionReport& operator=(const ConversionReport&) = delete;

    bool DryRun() const { return m_dryRun; }

    void Moved(const std::string& from, const std::string& to);
    void Skipped(const std::string& what, const std::string& why);
    void Removed(const std::string& what, const std::string& why);
    // Names the step under way ("copying <folder>"), which a stopped run tells: set as each step
    // begins, so that it never names one that ended.
    void SetStep(const std::string& step);
    // Counts an OS folder whole at `place` (`foldersDone`) and names its flush to the disk, which
    // follows, as the step under way: one change for a reader that holds the place gate, which
    // the caller holds.
    void Placed(const std::string& place);
    // Why the conversion failed, in words for the operator, where it knows (the first reason
    // given is kept: what followed came of it).
    void Failed(const std::string& why);
    // The cache folder the conversion works on.
    void SetCacheFolder(const std::string& folder);
    // The journal (or mark) of a conversion under way, from when it is on the disk until the run
    // removes it at its end ("" again): a run stopped meanwhile leaves it for the next.
    void SetJournal(const std::string& path);

    UPD_EXPORT std::vector<ConversionEntry> MovedList() const;
    UPD_EXPORT std::vector<ConversionEntry> SkippedList() const;
    UPD_EXPORT std::vector<ConversionEntry> RemovedList() const;
    UPD_EXPORT std::string Step() const;
    UPD_EXPORT std::string FailureReason() const;
    UPD_EXPORT std::string Journal() const;
    // The copies and removals under way that the cache holds now (below the cache folder, names
    // only a conversion gives: "<name>.convert-incoming", "<name>.convert-removing"), at most
    // `limit` of them; a run stopped now leaves them, and the next clears them first.
    UPD_EXPORT std::vector<std::string> CopiesUnderWay(size_t limit) const;
    // Whether the run changed the cache or the database: something moved or removed, or sides
    // recorded (a run that resumed a stopped one may do only the last).
    UPD_EXPORT bool Changed() const;

    // Held around the renames that put an OS folder whole at its place and the count of it in
    // `foldersDone`: a caller that takes it (and keeps it, say until its process ends) reads a
    // count that holds every folder whole at its place, and no folder is placed after its reading.
    std::mutex& PlaceGate() { return m_placeGate; }

    // Folders to carry over in the run so far and how many are done.
    std::atomic<int> foldersTotal{0};
    std::atomic<int> foldersDone{0};
    // Sides recorded in the database.
    std::atomic<int> sidesRecorded{0};
    // Set once the conversion has returned.
    std::atomic<bool> finished{false};

  private:
    const bool m_dryRun;
    mutable std::mutex m_mutex;
    std::mutex m_placeGate;
    std::vector<ConversionEntry> m_moved;
    std::vector<ConversionEntry> m_skipped;
    std::vector<ConversionEntry> m_removed;
    std::string m_step;
    std::string m_failure;
    std::string m_cacheFolder;
    std::string m_journal;
};

// Names a step as the one under way (ConversionReport::SetStep) for as long as it lives, and the
// step it interrupted again when it ends (a removal inside a move, say), so that a stopped run
// names what it was doing, not the last step begun. Does nothing with a null report.
class ScopedStep {
  public:
    ScopedStep(ConversionReport* report, const std::string& step);
    ~ScopedStep();
    ScopedStep(const ScopedStep&) = delete;
    ScopedStep& operator=(const ScopedStep&) = delete;

  private:
    ConversionReport* m_report;
    std::string m_interrupted;
};

// Converts the home's central cache as the exported fnConvertCache does (a server of its own, the
// report's dry-run choice), recording into `report`. True when the conversion succeeded or had
// nothing to do. `report.finished` is set before it returns.
UPD_EXPORT bool ConvertCentralCache(ConversionReport& report);

}  // namespace upd::layout::convert
