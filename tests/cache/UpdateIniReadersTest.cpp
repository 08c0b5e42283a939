// The update cache's readers of update INI files.
#include <gtest/gtest.h>

#include <string>

#include "platform/base/InstanceHome.h"
#include "platform/log/EvDebug.h"
#include "platform/log/LogCapture.h"
#include "platform/settings/QDPlatformInfo.h"
#include "platform/suite/packages/CQdPatchesUpdateDBClient.h"
#include "src/cache/QDUpdateCache.h"
#include "src/shared/installcommon/CPatchInstallCommon.h"
#include "src/shared/installcommon/UpdateIniLines.h"
#include "tests/support/TempDir.h"

namespace {

using testsupport::WriteFile;

// The tests write small INI files below a temporary instance home and compare the record a reader
// fills with the expected one, field by field. Most go through QDUpdateCache; one feeds lines
// straight to UpdateIniLines, and one uses the static transaction id lookup of
// CPatchInstallCommon. Log lines gather in m_log for the whole test unless it is cleared.
class UpdateIniReaders : public ::testing::Test {
  protected:
    // Members are constructed before this body runs, so m_dir already has its path, but m_cache is
    // built before the home is set.
    UpdateIniReaders() { platform::base::SetInstanceHome(m_dir.path()); }
    // Runs before m_dir is destroyed, so the home stops pointing at the folder first.
    ~UpdateIniReaders() override { platform::base::SetInstanceHome({}); }
    std::string Folder() const { return m_dir.str() + "/update"; }
    // The default name is the file the general reader opens when asked for the Config folder, no
    // update pack and no file name of its own.
    void WriteIni(const std::string& text, const std::string& name = "Config/update.ini") {
        WriteFile(Folder() + "/" + name, text);
    }
    testsupport::TempDir m_dir;
    platform::log::LogCapture m_log{10};
    QDUpdateCache m_cache{42, true};
};

struct GeneralCase {
    std::string text;
    INIInfoForPatch expected;
};

// Builds an expected record from short field names; fields not listed keep the defaults of
// INIInfoForPatch. A name without a branch of its own, as "maxmedia" is, ends up in
// MaxMediaTransactionID, so a new field needs a new branch here.
INIInfoForPatch Expect(std::initializer_list<std::pair<const char*, std::string>> fields,
                       uint64_t space = 0, uint32_t hasJar = 0) {
    INIInfoForPatch r;
    for (const auto& [field, value] : fields) {
        const std::string f = field;
        // Every branch is a string member of r, so the conditional yields a reference into the
        // record and the assignment below changes r itself.
        std::string& target = f == "name"        ? r.PatchName
                              : f == "packages"  ? r.Packages
                              : f == "reboot"    ? r.RebootPackages
                              : f == "requires"  ? r.Requires
                              : f == "obsoletes" ? r.Obsoletes
                              : f == "alias"     ? r.AliasName
                              : f == "activesp"  ? r.ActiveSP
                              : f == "txn"       ? r.TransactionID
                                                 : r.MaxMediaTransactionID;
        target = value;
    }
    r.SpaceReqd = space;
    r.HasJar = hasJar;
    return r;
}

// Flags is compared with 0 and not with the expected record, since the reader must clear it
// whatever the text says. EXPECT rather than ASSERT lets one run show every differing field.
void ExpectRecord(const INIInfoForPatch& actual, const INIInfoForPatch& expected) {
    EXPECT_EQ(actual.PatchName, expected.PatchName);
    EXPECT_EQ(actual.Packages, expected.Packages);
    EXPECT_EQ(actual.RebootPackages, expected.RebootPackages);
    EXPECT_EQ(actual.Requires, expected.Requires);
    EXPECT_EQ(actual.Obsoletes, expected.Obsoletes);
    EXPECT_EQ(actual.AliasName, expected.AliasName);
    EXPECT_EQ(actual.SpaceReqd, expected.SpaceReqd);
    EXPECT_EQ(actual.ActiveSP, expected.ActiveSP);
    EXPECT_EQ(actual.HasJar, expected.HasJar);
    EXPECT_EQ(actual.Flags, 0u);
    EXPECT_EQ(actual.TransactionID, expected.TransactionID);
    EXPECT_EQ(actual.MaxMediaTransactionID, expected.MaxMediaTransactionID);
}

TEST_F(UpdateIniReaders, GeneralReaderLines) {
    // With VERSION=9.0 before these lines, reboot id 703 becomes "Pkg B," and 999, which no
    // package line carries, is dropped. Without that version the packages are not collected and
    // the ids stay as the raw text "703,999".
    const std::string pkgs = "[Pkg A:702]=Yes\n[Pkg B:703]=Yes\n[REBOOTPKGS]=703,999\n";
    // Some rules the cases pin down: a value starts after the last equals sign, so "[NAME]=a=b"
    // gives "b"; None is stored for a bracketed key but ignored for a bare one, leaving an earlier
    // value; package lines count only after a VERSION line that is high enough, so "Pkg A" before
    // VERSION=10.1 is lost. The zero-byte case passes its length of 19 because a plain literal
    // would end at the zero. The two QDBaseAgent lines with yes fill two slots each, hence four
    // names.
    const GeneralCase cases[] = {
        {"[REQUIRES]=None\n", Expect({{"requires", "None"}})},
        {"REQUIRES=None\n", Expect({})},
        {"REQUIRESSP=SP20\n", Expect({})},
        {"REQUIRES=a,b\nOBSOLETES=c\n[OBSOLETES]=None\nOBSOLETES=none\n",
         Expect({{"requires", "a,b"}, {"obsoletes", "None"}})},
        {"[NAME]=a=b\n", Expect({{"name", "b"}})},
        {"name=x\n NAME=y\n", Expect({})},
        {"[HASJAR]=Yes\n", Expect({}, 0, 1)},
        {"[HASJAR]=No\n", Expect({})},
        {"hasjar=yes\n", Expect({}, 0, 1)},
        {"VERSION=9.0\n" + pkgs, Expect({{"packages", "Pkg A,Pkg B,"}, {"reboot", "Pkg B,"}})},
        {pkgs, Expect({{"reboot", "703,999"}})},
        {"VERSION=8.0\n" + pkgs, Expect({{"reboot", "703,999"}})},
        {"VERSION=09.0\r\n[Pkg A:702]=Yes\r\n[REBOOTPKGS]=None\r\n",
         Expect({{"packages", "Pkg A,"}, {"reboot", "None"}})},
        {"[Pkg A:702]=Yes\nVERSION=10.1\n[Pkg B:703]=Yes\n[x]=Yes\n[:5]=Yes\n[Pkg C:704=Yes\n",
         Expect({{"packages", "Pkg B,"}})},
        {"[TransactionID]=55\n[ActiveSP]=SP24\n[ServicePackHotFix]=SP24a\n"
         "[MaxMediaTransactionID]=900\n[ALIASNAME]=Alias\n",
         Expect({{"txn", "55"}, {"activesp", "SP24a"}, {"maxmedia", "900"}, {"alias", "Alias"}})},
        {"[SPACENEEDED]=5000000000\n", Expect({}, 5000000000u)},
        {"SpaceNeeded=12\r\n", Expect({}, 12)},
        {"[SPACENEEDED]=-1\n[SpaceNeeded]=18446744073709551616\nSPACENEEDED=12MB\n", Expect({}, 7)},
        {"[SPACENEEDED]\n", Expect({}, 7)},
        {"[REQUIRES]\n", Expect({})},
        {"", Expect({})},
        {std::string(9000, 'x') + "=1\n[NAME]=n\n", Expect({{"name", "n"}})},
        // Keys match without regard to case, in any mix of cases.
        {"[ObSoLeTeS]=o\nAliasName=al\n[transactionid]=56\n[maxMEDIAtransactionID]=7\n"
         "[SERVICEPACKHOTFIX]=SP1\nrebootPkgs=r\n",
         Expect({{"obsoletes", "o"},
                 {"alias", "al"},
                 {"txn", "56"},
                 {"maxmedia", "7"},
                 {"activesp", "SP1"},
                 {"reboot", "r"}})},
        // A line's text ends at a zero byte: a key after it is not seen.
        {std::string("[A]=1\0[HASJAR]=Yes\n", 19), Expect({})},
        {"QDBaseAgent=Yes\n[qdbaseagent]=yes\nQDBaseAgent=No\n",
         // The table names this component in two slots.
         Expect({{"packages", "QDBaseAgent,QDBaseAgent,QDBaseAgent,QDBaseAgent,"}})},
    };
    for (const GeneralCase& c : cases) {
        // Cut to 120 characters because one case holds a line of more than 9000.
        SCOPED_TRACE(c.text.substr(0, 120));
        WriteIni(c.text);
        INIInfoForPatch record;
        // An expected 7 doubles as a marker: the record starts with 7, and texts such as "-1",
        // "12MB" or a number one past the 64-bit range must leave it there. A case that really
        // reads 7 would therefore prove nothing.
        if (c.expected.SpaceReqd == 7) {
            record.SpaceReqd = 7;  // kept when no line gives a number
        }
        // Nonzero start values show that the reader resets both fields: HasJar must end as 0 or 1,
        // and Flags as 0.
        record.HasJar = 5;
        record.Flags = 5;
        ASSERT_TRUE(m_cache.ReadUpdateINIFile(record, Folder(), true, false, ""));
        ExpectRecord(record, c.expected);
    }
    EXPECT_TRUE(m_log.Contains("Space needed [-1] is not a number"));
}

TEST_F(UpdateIniReaders, GeneralReaderFileNamesAndFailures) {
    // Each file carries a different name, so PatchName tells which one the reader opened.
    WriteIni("[NAME]=config\n");
    WriteIni("[NAME]=folder\n", "update.ini");
    WriteIni("[NAME]=pack\n", "Config/QDUpdatePack_Update.ini");
    WriteIni("[NAME]=own\n", "own.ini");
    struct Case {
        bool inConfig;
        bool updatePack;
        const char* fileName;
        const char* name;
    };
    // The last case shows that a given file name wins over the update-pack flag.
    const Case cases[] = {
        {true, false, "", "config"},
        {false, false, "", "folder"},
        {true, true, "", "pack"},
        {false, true, "own.ini", "own"},
    };
    for (const Case& c : cases) {
        INIInfoForPatch record;
        ASSERT_TRUE(
            m_cache.ReadUpdateINIFile(record, Folder(), c.inConfig, c.updatePack, c.fileName));
        EXPECT_EQ(record.PatchName, c.name);
    }
    INIInfoForPatch record;
    record.PatchName = "untouched";
    record.HasJar = 3;
    // The update-pack file exists only below Config, so looking in the folder itself fails with
    // errno 2, no such file. The record must stay as it was, including HasJar, which a successful
    // read would have reset.
    EXPECT_FALSE(m_cache.ReadUpdateINIFile(record, Folder(), false, true, ""));
    EXPECT_EQ(record.PatchName, "untouched");
    EXPECT_EQ(record.HasJar, 3u);
    EXPECT_TRUE(m_log.Contains("Failed to open update.ini file [" + Folder() +
                               "/QDUpdatePack_Update.ini] with errno [2]"));
    // A path of this length is refused with a log line of its own.
    EXPECT_FALSE(m_cache.ReadUpdateINIFile(record, std::string(1100, 'a'), true, false, ""));
    EXPECT_TRUE(m_log.Contains("is too long"));
}

TEST_F(UpdateIniReaders, Release15Reader) {
    const std::string text =
        "[NAME]=Win_Fix_1\r\nVERSION=8.0\r\n[Pkg A:702]=Yes\r\n[Pkg B:703]=Yes\r\n"
        "[REBOOTPKGS]=703,702,1\r\n[TransactionID]=5\r\n[ActiveSP]=SP2\r\n[REQUIRES]=a,b\r\n"
        "[SPACENEEDED]=10\r\n[:1]=Yes\r\n:[B:2]=Yes\r\n[C]=Yes\r\n";
    WriteIni(text, "UpdateINI/Win_Fix_1.ini");
    INIInfoForPatch record;
    // PatchName is input here: the reader opens the file of that name with ".ini" added.
    record.PatchName = "Win_Fix_1";
    ASSERT_TRUE(m_cache.ReadNewUpdateINIFile(record, Folder() + "/UpdateINI"));
    EXPECT_EQ(record.PatchName, "Win_Fix_1");
    // Packages are collected although the text says VERSION=8.0, unlike in the general reader. The
    // lines "[:1]", ":[B:2]" and "[C]" add nothing.
    EXPECT_EQ(record.Packages, "Pkg A,Pkg B,");
    // The names follow the order of the ids 703,702 and not that of the package lines; id 1
    // belongs to no package and is dropped.
    EXPECT_EQ(record.RebootPackages, "Pkg B,Pkg A,");
    EXPECT_EQ(record.Requires, "a,b");  // no carriage return left in any value
    EXPECT_EQ(record.SpaceReqd, 10u);
    // This reader leaves the transaction id and the active service pack empty even though the text
    // gives both.
    EXPECT_EQ(record.TransactionID, "");
    EXPECT_EQ(record.ActiveSP, "");

    INIInfoForPatch missing;
    missing.PatchName = "none";
    EXPECT_FALSE(m_cache.ReadNewUpdateINIFile(missing, Folder() + "/UpdateINI"));
    EXPECT_TRUE(m_log.Contains("Failed to open update.ini file [" + Folder() +
                               "/UpdateINI/none.ini]. Error [2]"));
    ASSERT_TRUE(QDPlatformInfo::setNumber("UpdateFlags", "nAllowReducedUpdates", 1));
    // The earlier failure logged the same text, so it has to go before its absence can be checked.
    // With the setting on, the read still fails but no longer logs the open error.
    m_log.Clear();
    EXPECT_FALSE(m_cache.ReadNewUpdateINIFile(missing, Folder() + "/UpdateINI"));
    EXPECT_FALSE(m_log.Contains("Failed to open update.ini file"));
}

TEST_F(UpdateIniReaders, OlderNotationNamesOfTheLegacyTable) {
    // A table of the test's own, so that the expected names depend only on the slots filled here.
    NameKey table[CQdPatchesUpdateDBClient::kPlatformListSize];
    table[3].m_name = "WindowsXP32";
    table[4].m_name = "WindowsXP64";
    table[9].m_name = "aix";
    table[10].m_name = "";
    struct Case {
        const char* line;
        const char* packages;
    };
    // A bracketed "WindowsXP" stands for both the 32 and 64 entries, whereas the full entry name
    // matches only without brackets. Output takes the table's spelling, so "[AIX]" gives "aix,". A
    // trailing space after Yes spoils the match, and "=Yes" must not match a slot with an empty
    // name.
    const Case cases[] = {
        {"[WindowsXP]=Yes", "WindowsXP32,WindowsXP64,"},
        {"windowsxp32=yes", "WindowsXP32,"},
        {"[WindowsXP32]=Yes", ""},
        {"[AIX]=YES", "aix,"},
        {"aix=Yes ", ""},
        {"=Yes", ""},
    };
    EvDebug log;
    for (const Case& c : cases) {
        INIInfoForPatch record;
        UpdateIniLines lines(record, UpdateIniLines::Reader::kGeneral, table, log, 1, "test");
        lines.Take(c.line);
        // Finish comes after the last line and before the record is read.
        lines.Finish();
        EXPECT_EQ(record.Packages, c.packages) << c.line;
    }
}

TEST_F(UpdateIniReaders, TransactionIdOfAnUpdate) {
    using nPatchDownload::CPatchInstallCommon;
    int32_t id = -1;
    // Nothing has been written to the folder yet, so the lookup returns an error code and logs
    // that it cannot read there.
    EXPECT_EQ(CPatchInstallCommon::GetTransIdForUpdate(Folder(), id), 0x80000010u);
    EXPECT_TRUE(m_log.Contains("Cannot read ini files in [" + Folder() + "], continuing"));
    const struct {
        const char* text;
        // Ids are decimal unless they start with 0x: "010" gives 10 and not the octal 8, and
        // "0x10" gives 16. Text without a usable number gives 0, and the key is also found in the
        // middle of a line.
        int32_t id;
    } cases[] = {{"[TransactionID]=010\n", 10},
                 {"[TransactionID]=abc\n", 0},
                 {"", 0},
                 {"[TransactionID]=0x10\r\n", 16},
                 {"[TransactionID]=0x\r\n", 0},
                 {"x [TransactionID]=77\n", 77}};
    for (const auto& c : cases) {
        WriteIni(c.text);
        // Starting from -1 shows that the call really writes 0 when the file has no usable id; the
        // return value is 0 in those cases too.
        id = -1;
        EXPECT_EQ(CPatchInstallCommon::GetTransIdForUpdate(Folder(), id), 0u);
        EXPECT_EQ(id, c.id) << c.text;
    }
}

}  // namespace
