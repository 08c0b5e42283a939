// Media version files, versions from update names, and the highest installed transaction id.
#include <gtest/gtest.h>

#include <string>

#include "platform/settings/QDPlatformInfo.h"
#include "platform/version/FullVersion.h"
#include "platform/version/SPVersion.h"
#include "src/shared/installcommon/CPatchInstallCommon.h"
#include "tests/shared/SharedTestHome.h"
#include "tests/support/TempDir.h"

namespace {

using nPatchDownload::CPatchInstallCommon;

// Checks how versions are read from media files, update names and separate parts, and how the
// highest transaction id is found among the installed updates. The tables start from a version
// with known odd values, so a failed read can be shown to change nothing and a good one to leave
// none of the old values behind. The last test keeps one running maximum across several calls
// while it adds settings, so its steps must stay in order.
struct MediaCase {
    std::string text;
    bool ok;
    const char* version;  // format 3 of the result, or of the untouched version on failure
};

TEST(InstallCommonVersion, MediaVersionFiles) {
    sharedtest::TestHome home;
    // ServicePack and SPTranID are required; a missing Version or RevisionNumber gives zeros. In
    // "11.24.7" the first part is the release, the second the build, and the third is ignored. In
    // the Unix form VERSION=11.0.0 first gives build 0, and BUILD=BUILD80 then makes it 80.
    const MediaCase cases[] = {
        // Windows form: the whole file is read.
        {"ServicePack=SP24\nSPTranID=5\nRevisionNumber=2\n", true, "V0B0_SP24_5_R2"},
        {"Version=11.24.7\nServicePack=SP24a\nSPTranID=100\nRevisionNumber=7\n", true,
         "V11B24_SP24a_100_R7"},
        {"version=11.24\r\nservicepack=SP24\r\nsptranid=5\r\n", true, "V11B24_SP24_5_R0"},
        // Unix form: BUILD=BUILD after VERSION= gives the build.
        {"VERSION=11.0.0\nBUILD=BUILD80\nServicePack=SP24\nSPTranID=5\nRevisionNumber=1\n", true,
         "V11B80_SP24_5_R1"},
        {"BUILD=BUILD100\nServicePack=SP24\nSPTranID=5\nRevisionNumber=1\n", true,
         "V0B100_SP24_5_R1"},
        // A longer key ending in "Version=" is taken as the version line.
        {"ProductVersion=12.3.4\nServicePack=SP2\nSPTranID=0\n", true, "V12B3_SP2_0_R0"},
        {"Version=010.08\nServicePack=SP2\nSPTranID=010\n", true, "V10B8_SP2_10_R0"},
        {"Version=11\nServicePack=SP2\nSPTranID=1\n", true, "V11B0_SP2_1_R0"},
        // "0x" numbers are hexadecimal.
        {"ServicePack=SP24\nSPTranID=0x10\n", true, "V0B0_SP24_16_R0"},
        {"Version=0xB.0x18\nServicePack=SP2\nSPTranID=1\nRevisionNumber=0X2\n", true,
         "V11B24_SP2_1_R2"},
        // Failures leave the version untouched.
        {"ServicePack=SP24\nRevisionNumber=2\n", false, "V9B9_SP9_9_R9"},
        {"SPTranID=5\n", false, "V9B9_SP9_9_R9"},
        {"ServicePack=SP24\nSPTranID=0xg\n", false, "V9B9_SP9_9_R9"},
        {"ServicePack=SP24\nSPTranID=-1\n", false, "V9B9_SP9_9_R9"},
        {"ServicePack=SP24\nSPTranID=5\nRevisionNumber=two\n", false, "V9B9_SP9_9_R9"},
        {"Version=x.1\nServicePack=SP24\nSPTranID=5\n", false, "V9B9_SP9_9_R9"},
        {"Version=11.B80\nServicePack=SP24\nSPTranID=5\n", false, "V9B9_SP9_9_R9"},
        {"ServicePack=not a pack\nSPTranID=5\n", false, "V9B9_SP9_9_R9"},
        {"", false, "V9B9_SP9_9_R9"},
    };
    const std::string path = (home.path() / "version.txt").string();
    for (const MediaCase& c : cases) {
        SCOPED_TRACE(c.text);
        testsupport::WriteFile(path, c.text);
        FullVersion version;
        // Preset again for each case. A success without a Version line must give V0B0, so the 9s
        // are replaced and not merged with the new parts.
        ASSERT_TRUE(
            version.set_formatted_str("V9B9_SP9_9_R9", FullVersion::eFormatReleaseSPTransaction));
        EXPECT_EQ(CPatchInstallCommon::GetMediaVersionFromFile(path, version), c.ok);
        EXPECT_EQ(version.formatted_str(FullVersion::eFormatReleaseSPTransaction), c.version);
    }
    FullVersion version;
    EXPECT_FALSE(CPatchInstallCommon::GetMediaVersionFromFile(home.str() + "/none", version));
    // With no file, nothing is read: the release text is empty, and -1 stands for a transaction id
    // that was not found.
    EXPECT_TRUE(
        home.log().Contains("Invalid Feature Release [] or transaction Id [-1] retrieved "
                            "from file [" +
                            home.str() + "/none]"));
}

TEST(InstallCommonVersion, VersionFromUpdateName) {
    sharedtest::TestHome home;
    struct Case {
        const char* name;
        uint32_t status;
        int release;
        int build;
    };
    // A name needs a dot after the release and a B before the first dash. "11.24B100" gives 11 and
    // 100, and the 24 is skipped. "11B80-SP24" has no dot, and in "11.0.0-SP24B80" the B comes too
    // late.
    const Case cases[] = {
        {"11.0.0B80-SP24", 0, 11, 80},
        {"11.24B100", 0, 11, 100},  // a loose update: the build runs to the end
        {"11.0B080-SP2a", 0, 11, 80},
        {"11B80-SP24", 0x80000008, 7, 7},
        {".0B80-SP24", 0x80000008, 7, 7},
        {"11.0.0B-SP24", 0x80000008, 7, 7},
        {"11.0.0-SP24B80", 0x80000008, 7, 7},
        {"11.0.0", 0x80000008, 7, 7},
        {"11.0.0Bx80-SP24", 0x80000008, 7, 7},
        {"0x11.0B0x50", 0, 17, 80},  // "0x" numbers are hexadecimal
        {"0xg.0B80", 0x80000008, 7, 7},
        {"", 0x80000008, 7, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FullVersion version;
        // Release and build start at 7, so the failing cases show that neither is changed, even
        // when the release alone could be read.
        version.Set(FullVersion::eRelease, 7);
        version.Set(FullVersion::eBuild, 7);
        EXPECT_EQ(CPatchInstallCommon::GetSPVersionFromString(c.name, version), c.status);
        EXPECT_EQ(version.Get(FullVersion::eRelease), c.release);
        EXPECT_EQ(version.Get(FullVersion::eBuild), c.build);
    }
    EXPECT_TRUE(home.log().Contains("SP version is not found in updates name"));
}

TEST(InstallCommonVersion, MediaVersionFromParts) {
    FullVersion version;
    // A pack number is set first to show that SetMediaVer clears it instead of keeping what the
    // version held.
    version.Set(FullVersion::eUPNumber, 3);
    CPatchInstallCommon::SetMediaVer(version, 11, 80, _SPVersion("SP24a_100_R7"));
    EXPECT_EQ(version.formatted_str(FullVersion::eFormatReleaseSPTransaction),
              "V11B80_SP24a_100_R7");
    EXPECT_EQ(version.Get(FullVersion::eUPNumber), 0);
}

TEST(InstallCommonVersion, HighestInstalledTransactionId) {
    sharedtest::TestHome home;
    // The variable is both input and output: the caller's value is the lower bound that an
    // installed id has to exceed.
    uint64_t highest = 50;
    // No value exists under the key yet, and that is an error rather than a result of 0.
    EXPECT_EQ(CPatchInstallCommon::GetHighestTransactionIdInstalled(highest), 0x8000000Du);
    EXPECT_TRUE(home.log().Contains("Failed to get all registry values under [UpdateBinTran]"));

    const char* key = "UpdateBinTran";
    // The id is the number after the underscore. 40 is below the starting 50, and the other three
    // values hold no usable number, so the result stays 50 and the call still succeeds.
    ASSERT_TRUE(QDPlatformInfo::setString(key, "sA", "SP24_40"));
    ASSERT_TRUE(QDPlatformInfo::setString(key, "sB", "CU3_"));
    ASSERT_TRUE(QDPlatformInfo::setString(key, "sC", "plain"));
    ASSERT_TRUE(QDPlatformInfo::setString(key, "sD", "SP24_0xg0"));
    EXPECT_EQ(CPatchInstallCommon::GetHighestTransactionIdInstalled(highest), 0u);
    EXPECT_EQ(highest, 50u);                                        // never lowered
    ASSERT_TRUE(QDPlatformInfo::setString(key, "sE", "SP24_075"));  // seventy-five, not octal
    ASSERT_TRUE(QDPlatformInfo::setString(key, "sF", "x_y_60"));
    EXPECT_EQ(CPatchInstallCommon::GetHighestTransactionIdInstalled(highest), 0u);
    // Both 75 and 60 exceed 50, so the result must be 75 in whichever order the values are read.
    EXPECT_EQ(highest, 75u);
    EXPECT_TRUE(home.log().Contains("Found higher transaction Id [75] on [sE]"));
    EXPECT_TRUE(home.log().Contains("Ignore registry key [sC], continuing"));
    EXPECT_TRUE(home.log().Contains("Ignore registry key [sD], continuing"));
    EXPECT_TRUE(home.log().Contains("Highest installed transaction Id is [75]"));
    // 0x100 is hexadecimal, so the id is 256 and beats 75; read as decimal digits it would be 100.
    ASSERT_TRUE(QDPlatformInfo::setString(key, "sG", "SP24_0x100"));
    EXPECT_EQ(CPatchInstallCommon::GetHighestTransactionIdInstalled(highest), 0u);
    EXPECT_EQ(highest, 256u);
    EXPECT_TRUE(home.log().Contains("Found higher transaction Id [256] on [sG]"));
}

}  // namespace
