/*
 * Keeps a running record of a conversion behind one mutex, so that one thread can write it while
 * another reads it. The recording methods append to lists or replace a text, and the getters
 * return copies, so a caller holds no reference into data that may still grow. The copies under
 * way are not recorded at all: they are looked up on the disk at each request, from the cache
 * folder set earlier.
 */
#include "src/layout/convert/ConversionReport.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "platform/base/PosixIo.h"
#include "src/layout/convert/CacheConverter.h"

namespace upd::layout::convert {

void ConversionReport::Moved(const std::string& from, const std::string& to) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_moved.push_back({from, to});
}

void ConversionReport::Skipped(const std::string& what, const std::string& why) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_skipped.push_back({what, why});
}

void ConversionReport::Removed(const std::string& what, const std::string& why) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_removed.push_back({what, why});
}

void ConversionReport::SetStep(const std::string& step) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_step = step;
}

void ConversionReport::Placed(const std::string& place) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The counter is atomic and can be read without the mutex, so a reader that does not hold the
    // place gate may see the new count beside the old step.
    ++foldersDone;
    m_step = "flushing " + place + " to the disk";
}

ScopedStep::ScopedStep(ConversionReport* report, const std::string& step) : m_report(report) {
    if (m_report == nullptr)
        return;
    // Step and SetStep each lock the report's mutex, which is not recursive, so it must not be
    // held here. Nested steps have to end in reverse order for each to restore the right text.
    m_interrupted = m_report->Step();
    m_report->SetStep(step);
}

ScopedStep::~ScopedStep() {
    if (m_report != nullptr)
        m_report->SetStep(m_interrupted);
}

void ConversionReport::Failed(const std::string& why) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // An empty reason does not take the slot: a later one can still fill it.
    if (m_failure.empty())
        m_failure = why;
}

void ConversionReport::SetCacheFolder(const std::string& folder) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_cacheFolder = folder;
}

void ConversionReport::SetJournal(const std::string& path) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_journal = path;
}

std::vector<ConversionEntry> ConversionReport::MovedList() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_moved;
}

std::vector<ConversionEntry> ConversionReport::SkippedList() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_skipped;
}

std::vector<ConversionEntry> ConversionReport::RemovedList() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_removed;
}

std::string ConversionReport::Step() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_step;
}

std::string ConversionReport::FailureReason() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_failure;
}

std::string ConversionReport::Journal() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_journal;
}

namespace {

// Copies under way lie in the family folders, the service packs' media roots and below the OS
// folders' loose updates: no deeper than this below the cache folder.
constexpr int kLeftoverDepth = 6;

void FindLeftovers(const std::string& folder, int levels, size_t limit,
                   std::vector<std::string>& found) {
    std::vector<std::string> names;
    {
        platform::base::DirHolder dir = platform::base::OpenDir(
            platform::base::OpenNoFollow(folder.c_str(), O_RDONLY | O_DIRECTORY));
        // A folder that cannot be opened or listed, perhaps gone since its parent was read, adds
        // nothing and does not end the search.
        if (!dir || platform::base::ReadNames(dir.get(), names) != 0)
            return;
    }
    for (const std::string& name : names) {
        // The list is shared by all levels, so the limit bounds the whole search; with 0 nothing
        // is added.
        if (found.size() >= limit)
            return;
        const std::string path = folder + "/" + name;
        struct stat info {};
        // A match is listed whole and not entered. Links are not followed, since lstat reports the
        // link itself. Starting with 6 levels, names in a folder six below the cache folder are
        // still checked, but its subfolders are not opened.
        if (CacheConverter::IsOwnLeftover(name))
            found.push_back(path);
        else if (levels > 0 && ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
            FindLeftovers(path, levels - 1, limit, found);
    }
}

}  // namespace

std::vector<std::string> ConversionReport::CopiesUnderWay(size_t limit) const {
    std::string folder;
    {
        // Only the path is copied under the lock; the slow walk runs without it, so the conversion
        // can go on recording.
        std::lock_guard<std::mutex> lock(m_mutex);
        folder = m_cacheFolder;
    }
    std::vector<std::string> found;
    if (!folder.empty())
        FindLeftovers(folder, kLeftoverDepth, limit, found);
    return found;
}

bool ConversionReport::Changed() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return !m_moved.empty() || !m_removed.empty() || sidesRecorded.load() > 0;
}

}  // namespace upd::layout::convert
