/*
 * Turns a finished synchronisation into a table of results, followed by rows that say which update
 * files and release folders were left out and why. The work is split in two: Gather reads the
 * database and the cache's folders into members, and Print writes them out, so Gather has to
 * return before Print is called. PrintProgressPart needs only the run's result and its progress
 * counters, which makes it usable when the gathering has not ended. The reasons come from setting
 * the files counted in each release folder against the records the database holds for that
 * release.
 */
#include "host/commands/synccache/SyncCacheSummary.h"

#include <algorithm>
#include <exception>
#include <iomanip>
#include <map>
#include <set>
#include <sstream>

#include "host/home/CacheUpdateFiles.h"
#include "platform/base/PrintableText.h"
#include "platform/base/ReleaseLayout.h"
#include "src/db/operator/CatalogueListings.h"

namespace host {
namespace {

// The release ids one listing reads; none when it cannot be read.
std::set<int> ReleaseIds(bool (*read)(std::vector<int64_t>*, std::string*)) {
    std::vector<int64_t> listed;
    std::string why;
    std::set<int> ids;
    // The reason for a failed read is dropped here, so a caller cannot tell an unreadable listing
    // from an empty one. Whatever a failed read left in the list is ignored.
    if (read(&listed, &why))
        for (const int64_t id : listed) ids.insert(static_cast<int>(id));
    return ids;
}

// The update INI records the database holds per release: "14: 12, 15: 24".
std::string RecordsByRelease() {
    std::vector<std::pair<std::string, std::string>> counts;
    std::string why;
    // A failed read becomes the row's value instead of an error, so the rest of the table is still
    // printed.
    if (!upd::db::CountUpdateRecordsByRelease(&counts, &why))
        return "(cannot be read: " + why + ")";
    std::string text;
    for (const auto& [release, count] : counts)
        text += (text.empty() ? "" : ", ") + release + ": " + count;
    return text.empty() ? "none" : text;
}

// The update INI records the database holds per release id; none when they cannot be read.
std::map<int, uint64_t> RecordCountsByRelease() {
    std::vector<std::pair<std::string, std::string>> counts;
    std::string why;
    std::map<int, uint64_t> byRelease;
    if (!upd::db::CountUpdateRecordsByRelease(&counts, &why))
        return byRelease;
    for (const auto& [release, count] : counts) {
        try {
            // The right side of an assignment is evaluated first, so a count that is no number
            // throws before the release gets an entry, and no false 0 is left in the map.
            byRelease[std::stoi(release)] = std::stoull(count);
        } catch (const std::exception&) {
            // A release id that is no number has no folder of the cache to be set against.
        }
    }
    return byRelease;
}

// "release 14: 8, release 15: 16" of the counts that are not 0.
std::string ByRelease(const std::vector<std::pair<int, uint64_t>>& counts) {
    // Stays empty when every count is 0; UnrecordedRows therefore tests the sum of the counts
    // before it puts this text between brackets.
    std::string text;
    for (const auto& [release, count] : counts)
        if (count > 0)
            text += (text.empty() ? "" : ", ") + std::string("release ") + std::to_string(release) +
                    ": " + std::to_string(count);
    return text;
}

// The rows that account for every update INI file of the cache's QDUpdates folders the run left
// unrecorded, each under its reason, and for every record it took out and did not store again.
// `left` holds the release folders the run skipped or did not read, with their reasons.
std::vector<std::pair<std::string, std::string>> UnrecordedRows(
    const std::vector<ReleaseUpdateFiles>& files, const std::vector<SkippedRelease>& left,
    const std::map<int, uint64_t>& dropped) {
    std::vector<std::pair<std::string, std::string>> rows;
    // The total takes in every folder, those in `left` too, because the rows after it explain
    // parts of this number. Its row is present even when the total is 0.
    uint64_t total = 0;
    for (const ReleaseUpdateFiles& release : files) total += release.files;
    rows.push_back({"update files in the cache", std::to_string(total) + " (QDUpdates)"});
    const std::map<int, uint64_t> recorded = RecordCountsByRelease();
    std::vector<std::pair<int, uint64_t>> older;
    std::vector<std::pair<int, uint64_t>> unexplained;
    for (const ReleaseUpdateFiles& release : files) {
        const auto whole = std::find_if(left.begin(), left.end(), [&](const SkippedRelease& s) {
            return s.folder.folder == release.folder.folder;
        });
        // A folder left as a whole gives all its files one reason and skips the counting below,
        // which would otherwise tell the same files a second time. An empty folder gets no row.
        if (whole != left.end()) {
            if (release.files > 0)
                rows.push_back({"not recorded", std::to_string(release.files) +
                                                    " update file(s) of release " +
                                                    std::to_string(release.folder.releaseId) +
                                                    ": " + whole->reason});
            continue;
        }
        older.push_back({release.folder.releaseId, release.ofOlderServicePacks});
        const auto stored = recorded.find(release.folder.releaseId);
        const uint64_t held = stored == recorded.end() ? 0 : stored->second;
        // With 40 files, 10 of them of older service packs, 30 records are expected; if the
        // database holds 24, the other 6 are reported as unreadable. The subtraction is unsigned,
        // so ofOlderServicePacks must never exceed files.
        const uint64_t expected = release.files - release.ofOlderServicePacks;
        // The database may hold more records than the folder now accounts for; the comparison
        // gives 0 then, where a plain unsigned difference would wrap to a huge count.
        unexplained.push_back({release.folder.releaseId, expected > held ? expected - held : 0});
    }
    uint64_t olderFiles = 0;
    for (const auto& [release, count] : older) olderFiles += count;
    // Each release that was read has an entry in `older`, often with a count of 0, so the sum
    // decides whether there is a row, not whether the list is empty.
    if (olderFiles > 0)
        rows.push_back({"not recorded", std::to_string(olderFiles) +
                                            " update file(s) of service packs below the newest "
                                            "of their OS (" +
                                            ByRelease(older) +
                                            "): only the newest service pack's updates are "
                                            "recorded"});
    uint64_t other = 0;
    for (const auto& [release, count] : unexplained) other += count;
    if (other > 0)
        rows.push_back({"not recorded", std::to_string(other) + " update file(s) (" +
                                            ByRelease(unexplained) +
                                            ") that could not be read (the log says why)"});
    for (const auto& [release, records] : dropped) {
        // Before C++20 a lambda cannot capture a structured binding, so the id is copied into a
        // plain variable for the search below.
        const int id = release;
        // Dropped records are known by release id alone, so this search compares ids, where the
        // one above compares folder names.
        const bool unreadRelease =
            std::any_of(left.begin(), left.end(),
                        [id](const SkippedRelease& s) { return s.folder.releaseId == id; });
        rows.push_back({"dropped", std::to_string(records) + " update record(s) of release " +
                                       std::to_string(release) +
                                       ": taken out with their service pack and not stored "
                                       "again (" +
                                       (unreadRelease ? "the release's update files are not read"
                                                      : "the cache no longer gives them") +
                                       ")"});
    }
    return rows;
}

// The text broken between its words into lines of at most `width` characters, the lines after
// the first indented by `indent` spaces (a summary value below its column).
std::string Wrapped(const std::string& text, std::size_t indent, std::size_t width) {
    std::string out;
    std::size_t lineStart = 0;
    std::istringstream words(text);
    for (std::string word; words >> word;) {
        // The 1 is the space before the word: at width 72, a line of 68 takes a word of 3 but
        // breaks before one of 4 (68 + 1 + 4 = 73). A line without a word yet never breaks, so a
        // word longer than the width stands whole on its own line.
        if (out.size() > lineStart && out.size() - lineStart + 1 + word.size() > width) {
            out += "\n" + std::string(indent, ' ');
            // Set after the indent, so the indent does not count towards the width: with an indent
            // of 28 and a width of 72, a printed line can reach column 100.
            lineStart = out.size();
        } else if (out.size() > lineStart) {
            out += ' ';
        }
        out += word;
    }
    return out;
}

std::string Fixed(double value, int digits, const char* unit) {
    std::ostringstream s;
    s << std::fixed << std::setprecision(digits) << value << unit;
    return s.str();
}

// The width of the summary's first column.
constexpr int kItemWidth = 28;

// A side a download left incomplete: its files are there in part, kept for the next run.
void PrintIncompleteSides(std::ostream& out, const std::vector<std::string>& incomplete) {
    for (const std::string& side : incomplete)
        out << std::left << std::setw(kItemWidth) << "not recorded"
            << platform::base::PrintableText(side)
            << ": its last download did not complete; a download that completes it lets the "
               "next sync record it\n";
}

}  // namespace

// 120 files in 48 seconds give "2.5 files/s". A run with no measured time gives 0.0 instead of
// dividing by zero.
std::string FilesPerSecond(uint64_t files, double seconds) {
    std::ostringstream out;
    out << std::fixed << std::setprecision(1) << (seconds > 0 ? files / seconds : 0.0)
        << " files/s";
    return out.str();
}

SyncCacheSummary::SyncCacheSummary(SyncCacheRun run, const CacheSyncProgress& progress)
    : m_run(std::move(run)), m_progress(progress) {}

void SyncCacheSummary::Gather() {
    m_recordsByRelease = RecordsByRelease();
    // After a failed run only the record counts are gathered; the lists stay empty, so Print adds
    // no reasons drawn from a run that did not finish its work.
    if (!m_run.ok)
        return;
    const SyncUpMode mode = m_run.syncMode;
    const std::vector<CacheReleaseFolder> folders = ReleaseFoldersOf(m_run.cacheRoot);
    const std::set<int> stored = ReleaseIds(&upd::db::ReadCentralCacheReleaseIds);
    // A hotfixes-only run skips this step but still goes on to the unread folders and the
    // unrecorded files, while a packages run ends just below with all three lists empty.
    if (mode != SYNC_PACKAGES && mode != SYNC_HOTFIXES_ONLY) {
        const std::set<int> served = ReleaseIds(&upd::db::ReadCatalogueReleaseIds);
        m_skipped = SkippedReleases(folders, stored, served, m_run.newDownload);
    }
    if (mode == SYNC_PACKAGES)
        return;
    // m_skipped has to be settled before this call, which takes it as input.
    m_unread = UnreadUnderDownloadModel(folders, m_skipped, stored, m_run.newDownload);
    // Every update file of the cache the run left unrecorded is told with its reason, and every
    // record it took out without storing it again.
    std::vector<SkippedRelease> left = m_skipped;
    // Skipped folders stay ahead of unread ones: UnrecordedRows takes the first match, so a folder
    // in both lists is told with the reason it was skipped.
    left.insert(left.end(), m_unread.begin(), m_unread.end());
    m_unrecorded =
        UnrecordedRows(UpdateFilesOf(m_run.cacheRoot, folders), left, m_progress.Dropped());
}

// Must not touch any member that Gather fills in, since it serves the case where Gather has not
// returned.
void SyncCacheSummary::PrintProgressPart(std::ostream& out) const {
    PrintTable(out, false);
    PrintIncompleteSides(out, m_progress.IncompleteSides());
    out << std::flush;
}

void SyncCacheSummary::PrintTable(std::ostream& out, bool gathered) const {
    const std::vector<std::string> incomplete = m_progress.IncompleteSides();
    // Grows by what was left out, for example "synchronised, 2 release folder(s) skipped, 1
    // side(s) not recorded". A failed run gets no such additions.
    std::string result = m_run.ok ? "synchronised" : "failed (see the log)";
    // What Gather fills in is read only once it returned (`gathered`).
    if (gathered && m_run.ok && !m_skipped.empty())
        result += ", " + std::to_string(m_skipped.size()) + " release folder(s) skipped";
    if (m_run.ok && !incomplete.empty())
        result += ", " + std::to_string(incomplete.size()) + " side(s) not recorded";
    const CacheSyncProgress& p = m_progress;
    std::vector<std::pair<std::string, std::string>> rows = {
        {"mode", m_run.mode},
        {"result", result},
        {"update files stored", std::to_string(p.files.load())},
        {"releases and OSes stored",
         std::to_string(p.releasesDone.load()) + " of " + std::to_string(p.releasesTotal.load())},
    };
    if (gathered)
        rows.push_back({"update records by release", m_recordsByRelease});
    rows.push_back({"elapsed", Fixed(m_run.seconds, 2, " s")});
    rows.push_back({"rate", FilesPerSecond(p.files.load(), m_run.seconds)});
    out << std::left << std::setw(kItemWidth) << "item"
        << "value\n";
    // setw holds for the next output only, so it is repeated for each row, whereas left stays set
    // on the stream.
    for (const auto& [item, value] : rows)
        out << std::left << std::setw(kItemWidth) << item << value << "\n";
}

void SyncCacheSummary::Print(std::ostream& out) const {
    PrintTable(out, true);
    for (const auto& [item, value] : m_unrecorded)
        out << std::left << std::setw(kItemWidth) << item
            << Wrapped(value, static_cast<std::size_t>(kItemWidth), 72) << "\n";
    for (const SkippedRelease& s : m_skipped)
        out << std::left << std::setw(kItemWidth) << "skipped"
            << "release " << s.folder.releaseId << " ("
            << platform::base::PrintableText(s.folder.folder) << "): " << s.reason << "\n";
    PrintIncompleteSides(out, m_progress.IncompleteSides());
    for (const SkippedRelease& s : m_unread)
        out << std::left << std::setw(kItemWidth) << "not read"
            << "release " << s.folder.releaseId << " ("
            << platform::base::PrintableText(s.folder.folder) << "): " << s.reason << "\n";
    // One note is enough however many folders of that release were not read, hence the break after
    // the first.
    for (const SkippedRelease& s : m_unread) {
        if (s.folder.releaseId == platform::base::kLastQDUpdatesRelease) {
            out << "sync-cache: the new download model reads the update INI files of release "
                << s.folder.releaseId << " only when a\n            QDUpdates release holds "
                << "a service pack; the old model reads them without one\n";
            break;
        }
    }
    // The hint depends on the wording of the reason that SkippedReleases gave: if "new download
    // model" is reworded there, this advice silently disappears. It is printed once, for the first
    // side-by-side folder that matches.
    for (const SkippedRelease& s : m_skipped) {
        if (s.folder.sideBySide && s.reason.find("new download model") != std::string::npos) {
            out << "sync-cache: to read side-by-side media, run 'upd-host settings set "
                   "\"Use New Download\" 1'\n            and sync again\n";
            break;
        }
    }
    out << std::flush;
}

}  // namespace host
