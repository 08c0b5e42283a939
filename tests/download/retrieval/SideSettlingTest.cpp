// The closing of a download job puts every side on the disk before it records anything, in this
// order: each fetched file flushed before its rename (during the fetch, which flushes no folder),
// then each folder the fetch put names into flushed once, then the side's mark of an incomplete
// download removed and its folder flushed, then the record. A side whose folder flush or mark
// removal fails is not recorded and keeps its mark; a side the job leaves incomplete is recorded
// as no longer held. This program passes its own fsync and unlinkat calls on to the C library's,
// noting them in order and failing those a case names.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "src/download/retrieval/FoldersToFlush.h"
#include "src/download/retrieval/job/ResultSyncHook.h"
#include "src/shared/cachelayout/IncompleteSideMarker.h"
#include "tests/download/retrieval/DownloadJobFixture.h"
#include "tests/support/TempDir.h"

namespace {

// The calls of this program, in order, while tracing is on: "fsync <path>", "unmark <folder>"
// (the mark's removal) and "record" (the result hook); and the calls a case fails (EIO).
struct CallTrace {
    std::mutex mutex;
    bool on = false;
    std::vector<std::string> calls;
    std::set<std::string> failFsync;      // folders whose flush fails
    std::set<std::string> failMarkFlush;  // folders whose flush after their mark's removal fails
    std::set<std::string> failUnmark;     // folders whose mark cannot be removed
};
CallTrace g_trace;

std::string PathOf(int fd) {
    char path[4096];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = ::readlink(link.c_str(), path, sizeof path - 1);
    return std::string(path, n > 0 ? static_cast<size_t>(n) : 0);
}

// Notes `call` when tracing; whether the case fails it.
bool Noted(const std::string& call, const std::string& path,
           const std::set<std::string> CallTrace::*fail) {
    std::lock_guard<std::mutex> lock(g_trace.mutex);
    if (!g_trace.on)
        return false;
    g_trace.calls.push_back(call + " " + path);
    const bool afterUnmark =
        fail == &CallTrace::failFsync && g_trace.failMarkFlush.count(path) != 0 &&
        std::find(g_trace.calls.begin(), g_trace.calls.end(), "unmark " + path) !=
            g_trace.calls.end();
    return afterUnmark || (g_trace.*fail).count(path) != 0;
}

}  // namespace

extern "C" int fsync(int fd) {
    using Fsync = int (*)(int);
    static const Fsync next = reinterpret_cast<Fsync>(::dlsym(RTLD_NEXT, "fsync"));
    if (Noted("fsync", PathOf(fd), &CallTrace::failFsync)) {
        errno = EIO;
        return -1;
    }
    return next(fd);
}

extern "C" int unlinkat(int folder, const char* name, int flags) {
    using Unlinkat = int (*)(int, const char*, int);
    static const Unlinkat next = reinterpret_cast<Unlinkat>(::dlsym(RTLD_NEXT, "unlinkat"));
    if (upd::cachelayout::IsIncompleteSideMarker(name) &&
        Noted("unmark", PathOf(folder), &CallTrace::failUnmark)) {
        errno = EIO;
        return -1;
    }
    return next(folder, name, flags);
}

namespace {

using namespace nPatchDownload;
using namespace downloadjobtest;
namespace fs = std::filesystem;

using SideKey = std::pair<int, int>;  // (service pack, OS id)

// What the result hook was handed, by side.
struct Recorded {
    std::set<SideKey> added;
    std::set<SideKey> removed;
};
Recorded g_recorded;

void Keys(const tResultSideMap& map, std::set<SideKey>& keys) {
    for (const auto& [side, reader] : map)
        keys.emplace(static_cast<int>(side.version.Get(FullVersion::eSPMajor)), side.osId);
}

int TracingHook(tResultSideMap& packagesAdded, tResultSideMap& packagesRemoved,
                tResultSideMap& updatesAdded, tResultSideMap& updatesRemoved,
                tResultSideMap& packsAdded, tResultSideMap& packsRemoved) {
    {
        std::lock_guard<std::mutex> lock(g_trace.mutex);
        g_trace.calls.push_back("record");
    }
    for (const tResultSideMap* map : {&packagesAdded, &updatesAdded, &packsAdded})
        Keys(*map, g_recorded.added);
    for (const tResultSideMap* map : {&packagesRemoved, &updatesRemoved, &packsRemoved})
        Keys(*map, g_recorded.removed);
    return 0;
}

class SideSettlingTest : public DownloadJobTest {
  protected:
    void SetUp() override {
        DownloadJobTest::SetUp();
        if (HasFatalFailure())
            return;
        // The central server's install folder, where the fetch phase's base folder lies.
        Exec(
            "INSERT INTO APP_ClientProp (clientId, attrName, attrVal) VALUES (2, 'Install "
            "Directory', '" +
            home().path().string() + "')");
        ASSERT_NO_FATAL_FAILURE(Generate((m_siteDir / "site").string(), false, 64));
        // Two sides of service pack 10: 64-bit Windows and Linux.
        m_request.erase(m_versions[9]);
        m_request[m_versions[10]] = {3, 16};
        SetRetrievalResultSyncHook(&TracingHook);
    }
    void TearDown() override {
        SetRetrievalResultSyncHook(nullptr);
        {
            std::lock_guard<std::mutex> lock(g_trace.mutex);
            g_trace.on = false;
            g_trace.calls.clear();
            g_trace.failFsync.clear();
            g_trace.failMarkFlush.clear();
            g_trace.failUnmark.clear();
        }
        DownloadJobTest::TearDown();
    }

    static void Trace(bool on) {
        std::lock_guard<std::mutex> lock(g_trace.mutex);
        g_trace.on = on;
    }
    static std::vector<std::string> Calls() {
        std::lock_guard<std::mutex> lock(g_trace.mutex);
        return g_trace.calls;
    }

    // The OS folder of a side (of service pack 10 unless named), as the kernel names it.
    std::string OSFolder(int os, int sp = 10) const {
        const char* folder = os == 1   ? "Windows/BinaryPayload32"
                             : os == 3 ? "Windows/BinaryPayload"
                                       : "Unix/linux-x8664";
        const std::string spFolder = Cached(m_folders.at(sp));
        fs::create_directories(spFolder);
        return fs::canonical(spFolder).string() + "/" + folder;
    }
    bool Marked(int os, int sp = 10) const {
        return fs::exists(OSFolder(os, sp) + "/" + upd::cachelayout::kIncompleteSideMarker);
    }
    // The folders that received the fetched files of a side, as the kernel names them.
    std::set<std::string> FetchedFolders(int os, int sp = 10) const {
        std::set<std::string> folders;
        for (const tRetrievalEntries* entries : {&m_packages, &m_cuPacks, &m_updates}) {
            const auto it = entries->find(Side(sp, os));
            if (it == entries->end())
                continue;
            for (const auto& file : it->second.retrievedFiles)
                folders.insert(
                    fs::canonical(fs::path(file.GetStringOr(UpdatePatches::BinaryV11::kName)))
                        .parent_path()
                        .string());
        }
        return folders;
    }

    // Check, mark, fetch and result of one job over the site, then its closing, traced.
    CSoftwareDownloadJob::tResultMaps Download() {
        Source source = Serve("folder");
        auto run = Job(source);
        CSoftwareDownloadJob::tResultMaps result;
        EXPECT_EQ(run->job->Initialize(), 0u);
        EXPECT_EQ(Check(*run->job), 0u);
        run->job->MarkSidesToFetch(m_packages, m_cuPacks, m_updates);
        tRetrievalEntries fourth;
        tApplianceFilesMap appliance;
        {
            std::lock_guard<std::mutex> lock(g_trace.mutex);
            g_trace.calls.clear();
        }
        Trace(true);
        run->job->GetIncrementalFile(m_packages, m_cuPacks, m_updates, fourth, appliance);
        Trace(false);
        m_fetchCalls = Calls();
        std::map<std::string, tRetrievalEntry> named;
        EXPECT_EQ(run->job->GetRetrievalResult(
                      m_packages, m_cuPacks, m_updates, result.succeededPackages,
                      result.failedPackages, result.succeededCUPacks, result.failedCUPacks,
                      result.succeededUpdates, result.failedUpdates, named),
                  0u);
        {
            std::lock_guard<std::mutex> lock(g_trace.mutex);
            g_trace.calls.clear();
        }
        Trace(true);
        EXPECT_EQ(run->job->FinishRetrieval(result, false), 0u);
        Trace(false);
        return result;
    }

    testsupport::TempDir m_siteDir;
    std::vector<std::string> m_fetchCalls;
};

// Where `call` first stands in `calls` from `from` on (calls.size() when it is not there).
size_t At(const std::vector<std::string>& calls, const std::string& call, size_t from = 0) {
    size_t i = from;
    while (i < calls.size() && calls[i] != call) ++i;
    return i;
}

// The steps in order, each folder flushed once: a fetch that flushes no folder, then for every
// side the folders of its fetched files and those above them up to the cache, then its mark removed
// and its folder flushed, then the record. One side fails each of these steps: it is not recorded
// while the others are. It keeps its mark, and so is recorded as no longer held, but where the mark
// went and only its folder's flush failed.
TEST_P(SideSettlingTest, NothingIsRecordedBeforeItsFilesFoldersAndMarkAreOnTheDisk) {
    m_request[m_versions[10]] = {1, 3, 16};
    m_request[m_versions[9]] = {3};
    const std::string base = OSFolder(3) + "/Base";
    {
        std::lock_guard<std::mutex> lock(g_trace.mutex);
        g_trace.failFsync = {base};  // a folder of its files
        g_trace.failMarkFlush = {OSFolder(3, 9)};
        g_trace.failUnmark = {OSFolder(16)};
    }
    g_recorded = Recorded();
    const CSoftwareDownloadJob::tResultMaps result = Download();
    ASSERT_TRUE(FetchedFolders(3).count(base) != 0) << "the fault names a folder of side 3";

    // The fetch flushed its files under their partial names, and no folder.
    for (const std::string& call : m_fetchCalls)
        EXPECT_NE(call.find(".partial"), std::string::npos) << call;
    EXPECT_GT(m_fetchCalls.size(), 5u);

    const std::vector<std::string> calls = Calls();
    const size_t record = At(calls, "record");
    ASSERT_LT(record, calls.size());
    const struct {
        int sp, os;
        bool whole, marked;
    } sides[] = {{10, 1, true, false},
                 {10, 3, false, true},   // a folder of its files cannot be flushed
                 {10, 16, false, true},  // its mark cannot be removed
                 {9, 3, false, false}};  // the folder of its mark cannot be flushed
    for (const auto& side : sides) {
        SCOPED_TRACE(std::to_string(side.sp) + ":" + std::to_string(side.os));
        EXPECT_EQ(result.Whole(Side(side.sp, side.os)), side.whole);
        EXPECT_EQ(g_recorded.added.count({side.sp, side.os}), side.whole ? 1u : 0u);
        EXPECT_EQ(g_recorded.removed.count({side.sp, side.os}), side.marked ? 1u : 0u);
        EXPECT_EQ(Marked(side.os, side.sp), side.marked);
        if (!side.whole)
            continue;
        const size_t unmark = At(calls, "unmark " + OSFolder(side.os, side.sp));
        const size_t markFlushed = At(calls, "fsync " + OSFolder(side.os, side.sp), unmark);
        // The folders of its files, and the folders above them up to the cache, which hold the
        // entries of the folders the fetch made.
        const fs::path cache = fs::canonical(m_cache);
        for (const std::string& fetched : FetchedFolders(side.os, side.sp))
            for (fs::path folder = fetched; folder != cache.parent_path();
                 folder = folder.parent_path())
                EXPECT_LT(At(calls, "fsync " + folder.string()), unmark) << folder;
        EXPECT_LT(unmark, markFlushed);
        EXPECT_LT(markFlushed, record);
    }
    // Each folder is flushed once: for its files, and a mark's again after its removal.
    std::map<std::string, int> flushes;
    for (const std::string& call : calls)
        if (call.rfind("fsync ", 0) == 0)
            ++flushes[call.substr(6)];
    for (const auto& [folder, count] : flushes) {
        bool markFolder = false;
        for (const auto& side : sides)
            markFolder = markFolder || folder == OSFolder(side.os, side.sp);
        EXPECT_LE(count, markFolder ? 2 : 1) << folder;
    }
}

// A side the job leaves incomplete (a file of it changed on the site, so its mark stays) is handed
// to the record as no longer held, whatever an earlier record said; the whole sides are added.
TEST_P(SideSettlingTest, ASideLeftIncompleteIsNoLongerHeld) {
    const std::string payload = m_folders.at(10) + "/Windows/BinaryPayload/Base/payload0.dll";
    Corrupt(m_site + "/" + payload);
    g_recorded = Recorded();
    const CSoftwareDownloadJob::tResultMaps result = Download();
    EXPECT_FALSE(result.Whole(Side(10, 3)));
    EXPECT_TRUE(Marked(3));
    EXPECT_EQ(g_recorded.added, (std::set<SideKey>{{10, 16}}));
    EXPECT_EQ(g_recorded.removed, (std::set<SideKey>{{10, 3}}));
}

// A side an earlier run left marked (killed after it renamed files into place, before it
// flushed their folders) has every folder below it flushed before it is recorded, those that
// receive no file in this run too.
TEST_P(SideSettlingTest, ASideAnEarlierRunLeftIncompleteHasEveryFolderFlushed) {
    fs::create_directories(Cached(m_folders.at(10)));
    const std::string earlier = OSFolder(3) + "/Earlier/Run";
    fs::create_directories(earlier);
    ASSERT_EQ(upd::cachelayout::MarkSideIncomplete(m_cache, OSFolder(3)), 0);
    g_recorded = Recorded();
    const CSoftwareDownloadJob::tResultMaps result = Download();
    EXPECT_TRUE(result.Whole(Side(10, 3)));
    EXPECT_FALSE(Marked(3));
    const std::vector<std::string> calls = Calls();
    const size_t unmark = At(calls, "unmark " + OSFolder(3));
    for (const std::string& folder : {earlier, OSFolder(3) + "/Earlier"})
        EXPECT_LT(At(calls, "fsync " + folder), unmark) << folder;
    EXPECT_LT(unmark, At(calls, "record"));
    EXPECT_EQ(At(calls, "fsync " + OSFolder(16) + "/Earlier"), calls.size());
}

// The same when the earlier run had renamed every file of the side into place: this run fetches
// nothing into it, and still flushes its folders before the mark goes and the side is recorded.
TEST_P(SideSettlingTest, ASideAnEarlierRunLeftWholeButMarkedHasEveryFolderFlushed) {
    Download();
    ASSERT_FALSE(Marked(3));
    const std::string earlier = OSFolder(3) + "/Earlier/Run";
    fs::create_directories(earlier);
    ASSERT_EQ(upd::cachelayout::MarkSideIncomplete(m_cache, OSFolder(3)), 0);
    g_recorded = Recorded();
    const CSoftwareDownloadJob::tResultMaps result = Download();
    EXPECT_TRUE(result.Whole(Side(10, 3)));
    EXPECT_FALSE(Marked(3));
    const std::vector<std::string> calls = Calls();
    const size_t unmark = At(calls, "unmark " + OSFolder(3));
    ASSERT_LT(unmark, calls.size());
    for (const std::string& folder : {earlier, OSFolder(3) + "/Earlier", OSFolder(3)})
        EXPECT_LT(At(calls, "fsync " + folder), unmark) << folder;
    EXPECT_LT(unmark, At(calls, "record"));
}

UPD_DB_ENGINES(SideSettlingTest);

// A folder noted for its flush is reached by walking down from the cache root: a link planted in
// the place of a folder above it after the fetch fails the flush (and so the side), and nothing
// the link leads to is flushed as if it were the cache's.
TEST(FoldersToFlushTest, ALinkAboveANotedFolderFailsItsFlushAndIsNotFollowed) {
    testsupport::TempDir dir;
    const fs::path root = dir / "cache";
    const fs::path elsewhere = dir / "elsewhere";
    fs::create_directories(root / "a" / "b");
    fs::create_directories(elsewhere / "b");
    retrieval::CFoldersToFlush folders(root.string());
    const tRetrievalSide side;
    folders.NoteFolder(side, (root / "a" / "b").string());
    fs::remove_all(root / "a");
    fs::create_directory_symlink(elsewhere, root / "a");

    {
        std::lock_guard<std::mutex> lock(g_trace.mutex);
        g_trace.calls.clear();
        g_trace.failFsync.clear();
        g_trace.failMarkFlush.clear();
        g_trace.failUnmark.clear();
        g_trace.on = true;
    }
    std::string failed;
    EXPECT_EQ(folders.Flush(side, failed), ELOOP);
    EXPECT_EQ(failed, (root / "a" / "b").string());
    std::lock_guard<std::mutex> lock(g_trace.mutex);
    g_trace.on = false;
    for (const std::string& call : g_trace.calls)
        EXPECT_EQ(call.find(elsewhere.string()), std::string::npos) << call;
}

}  // namespace
