// Update INI files read into the download engine's update records.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/version/FullVersion.h"
#include "src/shared/installcommon/CPatchInstallCommon.h"
#include "src/shared/jobs/CPatchDebug.h"
#include "src/shared/records/RetrievalRecords.h"
#include "src/shared/records/SupportedCUPackInCopy.h"
#include "tests/shared/SharedTestHome.h"
#include "tests/support/TempDir.h"

namespace {

using nPatchDownload::CPatchDebug;
using nPatchDownload::CPatchInstallCommon;
using nPatchDownload::tSupportedCUPackInCopy;
using nPatchDownload::tSupportedUpdatesInCopy;
using nPatchDownload::tSupportedUpdatesInCopyBase;

// Writes small update INI files and checks the record that ReadConfigurationFromIniFile fills from
// them. A table covers the line and value rules, and separate tests cover hotfixes, cumulative
// packs and missing files. The reader takes records of several types through one call, and the
// type decides whether a hotfix or a pack can be stored. Tests that read twice use the same file
// name, so a later write replaces the earlier text.
class InstallCommonIni : public ::testing::Test {
  protected:
    std::string Write(const std::string& text) {
        const std::string path = (home.path() / "update.ini").string();
        testsupport::WriteFile(path, text);
        return path;
    }
    sharedtest::TestHome home;
    CPatchDebug events;
};

// One INI text with the status and the fields it must produce. The fields are checked on failure
// too, since values read before or beside a bad one stay in the record.
struct LineCase {
    std::string text;
    uint32_t status;
    const char* name;
    // -1 is expected when a name was read but holds no known platform. 0 is the state without any
    // name, as in the case that has just a transaction id.
    int osId;
    // In the table UPDATE gives 1 and UpdatePack gives 2; another word or no type line gives 0.
    uint32_t type;
    int release;
    int build;
    // Numbers with a leading zero are decimal, and "0x" makes them hexadecimal: 010 is 10, and
    // 0x10 is 16. A sign or a bare "0x" fails and leaves 0.
    uint32_t transactionId;
    bool hotfix;
    const char* servicePack;  // format 1 of the version
};

TEST_F(InstallCommonIni, KeysAndLineRules) {
    // Keys work with or without brackets, and a platform is found at either end of the name.
    // "comment [NAME]=late" does not count, because the key must start the line. A malformed
    // VERSION leaves both release and build at 0, so no half of it is taken over.
    const LineCase cases[] = {
        {"[NAME]=linux-x8664_Fix_12\n[TransactionID]=42\n[VERSION]=11.0.0(BUILD80)\n", 0,
         "linux-x8664_Fix_12", 16, 0, 11, 80, 42, false, "SP-1"},
        // Keys match at the start of the trimmed line, in any case; CR LF line ends.
        {"  name=Fix_WinX64\r\n\t[transactionid]=010\r\n[version]=11.0.0(build100)\r\n"
         "[UpdateType]=UpdatePack\r\n",
         0, "Fix_WinX64", 3, 2, 11, 100, 10, false, "SP-1"},
        {"NAME=aix-ppc_Fix_1\nVERSION=11.0.0(BUILD80)\nTYPE=UPDATE\n[ActiveSP]=SP24a\n", 0,
         "aix-ppc_Fix_1", 14, 1, 11, 80, 0, false, "SP24a"},
        {"[NAME]=x_y\n[ServicePackHotFix]=SP24\n", 0, "x_y", -1, 0, 0, 0, 0, false, "SP24"},
        {"[NAME]=x\n[UPDATETYPE]=OTHER\nTYPE=other\n", 0, "x", -1, 0, 0, 0, 0, false, "SP-1"},
        {"comment [NAME]=late\n[NAME]=a_b\n", 0, "a_b", -1, 0, 0, 0, 0, false, "SP-1"},
        // Missing and malformed values.
        {"[TransactionID]=42\n", 0x8000000F, "", 0, 0, 0, 0, 42, false, "SP-1"},
        {"[NAME]=a_b\n[TransactionID]=0x10\n", 0, "a_b", -1, 0, 0, 0, 16, false, "SP-1"},
        {"[NAME]=a_b\n[TransactionID]=0x\n", 0x8000000F, "a_b", -1, 0, 0, 0, 0, false, "SP-1"},
        {"[NAME]=a_b\n[TransactionID]=-4\n", 0x8000000F, "a_b", -1, 0, 0, 0, 0, false, "SP-1"},
        {"[NAME]=a_b\n[VERSION]=11.0.0\n", 0x8000000F, "a_b", -1, 0, 0, 0, 0, false, "SP-1"},
        {"[NAME]=a_b\n[VERSION]=x.0(BUILD80)\n", 0x8000000F, "a_b", -1, 0, 0, 0, 0, false, "SP-1"},
        {"[NAME]=a_b\n[VERSION]=11.0.0(BUILD)\n", 0x8000000F, "a_b", -1, 0, 0, 0, 0, false, "SP-1"},
        {"[NAME]=a_b\n[CUVersion]=three\n", 0x8000000F, "a_b", -1, 0, 0, 0, 0, false, "SP-1"},
        {"[NAME]=a_b\n[ActiveSP]=not a pack\n", 0x8000000F, "a_b", -1, 0, 0, 0, 0, false, "SP-1"},
        {"[NAME]=ab\n[IsHotFix]=yes\n", 0x8000000F, "ab", -1, 0, 0, 0, 0, true, "SP-1"},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.text);
        tSupportedUpdatesInCopy record;
        // Set beforehand so that the later check for an empty value proves the record is reset
        // before it is filled.
        record.m_file = "kept only until the reset";
        EXPECT_EQ(CPatchInstallCommon::ReadConfigurationFromIniFile(Write(c.text), record, events),
                  c.status);
        EXPECT_EQ(record.m_name, c.name);
        EXPECT_EQ(static_cast<int>(record.m_osId), c.osId);
        EXPECT_EQ(record.m_updateType, c.type);
        EXPECT_EQ(record.m_version.Get(FullVersion::eRelease), c.release);
        EXPECT_EQ(record.m_version.Get(FullVersion::eBuild), c.build);
        EXPECT_EQ(record.m_transactionId, c.transactionId);
        // In the last case the flag is set although the call fails. The name "ab" has no
        // underscore, and a hotfix needs the part before it as prefix for its required hotfixes.
        EXPECT_EQ(record.m_isHotfix, c.hotfix);
        EXPECT_EQ(record.m_file, "");
        EXPECT_EQ(record.m_version.formatted_str(FullVersion::eFormatSP), c.servicePack);
    }
}

TEST_F(InstallCommonIni, RequiredHotfixesOfAHotfix) {
    const std::string path = Write(
        "[NAME]=linux-x8664_SP24-HotFix-7\n[IsHotFix]=Yes\n"
        "[REQUIRES]=SP24-HotFix-3,sp24a-hotfix-5; SP24-HotFix-6:SP24-Fix-1,,SP24-HotFix-\n"
        "[MaxMediaTransactionID]=900\n");
    tSupportedUpdatesInCopy record;
    ASSERT_EQ(CPatchInstallCommon::ReadConfigurationFromIniFile(path, record, events), 0u);
    // Two entries survive, prefixed with linux-x8664_ from the name and in their own case. The
    // expected set leaves out the entry after the blank, the Fix entry, the empty one and the one
    // with no number.
    EXPECT_EQ(record.m_requiredHotfixes,
              (std::set<std::string>{"linux-x8664_SP24-HotFix-3", "linux-x8664_sp24a-hotfix-5"}));
    EXPECT_EQ(record.m_maxMediaTransactionId, 900);
    // The media transaction id is stored twice, in its own field and in the version.
    EXPECT_EQ(record.m_version.Get(FullVersion::eSPTransactionId), 900);
    EXPECT_TRUE(home.log().Contains("Adding required HF [linux-x8664_SP24-HotFix-3]"));

    testsupport::WriteFile(path, "[NAME]=a_b\n[IsHotFix]=Yes\n[REQUIRES]=none\n");
    ASSERT_EQ(CPatchInstallCommon::ReadConfigurationFromIniFile(path, record, events), 0u);
    // A record that is read into again therefore still holds the hotfixes of the earlier file.
    EXPECT_TRUE(record.m_requiredHotfixes.size() == 2);  // the set is not the base part: kept

    // A hotfix needs a record that can hold required hotfixes; the base part is filled anyway.
    tSupportedUpdatesInCopyBase base;
    // The error comes after the common fields are filled, so the caller gets a name together with
    // a failure status.
    EXPECT_EQ(CPatchInstallCommon::ReadConfigurationFromIniFile(path, base, events), 0x80000023u);
    EXPECT_EQ(base.m_name, "a_b");
    EXPECT_TRUE(home.log().Contains("Update file [" + path +
                                    "] has IsHotfix set but cannot cast to updates format."));
}

TEST_F(InstallCommonIni, CumulativePack) {
    // VERSION comes last here, so setting release and build must not wipe the pack values that are
    // already in the version.
    const std::string path = Write(
        "[NAME]=WinX64_CU3\n[ActiveSP]=SP24\n[MaxMediaTransactionID]=1234\n[CUVersion]=3\n"
        "[CUFriendlyName]=Maintenance Release "
        "3\n[CUTransactionID]=55\n[VERSION]=11.0.0(BUILD80)\n");
    tSupportedCUPackInCopy pack;
    ASSERT_EQ(CPatchInstallCommon::ReadConfigurationFromIniFile(path, pack, events), 0u);
    // The file has no type line; the pack number alone makes the type 3.
    EXPECT_EQ(pack.m_updateType, 3u);
    // The text is put together from three keys: V11B80 from VERSION, SP24 from ActiveSP and 1234
    // from MaxMediaTransactionID. No revision is given, so it is R0.
    EXPECT_EQ(pack.m_version.formatted_str(FullVersion::eFormatReleaseSPTransaction),
              "V11B80_SP24_1234_R0");
    EXPECT_EQ(pack.m_version.formatted_str(FullVersion::eFormatUPTransaction), "CU3_55");
    EXPECT_EQ(pack.m_version.GetStr(FullVersion::eUPName), "Maintenance Release 3");
    // The number, transaction id and name are held in the message as well as in the version, and
    // the two must agree.
    EXPECT_EQ(pack.m_updatePack.GetIntOr(UpdatePatches::UpdatePack::kPackNumber, 0), 3);
    EXPECT_EQ(pack.m_updatePack.GetIntOr(UpdatePatches::UpdatePack::kTransactionId, 0), 55);
    EXPECT_EQ(pack.m_updatePack.GetStringOr(UpdatePatches::UpdatePack::kName),
              "Maintenance Release 3");

    tSupportedUpdatesInCopy update;
    // This record type has no place for a pack, so the same file that was read before now fails.
    EXPECT_EQ(CPatchInstallCommon::ReadConfigurationFromIniFile(path, update, events), 0x80000023u);
    EXPECT_TRUE(home.log().Contains("has CU number set but cannot cast to CU pack format."));

    // Without a pack number the message is never touched.
    testsupport::WriteFile(path, "[NAME]=WinX64_Fix\n[CUVersion]=0\n[CUFriendlyName]=x\n");
    tSupportedCUPackInCopy other;
    ASSERT_EQ(CPatchInstallCommon::ReadConfigurationFromIniFile(path, other, events), 0u);
    // A pack number of 0 counts as no pack, so the friendly name is dropped and the type stays 0.
    EXPECT_FALSE(other.m_updatePack.isSet(UpdatePatches::UpdatePack::kName));
    EXPECT_EQ(other.m_updateType, 0u);
}

TEST_F(InstallCommonIni, MissingFile) {
    tSupportedUpdatesInCopy record;
    EXPECT_EQ(
        CPatchInstallCommon::ReadConfigurationFromIniFile(home.str() + "/none", record, events),
        0x8000000Fu);
    // A folder is refused with the same code as a missing file.
    EXPECT_EQ(CPatchInstallCommon::ReadConfigurationFromIniFile(home.str(), record, events),
              0x8000000Fu);
    EXPECT_TRUE(home.log().Contains("Ini file [" + home.str() + "/none] does not exist."));
}

}  // namespace
