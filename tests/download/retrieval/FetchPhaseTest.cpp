// The download job's fetch phase and result against a generated download site: a whole download
// into an empty cache, compared with `diff -r` against the cache the generator lays out for the
// same site; a file changed on the site refused by name while the other sides succeed; and a
// fetch killed with SIGKILL midway, then a new run that resumes the file with an HTTP range and
// ends with the same tree. On both engines.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "src/download/retrieval/job/FileChecksum.h"
#include "src/download/retrieval/job/ResultSyncHook.h"
#include "src/download/retrieval/job/VerifiedFetch.h"
#include "tests/download/retrieval/DownloadJobFixture.h"
#include "tests/support/Process.h"

namespace {

using namespace nPatchDownload;
using namespace downloadjobtest;
namespace fs = std::filesystem;

class FetchPhaseTest : public DownloadJobTest {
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
    }

    // The six result maps of a run.
    struct Result {
        tSideFolderStructs okPackages, failedPackages, okCUPacks, failedCUPacks, okUpdates,
            failedUpdates;
    };

    // Check, fetch and result of one job over the source; the fetch's status.
    uint32_t Download(const Source& source, Result& result) {
        auto run = Job(source);
        EXPECT_EQ(run->job->Initialize(), 0u);
        EXPECT_EQ(Check(*run->job), 0u);
        tRetrievalEntries fourth;
        tApplianceFilesMap appliance;
        const uint32_t fetched =
            run->job->GetIncrementalFile(m_packages, m_cuPacks, m_updates, fourth, appliance);
        std::map<std::string, tRetrievalEntry> named;
        EXPECT_EQ(run->job->GetRetrievalResult(m_packages, m_cuPacks, m_updates, result.okPackages,
                                               result.failedPackages, result.okCUPacks,
                                               result.failedCUPacks, result.okUpdates,
                                               result.failedUpdates, named),
                  0u);
        m_downloaded = run->job->GetNumFilesDownloaded();
        return fetched;
    }

    // `diff -r` of the expected cache (without the site) and the cache; its output on failure.
    // The per-update install maps and checksum files inside a maintenance release's folder are
    // left out: the release's install map does not list them, so no download brings them.
    static std::string Diff(const std::string& expected, const std::string& actual) {
        testsupport::TempDir out;
        const std::string file = (out / "diff.txt").string();
        const std::string command =
            "diff -r -x DownloadSite -x '*.partial' -x UpdateFileInstallMap.xml -x "
            "UpdateFileInstallMap.xml.description -x updatesChecksum.txt '" +
            expected + "' '" + actual + "' > '" + file + "' 2>&1";
        const int rc = std::system(command.c_str());
        std::ifstream in(file);
        std::stringstream text;
        text << in.rdbuf();
        return rc == 0 ? std::string() : "diff exit " + std::to_string(rc) + "\n" + text.str();
    }

    static size_t Partials(const std::string& root) {
        size_t count = 0;
        for (const auto& entry : fs::recursive_directory_iterator(root))
            count += entry.path().extension() == ".partial" ? 1 : 0;
        return count;
    }

    // The site and the complete cache it stands for, below a folder of their own.
    std::string GenerateExpected(int fileSize = 512) {
        const std::string root = (m_expectedDir / "expected").string();
        Generate(root, true, fileSize);
        return root;
    }

    testsupport::TempDir m_expectedDir;
    uint64_t m_downloaded = 0;
};

// A whole download into an empty cache gives the generator's cache, byte for byte; every side
// succeeds in every type, and a second run finds nothing to fetch. Run under a umask of 000, as a
// program using the library may be, every folder the download makes on the way to its files has
// mode 755: none that others may write.
TEST_P(FetchPhaseTest, AWholeDownloadGivesTheSitesCache) {
    const std::string expected = GenerateExpected();
    Source source = Serve("https");
    Result result;
    const mode_t umaskBefore = ::umask(0);
    const uint32_t fetched = Download(source, result);
    ::umask(umaskBefore);
    ASSERT_EQ(fetched, 0u) << source.server->Output();
    const auto modes = testsupport::RunShell(
        "find '" + m_cache + "' -mindepth 1 -type d ! -perm 755 -printf '%m %p\\n' | head -n 5");
    EXPECT_EQ(modes.output, "") << "folders the download made with another mode than 755";
    EXPECT_EQ(result.okPackages.size(), 6u);
    EXPECT_EQ(result.okCUPacks.size(), 6u);
    EXPECT_EQ(result.okUpdates.size(), 6u);
    EXPECT_TRUE(result.failedPackages.empty());
    EXPECT_TRUE(result.failedCUPacks.empty());
    EXPECT_TRUE(result.failedUpdates.empty());
    EXPECT_GT(m_downloaded, 0u);
    EXPECT_EQ(Diff(expected, m_cache), "");
    EXPECT_EQ(Partials(m_cache), 0u);

    Result again;
    ASSERT_EQ(Download(source, again), 0u);
    EXPECT_EQ(m_downloaded, 0u) << "a complete cache needs nothing";
    EXPECT_EQ(again.okPackages.size(), 6u);
}

// The same from a folder, as a copy job reads it.
TEST_P(FetchPhaseTest, ACopyJobGivesTheSameCache) {
    const std::string expected = GenerateExpected();
    Source source = Serve("folder");
    Result result;
    ASSERT_EQ(Download(source, result), 0u);
    EXPECT_TRUE(result.failedPackages.empty());
    EXPECT_EQ(Diff(expected, m_cache), "");
}

// A file changed on the site after its list was written is refused with its name: it never
// enters the cache (nor does a partial copy stay), its side fails in every type, and the other
// sides succeed.
TEST_P(FetchPhaseTest, AChangedFileOnTheSiteIsRefusedByName) {
    GenerateExpected();
    const std::string relative = m_folders.at(10) + "/Windows/BinaryPayload32/Base/payload0.dll";
    Corrupt(m_site + "/" + relative);
    Source source = Serve("https");
    Result result;
    ASSERT_EQ(Download(source, result), 0u) << source.server->Output();
    const std::string local = Cached(relative);
    EXPECT_FALSE(fs::exists(local));
    EXPECT_FALSE(fs::exists(retrieval::PartialName(local)));
    EXPECT_TRUE(m_log.Contains("File [" + local + "]")) << "the refused file is named";
    EXPECT_TRUE(m_log.Contains("does not match its checksum"));
    // BinaryPayload32 is the payload of the 32-bit Windows OS of the site (id 1).
    const tRetrievalSide failed = Side(10, 1);
    EXPECT_EQ(result.failedPackages.count(failed), 1u);
    EXPECT_EQ(result.failedUpdates.count(failed), 1u);
    EXPECT_EQ(result.failedCUPacks.count(failed), 1u);
    EXPECT_EQ(result.okPackages.count(failed), 0u);
    EXPECT_EQ(result.okPackages.size(), 5u);
    for (const auto& [side, reader] : result.failedPackages) EXPECT_NE(reader, nullptr);
}

// A fetch killed with SIGKILL halfway through a file leaves its partial copy and nothing in its
// place; the next run asks the server for the rest only and ends with the same tree as a whole
// download.
TEST_P(FetchPhaseTest, AKilledFetchResumes) {
    const std::string expected = GenerateExpected(32 * 1024);
    const std::string relative = m_folders.at(10) + "/Windows/BinaryPayload32/Base/payload0.dll";
    const std::string urlPath = relative;  // the site's path below its root
    testsupport::TempDir logs;
    downloadtest::SiteServer::Options options;
    options.slow = {urlPath};
    options.requestLog = (logs / "requests.txt").string();
    Source source = Serve("https", options);

    // The file as the job names it: below the server's address, with its CRC-32 in decimal as
    // the Windows media list gives it.
    const std::string remote = source.server->Address() + "/" + relative;
    const std::string checksum = retrieval::DecimalChecksumOf(m_site + "/" + relative, m_sink);
    ASSERT_FALSE(checksum.empty());
    const std::string local = Cached(relative);
    const std::string partial = retrieval::PartialName(local);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        IMediaAccess* access = source.access->Clone();
        retrieval::tFetchOutcome outcome;
        if (access != nullptr && access->initialise() == 0)
            retrieval::FetchVerified(*access, remote, m_cache, local, checksum, m_sink, outcome,
                                     UINT64_MAX);
        ::_exit(0);
    }
    const bool half = testsupport::WaitFor(
        [&] {
            std::error_code ec;
            return fs::file_size(partial, ec) >= 16 * 1024 && !ec;
        },
        std::chrono::seconds(20));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(half) << "the fetch got half the file";
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_FALSE(fs::exists(local)) << "a partial file never takes the file's place";
    const uintmax_t kept = fs::file_size(partial);

    Result result;
    ASSERT_EQ(Download(source, result), 0u) << source.server->Output();
    EXPECT_TRUE(result.failedPackages.empty());
    EXPECT_EQ(Diff(expected, m_cache), "");
    EXPECT_EQ(Partials(m_cache), 0u);
    std::ifstream requests(options.requestLog);
    std::string line;
    bool resumed = false;
    while (std::getline(requests, line)) {
        if (line.find(urlPath) != std::string::npos &&
            line.find("bytes=" + std::to_string(kept) + "-") != std::string::npos)
            resumed = true;
    }
    EXPECT_TRUE(resumed) << "the rest was asked for from byte " << kept;
}

// What the result hook of the closing step was handed, and what it answers.
struct HookCall {
    int answer = 0;
    int calls = 0;
    size_t added = 0;
    size_t removed = 0;
};
HookCall g_hookCall;

int RecordingHook(tResultSideMap& packagesAdded, tResultSideMap& packagesRemoved, tResultSideMap&,
                  tResultSideMap&, tResultSideMap&, tResultSideMap&) {
    ++g_hookCall.calls;
    g_hookCall.added = packagesAdded.size();
    g_hookCall.removed = packagesRemoved.size();
    return g_hookCall.answer;
}

// The closing step of a job that fetches service pack 10 into a cache that also holds service
// pack 9, which no client runs: with caller type 3 the old service pack goes when the job went
// well, the installed versions were read and the database took the change; without a hook, with
// a database that refuses it, with a failed side or another caller type it stays, and so do its
// rows. The fetched sides are always handed to the database.
TEST_P(FetchPhaseTest, OldMediaGoOnlyWhenAllWentWellAndTheDatabaseTookIt) {
    struct Case {
        const char* name;
        int caller;
        bool hook;
        int answer;
        bool runSucceeded;
        bool gone;
    } cases[] = {
        {"all went well", CPolicyProvider::kCallerCleansUp, true, 0, true, true},
        {"no hook", CPolicyProvider::kCallerCleansUp, false, 0, true, false},
        {"the database refuses", CPolicyProvider::kCallerCleansUp, true,
         static_cast<int>(PATCH_STATUS_DB_ERROR), true, false},
        {"a side failed", CPolicyProvider::kCallerCleansUp, true, 0, false, false},
        {"another caller", CPolicyProvider::kCallerInstallsUpdates, true, 0, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(m_cache);
        ASSERT_NO_FATAL_FAILURE(Generate(m_cache, true));
        m_request.erase(m_versions[9]);
        m_policy.SetCallerType(c.caller);
        m_policy.SetHavrelSP(m_versions[10]);
        g_hookCall = HookCall();
        g_hookCall.answer = c.answer;
        SetRetrievalResultSyncHook(c.hook ? &RecordingHook : nullptr);
        Source source = Serve("http");
        {
            auto run = Job(source);
            ASSERT_EQ(run->job->Initialize(), 0u);
            ASSERT_EQ(Check(*run->job), 0u);
            CSoftwareDownloadJob::tResultMaps result;
            std::map<std::string, tRetrievalEntry> named;
            ASSERT_EQ(run->job->GetRetrievalResult(
                          m_packages, m_cuPacks, m_updates, result.succeededPackages,
                          result.failedPackages, result.succeededCUPacks, result.failedCUPacks,
                          result.succeededUpdates, result.failedUpdates, named),
                      0u);
            EXPECT_EQ(run->job->FinishRetrieval(result, c.runSucceeded),
                      c.hook ? static_cast<uint32_t>(c.answer) : 0u);
            EXPECT_EQ(run->job->OldMediaToDelete().size(), c.gone ? 1u : 0u);
        }
        SetRetrievalResultSyncHook(nullptr);
        EXPECT_EQ(g_hookCall.calls, c.hook ? 1 : 0);
        if (c.hook) {
            EXPECT_EQ(g_hookCall.added, 3u);
            EXPECT_EQ(g_hookCall.removed, c.runSucceeded && c.caller == 3 ? 3u : 0u);
        }
        EXPECT_EQ(fs::exists(Cached(m_folders[9])), !c.gone);
        EXPECT_TRUE(fs::is_directory(Cached(m_folders[10])));
    }
}

// Sides as (service pack, OS id).
using SideKeys = std::set<std::pair<int, int>>;

SideKeys KeysOf(const tSideFolderStructs& map) {
    SideKeys keys;
    for (const auto& [side, reader] : map)
        keys.emplace(static_cast<int>(side.version.Get(FullVersion::eSPMajor)), side.osId);
    return keys;
}

// The sides the result hook was handed as added, per type.
struct AddedSides {
    SideKeys packages, updates, packs;
};
AddedSides g_added;

int AddedHook(tResultSideMap& packagesAdded, tResultSideMap&, tResultSideMap& updatesAdded,
              tResultSideMap&, tResultSideMap& packsAdded, tResultSideMap&) {
    g_added.packages = KeysOf(packagesAdded);
    g_added.updates = KeysOf(updatesAdded);
    g_added.packs = KeysOf(packsAdded);
    return 0;
}

// A file two sides share (the Windows version file of service pack 9) changed on the site: the
// side that fetches it refuses it, and the side that counted on it finds it missing after the
// fetch. Both fail in every type, the maintenance releases and updates of the other sides are
// fetched all the same, and the database is told of the four sound sides only. The same when
// the get-file pool's join gives up long before the fetch ends: the check after the fetch still
// runs.
TEST_P(FetchPhaseTest, AFileTwoSidesShareThatChangedOnTheSiteFailsBoth) {
    for (const uint32_t joinMs : {60000u, 1u}) {
        SCOPED_TRACE(joinMs);
        fs::remove_all(m_cache);
        fs::create_directories(m_cache);
        fs::remove_all(m_expectedDir / "expected");
        GenerateExpected();
        const std::string shared = m_folders.at(9) + "/Windows/version.txt";
        Corrupt(m_site + "/" + shared);
        m_policy.SetGetFileTPParams(retrievaltest::PoolParams(2, joinMs));
        Source source = Serve("https");
        auto run = Job(source);
        ASSERT_EQ(run->job->Initialize(), 0u);
        ASSERT_EQ(Check(*run->job), 0u);
        tRetrievalEntries fourth;
        tApplianceFilesMap appliance;
        EXPECT_EQ(run->job->GetIncrementalFile(m_packages, m_cuPacks, m_updates, fourth, appliance),
                  PATCH_STATUS_FETCH_INCOMPLETE)
            << source.server->Output();
        if (joinMs == 1u) {
            EXPECT_TRUE(m_log.Contains("Cannot join the threads with error code"));
        }
        CSoftwareDownloadJob::tResultMaps result;
        std::map<std::string, tRetrievalEntry> named;
        ASSERT_EQ(run->job->GetRetrievalResult(
                      m_packages, m_cuPacks, m_updates, result.succeededPackages,
                      result.failedPackages, result.succeededCUPacks, result.failedCUPacks,
                      result.succeededUpdates, result.failedUpdates, named),
                  0u);
        const SideKeys failed = {{9, 1}, {9, 3}};
        const SideKeys sound = {{9, 16}, {10, 1}, {10, 3}, {10, 16}};
        EXPECT_EQ(KeysOf(result.succeededPackages), sound);
        EXPECT_EQ(KeysOf(result.succeededCUPacks), sound);
        EXPECT_EQ(KeysOf(result.succeededUpdates), sound);
        for (const tSideFolderStructs* map :
             {&result.failedPackages, &result.failedCUPacks, &result.failedUpdates})
            EXPECT_EQ(KeysOf(*map), failed);
        EXPECT_FALSE(fs::exists(Cached(shared)));
        EXPECT_EQ(Partials(m_cache), 0u);
        EXPECT_TRUE(m_log.Contains("File [" + Cached(shared) + "] of [" +
                                   m_folders.at(9).substr(m_folders.at(9).rfind('/') + 1)));

        g_added = AddedSides();
        SetRetrievalResultSyncHook(&AddedHook);
        EXPECT_EQ(run->job->FinishRetrieval(result, false), 0u);
        SetRetrievalResultSyncHook(nullptr);
        EXPECT_EQ(g_added.packages, sound);
        EXPECT_EQ(g_added.packs, sound);
        EXPECT_EQ(g_added.updates, sound);
    }
}

// The cache holds a changed copy of a file two sides share, and the site's copy changed too:
// the side that fetches it refuses the new copy, which leaves the changed one in place; the side
// that counted on that fetch finds a file that does not match its list, and fails as well.
TEST_P(FetchPhaseTest, AStaleCopyOfASharedFileCompletesNeitherSide) {
    Generate(m_cache, true);
    const std::string shared = m_folders.at(9) + "/Windows/version.txt";
    Corrupt(Cached(shared));
    Corrupt(m_site + "/" + shared);
    Source source = Serve("folder");
    auto run = Job(source);
    ASSERT_EQ(run->job->Initialize(), 0u);
    ASSERT_EQ(Check(*run->job), 0u);
    tRetrievalEntries fourth;
    tApplianceFilesMap appliance;
    EXPECT_EQ(run->job->GetIncrementalFile(m_packages, m_cuPacks, m_updates, fourth, appliance),
              PATCH_STATUS_FETCH_INCOMPLETE);
    for (int os : {1, 3}) EXPECT_NE(m_packages.at(Side(9, os)).status, 0) << os;
    EXPECT_EQ(m_packages.at(Side(9, 16)).status, 0);
    EXPECT_TRUE(m_log.Contains("File [" + Cached(shared) + "] of [") &&
                m_log.Contains("fetched for another side does not match its checksum"));
    Result result;
    std::map<std::string, tRetrievalEntry> named;
    ASSERT_EQ(
        run->job->GetRetrievalResult(m_packages, m_cuPacks, m_updates, result.okPackages,
                                     result.failedPackages, result.okCUPacks, result.failedCUPacks,
                                     result.okUpdates, result.failedUpdates, named),
        0u);
    EXPECT_EQ(KeysOf(result.failedPackages), (SideKeys{{9, 1}, {9, 3}}));
    EXPECT_EQ(KeysOf(result.okPackages), (SideKeys{{9, 16}, {10, 1}, {10, 3}, {10, 16}}));
}

// A media list that gives one file of a side no checksum, and one of another side a checksum
// that is no number: neither file can be verified, so neither enters the cache (the first was
// changed on the site as well) and both sides fail, naming the file; the other sides are
// checked and fetched as usual.
TEST_P(FetchPhaseTest, AFileWithoutAReadableChecksumFailsItsSide) {
    Generate((m_expectedDir / "bad").string(), false, 512, {"bad-checksums"});
    // The files of service pack 10 the list gives "" and "0xZZ" for.
    std::ifstream in(m_site + "/" + m_folders.at(10) + "/MediaFiles.xml");
    std::stringstream text;
    text << in.rdbuf();
    auto pathOf = [&](const std::string& checksum) {
        const std::string mark = "checksum=\"" + checksum + "\" path=\"";
        const size_t at = text.str().find(mark);
        EXPECT_NE(at, std::string::npos) << checksum;
        if (at == std::string::npos)
            return std::string();
        const size_t start = at + mark.size();
        return m_folders.at(10) + "/" +
               text.str().substr(start, text.str().find('"', start) - start);
    };
    const std::string blank = pathOf("");
    const std::string unreadable = pathOf("0xZZ");
    ASSERT_FALSE(blank.empty());
    ASSERT_FALSE(unreadable.empty());
    Corrupt(m_site + "/" + blank);

    Source source = Serve("https");
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        auto run = Job(source);
        ASSERT_EQ(run->job->Initialize(), 0u);
        EXPECT_EQ(Check(*run->job), PATCH_STATUS_FILE_ERROR);
        EXPECT_TRUE(run->job->CheckPhaseComplete());
        tRetrievalEntries fourth;
        tApplianceFilesMap appliance;
        run->job->GetIncrementalFile(m_packages, m_cuPacks, m_updates, fourth, appliance);
        Result result;
        std::map<std::string, tRetrievalEntry> named;
        ASSERT_EQ(run->job->GetRetrievalResult(m_packages, m_cuPacks, m_updates, result.okPackages,
                                               result.failedPackages, result.okCUPacks,
                                               result.failedCUPacks, result.okUpdates,
                                               result.failedUpdates, named),
                  0u);
        // The first two OSes of the site are 1 and 3, in both service packs.
        for (int sp : {9, 10}) {
            for (int os : {1, 3}) {
                EXPECT_EQ(m_packages.at(Side(sp, os)).status,
                          static_cast<int>(PATCH_STATUS_FILE_ERROR))
                    << sp << "/" << os;
                EXPECT_EQ(result.failedPackages.count(Side(sp, os)), 1u);
                EXPECT_EQ(result.okUpdates.count(Side(sp, os)), 0u);
            }
            EXPECT_EQ(result.okPackages.count(Side(sp, 16)), 1u);
            EXPECT_EQ(result.okUpdates.count(Side(sp, 16)), 1u);
        }
        EXPECT_FALSE(fs::exists(Cached(blank)));
        EXPECT_FALSE(fs::exists(Cached(unreadable)));
        EXPECT_TRUE(m_log.Contains("Refusing file [" + Cached(blank) + "] listed for [" +
                                   m_folders.at(10).substr(m_folders.at(10).rfind('/') + 1) +
                                   ":Windows]: its checksum [] cannot be read"));
        EXPECT_TRUE(m_log.Contains("Refusing file [" + Cached(unreadable) + "] listed for [") &&
                    m_log.Contains("its checksum [0xZZ] cannot be read"));
    }
}

UPD_DB_ENGINES(FetchPhaseTest);

}  // namespace
