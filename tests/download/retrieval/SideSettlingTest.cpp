// The closing of a download job puts every side on the disk before it records anything. Where
// the system's flush of a whole file system tells its errors (Linux 5.8 and later), in this order:
// each file fetched to a new name renamed into place with no flush of its own (the writeback of
// one of 1 MiB or more started), and a file that replaces one at its name flushed before its
// rename; then one flush of the file system (syncfs) before the first mark goes; then the side's
// mark of an incomplete download removed and its folder flushed; then the record. On an older
// kernel (this program's uname says so when a case asks): each fetched file flushed before its
// rename, then each folder the fetch put names into flushed once, then the mark and the record as
// above. A side whose flush or mark removal fails is not recorded and keeps its mark; a side the
// job leaves incomplete is recorded as no longer held. This program passes its own fsync, syncfs,
// sync_file_range, rename and unlinkat calls on to the C library's, noting them in order and
// failing those a case names; a flush of the file system from the job's early-flush thread is
// noted apart ("syncfs-early"), as it is not the one the job relies on.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <stdio.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/PosixIo.h"
#include "src/download/retrieval/EarlyFlush.h"
#include "src/download/retrieval/FoldersToFlush.h"
#include "src/download/retrieval/job/PartialCopy.h"
#include "src/download/retrieval/job/ResultSyncHook.h"
#include "src/shared/cachelayout/IncompleteSideMarker.h"
#include "tests/download/retrieval/DownloadJobFixture.h"
#include "tests/support/TempDir.h"

namespace {

// The calls of this program, in order, while tracing is on: "fsync <path>", "syncfs <path>",
// "syncfs-early <path>" (from the early-flush thread), "writeback <path>" (sync_file_range),
// "rename <folder>/<name>" and "rename-new <folder>/<name>" (a rename that replaces no file; the
// old name), "unmark <folder>" (the mark's removal) and "record" (the result hook); and the calls
// a case fails (EIO).
struct CallTrace {
    std::mutex mutex;
    std::condition_variable changed;
    bool on = false;
    // Holds every rename to a new name after the first until an early flush is seen (for at most
    // kHeldAtMost in all), so that a fetch of a few small files lasts until one comes; then runs
    // `onEarly` once.
    bool holdUntilEarly = false;
    int renamedNew = 0;
    bool earlySeen = false;
    std::function<void()> onEarly;
    bool oldKernel = false;  // uname tells a 5.4 kernel
    std::vector<std::string> calls;
    std::set<std::string> failFsync;      // folders whose flush fails
    std::set<std::string> failMarkFlush;  // folders whose flush after their mark's removal fails
    std::set<std::string> failUnmark;     // folders whose mark cannot be removed
    bool failSyncfs = false;              // the flush of the file system fails
};
CallTrace g_trace;
constexpr std::chrono::seconds kHeldAtMost{5};

// Whether the calling thread is the job's early-flush thread.
bool InEarlyFlushThread() {
    char name[16] = {};
    return ::pthread_getname_np(::pthread_self(), name, sizeof name) == 0 &&
           std::strcmp(name, nPatchDownload::retrieval::CEarlyFlush::kThreadName) == 0;
}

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
    if (fail == nullptr)
        return call == "syncfs" && g_trace.failSyncfs;
    return afterUnmark || (g_trace.*fail).count(path) != 0;
}

template <typename Function>
Function Next(const char* name) {
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" int fsync(int fd) {
    static const auto next = Next<int (*)(int)>("fsync");
    if (Noted("fsync", PathOf(fd), &CallTrace::failFsync)) {
        errno = EIO;
        return -1;
    }
    return next(fd);
}

extern "C" int syncfs(int fd) {
    static const auto next = Next<int (*)(int)>("syncfs");
    if (InEarlyFlushThread()) {
        Noted("syncfs-early", PathOf(fd), nullptr);
        std::function<void()> onEarly;
        {
            std::lock_guard<std::mutex> lock(g_trace.mutex);
            if (g_trace.on && !g_trace.earlySeen) {
                g_trace.earlySeen = true;
                onEarly = std::move(g_trace.onEarly);
            }
        }
        g_trace.changed.notify_all();
        if (onEarly)
            onEarly();
        return next(fd);
    }
    if (Noted("syncfs", PathOf(fd), nullptr)) {
        errno = EIO;
        return -1;
    }
    return next(fd);
}

extern "C" int sync_file_range(int fd, off64_t offset, off64_t count, unsigned int flags) {
    static const auto next = Next<int (*)(int, off64_t, off64_t, unsigned int)>("sync_file_range");
    Noted("writeback", PathOf(fd), nullptr);
    return next(fd, offset, count, flags);
}

extern "C" int renameat(int from, const char* old, int to, const char* name) {
    static const auto next = Next<int (*)(int, const char*, int, const char*)>("renameat");
    Noted("rename", PathOf(from) + "/" + old, nullptr);
    return next(from, old, to, name);
}

extern "C" int renameat2(int from, const char* old, int to, const char* name, unsigned int flags) {
    static const auto next =
        Next<int (*)(int, const char*, int, const char*, unsigned int)>("renameat2");
    const bool toNewName = (flags & RENAME_NOREPLACE) != 0;
    Noted(toNewName ? "rename-new" : "rename", PathOf(from) + "/" + old, nullptr);
    if (toNewName) {
        std::unique_lock<std::mutex> lock(g_trace.mutex);
        // None held any more once one waited in vain.
        if (g_trace.on && g_trace.holdUntilEarly && g_trace.renamedNew > 0 &&
            !g_trace.changed.wait_for(lock, kHeldAtMost, [] { return g_trace.earlySeen; }))
            g_trace.holdUntilEarly = false;
    }
    const int result = next(from, old, to, name, flags);
    if (toNewName && result == 0) {
        std::lock_guard<std::mutex> lock(g_trace.mutex);
        ++g_trace.renamedNew;
    }
    return result;
}

extern "C" int uname(struct utsname* name) {
    static const auto next = Next<int (*)(struct utsname*)>("uname");
    const int result = next(name);
    std::lock_guard<std::mutex> lock(g_trace.mutex);
    if (result == 0 && g_trace.oldKernel)
        std::strcpy(name->release, "5.4.0");
    return result;
}

extern "C" int unlinkat(int folder, const char* name, int flags) {
    static const auto next = Next<int (*)(int, const char*, int)>("unlinkat");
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
            g_trace.failSyncfs = false;
            g_trace.oldKernel = false;
            g_trace.holdUntilEarly = false;
            g_trace.renamedNew = 0;
            g_trace.earlySeen = false;
            g_trace.onEarly = nullptr;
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

    // Check, mark, fetch and result of one job over the site, then its closing, traced;
    // `beforeClosing` runs between the result and the closing.
    CSoftwareDownloadJob::tResultMaps Download(const std::function<void()>& beforeClosing = {}) {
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
        if (beforeClosing)
            beforeClosing();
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

// The renames of a fetch, each with the flushes of its file before it: every traced "rename" or
// "rename-new" (its old name) with the calls on that name between the previous rename and it.
struct Placed {
    std::string partial;
    std::vector<std::string> before;  // "fsync", "writeback", "rename-new"
    bool noReplace = false;           // put in place by a rename that replaces no file
};
std::vector<Placed> Renames(const std::vector<std::string>& calls) {
    std::vector<Placed> placed;
    std::map<std::string, std::vector<std::string>> pending;
    for (const std::string& call : calls) {
        const size_t space = call.find(' ');
        const std::string kind = call.substr(0, space);
        const std::string path = call.substr(space + 1);
        if (kind == "rename" || kind == "rename-new") {
            std::vector<std::string>& before = pending[path];
            // A rename that replaces no file and fails (a file is at the name) is followed by the
            // flush and the plain rename.
            if (kind == "rename-new") {
                placed.push_back({path, before, true});
                before.push_back(kind);
            } else {
                if (!placed.empty() && placed.back().partial == path && placed.back().noReplace)
                    placed.pop_back();
                placed.push_back({path, before, false});
                pending.erase(path);
            }
            continue;
        }
        pending[path].push_back(kind);
    }
    return placed;
}

bool Has(const std::vector<std::string>& calls, const std::string& call) {
    return std::find(calls.begin(), calls.end(), call) != calls.end();
}

// The threads of this process, and those of them named `name`.
int Threads(const char* name = nullptr) {
    int count = 0;
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
        std::string comm;
        std::getline(std::ifstream(task.path() / "comm"), comm);
        count += name == nullptr || comm == name;
    }
    return count;
}
// Waits for the threads (named `name`) to number `expected`: a thread joined may linger in
// /proc for a moment. What is there once the wait is over, however long it took at most.
int ThreadsOnceThere(int expected, const char* name = nullptr) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int now = Threads(name);
    while (now != expected && std::chrono::steady_clock::now() < until) {
        std::this_thread::yield();
        now = Threads(name);
    }
    return now;
}
// Waits for a thread named `name` to sleep (its state "S": waiting, or sleeping); whether one
// did within a few seconds.
bool ThreadAsleep(const char* name) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    do {
        for (const auto& task : fs::directory_iterator("/proc/self/task")) {
            std::string comm;
            std::getline(std::ifstream(task.path() / "comm"), comm);
            std::string stat;
            std::getline(std::ifstream(task.path() / "stat"), stat);
            const size_t state = stat.rfind(") ");
            if (comm == name && state != std::string::npos && stat.compare(state + 2, 1, "S") == 0)
                return true;
        }
        std::this_thread::yield();
    } while (std::chrono::steady_clock::now() < until);
    return false;
}
size_t First(const std::vector<std::string>& calls, const std::string& prefix) {
    size_t i = 0;
    while (i < calls.size() && calls[i].rfind(prefix, 0) != 0) ++i;
    return i;
}

// Where the system's flush of a whole file system tells its errors: each fetched file goes to its
// new name with no flush of its own and, small as the site's files are, no writeback of its own
// either (the file system's flush writes them together), and no folder is flushed on its own; one
// flush of the file system comes after the fetch and before the first mark goes, and each whole
// side's mark is removed and its folder flushed before the record. When that flush fails, no side
// is recorded: each keeps its mark and is recorded as no longer held.
TEST_P(SideSettlingTest, OneFlushOfTheFileSystemComesBeforeAnyMarkGoes) {
    m_request[m_versions[10]] = {1, 3, 16};
    m_request[m_versions[9]] = {3};
    const struct {
        const char* name;
        bool failSyncfs;
    } cases[] = {{"the flush succeeds", false}, {"the flush fails", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        {
            std::lock_guard<std::mutex> lock(g_trace.mutex);
            g_trace.failSyncfs = c.failSyncfs;
        }
        // Every side fetched whole again.
        for (const int sp : {9, 10}) fs::remove_all(Cached(m_folders.at(sp)));
        g_recorded = Recorded();
        const CSoftwareDownloadJob::tResultMaps result = Download();

        const std::vector<Placed> placed = Renames(m_fetchCalls);
        EXPECT_GT(placed.size(), 5u);
        for (const Placed& file : placed) {
            SCOPED_TRACE(file.partial);
            EXPECT_NE(file.partial.find(".partial"), std::string::npos);
            EXPECT_TRUE(file.noReplace);
            EXPECT_FALSE(Has(file.before, "writeback"));
            EXPECT_FALSE(Has(file.before, "fsync"));
        }
        for (const std::string& call : m_fetchCalls)
            EXPECT_NE(call.rfind("fsync ", 0) == 0 || call.rfind("syncfs ", 0) == 0, true) << call;

        const std::vector<std::string> calls = Calls();
        const size_t record = At(calls, "record");
        ASSERT_LT(record, calls.size());
        size_t syncfs = calls.size();
        for (size_t i = 0; i < calls.size(); ++i)
            if (calls[i].rfind("syncfs ", 0) == 0 && syncfs == calls.size())
                syncfs = i;
        ASSERT_LT(syncfs, record);
        // It flushes the file system of the cache.
        const std::string flushed = calls[syncfs].substr(7);
        EXPECT_EQ(fs::weakly_canonical(m_cache).string().rfind(flushed, 0), 0u) << flushed;
        for (const auto& side : {std::pair{10, 1}, {10, 3}, {10, 16}, {9, 3}}) {
            SCOPED_TRACE(std::to_string(side.first) + ":" + std::to_string(side.second));
            const tRetrievalSide key = Side(side.first, side.second);
            EXPECT_EQ(result.Whole(key), !c.failSyncfs);
            EXPECT_EQ(g_recorded.added.count(side), c.failSyncfs ? 0u : 1u);
            EXPECT_EQ(g_recorded.removed.count(side), c.failSyncfs ? 1u : 0u);
            EXPECT_EQ(Marked(side.second, side.first), c.failSyncfs);
            if (c.failSyncfs)
                continue;
            const size_t unmark = At(calls, "unmark " + OSFolder(side.second, side.first));
            EXPECT_LT(syncfs, unmark);
            EXPECT_LT(unmark, At(calls, "fsync " + OSFolder(side.second, side.first), unmark));
            EXPECT_LT(At(calls, "fsync " + OSFolder(side.second, side.first), unmark), record);
        }
        // No folder is flushed on its own but a mark's after its removal: the file system's
        // flush holds them.
        for (size_t i = 0; i < calls.size(); ++i) {
            if (calls[i].rfind("fsync ", 0) == 0) {
                EXPECT_LT(At(calls, "unmark " + calls[i].substr(6)), i) << calls[i];
            }
        }
        // One flush of the file system for all the sides.
        EXPECT_EQ(
            std::count_if(calls.begin(), calls.end(),
                          [](const std::string& call) { return call.rfind("syncfs ", 0) == 0; }),
            1);
        if (c.failSyncfs) {
            std::lock_guard<std::mutex> lock(g_trace.mutex);
            g_trace.failSyncfs = false;
        }
    }
}

// A file fetched to replace one at its name (a file of the side that no longer matches its list,
// which another side recorded as held may share) is on the disk before its rename, also where the
// job flushes the file system once for the other files; the side is recorded after the file
// system's flush.
TEST_P(SideSettlingTest, AFileThatReplacesOneAtItsNameIsOnTheDiskBeforeItsRename) {
    Download();
    ASSERT_FALSE(Marked(3));
    const std::string payload =
        Cached(m_folders.at(10) + "/Windows/BinaryPayload/Base/payload0.dll");
    Corrupt(payload);
    g_recorded = Recorded();
    const CSoftwareDownloadJob::tResultMaps result = Download();
    EXPECT_TRUE(result.Whole(Side(10, 3)));
    EXPECT_EQ(g_recorded.added.count({10, 3}), 1u);
    const std::string partial = fs::canonical(payload).string() + ".partial";
    const std::vector<Placed> placed = Renames(m_fetchCalls);
    ASSERT_EQ(placed.size(), 1u) << "only the changed file is fetched";
    EXPECT_EQ(placed[0].partial, partial);
    EXPECT_FALSE(placed[0].noReplace);
    // Tried as a new name first, refused there (a file is at it), then flushed and renamed.
    ASSERT_TRUE(Has(placed[0].before, "rename-new"));
    const auto flushed = std::find(placed[0].before.begin(), placed[0].before.end(), "fsync");
    ASSERT_NE(flushed, placed[0].before.end());
    EXPECT_LT(std::find(placed[0].before.begin(), placed[0].before.end(), "rename-new"), flushed);
    const std::vector<std::string> calls = Calls();
    size_t syncfs = calls.size();
    for (size_t i = 0; i < calls.size() && syncfs == calls.size(); ++i)
        if (calls[i].rfind("syncfs ", 0) == 0)
            syncfs = i;
    EXPECT_LT(syncfs, At(calls, "unmark " + OSFolder(3)));
    EXPECT_LT(At(calls, "unmark " + OSFolder(3)), At(calls, "record"));
}

// Where the file system's flush hides errors (a kernel before 5.8), the steps in order, each
// folder flushed once: each fetched file flushed before its rename, no folder flushed in the
// fetch, then for every side the folders of its fetched files and those above them up to the
// cache, then its mark removed and its folder flushed, then the record; no flush of the file
// system. One side fails each of these steps: it is not recorded while the others are. It keeps
// its mark, and so is recorded as no longer held, but where the mark went and only its folder's
// flush failed.
TEST_P(SideSettlingTest, OnAnOlderKernelNothingIsRecordedBeforeItsFilesFoldersAndMarkAreOnTheDisk) {
    m_request[m_versions[10]] = {1, 3, 16};
    m_request[m_versions[9]] = {3};
    const std::string base = OSFolder(3) + "/Base";
    {
        std::lock_guard<std::mutex> lock(g_trace.mutex);
        g_trace.oldKernel = true;
        g_trace.failFsync = {base};  // a folder of its files
        g_trace.failMarkFlush = {OSFolder(3, 9)};
        g_trace.failUnmark = {OSFolder(16)};
    }
    g_recorded = Recorded();
    const CSoftwareDownloadJob::tResultMaps result = Download();
    ASSERT_TRUE(FetchedFolders(3).count(base) != 0) << "the fault names a folder of side 3";

    // The fetch flushed its files under their partial names before their renames, and no folder.
    const std::vector<Placed> placed = Renames(m_fetchCalls);
    EXPECT_GT(placed.size(), 5u);
    for (const Placed& file : placed) {
        SCOPED_TRACE(file.partial);
        EXPECT_FALSE(file.noReplace);
        EXPECT_TRUE(Has(file.before, "fsync"));
    }
    for (const std::string& call : m_fetchCalls) {
        EXPECT_NE(call.find(".partial"), std::string::npos) << call;
        EXPECT_EQ(call.rfind("syncfs ", 0), std::string::npos) << call;
    }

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
    for (const std::string& call : calls) {
        EXPECT_EQ(call.rfind("syncfs ", 0), std::string::npos) << call;
        if (call.rfind("fsync ", 0) == 0)
            ++flushes[call.substr(6)];
    }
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

// A side an earlier run left marked (killed after it renamed files into place, before it flushed
// them) has every folder below it flushed, with the files in it, before it is recorded, those
// that receive no file in this run too: by the one flush of the file system, or, on an older
// kernel, each on its own.
TEST_P(SideSettlingTest, ASideAnEarlierRunLeftIncompleteHasEveryFolderFlushed) {
    for (const bool oldKernel : {false, true}) {
        SCOPED_TRACE(oldKernel ? "an older kernel" : "the file system flushed whole");
        {
            std::lock_guard<std::mutex> lock(g_trace.mutex);
            g_trace.oldKernel = oldKernel;
        }
        fs::create_directories(Cached(m_folders.at(10)));
        const std::string earlier = OSFolder(3) + "/Earlier/Run";
        fs::create_directories(earlier);
        std::ofstream(earlier + "/left.bin") << "left by the earlier run";
        ASSERT_EQ(upd::cachelayout::MarkSideIncomplete(m_cache, OSFolder(3)), 0);
        g_recorded = Recorded();
        const CSoftwareDownloadJob::tResultMaps result = Download();
        EXPECT_TRUE(result.Whole(Side(10, 3)));
        EXPECT_FALSE(Marked(3));
        const std::vector<std::string> calls = Calls();
        const size_t unmark = At(calls, "unmark " + OSFolder(3));
        ASSERT_LT(unmark, calls.size());
        if (oldKernel) {
            for (const std::string& path :
                 {earlier + "/left.bin", earlier, OSFolder(3) + "/Earlier"})
                EXPECT_LT(At(calls, "fsync " + path), unmark) << path;
        } else {
            EXPECT_LT(At(calls, "syncfs " + fs::canonical(m_cache).string()), unmark);
        }
        EXPECT_LT(unmark, At(calls, "record"));
        EXPECT_EQ(At(calls, "fsync " + OSFolder(16) + "/Earlier"), calls.size());
        fs::remove_all(OSFolder(3) + "/Earlier");
    }
}

// The same when the earlier run had renamed every file of the side into place: this run fetches
// nothing into it, and still flushes its folders and files before the mark goes and the side is
// recorded.
TEST_P(SideSettlingTest, ASideAnEarlierRunLeftWholeButMarkedHasEveryFolderFlushed) {
    Download();
    ASSERT_FALSE(Marked(3));
    for (const bool oldKernel : {false, true}) {
        SCOPED_TRACE(oldKernel ? "an older kernel" : "the file system flushed whole");
        {
            std::lock_guard<std::mutex> lock(g_trace.mutex);
            g_trace.oldKernel = oldKernel;
        }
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
        if (oldKernel) {
            const std::string payload =
                fs::canonical(Cached(m_folders.at(10) + "/Windows/BinaryPayload/Base")).string();
            for (const std::string& path :
                 {earlier, OSFolder(3) + "/Earlier", OSFolder(3), payload + "/payload0.dll"})
                EXPECT_LT(At(calls, "fsync " + path), unmark) << path;
        } else {
            EXPECT_LT(At(calls, "syncfs " + fs::canonical(m_cache).string()), unmark);
        }
        EXPECT_LT(unmark, At(calls, "record"));
        fs::remove_all(OSFolder(3) + "/Earlier");
    }
}

// A run that fetches nothing and finds every side whole without a mark still flushes the file
// system once before it records them, where it flushes it whole: what the check counted may be
// an earlier run's files, written but not yet on the disk.
TEST_P(SideSettlingTest, ARunThatFetchesNothingFlushesTheFileSystemBeforeItRecords) {
    Download();
    ASSERT_FALSE(Marked(3));
    g_recorded = Recorded();
    const CSoftwareDownloadJob::tResultMaps result = Download();
    EXPECT_TRUE(result.Whole(Side(10, 3)));
    EXPECT_TRUE(Renames(m_fetchCalls).empty());
    const std::vector<std::string> calls = Calls();
    const size_t record = At(calls, "record");
    ASSERT_LT(record, calls.size());
    EXPECT_LT(At(calls, "syncfs " + fs::canonical(m_cache).string()), record);
}

// The mark the run wrote went from a side's folder after its files arrived and were checked, before
// the closing: the folder was moved away (nothing is at its place), or it is there without the
// mark (made again, or the mark removed). What is there is not what the run verified: the side is
// not recorded as held; a folder that is there is marked again, and none is made for one that is
// not. The next run completes the side and records it.
TEST_P(SideSettlingTest, ASideWhoseMarkWentBeforeTheClosingIsNotRecorded) {
    const struct {
        const char* what;
        bool folderMoved;
    } cases[] = {{"the folder moved away", true}, {"the mark removed", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string moved = (m_siteDir / "moved").string();
        fs::remove_all(moved);
        g_recorded = Recorded();
        const CSoftwareDownloadJob::tResultMaps result = Download([&] {
            if (c.folderMoved)
                fs::rename(OSFolder(3), moved);
            else
                fs::remove(OSFolder(3) + "/" + upd::cachelayout::kIncompleteSideMarker);
        });
        EXPECT_FALSE(result.Whole(Side(10, 3)));
        EXPECT_EQ(g_recorded.added.count({10, 3}), 0u);
        EXPECT_EQ(fs::exists(OSFolder(3)), !c.folderMoved);
        EXPECT_EQ(Marked(3), !c.folderMoved);
    }
    g_recorded = Recorded();
    EXPECT_TRUE(Download().Whole(Side(10, 3)));
    EXPECT_FALSE(Marked(3));
    EXPECT_EQ(g_recorded.added.count({10, 3}), 1u);
}

// While a fetch of many files goes on, the job flushes the file system early from a thread of its
// own, through a folder of the cache it fetched into (a handle of its own, not the one the batch
// holds on the cache since it began), with no flush of a file of its own; the one flush of the
// file system that a side rests on still comes after the fetch and before the first mark goes.
// The thread goes with the job.
TEST_P(SideSettlingTest, TheFileSystemIsFlushedEarlyWhileTheFetchGoesOn) {
    {
        std::lock_guard<std::mutex> lock(g_trace.mutex);
        g_trace.holdUntilEarly = true;
    }
    g_recorded = Recorded();
    const CSoftwareDownloadJob::tResultMaps result = Download();
    EXPECT_TRUE(result.Whole(Side(10, 3)));
    EXPECT_EQ(g_recorded.added.count({10, 3}), 1u);

    const size_t early = First(m_fetchCalls, "syncfs-early ");
    ASSERT_LT(early, m_fetchCalls.size()) << "no early flush in the fetch";
    const std::string cache = fs::canonical(m_cache).string();
    const std::string through = m_fetchCalls[early].substr(13);
    EXPECT_EQ(through.rfind(cache + "/", 0), 0u) << through;
    size_t lastRename = 0;
    for (size_t i = 0; i < m_fetchCalls.size(); ++i)
        if (m_fetchCalls[i].rfind("rename-new ", 0) == 0)
            lastRename = i;
    EXPECT_LT(early, lastRename) << "files were still being put in place";
    for (const Placed& file : Renames(m_fetchCalls))
        EXPECT_FALSE(Has(file.before, "fsync")) << file.partial;

    const std::vector<std::string> calls = Calls();
    const size_t syncfs = First(calls, "syncfs ");
    ASSERT_LT(syncfs, calls.size());
    EXPECT_EQ(cache.rfind(calls[syncfs].substr(7), 0), 0u) << calls[syncfs];
    EXPECT_LT(syncfs, First(calls, "unmark "));
    EXPECT_LT(First(calls, "unmark "), At(calls, "record"));
    EXPECT_EQ(ThreadsOnceThere(0, retrieval::CEarlyFlush::kThreadName), 0);
}

// A job stopped while it flushes early (at its first early flush, its fetch held until then):
// its early-flush thread lives as long as the job and is gone with it.
TEST_P(SideSettlingTest, AJobStoppedWhileItFlushesEarlyLeavesNoThread) {
    Source source = Serve("folder");
    auto run = Job(source);
    ASSERT_EQ(run->job->Initialize(), 0u);
    ASSERT_EQ(Check(*run->job), 0u);
    run->job->MarkSidesToFetch(m_packages, m_cuPacks, m_updates);
    {
        std::lock_guard<std::mutex> lock(g_trace.mutex);
        g_trace.calls.clear();
        g_trace.holdUntilEarly = true;
        g_trace.onEarly = [this] { m_job.InterruptAfter(0); };
        g_trace.on = true;
    }
    tRetrievalEntries fourth;
    tApplianceFilesMap appliance;
    run->job->GetIncrementalFile(m_packages, m_cuPacks, m_updates, fourth, appliance);
    Trace(false);
    ASSERT_LT(First(Calls(), "syncfs-early "), Calls().size()) << "no early flush in the fetch";
    EXPECT_TRUE(m_job.IsInterrupted());
    EXPECT_EQ(Threads(retrieval::CEarlyFlush::kThreadName), 1);
    run.reset();
    EXPECT_EQ(ThreadsOnceThere(0, retrieval::CEarlyFlush::kThreadName), 0);
    EXPECT_TRUE(Marked(3)) << "a stopped job leaves its sides marked";
}

UPD_DB_ENGINES(SideSettlingTest);

// A folder noted for its flush is reached by walking down from the cache root, whatever the
// scope of the flush: a link planted in the place of a folder above it after the fetch fails the
// flush (and so the side), and nothing the link leads to is flushed as if it were the cache's.
TEST(FoldersToFlushTest, ALinkAboveANotedFolderFailsItsFlushAndIsNotFollowed) {
    using eScope = retrieval::CFoldersToFlush::eScope;
    for (const eScope scope : {eScope::kFileSystem, eScope::kEachFolder}) {
        SCOPED_TRACE(scope == eScope::kFileSystem ? "file system" : "each folder");
        testsupport::TempDir dir;
        const fs::path root = dir / "cache";
        const fs::path elsewhere = dir / "elsewhere";
        fs::create_directories(root / "a" / "b");
        fs::create_directories(elsewhere / "b");
        retrieval::CFoldersToFlush folders(root.string(), scope);
        EXPECT_EQ(folders.scope(), scope);
        const tRetrievalSide side;
        folders.NoteFolder(side, (root / "a" / "b").string(), true);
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
}

// A batch that flushes its file system whole starts its early-flush thread at its first note, and
// the thread waits for its next flush on a condition it is woken from: a batch that goes while
// the thread waits for a flush 20 s off ends at once, its thread joined. A batch that flushes
// each folder starts none.
TEST(FoldersToFlushTest, TheEarlyFlushThreadStartsAtTheFirstNoteAndEndsWithItsBatch) {
    using eScope = retrieval::CFoldersToFlush::eScope;
    using std::chrono::steady_clock;
    testsupport::TempDir dir;
    const fs::path root = dir / "cache";
    fs::create_directories(root / "a");
    for (const eScope scope : {eScope::kFileSystem, eScope::kEachFolder}) {
        SCOPED_TRACE(scope == eScope::kFileSystem ? "file system" : "each folder");
        const int before = Threads();
        steady_clock::time_point ending;
        {
            retrieval::CFoldersToFlush folders(root.string(), scope, std::chrono::seconds(20));
            EXPECT_EQ(Threads(), before);
            folders.NoteFolder(tRetrievalSide(), (root / "a").string());
            EXPECT_EQ(Threads(), before + (scope == eScope::kFileSystem ? 1 : 0));
            if (scope == eScope::kFileSystem) {
                EXPECT_TRUE(ThreadAsleep(retrieval::CEarlyFlush::kThreadName));
            }
            ending = steady_clock::now();
        }
        EXPECT_LT(steady_clock::now() - ending, std::chrono::seconds(5));
        EXPECT_EQ(ThreadsOnceThere(before), before);
    }
}

// A batch made where the file system's flush tells its errors flushes the content of a file put
// at a new name only when the file lies on the file system it holds open; elsewhere, and on an
// older kernel, the fetch flushes the file itself.
TEST(FoldersToFlushTest, TheFileSystemFlushesTheContentOfFilesOnItOnly) {
    using eScope = retrieval::CFoldersToFlush::eScope;
    testsupport::TempDir dir;
    const fs::path root = dir / "cache" / "not-yet-made";
    const platform::base::UniqueFd onIt(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY));
    const platform::base::UniqueFd elsewhere(::open("/proc/self", O_RDONLY | O_DIRECTORY));
    ASSERT_TRUE(onIt.valid() && elsewhere.valid());
    const retrieval::CFoldersToFlush whole(root.string(), eScope::kFileSystem);
    EXPECT_EQ(whole.scope(), eScope::kFileSystem);
    EXPECT_TRUE(whole.FlushesContentOf(onIt.get()));
    EXPECT_FALSE(whole.FlushesContentOf(elsewhere.get()));
    const retrieval::CFoldersToFlush each(root.string(), eScope::kEachFolder);
    EXPECT_FALSE(each.FlushesContentOf(onIt.get()));
    {
        std::lock_guard<std::mutex> lock(g_trace.mutex);
        g_trace.oldKernel = true;
    }
    EXPECT_EQ(retrieval::CFoldersToFlush::ScopeOfThisSystem(), eScope::kEachFolder);
    std::lock_guard<std::mutex> lock(g_trace.mutex);
    g_trace.oldKernel = false;
}

// A fetched copy put at a new name to be flushed with its file system later has its writeback
// started at its rename only when it holds 1 MiB or more: the disk then writes it while the fetch
// goes on. A smaller one is left whole to that flush, which writes many together; it is flushed
// on its own neither way.
TEST(PartialCopyTest, OnlyALargeCopyHasItsWritebackStartedAtItsNewName) {
    using ePlace = retrieval::CPartialCopy::ePlace;
    const struct {
        size_t bytes;
        bool started;
    } cases[] = {{64, false}, {(1u << 20) - 1, false}, {1u << 20, true}, {3u << 20, true}};
    testsupport::TempDir dir;
    const fs::path root = dir / "cache";
    int number = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        const fs::path target = root / "side" / ("file" + std::to_string(++number));
        retrieval::CPartialCopy copy(root.string(), target.string() + ".partial");
        std::string why;
        ASSERT_EQ(copy.Take(why), 0u) << why;
        const std::string content(c.bytes, 'x');
        ASSERT_EQ(platform::base::WriteAll(copy.fd(), content), 0);
        const std::string partial = fs::canonical(copy.path()).string();
        {
            std::lock_guard<std::mutex> lock(g_trace.mutex);
            g_trace.calls.clear();
            g_trace.on = true;
        }
        EXPECT_EQ(copy.RenameTo(target.string(), ePlace::kNewNameLater), 0);
        std::vector<std::string> calls;
        {
            std::lock_guard<std::mutex> lock(g_trace.mutex);
            g_trace.on = false;
            calls = g_trace.calls;
        }
        const size_t renamed = At(calls, "rename-new " + partial);
        EXPECT_LT(renamed, calls.size());
        EXPECT_EQ(At(calls, "writeback " + partial) < renamed, c.started);
        EXPECT_EQ(At(calls, "fsync " + partial), calls.size());
        EXPECT_EQ(fs::file_size(target), c.bytes);
    }
}

}  // namespace
