// Conversions of generated old-layout caches, compared with `diff -r` against the tree the
// generator writes directly in the converted layout, on both engines; the staging status; and the
// conversion that follows the central server's own patch-level report.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>

#include "platform/clock/Clock.h"
#include "platform/settings/QDPlatformInfo.h"
#include "platform/settings/SettingsNames.h"
#include "platform/suite/clients/QDGlobalParam.h"
#include "platform/xdr/QDSPRecords.h"
#include "src/layout/convert/CacheConverter.h"
#include "src/layout/convert/ConversionReport.h"
#include "src/requests/PatchLevelReport.h"
#include "src/requests/RequestEntryPoints.h"
#include "src/server/QDPatchesUpdateDBServer.h"
#include "src/server/StoredReport.h"
#include "src/server/hooks/CacheConversionHook.h"
#include "src/shared/catalog/UpdateTables.h"
#include "tests/cachereader/GeneratedCacheTest.h"
#include "tests/support/Process.h"
#include "tests/support/db/CentralServerRecords.h"

namespace {

namespace fs = std::filesystem;
using upd::layout::convert::CacheConverter;
using upd::layout::convert::ConversionReport;

// The output of `diff -r` between two folders ("" when they are the same), read from the
// command's own output: cases of both engines run at once.
std::string DiffTrees(const fs::path& a, const fs::path& b) {
    const testsupport::CommandResult r =
        testsupport::RunCommand({"diff", "-r", a.string(), b.string()});
    return r.exitCode == 0 ? std::string() : (r.output.empty() ? "diff failed" : r.output);
}

class ConvertCacheTest : public layouttest::GeneratedCacheTest {
  protected:
    void SetUp() override {
        GeneratedCacheTest::SetUp();
        upd::layout::convert::RegisterCacheConversion();
        platform::clock::SetTimeScale(0.001);  // the pause after clearing an old folder
        QDPlatformInfo::deleteField(platform::settings::kUpdateFlagsSection,
                                    platform::settings::kDownloadStagingCacheStatusValue);
        m_expected = home().path() / "expected";
        // The central server is installed at service pack 24a.
        ASSERT_EQ(testsupport::RecordCentralVersion("SP24a_100_R1"), "");
        // Its install directory holds the cache locks.
        Exec(
            "INSERT INTO APP_ClientProp (clientId, attrName, attrVal) VALUES (2, 'Install "
            "Directory', '" +
            home().str() + "')");
    }
    void TearDown() override {
        upd::server::SetCacheConversionHook(nullptr);
        platform::clock::SetTimeScale(1.0);
        GeneratedCacheTest::TearDown();
    }
    // An old-layout cache: one service pack per family, regular or staging.
    samplecache::SampleOptions Fixed(int sp, uint64_t seed, bool staging) const {
        samplecache::SampleOptions o = Options({"16fixed"});
        o.osIds = {1, 3, 16, 22};
        o.spVersions = {sp};
        o.seed = seed;
        o.staging = staging;
        o.staleHotfixes = 2;
        return o;
    }
    // The same media written where the conversion puts them, into the expected tree.
    void Expect(samplecache::SampleOptions o) {
        o.root = m_expected.string();
        o.staging = false;
        o.fixedSideBySide = true;
        samplecache::SampleManifest manifest;
        std::string error;
        ASSERT_TRUE(samplecache::GenerateSampleCache(o, manifest, error)) << error;
    }
    bool Convert() {
        CQDPatchesUpdateDBServer server;
        return server.ConvertCache(true, false, false, false, nullptr);
    }
    std::string Logged() const {
        std::string text;
        for (const std::string& line : m_log.Lines())
            if (line.find(" 0 ") != std::string::npos ||
                line.find("ConvertCache") != std::string::npos)
                text += line + "\n";
        return text;
    }
    std::string Diff() const { return DiffTrees(m_expected / "QDMedia", m_cache / "QDMedia"); }

    fs::path m_expected;
};
UPD_DB_ENGINES(ConvertCacheTest);

TEST_P(ConvertCacheTest, StagingStatusIsStoredAsTheNegationOfValid) {
    uint32_t status = 7;
    EXPECT_FALSE(CQDPatchesUpdateDBServer::getStagingCacheStatus(status)) << "never written";
    EXPECT_EQ(status, 7u);
    ASSERT_TRUE(CQDPatchesUpdateDBServer::setStagingCacheStatus(true));
    ASSERT_TRUE(CQDPatchesUpdateDBServer::getStagingCacheStatus(status));
    EXPECT_EQ(status, 0u);
    ASSERT_TRUE(CQDPatchesUpdateDBServer::setStagingCacheStatus(false));
    ASSERT_TRUE(CQDPatchesUpdateDBServer::getStagingCacheStatus(status));
    EXPECT_EQ(status, 1u);
}

// Every OS folder of the regular cache is carried over (not only 64-bit Windows), the stale
// hotfixes are dropped, the old folders go; a second run changes nothing.
TEST_P(ConvertCacheTest, RegularCacheBecomesItsSideBySideTree) {
    Generate(Fixed(10, 3, false));
    Expect(Fixed(10, 3, false));
    ASSERT_TRUE(Convert()) << Logged();
    EXPECT_EQ(Diff(), "");
    EXPECT_FALSE(fs::exists(m_cache / "QDMedia" / "11.0.0" / "Windows"));
    EXPECT_FALSE(fs::exists(m_cache / "ConvertCache.pending"));
    ASSERT_TRUE(Convert()) << "the day after: nothing left to convert";
    EXPECT_EQ(Diff(), "");
    EXPECT_GT(QueryInt("SELECT COUNT(*) FROM PatchMultiCache WHERE ClientId = 2"), 0);
}

// A valid staging cache of SP10 over a regular cache of SP9: both end side by side, the staging
// status turns invalid.
TEST_P(ConvertCacheTest, StagingCacheAndRegularCacheBothEndSideBySide) {
    Generate(Fixed(9, 4, false));
    Generate(Fixed(10, 5, true));
    Expect(Fixed(9, 4, false));
    Expect(Fixed(10, 5, true));
    ASSERT_TRUE(CQDPatchesUpdateDBServer::setStagingCacheStatus(true));
    ASSERT_TRUE(Convert()) << Logged();
    EXPECT_EQ(Diff(), "");
    EXPECT_FALSE(fs::exists(m_cache / "QDMedia-Staging" / "11.0.0" / "Windows"));
    uint32_t status = 0;
    ASSERT_TRUE(CQDPatchesUpdateDBServer::getStagingCacheStatus(status));
    EXPECT_EQ(status, 1u);
    ASSERT_TRUE(Convert()) << Logged();
    EXPECT_EQ(Diff(), "");
}

// A patch-level report without packages, of one client; its texts live as long as the object.
class EmptyReport {
  public:
    EmptyReport(std::string client, std::string host, int job = 0)
        : m_client(std::move(client)), m_host(std::move(host)) {
        m_record.clientName = m_client.data();
        m_record.clientHost = m_host.data();
        m_record.jobId = job;
    }
    QDSP_RemoteSPUpdateReq80& record() { return m_record; }

  private:
    std::string m_client;
    std::string m_host;
    QDSP_RemoteSPUpdateReq80 m_record{};
};

// The central server's own patch-level report lets the updates waiting in its staging cache in:
// the caller that serves the report asks for it once the store is over, before the reply. A
// client's report leaves them waiting, and so does the store alone.
TEST_P(ConvertCacheTest, TheCentralServersOwnReportLetsTheStagingCacheIn) {
    Generate(Fixed(9, 4, false));
    Generate(Fixed(10, 5, true));
    Expect(Fixed(9, 4, false));
    Expect(Fixed(10, 5, true));
    ASSERT_TRUE(CQDPatchesUpdateDBServer::setStagingCacheStatus(true));
    const fs::path waiting = m_cache / "QDMedia-Staging" / "11.0.0" / "Windows";
    const char* const kConverting =
        "Calling convert cache to copy updates from waiting cache to regular cache if needed.";

    EmptyReport ofClient("client5", "client5.example.com");
    CQDPatchesUpdateDBServer clientServer;
    EXPECT_FALSE(clientServer.replywithprocessing(&ofClient.record())) << "no session to reply on";
    EXPECT_TRUE(m_log.Contains("Calling setPatchInfoInDB function"));
    EXPECT_FALSE(m_log.Contains(kConverting));
    ASSERT_TRUE(fs::exists(waiting));

    EmptyReport ofCentral("hv", "hv.example.com");
    CQDPatchesUpdateDBServer store;
    const upd::server::StoredReport stored = store.StorePatchReport(ofCentral.record());
    EXPECT_TRUE(stored.stored) << Logged();
    EXPECT_TRUE(stored.centralServerReported);
    EXPECT_FALSE(m_log.Contains(kConverting));
    ASSERT_TRUE(fs::exists(waiting));

    CQDPatchesUpdateDBServer reply;
    EXPECT_FALSE(reply.replywithprocessing(&ofCentral.record()));
    EXPECT_TRUE(m_log.Contains(kConverting)) << Logged();
    EXPECT_FALSE(m_log.Contains("ConvertCache has failed"));
    EXPECT_EQ(Diff(), "");
    EXPECT_FALSE(fs::exists(waiting));
}

// The conversion after the central server's report logs with that report's job, even when the
// server has stored another report (of another job) since: the job goes with the stored report.
TEST_P(ConvertCacheTest, TheConversionAfterAReportCarriesThatReportsJob) {
    samplecache::SampleOptions staged = Fixed(10, 5, true);
    staged.osIds = {1};
    Generate(staged);
    const fs::path waiting = m_cache / "QDMedia-Staging" / "11.0.0" / "Windows";
    ASSERT_TRUE(fs::exists(waiting));
    ASSERT_TRUE(CQDPatchesUpdateDBServer::setStagingCacheStatus(true));
    CQDPatchesUpdateDBServer server;
    EmptyReport ofCentral("hv", "hv.example.com", 91);
    const upd::server::StoredReport central = server.StorePatchReport(ofCentral.record());
    ASSERT_TRUE(central.centralServerReported) << Logged();
    EmptyReport ofClient("client5", "client5.example.com", 92);
    EXPECT_FALSE(server.StorePatchReport(ofClient.record()).centralServerReported);

    server.ConvertStagedCacheAfterReport(central);
    EXPECT_TRUE(
        m_log.Contains(" 91 CQDPatchesUpdateDBServer::setPatchInfoInDB Calling convert "
                       "cache to copy updates from waiting cache to regular cache if "
                       "needed."))
        << Logged();
    EXPECT_FALSE(m_log.Contains("ConvertCache has failed"));
    EXPECT_FALSE(fs::exists(waiting));
}

// The central server's report in process, after it installed updates on itself, does the same.
TEST_P(ConvertCacheTest, TheCentralServersReportInProcessLetsTheStagingCacheIn) {
    Generate(Fixed(9, 4, false));
    Generate(Fixed(10, 5, true));
    Expect(Fixed(9, 4, false));
    Expect(Fixed(10, 5, true));
    ASSERT_TRUE(CQDPatchesUpdateDBServer::setStagingCacheStatus(true));
    QDPlatformInfo::setString("ClientHostNames", "hv.example.com", "hv");
    char error[64] = "";
    EXPECT_TRUE(SetPatchInfoInDB(nullptr, "hv.example.com", nullptr, nullptr, error, 0, 0, 0,
                                 nullptr, sizeof error))
        << error << Logged();
    EXPECT_EQ(Diff(), "");
    EXPECT_FALSE(fs::exists(m_cache / "QDMedia-Staging" / "11.0.0" / "Windows"));
}

// An incomplete staging cache is not converted: the regular cache is, and the staging cache goes.
TEST_P(ConvertCacheTest, IncompleteStagingCacheLeavesTheRegularCacheAsSource) {
    Generate(Fixed(9, 4, false));
    Generate(Fixed(10, 5, true));
    Expect(Fixed(9, 4, false));
    ASSERT_TRUE(CQDPatchesUpdateDBServer::setStagingCacheStatus(false));
    ASSERT_TRUE(Convert()) << Logged();
    EXPECT_EQ(Diff(), "");
    EXPECT_FALSE(fs::exists(m_cache / "QDMedia-Staging" / "11.0.0" / "Windows"));
}

// A dry run plans what a run does and changes nothing.
TEST_P(ConvertCacheTest, DryRunChangesNothing) {
    Generate(Fixed(10, 3, false));
    const fs::path before = home().path() / "before";
    fs::copy(m_cache, before, fs::copy_options::recursive);
    ConversionReport report(true);
    EXPECT_TRUE(upd::layout::convert::ConvertCentralCache(report));
    EXPECT_EQ(DiffTrees(before, m_cache), "");
    EXPECT_EQ(report.MovedList().size(), 4u) << "two Windows and two Unix OS folders";
    EXPECT_FALSE(report.RemovedList().empty());
}

// Without the new download model a staging cache of SP10 is moved into the regular cache of SP9:
// the regular cache then holds what a regular cache of SP10 holds, and the database follows it
// (read at the layout's fixed paths, without a folder-structure reader): the central server's
// content rows name SP10 and its cache is valid. The day after, nothing is left to move.
TEST_P(ConvertCacheTest, LegacyMoveMakesTheRegularCacheTheStagingOne) {
    UseNewDownload(false);
    Generate(Fixed(9, 4, false));
    Generate(Fixed(10, 5, true));
    samplecache::SampleOptions expected = Fixed(10, 5, false);
    expected.root = m_expected.string();
    samplecache::SampleManifest manifest;
    std::string error;
    ASSERT_TRUE(samplecache::GenerateSampleCache(expected, manifest, error)) << error;
    ASSERT_TRUE(CQDPatchesUpdateDBServer::setStagingCacheStatus(true));
    EXPECT_TRUE(Convert()) << Logged();
    EXPECT_TRUE(m_log.Contains(
        "Syncup of HV DB with update cache contents is successful. isCacheValid True"));
    EXPECT_FALSE(m_log.Contains("Failed to syncup the cache contents with the DB"));
    EXPECT_EQ(Diff(), "");
    EXPECT_FALSE(fs::exists(m_cache / "QDMedia-Staging" / "11.0.0"));
    EXPECT_FALSE(fs::exists(home().path() / "Deployment" / "SwCacheLocks" / "hv" / "WriteLocks" /
                            ("P" + std::to_string(getpid()) + "_J0.lock")))
        << "the lock is released";
    auto recorded = [&] {
        return CliQuery(
            "SELECT OSId, HighestSP FROM PatchMultiCache WHERE ClientId = 2 AND ReleaseId = 16 "
            "ORDER BY OSId");
    };
    const std::string rows = recorded();
    for (int osId : {1, 3, 16, 22})
        EXPECT_NE(rows.find(std::to_string(osId) + "|10"), std::string::npos)
            << "OS " << osId << " at SP10 in:\n"
            << rows;
    EXPECT_EQ(rows.find("|9"), std::string::npos) << rows;
    EXPECT_EQ(QueryInt("SELECT inSyncWithHV FROM PatchUpdateAgentInfo WHERE ClientId = 2"), 1);

    m_log.Clear();
    ASSERT_TRUE(Convert()) << "no staging cache left";
    EXPECT_TRUE(m_log.Contains("is not present."));
    EXPECT_EQ(Diff(), "");
    EXPECT_EQ(recorded(), rows) << "the day after: the database is as the move left it";
    EXPECT_EQ(QueryInt("SELECT inSyncWithHV FROM PatchUpdateAgentInfo WHERE ClientId = 2"), 1);
}

// A cache on a network share is reached as the share's user: the run keeps the logon handle in
// the server and clears it when it ends. (This platform has no shares: the share's name is a
// folder of the working folder here, and the logon of a user without password does nothing and
// hands back no handle, which replaces whatever the server held.)
TEST_P(ConvertCacheTest, ShareUsersHandleIsKeptInTheServerAndClearedAtTheEnd) {
    UseNewDownload(false);
    const std::string share = "\\\\hub\\share";
    const fs::path before = fs::current_path();
    struct Restore {
        fs::path to;
        ~Restore() { fs::current_path(to); }
    } restore{before};
    fs::current_path(home().path());
    const fs::path stagingRoot = fs::path(share) / "QDMedia-Staging" / "11.0.0";
    fs::create_directories(stagingRoot);
    std::ofstream(stagingRoot / "partial.bin") << "x";
    QDGlobalParam::set(QDGlobalParam::kPatchDirectory, share);
    QDGlobalParam::set(QDGlobalParam::kPatchDirectoryUserName, "operator");
    CQDPatchesUpdateDBServer server;
    int held = 0;
    server.ImpersonationHandle() = &held;
    EXPECT_TRUE(server.ConvertCache(true, false, false, false, nullptr)) << Logged();
    EXPECT_TRUE(m_log.Contains("Failed to read SP info from staging cache."))
        << "the run went past the logon";
    EXPECT_EQ(server.ImpersonationHandle(), nullptr);
}

// The service pack of a family folder from its version file, and the Windows staging folder that
// holds no binaries: a table of folders, what is read and what is left.
TEST_P(ConvertCacheTest, VersionFileOfAFamilyFolder) {
    const fs::path root = home().path() / "families";
    auto write = [](const fs::path& file, const std::string& text) {
        fs::create_directories(file.parent_path());
        std::ofstream(file) << text;
    };
    struct Case {
        const char* name;
        PushUpdOSType family;
        bool staging;
        const char* versionFile;  // file name below the folder, "" for none
        const char* text;
        const char* payload;  // a non-empty payload folder, "" for none
        bool result;
        int major;
        int transaction;
        bool deleted;
    };
    const Case cases[] = {
        {"both keys", PushUpdOSType_Windows, false, "version.txt", "ServicePack=12\nSPTranID=345\n",
         "", true, 12, 345, false},
        {"Unix reads version", PushUpdOSType_Unix, false, "version",
         "ServicePack=12\nSPTranID=345\n", "", true, 12, 345, false},
        {"Unix ignores version.txt", PushUpdOSType_Unix, true, "version.txt",
         "ServicePack=12\nSPTranID=345\n", "", false, -1, 0, false},
        {"service pack only", PushUpdOSType_Windows, false, "version.txt", "ServicePack=12\n", "",
         false, 12, 0, false},
        {"transaction only", PushUpdOSType_Windows, false, "version.txt", "SPTranID=345\n", "",
         false, -1, 345, false},
        {"staging without binaries", PushUpdOSType_Windows, true, "", "", "", false, -1, 0, true},
        {"staging with 32-bit binaries", PushUpdOSType_Windows, true, "", "", "BinaryPayload32",
         false, -1, 0, false},
        {"staging with 64-bit binaries", PushUpdOSType_Windows, true, "", "", "BinaryPayload",
         false, -1, 0, false},
        {"regular without binaries", PushUpdOSType_Windows, false, "", "", "", false, -1, 0, false},
    };
    CQDPatchesUpdateDBServer server;
    CacheConverter converter(server, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = root / c.name;
        fs::create_directories(folder / "LooseUpdates");
        if (*c.versionFile != '\0')
            write(folder / c.versionFile, c.text);
        if (*c.payload != '\0')
            write(folder / c.payload / "setup.bin", "binary");
        ASSERT_TRUE(CQDPatchesUpdateDBServer::setStagingCacheStatus(true));
        _SPVersion sp;
        EXPECT_EQ(
            converter.getSPInfoFromVersionFile(folder.string(), c.family, c.staging, false, sp),
            c.result);
        EXPECT_EQ(sp.getMajorNum(), c.major);
        EXPECT_EQ(sp.getTransactionId(), c.transaction);
        EXPECT_EQ(fs::exists(folder), !c.deleted);
        uint32_t status = 7;
        ASSERT_TRUE(CQDPatchesUpdateDBServer::getStagingCacheStatus(status));
        EXPECT_EQ(status, c.deleted ? 1u : 0u) << "only a deleted staging folder turns it invalid";
    }
    // Quiet: the same results without the lines about missing keys.
    const size_t before = m_log.Lines().size();
    _SPVersion sp;
    EXPECT_FALSE(converter.getSPInfoFromVersionFile((root / "service pack only").string(),
                                                    PushUpdOSType_Windows, false, true, sp));
    EXPECT_EQ(sp.getMajorNum(), 12);
    for (size_t i = before; i < m_log.Lines().size(); ++i)
        EXPECT_EQ(m_log.Lines()[i].find("Could not read"), std::string::npos) << m_log.Lines()[i];
    EXPECT_FALSE(converter.getSPInfoFromVersionFile((root / "service pack only").string(),
                                                    PushUpdOSType_Windows, false, false, sp));
    EXPECT_TRUE(m_log.Contains("Could not read the Feature Release transaction Id from"));
}

// A legacy staging move that stopped after it had taken over a first OS folder left the staging
// status invalid and its mark in the cache root: the next run carries on, clears what the stopped
// run had under way (in the OS folders too) and ends in the tree of an uninterrupted move. Without
// the mark an invalid status stops the run and changes nothing.
TEST_P(ConvertCacheTest, StoppedLegacyMoveCarriesOnOnlyWithItsMark) {
    UseNewDownload(false);
    samplecache::SampleOptions expected = Fixed(10, 5, false);
    expected.root = m_expected.string();
    samplecache::SampleManifest manifest;
    std::string error;
    ASSERT_TRUE(samplecache::GenerateSampleCache(expected, manifest, error)) << error;
    for (bool mark : {false, true}) {
        SCOPED_TRACE(mark ? "with the mark" : "without the mark");
        fs::remove_all(m_cache / "QDMedia");
        fs::remove_all(m_cache / "QDMedia-Staging");
        Generate(Fixed(9, 4, false));
        Generate(Fixed(10, 5, true));
        // The state of a run stopped after its first OS folder: that folder is in the regular
        // cache, the staging status is invalid.
        const fs::path release = "11.0.0";
        fs::remove_all(m_cache / "QDMedia" / release / "Windows" / "BinaryPayload32");
        fs::rename(m_cache / "QDMedia-Staging" / release / "Windows" / "BinaryPayload32",
                   m_cache / "QDMedia" / release / "Windows" / "BinaryPayload32");
        ASSERT_TRUE(CQDPatchesUpdateDBServer::setStagingCacheStatus(false));
        if (mark) {
            std::ofstream(m_cache / "StagingMove.pending") << "staging move under way\n";
            // Stopped later, in fact: after the 64-bit folder too, while it cleared the loose
            // updates of a Unix OS folder for the newer service pack (renamed away, half
            // deleted) with the staging folder's copy beside it; and a mark's new text that
            // never took the mark's name.
            fs::remove_all(m_cache / "QDMedia" / release / "Windows" / "BinaryPayload");
            fs::rename(m_cache / "QDMedia-Staging" / release / "Windows" / "BinaryPayload",
                       m_cache / "QDMedia" / release / "Windows" / "BinaryPayload");
            fs::path unixOS;
            for (const auto& entry : fs::directory_iterator(m_cache / "QDMedia" / release / "Unix"))
                if (entry.is_directory())
                    unixOS = entry.path();
            ASSERT_FALSE(unixOS.empty());
            const fs::path staged =
                m_cache / "QDMedia-Staging" / release / "Unix" / unixOS.filename();
            fs::copy(staged, unixOS.string() + ".convert-incoming", fs::copy_options::recursive);
            fs::rename(unixOS / "LooseUpdates", unixOS / "LooseUpdates.convert-removing");
            std::ofstream(m_cache / "StagingMove.pending.convert-incoming") << "staging";
        }
        const fs::path before = home().path() / "before";
        fs::remove_all(before);
        fs::copy(m_cache, before, fs::copy_options::recursive);
        Convert();
        if (!mark) {
            EXPECT_TRUE(
                m_log.Contains("Staging cache status is invalid. The staging cache might "
                               "be incomplete."));
            EXPECT_EQ(DiffTrees(before, m_cache), "");
            continue;
        }
        EXPECT_EQ(Diff(), "");
        EXPECT_FALSE(fs::exists(m_cache / "QDMedia-Staging" / release));
        EXPECT_FALSE(fs::exists(m_cache / "StagingMove.pending"));
        EXPECT_FALSE(fs::exists(m_cache / "StagingMove.pending.convert-incoming"));
    }
}

// With the third flag set the database is synchronised even when nothing moved, but not when the
// staging cache holds no readable version file: the run ends there.
TEST_P(ConvertCacheTest, LegacyMoveWithoutAStagingVersionFileEndsBeforeTheSync) {
    UseNewDownload(false);
    Generate(Fixed(10, 5, true));
    fs::remove(m_cache / "QDMedia-Staging" / "11.0.0" / "Windows" / "version.txt");
    fs::remove(m_cache / "QDMedia-Staging" / "11.0.0" / "Unix" / "version");
    CQDPatchesUpdateDBServer server;
    EXPECT_TRUE(server.ConvertCache(true, false, true, false, nullptr));
    EXPECT_TRUE(m_log.Contains("Failed to read SP info from staging cache."));
    EXPECT_FALSE(m_log.Contains("Always sync DB is set"));
    EXPECT_TRUE(fs::exists(m_cache / "QDMedia-Staging" / "11.0.0" / "Windows" / "BinaryPayload"));
    EXPECT_FALSE(fs::exists(m_cache / "StagingMove.pending"));
}

// Caches the conversion leaves as they are and answers true for: a regular cache whose Windows
// folder is gone (also beside an incomplete staging cache), and one without a readable version
// file.
TEST_P(ConvertCacheTest, CachesWithoutAWindowsSourceAreLeftAlone) {
    const fs::path release = m_cache / "QDMedia" / "11.0.0";
    const std::function<void()> damages[] = {
        [&] { fs::remove_all(release / "Windows"); },
        [&] {
            fs::remove_all(release / "Windows");
            Generate(Fixed(10, 5, true));
            ASSERT_TRUE(CQDPatchesUpdateDBServer::setStagingCacheStatus(false));
        },
        [&] { fs::remove(release / "Windows" / "version.txt"); },
    };
    for (const auto& damage : damages) {
        fs::remove_all(m_cache / "QDMedia");
        fs::remove_all(m_cache / "QDMedia-Staging");
        Generate(Fixed(10, 3, false));
        damage();
        const fs::path before = home().path() / "before";
        fs::remove_all(before);
        fs::copy(m_cache, before, fs::copy_options::recursive);
        EXPECT_TRUE(Convert());
        EXPECT_EQ(DiffTrees(before, m_cache), "");
    }
}

// The entries of a report list whose source is `what`, each "what: detail".
std::string Entries(const std::vector<upd::layout::convert::ConversionEntry>& list,
                    const fs::path& what) {
    std::string text;
    for (const auto& entry : list)
        if (entry.what == what.string())
            text += entry.what + ": " + entry.detail + "\n";
    return text;
}

// An OS folder that is a symbolic link, and an OS folder of the other family inside a family
// folder, cannot be carried over: each is reported as skipped with its reason, and the family
// folder that holds them stays with them while the rest of the cache is converted.
TEST_P(ConvertCacheTest, OSFoldersThatCannotBeCarriedOverKeepTheirFamilyFolder) {
    samplecache::SampleOptions options = Fixed(10, 3, false);
    options.staleHotfixes = 0;  // which the conversion would drop from the folder it keeps
    Generate(options);
    const fs::path release = m_cache / "QDMedia" / "11.0.0";
    const fs::path outside = home().path() / "outside";
    fs::create_directories(outside);
    fs::rename(release / "Windows" / "BinaryPayload32", outside / "BinaryPayload32");
    fs::create_directory_symlink(outside / "BinaryPayload32",
                                 release / "Windows" / "BinaryPayload32");
    const std::string unixName = OSTypesInfo[16].name;
    fs::rename(release / "Unix" / unixName, release / "Windows" / unixName);
    const fs::path before = home().path() / "before";
    fs::copy(release / "Windows", before,
             fs::copy_options::recursive | fs::copy_options::copy_symlinks);

    ConversionReport report;
    ASSERT_TRUE(upd::layout::convert::ConvertCentralCache(report));
    EXPECT_NE(Entries(report.SkippedList(), release / "Windows" / "BinaryPayload32")
                  .find("symbolic link"),
              std::string::npos)
        << Entries(report.SkippedList(), release / "Windows" / "BinaryPayload32");
    EXPECT_NE(Entries(report.SkippedList(), release / "Windows" / unixName).find("Unix OS folder"),
              std::string::npos);
    // The Windows family folder stays whole, the link a link; the Unix one was carried over.
    EXPECT_EQ(DiffTrees(before, release / "Windows"), "");
    EXPECT_TRUE(fs::is_symlink(release / "Windows" / "BinaryPayload32"));
    EXPECT_TRUE(fs::exists(outside / "BinaryPayload32"));
    EXPECT_FALSE(fs::exists(release / "Unix"));
    EXPECT_EQ(Entries(report.RemovedList(), release / "Windows"), "");
    fs::path spRoot;
    for (const auto& entry : fs::directory_iterator(release))
        if (entry.path().filename().string().rfind("SP10_", 0) == 0)
            spRoot = entry.path();
    ASSERT_FALSE(spRoot.empty());
    EXPECT_TRUE(fs::is_directory(spRoot / "Windows" / "BinaryPayload"));
    EXPECT_FALSE(fs::exists(spRoot / "Windows" / "BinaryPayload32"));
    EXPECT_FALSE(fs::exists(spRoot / "Windows" / unixName));
    EXPECT_TRUE(fs::is_directory(spRoot / "Unix" / OSTypesInfo[22].name));
}

// Links anywhere in the tree (a loose file, a loose folder, a file inside an OS folder) pointing
// out of the cache are carried over as the same links; nothing behind them enters the cache.
TEST_P(ConvertCacheTest, LinksInTheTreeStayLinks) {
    Generate(Fixed(10, 3, false));
    const fs::path outside = home().path() / "outside";
    fs::create_directories(outside / "folder");
    std::ofstream(outside / "secret.txt") << "secret outside the cache\n";
    std::ofstream(outside / "folder" / "inner.txt") << "secret outside the cache\n";
    const fs::path windows = m_cache / "QDMedia" / "11.0.0" / "Windows";
    fs::create_symlink(outside / "secret.txt", windows / "Readme.txt");
    fs::create_directory_symlink(outside / "folder", windows / "Docs");
    fs::create_symlink(outside / "secret.txt",
                       windows / "BinaryPayload" / "LooseUpdates" / "Updates" / "extra.dll");

    ASSERT_TRUE(Convert()) << Logged();
    fs::path spRoot;
    for (const auto& entry : fs::directory_iterator(m_cache / "QDMedia" / "11.0.0"))
        if (entry.path().filename().string().rfind("SP10_", 0) == 0)
            spRoot = entry.path();
    ASSERT_FALSE(spRoot.empty());
    const fs::path media = spRoot / "Windows";
    ASSERT_TRUE(fs::is_symlink(media / "Readme.txt"));
    EXPECT_EQ(fs::read_symlink(media / "Readme.txt"), outside / "secret.txt");
    ASSERT_TRUE(fs::is_symlink(media / "Docs"));
    EXPECT_EQ(fs::read_symlink(media / "Docs"), outside / "folder");
    const fs::path extra = media / "BinaryPayload" / "LooseUpdates" / "Updates" / "extra.dll";
    ASSERT_TRUE(fs::is_symlink(extra));
    EXPECT_EQ(fs::read_symlink(extra), outside / "secret.txt");
    // grep -r reads no link: a copy of what is behind one would be found.
    const auto grep = testsupport::RunShell("grep -rl 'secret outside' '" + m_cache.string() + "'");
    EXPECT_EQ(grep.output, "");
    EXPECT_TRUE(fs::exists(outside / "folder" / "inner.txt"));
}

// A side-by-side folder of the converted service pack that exists already (files downloaded under
// the new download model before the conversion) is merged into: what only it holds stays, what
// the old cache brings replaces files of the same name.
TEST_P(ConvertCacheTest, AnExistingSideBySideFolderIsMergedInto) {
    Generate(Fixed(10, 3, false));
    Expect(Fixed(10, 3, false));
    fs::path expectedRoot;
    for (const auto& entry : fs::directory_iterator(m_expected / "QDMedia" / "11.0.0"))
        expectedRoot = entry.path();
    const fs::path spRoot = m_cache / "QDMedia" / "11.0.0" / expectedRoot.filename();
    const fs::path downloaded = fs::path("Windows") / "BinaryPayload" / "NewModelPackage";
    for (const fs::path& root : {spRoot, expectedRoot}) {
        fs::create_directories(root / downloaded);
        std::ofstream(root / downloaded / "fix.dll") << "downloaded under the new model\n";
    }
    // An older copy of a file the old cache holds too: the old cache's version wins.
    const fs::path version = fs::path("Windows") / "version.txt";
    std::ofstream(spRoot / version) << "ServicePack=SP10\n";
    const fs::path payload = fs::path("Windows") / "BinaryPayload";
    fs::path someFile;
    for (const auto& entry : fs::recursive_directory_iterator(expectedRoot / payload))
        if (entry.is_regular_file() && entry.path().string().find("NewModel") == std::string::npos)
            someFile = fs::relative(entry.path(), expectedRoot);
    ASSERT_FALSE(someFile.empty());
    fs::create_directories((spRoot / someFile).parent_path());
    std::ofstream(spRoot / someFile) << "an older copy\n";

    ASSERT_TRUE(Convert()) << Logged();
    EXPECT_EQ(Diff(), "");
}

// One run that writes the cache at a time: while another process holds the cache's lock, a
// conversion (the update server's, which fnConvertCache and a report of the central server run,
// and the host's) is refused, names the holder and changes nothing; once the holder is gone the
// conversion runs and leaves no lock file behind.
TEST_P(ConvertCacheTest, AConversionUnderWayRefusesAnother) {
    Generate(Fixed(10, 3, false));
    Expect(Fixed(10, 3, false));
    const fs::path lock = m_cache / "CacheWriter.lock";
    std::ofstream(lock) << "process 4242 (upd-host) since 2026-01-01 10:00:00\n";
    const fs::path before = home().path() / "before";
    fs::copy(m_cache, before, fs::copy_options::recursive);
    {
        // Another process holds the lock (flock, as a conversion does) until it is killed.
        testsupport::ChildProcess holder({"python3", "-c",
                                          "import fcntl, sys, time\n"
                                          "f = open(sys.argv[1])\n"
                                          "fcntl.flock(f, fcntl.LOCK_EX)\n"
                                          "print('held', flush=True)\n"
                                          "time.sleep(60)\n",
                                          lock.string()});
        ASSERT_TRUE(testsupport::WaitFor([&] {
            return holder.Output().find("held") != std::string::npos;
        })) << holder.Output();
        EXPECT_FALSE(Convert());
        EXPECT_TRUE(m_log.Contains("process 4242 (upd-host) since 2026-01-01 10:00:00"))
            << Logged();
        ConversionReport report;
        EXPECT_FALSE(upd::layout::convert::ConvertCentralCache(report));
        EXPECT_NE(Entries(report.SkippedList(), m_cache).find("process 4242"), std::string::npos)
            << Entries(report.SkippedList(), m_cache);
        EXPECT_EQ(DiffTrees(before, m_cache), "");
    }
    ASSERT_TRUE(Convert()) << Logged();
    EXPECT_EQ(Diff(), "");
    EXPECT_FALSE(fs::exists(lock));
}

// A conversion clears only its own leftovers: a copy another process has under way in the cache
// ("_copying", "_replaced") stays, while a copy a stopped conversion left beside its place goes.
TEST_P(ConvertCacheTest, OnlyTheConversionsOwnLeftoversAreCleared) {
    Generate(Fixed(10, 3, false));
    Expect(Fixed(10, 3, false));
    fs::path expectedRoot;
    for (const auto& entry : fs::directory_iterator(m_expected / "QDMedia" / "11.0.0"))
        expectedRoot = entry.path();
    const fs::path spRoot = m_cache / "QDMedia" / "11.0.0" / expectedRoot.filename();
    const fs::path others[] = {fs::path("Windows") / "BinaryPayload_copying",
                               fs::path("Windows") / "BinaryPayload_replaced_0"};
    for (const fs::path& root : {spRoot, expectedRoot}) {
        for (const fs::path& other : others) {
            fs::create_directories(root / other);
            std::ofstream(root / other / "part.bin") << "another process's work\n";
        }
    }
    const fs::path own = spRoot / "Windows" / "BinaryPayload32.convert-incoming";
    fs::create_directories(own);
    std::ofstream(own / "half.bin") << "half a copy";
    std::ofstream(spRoot / "Windows" / "version.txt.convert-incoming") << "half";

    ASSERT_TRUE(Convert()) << Logged();
    EXPECT_EQ(Diff(), "");
}

// A cache folder that is configured but does not exist holds nothing to convert, under either
// download model: the conversion answers true, takes no lock and creates nothing.
TEST_P(ConvertCacheTest, AMissingCacheFolderHasNothingToConvert) {
    fs::remove_all(m_cache);
    for (const bool newModel : {true, false}) {
        SCOPED_TRACE(newModel ? "new download model" : "old download model");
        UseNewDownload(newModel);
        EXPECT_TRUE(Convert()) << Logged();
        EXPECT_FALSE(fs::exists(m_cache));
        ConversionReport report;
        EXPECT_TRUE(upd::layout::convert::ConvertCentralCache(report)) << Logged();
        EXPECT_FALSE(report.Changed());
        EXPECT_EQ(report.FailureReason(), "");
        EXPECT_FALSE(fs::exists(m_cache));
    }
}

}  // namespace
