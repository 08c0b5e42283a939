// The folder-structure reader of the central software cache, as every update server makes it:
// the built-in default hierarchy, a site's "FolderStruct.xml", a hostile one, and the staging path.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "platform/log/EvDebug.h"
#include "platform/log/LogCapture.h"
#include "platform/suite/clients/QDGlobalParam.h"
#include "platform/suite/media/IFolderStruct.h"
#include "platform/version/SPVersion.h"
#include "src/cachereader/FolderStructFromCache.h"
#include "src/server/QDPatchesUpdateDBServer.h"
#include "src/server/ServerSettings.h"
#include "tests/platform/db/support/DbTestEnv.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

using QDInstallCommonUtils::IFolderStruct;

namespace {

namespace fs = std::filesystem;

// A reader obtained through GetFolderStructFromCache belongs to the caller and is released with
// DestroyFolderStructReader, so a unique_ptr needs this deleter in place of plain delete. The
// pointer from GetFolderStruct is never wrapped in it.
struct ReaderFree {
    void operator()(IFolderStruct* reader) const { DestroyFolderStructReader(reader); }
};
using ReaderPtr = std::unique_ptr<IFolderStruct, ReaderFree>;

// The zero service pack, which the default hierarchy writes into a path as "SP0_0_R0".
FullVersion Sp0() {
    return FullVersion(_SPVersion(0));
}

// Each test gets an empty cache folder with the new download model on. Site files and parameter
// changes must be in place before the test makes its server.
class FolderStructFromCacheTest : public dbtest::DbEngineTest {
  protected:
    void SetUp() override {
        DbEngineTest::SetUp();
        // The decision on the download model outlives a single server, so it is forgotten before
        // and after each test; otherwise a test that turns the model off would affect the next
        // one.
        upd::server::ForgetNewDownloadDecision();
        m_cache = home().path() / "SoftwareCache";
        fs::create_directories(m_cache);
        QDGlobalParam::set(QDGlobalParam::kUseNewDownload, "1");
        QDGlobalParam::set(QDGlobalParam::kPatchDirectory, m_cache.string());
    }
    void TearDown() override {
        upd::server::ForgetNewDownloadDecision();
        DbEngineTest::TearDown();
    }
    // Only the XML header and the root element are supplied here, so the entries must bring their
    // own "folders" or "files" element.
    void WriteSite(const std::string& entries) {
        testsupport::WriteFile(m_cache / "FolderStruct.xml",
                               "<?xml version=\"1.0\"?>\n<CacheHierarchy name=\"site\">\n" +
                                   entries + "</CacheHierarchy>\n");
    }

    fs::path m_cache;
    platform::log::LogCapture m_log{10};
};
UPD_DB_ENGINES(FolderStructFromCacheTest);

TEST_P(FolderStructFromCacheTest, DefaultHierarchyWithoutServicePack) {
    CQDPatchesUpdateDBServer server;
    IFolderStruct* reader = server.GetFolderStruct();
    ASSERT_NE(reader, nullptr);
    ASSERT_NE(server.GetCacheHierarchy(), nullptr);
    EXPECT_FALSE(m_log.Contains("Found Folder Struct"));
    // The whole map is compared, so a reader made without a service pack must not define any
    // service-pack variable.
    const std::map<std::string, std::string> expected = {
        {"MEDIAROOT", m_cache.string()}, {"VERSION", "11"}, {"BUILD", "80"}};
    EXPECT_EQ(reader->GetVariables(), expected);
    const std::string sp = m_cache.string() + "/QDMedia/11.0.0/SP0_0_R0";
    // The OS name is turned into its family for the path: WinX64 gives "Windows" and linux-x8664
    // gives "Unix".
    EXPECT_EQ(reader->GetFolderPath(2, "WinX64", Sp0(), false), sp + "/Windows");
    EXPECT_EQ(reader->GetFolderPath(2, "linux-x8664", Sp0(), false), sp + "/Unix");
    EXPECT_EQ(reader->GetFilePath(1, "Windows", Sp0(), false), sp + "/Windows/version.txt");
}

TEST_P(FolderStructFromCacheTest, ReaderForOneServicePack) {
    CQDPatchesUpdateDBServer server;
    // Major 24, transaction 1234 and revision 2 appear in the folder name below as "SP24_1234_R2".
    _SPVersion sp(24, 0, 1234, 2);
    IFolderStruct* raw = nullptr;
    ASSERT_TRUE(server.GetFolderStructFromCache(raw, &sp));
    ReaderPtr reader(raw);
    const auto vars = reader->GetVariables();
    // The three variables of the default reader plus SPMAJOR, TRANSACTIONID and REVISIONID.
    EXPECT_EQ(vars.size(), 6u);
    EXPECT_EQ(vars.at("SPMAJOR"), sp.ToStr(false));
    EXPECT_EQ(vars.at("TRANSACTIONID"), "1234");
    EXPECT_EQ(vars.at("REVISIONID"), "2");
    EXPECT_EQ(vars.at("VERSION"), "11") << "fixed, not taken from the service pack";
    // Sp0() is passed, yet the path names SP24_1234_R2: the service pack given when the reader was
    // made takes precedence over the zero one in the call.
    EXPECT_EQ(reader->GetFolderPath(3, "WinX64", Sp0(), false),
              m_cache.string() +
                  "/QDMedia/11.0.0/SP24_1234_R2/Windows/BinaryPayload/LooseUpdates/Updates");
}

TEST_P(FolderStructFromCacheTest, SiteHierarchyIsUsedAndUnreadableOneIsNot) {
    WriteSite(
        "<folders><CacheHierarchyEntry kind=\"2\" pathTemplate=\"$(MEDIAROOT)/site/$(OSFAMILY)\"/>"
        "</folders>\n");
    {
        CQDPatchesUpdateDBServer server;
        ASSERT_NE(server.GetFolderStruct(), nullptr);
        EXPECT_EQ(server.GetFolderStruct()->GetFolderPath(2, "WinX64", Sp0(), false),
                  m_cache.string() + "/site/Windows");
        EXPECT_TRUE(m_log.Contains("Found Folder Struct at path [" + m_cache.string() +
                                   "/FolderStruct.xml]. Using site-specific values."));
    }
    // The first server has logged "Found Folder Struct", which would defeat the check below that
    // the second one does not.
    m_log.Clear();
    // The elements are left unclosed, so the file cannot be parsed and the built-in hierarchy
    // applies again.
    testsupport::WriteFile(m_cache / "FolderStruct.xml", "<CacheHierarchy><folders>");
    CQDPatchesUpdateDBServer server;
    ASSERT_NE(server.GetFolderStruct(), nullptr) << "the default is used instead";
    EXPECT_FALSE(m_log.Contains("Found Folder Struct"));
    EXPECT_EQ(server.GetFolderStruct()->GetFolderPath(2, "WinX64", Sp0(), false),
              m_cache.string() + "/QDMedia/11.0.0/SP0_0_R0/Windows");
}

// A site file decides where the server creates, writes and deletes: nothing it names may lie
// outside the cache.
TEST_P(FolderStructFromCacheTest, HostileSiteHierarchyStaysBelowTheCache) {
    const fs::path outside = home().path() / "outside";
    fs::create_directories(outside);
    // The link lies inside the cache but leads out of it, so comparing the path text alone would
    // not notice. The "alias" link below also leads elsewhere, but to a folder within the cache.
    fs::create_symlink(outside, m_cache / "escape");
    fs::create_directories(m_cache / "inside");
    fs::create_symlink(m_cache / "inside", m_cache / "alias");
    // Each entry tries a different template under its own kind, so every result below can be
    // traced to one cause.
    WriteSite(
        "<folders>\n"
        "<CacheHierarchyEntry kind=\"2\" pathTemplate=\"/etc\"/>\n"
        "<CacheHierarchyEntry kind=\"3\" pathTemplate=\"relative/$(OSNAME)\"/>\n"
        "<CacheHierarchyEntry kind=\"5\" pathTemplate=\"$(MEDIAROOT)/../outside\"/>\n"
        "<CacheHierarchyEntry kind=\"6\" pathTemplate=\"$(MEDIAROOT)/escape/$(OSNAME)\"/>\n"
        "<CacheHierarchyEntry kind=\"9\" pathTemplate=\"$(MEDIAROOT)/alias/$(OSNAME)\"/>\n"
        "<CacheHierarchyEntry kind=\"10\" pathTemplate=\"$(MEDIAROOT)/$(EVIL)/x\"/>\n"
        "</folders>\n"
        "<files><CacheHierarchyEntry kind=\"1\" pathTemplate=\"/etc/passwd\"/></files>\n");
    CQDPatchesUpdateDBServer server;
    IFolderStruct* reader = server.GetFolderStruct();
    // Bad entries do not stop the reader from being made; each is refused when its path is asked
    // for, and the answer is then an empty string.
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->GetFolderPath(2, "WinX64", Sp0(), false), "") << "absolute template";
    EXPECT_EQ(reader->GetFolderPath(3, "WinX64", Sp0(), false), "") << "relative template";
    EXPECT_EQ(reader->GetFolderPath(5, "WinX64", Sp0(), false), "") << "..";
    EXPECT_EQ(reader->GetFolderPath(6, "WinX64", Sp0(), false), "") << "link leaving the cache";
    EXPECT_EQ(reader->GetFolderPath(10, "WinX64", Sp0(), false), "") << "unknown variable";
    EXPECT_EQ(reader->GetFilePath(1, "WinX64", Sp0(), false), "");
    // The path comes back as written, with "alias" in it and not the folder the link points to.
    EXPECT_EQ(reader->GetFolderPath(9, "WinX64", Sp0(), false), m_cache.string() + "/alias/WinX64")
        << "a link that stays inside the cache is fine";
    EXPECT_TRUE(m_log.Contains("Refusing path [/etc] of kind [2]"));
    EXPECT_TRUE(m_log.Contains("outside the media root"));
    // Asking for the paths must not have created anything outside the cache either.
    EXPECT_TRUE(fs::is_empty(outside));
}

TEST_P(FolderStructFromCacheTest, NothingWithoutTheNewDownloadModel) {
    QDGlobalParam::set(QDGlobalParam::kUseNewDownload, "0");
    // Without this the server could go on using a decision made before the parameter changed.
    upd::server::ForgetNewDownloadDecision();
    CQDPatchesUpdateDBServer server;
    EXPECT_EQ(server.GetFolderStruct(), nullptr);
    // The address is only a mark to compare with and is never dereferenced. With the model off,
    // the call returns false before it touches the caller's pointer.
    IFolderStruct* untouched = reinterpret_cast<IFolderStruct*>(0x10);
    EXPECT_FALSE(server.GetFolderStructFromCache(untouched, nullptr));
    EXPECT_EQ(untouched, reinterpret_cast<IFolderStruct*>(0x10));
}

TEST_P(FolderStructFromCacheTest, NoCacheFolderConfigured) {
    QDGlobalParam::remove(QDGlobalParam::kPatchDirectory);
    CQDPatchesUpdateDBServer server;
    EXPECT_EQ(server.GetFolderStruct(), nullptr);
    EXPECT_TRUE(m_log.Contains("Failed to get Havrel Patch Directory Location"));
}

TEST_P(FolderStructFromCacheTest, FailedCreationNullsTheCallersPointer) {
    // This file is well-formed XML, but its kind -2 makes the creation fail. Unlike the unreadable
    // file above, it does not lead back to the default hierarchy.
    WriteSite(
        "<folders><CacheHierarchyEntry kind=\"-2\" pathTemplate=\"$(MEDIAROOT)/x\"/>"
        "</folders>\n");
    CQDPatchesUpdateDBServer server;
    EXPECT_EQ(server.GetFolderStruct(), nullptr);
    _SPVersion sp(24, 0, 1234, 2);
    // A non-null start value is needed to show that a failed creation resets the pointer, so a
    // caller cannot go on to use or free an old one.
    IFolderStruct* reader = reinterpret_cast<IFolderStruct*>(0x10);
    EXPECT_FALSE(server.GetFolderStructFromCache(reader, &sp));
    EXPECT_EQ(reader, nullptr);
    EXPECT_TRUE(m_log.Contains("Failed to create folder struct reader using spVer [" +
                               sp.ToFullStr(true) + "]"));
}

TEST(GetStagingCachePath, ReplacesOnlyTheFirstRegularCacheFolder) {
    // A path already in staging must not gain a second "-Staging", and a path without the folder,
    // or an empty one, stays as it is.
    const std::pair<std::string, std::string> cases[] = {
        {"/c/QDMedia/11.0.0/QDMedia", "/c/QDMedia-Staging/11.0.0/QDMedia"},
        {"/c/QDMedia-Staging/11.0.0", "/c/QDMedia-Staging/11.0.0"},
        {"/c/Other/11.0.0", "/c/Other/11.0.0"},
        {"QDMedia", "QDMedia-Staging"},
        {"", ""},
    };
    EvDebug log;
    for (const auto& [in, out] : cases) {
        // The function edits its argument in place, so it works on a copy while the input is kept
        // for the failure message.
        std::string path = in;
        GetStagingCachePath(path, log);
        EXPECT_EQ(path, out) << in;
    }
}

}  // namespace
