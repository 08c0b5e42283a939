// The binary-set helpers on the seeded database (SQLite, and PostgreSQL when a server is up):
// lookups by id and by name (names are bound values: a name that would change the query finds
// nothing), the additional-package folders as find(1) sees them, and the Unix OS name lookup
// without a central cache.
#include <gtest/gtest.h>

#include <string>

#include "platform/log/LogCapture.h"
#include "src/db/lookups/DownloadModel.h"
#include "src/requests/BinarySetHelpers.h"
#include "tests/platform/db/support/DbTestEnv.h"
#include "tests/support/Process.h"

namespace {

// Names that would widen the query if they were formatted into it.
const char* const kHostileNames[] = {"Win32' OR '1'='1", "x'; DELETE FROM simBinarySet; --"};

class BinarySetHelpersTest : public dbtest::DbEngineTest {
  protected:
    void SetUp() override {
        DbEngineTest::SetUp();
        SeedFixture();
        upd::db::ForgetDownloadModelDecision();
    }
    void TearDown() override {
        upd::db::ForgetDownloadModelDecision();
        DbEngineTest::TearDown();
    }
    // The folders below the cache, as find prints them, sorted.
    std::string Folders(const std::string& cache) {
        const auto found = testsupport::RunShell("cd '" + cache +
                                                 "' && find . -mindepth 1 -type d | LC_ALL=C sort");
        EXPECT_EQ(found.exitCode, 0) << found.output;
        return found.output;
    }
    platform::log::LogCapture m_log{10};
};
UPD_DB_ENGINES(BinarySetHelpersTest);

TEST_P(BinarySetHelpersTest, ProcessorNameByIdOrName) {
    struct Case {
        std::string name;
        int id;
        std::string expected;  // "-" stands for the text left as it was
    };
    const Case cases[] = {
        {"WinX64", 0, "x64"}, {"Win32", 7, "x86_64"},     {"unknown", 0, "-"},
        {"unknown", 99, "-"}, {kHostileNames[0], 0, "-"}, {kHostileNames[1], 0, "-"},
    };
    for (const Case& c : cases) {
        std::string text = "-";
        EXPECT_TRUE(getProcNameForBsName(text, c.name, c.id)) << c.name;
        EXPECT_EQ(text, c.expected) << c.name << " " << c.id;
    }
    EXPECT_EQ(QueryInt("SELECT COUNT(*) FROM simBinarySet"), 3);
}

TEST_P(BinarySetHelpersTest, IdByName) {
    int id = 0;
    GetBsIdFromBsName("LinuxX8664", id);
    EXPECT_EQ(id, 7);
    for (const std::string& name :
         {std::string("NoSuchSet"), std::string(kHostileNames[0]), std::string(kHostileNames[1])}) {
        id = 0;
        GetBsIdFromBsName(name, id);
        EXPECT_EQ(id, -1) << name;
    }
    EXPECT_TRUE(m_log.Contains("simBinarySet table returned NODATA for bsName(NoSuchSet)"));
    EXPECT_EQ(QueryInt("SELECT COUNT(*) FROM simBinarySet"), 3);
}

TEST_P(BinarySetHelpersTest, AdditionalPackageFolders) {
    Exec(
        "INSERT INTO simAdditionalPackage (PkgId, Name, BinarySetId, OSName) VALUES (6001, "
        "'PkgA', 1, 'win32'), (6002, 'PkgB', 1, 'win32'), (6003, 'PkgC', 7, 'linux'), (6004, "
        "'../Escape', 1, 'win32')");
    const std::string cache = home().str() + "/cache16";
    EXPECT_TRUE(createAdditionalPackageFolders(cache));
    EXPECT_EQ(Folders(cache),
              "./AdditionalPackages\n"
              "./AdditionalPackages/Win32\n"
              "./AdditionalPackages/Win32/PkgA\n"
              "./AdditionalPackages/Win32/PkgB\n"
              "./AdditionalPackages/WinX64\n"
              "./AdditionalPackages/WinX64/PkgA\n"
              "./AdditionalPackages/WinX64/PkgB\n");
    EXPECT_TRUE(m_log.Contains("Additional Packages are created successfully"));
    EXPECT_TRUE(m_log.Contains("Additional package [6004] names the folder [../Escape]"));

    // A central server of release id 15 gets no folders for package 6002.
    Exec("UPDATE APP_Client SET releaseId = 15 WHERE id = 2");
    const std::string cache15 = home().str() + "/cache15";
    EXPECT_TRUE(createAdditionalPackageFolders(cache15));
    EXPECT_EQ(Folders(cache15),
              "./AdditionalPackages\n"
              "./AdditionalPackages/Win32\n"
              "./AdditionalPackages/Win32/PkgA\n"
              "./AdditionalPackages/WinX64\n"
              "./AdditionalPackages/WinX64/PkgA\n");
}

TEST_P(BinarySetHelpersTest, UnixOsNameWithoutCentralCache) {
    // The new download model is on; without the central cache directory nothing is looked up.
    Exec("DELETE FROM VtGlobalParam WHERE name = 'Patch Directory'");
    EXPECT_EQ(GetBSIdFromUnixOSName("Linux"), 0);
    EXPECT_TRUE(m_log.Contains("Unable to get the HV cache directory"));
    EXPECT_FALSE(m_log.Contains("Couldn't found in unixPackages.xml."));
}

TEST_P(BinarySetHelpersTest, UnixOsNameWithoutServicePackMedia) {
    // The central cache exists but holds no service-pack media.
    EXPECT_EQ(GetBSIdFromUnixOSName("Linux"), 0);
    EXPECT_TRUE(m_log.Contains("Unable to find the SP level of HV software cache."));
}

}  // namespace
