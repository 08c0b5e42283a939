// The download engine's procedures, run through statements on both engines: set, then get.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "platform/msg/classes/UpdatePatchesCacheUpdate.h"
#include "platform/msg/classes/UpdatePatchesVersions.h"
#include "platform/version/FullVersion.h"
#include "tests/platform/db/support/DbTestEnv.h"
#include "tests/platform/dbcatalog/procedures/ProcedureCall.h"

using namespace platform::db;
using namespace dbtest;

namespace {

// Each test starts from the same seeded rows and refers to them by literal id, such as client 5 at
// SP24a_100_R7 or release 16 at build 80. A change to the seed therefore shows up here as changed
// expected texts and counts.
class DownloadEngineProceduresTest : public DbEngineTest {
  protected:
    void SetUp() override {
        DbEngineTest::SetUp();
        // The base SetUp has to run first; the seeding then adds its rows before any test body
        // issues a statement.
        SeedFixture();
    }
};
UPD_DB_ENGINES(DownloadEngineProceduresTest);

// Two classes share the name here: UpdatePatches::FullVersion is the message that parses the XML,
// and the unqualified FullVersion wraps it to give the formatted texts the tests compare. A parse
// failure is recorded together with the XML but does not stop the test, so the comparison that
// follows usually fails as well.
FullVersion VersionOf(const std::string& xml) {
    UpdatePatches::FullVersion m;
    EXPECT_EQ(m.unserialize(xml), 0) << xml;
    return FullVersion(m);
}

// A CacheUpdateInfo document of media sets (release id, SP major, minor, transaction, revision,
// OS, update-pack number (0: none), pack transaction, pack name).
struct MediaSetArgs {
    // The order of these members matters, because the tests fill the struct by position. For
    // example {16, 24, 1, 100, 7, 3, 3, 130, "CU3"} is release 16, SP24 minor 1, transaction 100,
    // revision 7, OS 3, with pack 3 at transaction 130.
    int rel, major, minor, trans, rev, os, pack, packTrans;
    const char* name;
};
// Builds one MediaSet per entry and serializes them in the given order. The default operation of
// -1 leaves the operation field out of the document altogether, while 0 is written and makes the
// update procedures remove the listed records instead of storing them.
std::string MediaDoc(const std::vector<MediaSetArgs>& sets, int operation = -1) {
    using namespace UpdatePatches;
    CacheUpdateInfo doc;
    if (operation >= 0)
        doc.SetInt(CacheUpdateInfo::kOperation, operation);
    for (const auto& a : sets) {
        SPVersion sp;
        sp.SetInt(SPVersion::kRelId, a.rel);
        sp.SetInt(SPVersion::kSPNumber, a.major);
        sp.SetInt(SPVersion::kSPMinor, a.minor);
        sp.SetInt(SPVersion::kTransactionId, a.trans);
        sp.SetInt(SPVersion::kRevisionId, a.rev);
        MediaOSInfo os;
        os.SetInt(MediaOSInfo::kOsId, a.os);
        MediaSet set;
        set.SetObject(MediaSet::kSPVersion, sp);
        set.SetObject(MediaSet::kOS, os);
        // With pack number 0 the set carries no UpdatePack object at all, rather than one with
        // number 0. The media tests rely on this, and so does the check that simUpdateUPVersion
        // refuses such a set.
        if (a.pack > 0) {
            UpdatePack pack;
            pack.SetInt(UpdatePack::kPackNumber, a.pack);
            pack.SetInt(UpdatePack::kTransactionId, a.packTrans);
            pack.SetString(UpdatePack::kName, a.name);
            set.SetObject(MediaSet::kUpdatePack, pack);
        }
        doc.AppendObject(CacheUpdateInfo::kCacheSetup, set);
    }
    std::string xml;
    // EXPECT is needed here because ASSERT returns without a value and so cannot be used in a
    // function that returns a string.
    EXPECT_EQ(doc.serialize(xml), 0);
    return xml;
}

TEST_P(DownloadEngineProceduresTest, ClientVersions) {
    int rc = 0;
    bool isNull = false;
    // Client 5 holds SP24a_100_R7 of release 15 (build 0 in the catalogue).
    FullVersion v = VersionOf(CallText("simGetClientPackageFullVersion", {5, 0}, &rc));
    // Release 15 formats as V10 and its catalogue build 0 as B0. Release 16 with build 80 gives
    // V11B80 in the same way further down.
    EXPECT_EQ(v.formatted_str(FullVersion::eFormatReleaseSPTransaction), "V10B0_SP24a_100_R7");
    // A newer record of another package wins when any package is asked for.
    Exec(
        "INSERT INTO SimInstalledPackages (ClientId, simPackageID, ReleaseId, HighestSP, "
        "SPMinorVersion, SPText) VALUES (2, 702, 16, 30, 0, 'SP30_300_R2_CU4_310'), (2, 1, 16, "
        "28, 0, 'SP28_200_R1')");
    v = VersionOf(CallText("simGetClientPackageFullVersion", {2, 0}, &rc));
    // The stored SPText SP30_300_R2_CU4_310 is read in two parts: the service pack with its
    // transaction and revision is checked here, and the update pack CU4_310 by the next format.
    EXPECT_EQ(v.formatted_str(FullVersion::eFormatReleaseSPTransaction), "V11B80_SP30_300_R2");
    EXPECT_EQ(v.formatted_str(FullVersion::eFormatUPTransaction), "CU4_310");
    // Package id 1 confines the lookup to that package's row, so SP28 comes back although package
    // 702 of the same client holds SP30.
    v = VersionOf(CallText("simGetClientPackageFullVersion", {2, 1}, &rc));
    EXPECT_EQ(v.formatted_str(FullVersion::eFormatFolderName), "SP28_200_R1");
    // An unknown client gives a NULL text. CallText turns that into an empty string, so isNull is
    // what tells it apart from a version that is stored but empty.
    EXPECT_EQ(CallText("simGetClientPackageFullVersion", {42, 0}, &rc, &isNull), "");
    EXPECT_EQ(rc, DB_SUCCESS) << "one row even without data";
    EXPECT_TRUE(isNull);

    // The installed versions of the domain: every version a client runs, with the OS ids of the
    // clients at it, oldest first.
    Exec("INSERT INTO APP_ClientProp (clientId, attrName, attrVal) VALUES (2, 'BinarySetID', '3')");
    // Client 6 gets SP28 here and binary set 7 below, which the expected result reports as OS 22.
    // Binary set 3 of client 2 is reported as OS 3.
    Exec(
        "INSERT INTO SimInstalledPackages (ClientId, simPackageID, ReleaseId, HighestSP, "
        "SPMinorVersion, SPText) VALUES (6, 1, 16, 28, 0, 'SP28_200_R1')");
    Exec("INSERT INTO APP_ClientProp (clientId, attrName, attrVal) VALUES (6, 'BinarySetID', '7')");
    // Client 7 names no binary set (as `client add` without --binary-set registers one) and runs
    // SP28 too: it counts, under OS id 0, its OS not being known.
    Exec(
        "INSERT INTO SimInstalledPackages (ClientId, simPackageID, ReleaseId, HighestSP, "
        "SPMinorVersion, SPText) VALUES (7, 1, 16, 28, 0, 'SP28_200_R1')");
    UpdatePatches::InstalledVerOs domain;
    // The assertions down to the entry count stop the test early, because the code after them
    // indexes got[0] to got[2].
    ASSERT_EQ(domain.unserialize(CallText("simGetFullVersionAndOSInfo", {}, &rc)), 0);
    std::vector<UpdatePatches::InstalledVersions> entries;
    ASSERT_TRUE(domain.GetObjectList(UpdatePatches::InstalledVerOs::kInstalledVersions, entries));
    // Four clients make three entries: client 5 at SP24a, clients 6 and 7 together at SP28, and
    // client 2 at SP30. Client 2 also has an SP28 row for package 1, but it counts only at its
    // newest version, which is why OS 3 is absent from the SP28 entry.
    ASSERT_EQ(entries.size(), 3u);
    // The vector keeps the order of the entries, which is part of what is tested, while the set
    // makes the order of OS ids within one entry irrelevant.
    std::vector<std::pair<std::string, std::set<int64_t>>> got;
    for (const auto& e : entries) {
        std::set<int64_t> os;
        // The fallback of -1 makes a missing OS id visible, since 0 is itself an expected value
        // for a client whose OS is not known.
        for (const auto& o : *e.GetObjectList(UpdatePatches::InstalledVersions::kOSInfo))
            os.insert(o.GetIntOr(UpdatePatches::OSInfo::kOsId, -1));
        got.push_back({FullVersion(UpdatePatches::FullVersion(*e.GetObject(
                                       UpdatePatches::InstalledVersions::kFullVersion)))
                           .formatted_str(FullVersion::eFormatReleaseSPTransaction),
                       os});
    }
    EXPECT_EQ(got[0], (std::pair<std::string, std::set<int64_t>>{"V10B0_SP24a_100_R7", {22}}));
    EXPECT_EQ(got[1], (std::pair<std::string, std::set<int64_t>>{"V11B80_SP28_200_R1", {0, 22}}))
        << "clients 6 and 7 run SP28, below the release's highest: it is installed all the same";
    EXPECT_EQ(got[2], (std::pair<std::string, std::set<int64_t>>{"V11B80_SP30_300_R2", {3}}));

    // The result row is written straight into this struct. The column list below has to name the
    // members in the order the procedure returns them, and the number in a text format such as
    // s2049 repeats the size of the array, so both must change together.
    struct BuildOut {
        int32_t id;
        int32_t release;
        char build[2049];
    };
    const DBColumnDesc cols[] = {UPD_DB_COLUMN(BuildOut, id, "i"),
                                 UPD_DB_COLUMN(BuildOut, release, "i"),
                                 UPD_DB_COLUMN(BuildOut, build, "s2049")};
    ProcedureCall<BuildOut> p("GetClientBuildAndReleaseInfo", cols);
    p.Bind({2});
    // ASSERT keeps the lines below from reading a row that was not fetched.
    ASSERT_EQ(p.One(), DB_SUCCESS);
    EXPECT_EQ(p.getDataPtr()->id, 2);
    EXPECT_EQ(p.getDataPtr()->release, 16);
    EXPECT_STREQ(p.getDataPtr()->build, "80");
    // An unknown client has no row, never one that reads as release 0.
    ProcedureCall<BuildOut> unknown("GetClientBuildAndReleaseInfo", cols);
    unknown.Bind({42});
    EXPECT_EQ(unknown.One(), DB_NODATA);
}

// Both calls in the configuration test read into this layout. Its members follow the order of
// kConfigOut, and each array size appears again there as the number after the s.
struct ConfigOut {
    char protocol[65];
    char cache[4097];
    char ftpSite[4097];
    char ftpUser[4097];
    char ftpPassword[4097];
    int32_t passive;
    char httpSite[4097];
    int32_t token;
    char prefix[4097];
    int32_t delay;
    int32_t trellox;
};
const DBColumnDesc kConfigOut[] = {
    UPD_DB_COLUMN(ConfigOut, protocol, "s65"),      UPD_DB_COLUMN(ConfigOut, cache, "s4097"),
    UPD_DB_COLUMN(ConfigOut, ftpSite, "s4097"),     UPD_DB_COLUMN(ConfigOut, ftpUser, "s4097"),
    UPD_DB_COLUMN(ConfigOut, ftpPassword, "s4097"), UPD_DB_COLUMN(ConfigOut, passive, "i"),
    UPD_DB_COLUMN(ConfigOut, httpSite, "s4097"),    UPD_DB_COLUMN(ConfigOut, token, "i"),
    UPD_DB_COLUMN(ConfigOut, prefix, "s4097"),      UPD_DB_COLUMN(ConfigOut, delay, "i"),
    UPD_DB_COLUMN(ConfigOut, trellox, "i")};

TEST_P(DownloadEngineProceduresTest, DownloadConfiguration) {
    {
        // This call runs before the test stores a configuration and still yields one row, filled
        // with defaults: HTTPS, a SoftwareCache directory under the test's home and an empty HTTP
        // site. The enclosing block ends the call before the INSERT below changes the table.
        ProcedureCall<ConfigOut> p("PatchGetConfig", kConfigOut);
        p.Bind({});
        ASSERT_EQ(p.One(), DB_SUCCESS) << p.getErrorStr(DB_ERROR);
        EXPECT_STREQ(p.getDataPtr()->protocol, "HTTPS");
        EXPECT_EQ(std::string(p.getDataPtr()->cache), home().str() + "/SoftwareCache");
        EXPECT_STREQ(p.getDataPtr()->httpSite, "");
    }
    // The password is handed back exactly as stored: the encrypted text.
    const std::string cipher = "v1:AAECAwQFBgcICQoL:c2VjcmV0LWJ5dGVz";
    // Only the password is bound as a parameter, so the same cipher constant serves for storing
    // and for the later comparison. The other columns get values that differ from the defaults
    // where it matters, such as FTP in place of HTTPS.
    Exec(
        "INSERT INTO PatchDownloadConfig (id, DownloadProtocol, HVCacheDirectory, FTPSite, "
        "FTPUsername, FTPPassword, FTPUsePassive, HTTPSite, HTTPUseToken, ConfigURLPrefix, "
        "DownloadDelayDays, TrelloxID) VALUES (1, 'FTP', '/cache', 'ftp.example.com', 'fred', ?, "
        "0, '', 0, 'https://config.example.com/patches', 3, 9)",
        {DBValue::Text(cipher)});
    ProcedureCall<ConfigOut> p("PatchGetConfig", kConfigOut);
    p.Bind({});
    ASSERT_EQ(p.One(), DB_SUCCESS);
    // The reference points at the row held by p, so p has to stay alive and must not fetch again
    // while c is in use.
    const ConfigOut& c = *p.getDataPtr();
    EXPECT_STREQ(c.protocol, "FTP");
    EXPECT_STREQ(c.ftpSite, "ftp.example.com");
    EXPECT_EQ(std::string(c.ftpPassword), cipher);
    EXPECT_EQ(c.passive, 0);
    EXPECT_STREQ(c.prefix, "https://config.example.com/patches");
    EXPECT_EQ(c.trellox, 9);
}

// Covers three lookups in turn. The ids created by the first part become the rows that the offers
// in the second part list, so the order of the calls matters.
TEST_P(DownloadEngineProceduresTest, ServicePackIdsAndOffers) {
    int first = 0;
    int again = 0;
    int other = 0;
    // The procedure returns the id of the matching row and adds the row when there is none. The
    // second call differs in build (81) and in its empty name and finds the same id; the third
    // differs in revision (8) and gets a new one.
    ASSERT_EQ(CallInt("simGetSPVersionId", {16, 80, 24, 1, 100, 7, "SP24a", 0, 0}, &first),
              DB_SUCCESS);
    ASSERT_EQ(CallInt("simGetSPVersionId", {16, 81, 24, 1, 100, 7, "", 0, 0}, &again), DB_SUCCESS);
    ASSERT_EQ(CallInt("simGetSPVersionId", {16, 80, 24, 1, 100, 8, "", 0, 0}, &other), DB_SUCCESS);
    EXPECT_GT(first, 0);
    EXPECT_EQ(again, first) << "the build is not part of the match";
    EXPECT_NE(other, first);
    // Three calls leave two rows, one for revision 7 and one for revision 8, so the repeated call
    // did not insert a duplicate.
    EXPECT_EQ(QueryInt("SELECT COUNT(*) FROM PatchSPVersion"), 2);
    Exec(
        "INSERT INTO PatchSPVersion (ReleaseId, SPMajor, SPMinor, TransactionId, Revision, "
        "UPNumber, OSId, Flags) VALUES (16, 20, 0, 50, 1, 0, 0, 2), (15, 30, 0, 90, 1, 0, 0, 0)");

    // The members stand in the order of the procedure's result columns, and cols below repeats
    // that order. Members that share a declaration still need a column entry each.
    struct OfferOut {
        char SPName[33];
        int32_t SPMajor, SPMinor;
        char ReleaseStr[33], BuildIdString[33];
        int32_t Timestamp, bIsDVDPresent;
        char DVDName[33];
        int32_t bShowInGUI;
        char FriendlyName[257];
        int32_t TransactionId, RevisionId;
    };
    const DBColumnDesc cols[] = {UPD_DB_COLUMN(OfferOut, SPName, "s33"),
                                 UPD_DB_COLUMN(OfferOut, SPMajor, "i"),
                                 UPD_DB_COLUMN(OfferOut, SPMinor, "i"),
                                 UPD_DB_COLUMN(OfferOut, ReleaseStr, "s33"),
                                 UPD_DB_COLUMN(OfferOut, BuildIdString, "s33"),
                                 UPD_DB_COLUMN(OfferOut, Timestamp, "i"),
                                 UPD_DB_COLUMN(OfferOut, bIsDVDPresent, "i"),
                                 UPD_DB_COLUMN(OfferOut, DVDName, "s33"),
                                 UPD_DB_COLUMN(OfferOut, bShowInGUI, "i"),
                                 UPD_DB_COLUMN(OfferOut, FriendlyName, "s257"),
                                 UPD_DB_COLUMN(OfferOut, TransactionId, "i"),
                                 UPD_DB_COLUMN(OfferOut, RevisionId, "i")};
    // Joins the fields that matter into one text per row, in the form
    // name/release/build/transaction_Rrevision/shown, so that a failure prints readable rows. The
    // final status goes to the caller, since an empty list alone does not tell a lookup without
    // matches from a failed one.
    auto offers = [&](const char* release, int major, int* status) {
        ProcedureCall<OfferOut> p("FtpServicePackInfoSelectOps", cols);
        p.Bind({1, release, major, 0, 0});
        std::vector<std::string> out;
        *status = p.Rows([&](const OfferOut& r) {
            out.push_back(std::string(r.SPName) + "/" + r.ReleaseStr + "/" + r.BuildIdString + "/" +
                          std::to_string(r.TransactionId) + "_R" + std::to_string(r.RevisionId) +
                          "/" + std::to_string(r.bShowInGUI));
        });
        return out;
    };
    int status = 0;
    // The rows come newest first: SP24a before SP20, and revision 8 before revision 7. The last
    // field is 1 only for the row inserted with Flags 2; the two rows made by simGetSPVersionId
    // show 0.
    EXPECT_EQ(
        offers("11.0.0", 0, &status),
        (std::vector<std::string>{"SP24a/11.0.0/BUILD80/100_R8/0", "SP24a/11.0.0/BUILD80/100_R7/0",
                                  "SP20/11.0.0/BUILD80/50_R1/1"}));
    // The number is a lower bound on the service pack's major version: 21 drops SP20 and leaves
    // both SP24a rows.
    EXPECT_EQ(offers("11.0.0", 21, &status).size(), 2u);
    // The SP30 row inserted above belongs to release 15, so release 11.0.0 has nothing at 30 or
    // higher. This shows that the release filter applies before the bound can match.
    EXPECT_TRUE(offers("11.0.0", 30, &status).empty());
    EXPECT_EQ(status, DB_NODATA);
    // A release text that does not read as a version is an error, not an empty result.
    offers("eleven", 0, &status);
    EXPECT_EQ(status, DB_ERROR);

    // Whether a patch is recorded is told by the returned number and not by the status: HF12 gives
    // a value above 0 and HF13 gives 0, and both calls succeed.
    Exec("INSERT INTO PatchINI (ReleaseId, OSId, PatchName, PatchId) VALUES (16, 3, 'HF12', 12)");
    int exists = -1;
    ASSERT_EQ(CallInt("PatchGetUpdateStatus", {16, 80, 24, 1, 100, "HF12", 0}, &exists),
              DB_SUCCESS);
    EXPECT_GT(exists, 0);
    ASSERT_EQ(CallInt("PatchGetUpdateStatus", {16, 80, 24, 1, 100, "HF13", 0}, &exists),
              DB_SUCCESS);
    EXPECT_EQ(exists, 0);
}

TEST_P(DownloadEngineProceduresTest, MediaRecordsAndSides) {
    std::string error;
    // A procedure without a result set reports DB_NODATA when it succeeds, so that is the status
    // expected here. The document holds SP24a_100_R7 for OS 3 and OS 22, and the newer
    // SP24a_120_R2 for OS 3 only.
    ASSERT_EQ(CallNoRows("patchUpdateDVDInfo",
                         {MediaDoc({{16, 24, 1, 100, 7, 3, 0, 0, ""},
                                    {16, 24, 1, 100, 7, 22, 0, 0, ""},
                                    {16, 24, 1, 120, 2, 3, 0, 0, ""}}),
                          1, 0},
                         &error),
              DB_NODATA)
        << error;
    EXPECT_EQ(QueryInt("SELECT COUNT(*) FROM PatchMediaInfo"), 3);
    // This table gains one row per stored document, not per media set: three sets in one call add
    // one row. That is why the count is 2 after the later removal call, which stores its document
    // too.
    EXPECT_EQ(QueryInt("SELECT COUNT(*) FROM PatchDVDInfo"), 1);

    struct DVDOut {
        int32_t exists, major, minor, revision;
    };
    const DBColumnDesc cols[] = {
        UPD_DB_COLUMN(DVDOut, exists, "i"), UPD_DB_COLUMN(DVDOut, major, "i"),
        UPD_DB_COLUMN(DVDOut, minor, "i"), UPD_DB_COLUMN(DVDOut, revision, "i")};
    // Media is looked up by OS and transaction together. OS 3 has both transactions, with revision
    // 7 for 100 and revision 2 for 120. OS 22 has only transaction 100, so asking it for 120 gives
    // zeros, and so does OS 1, which has no media.
    struct {
        int os, trans;
        DVDOut want;
    } cases[] = {{3, 100, {1, 24, 1, 7}},
                 {3, 120, {1, 24, 1, 2}},
                 {22, 120, {0, 0, 0, 0}},
                 {1, 100, {0, 0, 0, 0}}};
    for (const auto& c : cases) {
        ProcedureCall<DVDOut> p("PatchGetDVDStatus", cols);
        p.Bind({16, 80, c.os, c.trans});
        ASSERT_EQ(p.One(), DB_SUCCESS) << "always one row";
        EXPECT_EQ(std::tie(p.getDataPtr()->exists, p.getDataPtr()->major, p.getDataPtr()->minor,
                           p.getDataPtr()->revision),
                  std::tie(c.want.exists, c.want.major, c.want.minor, c.want.revision));
    }

    // The newest media of a service pack, named either way.
    for (const char* name : {"SP24a", "SP24a_100_R7", "24a"}) {
        int rc = 0;
        FullVersion v = VersionOf(CallText("PatchGetLatestDVDForSP", {name}, &rc));
        EXPECT_EQ(v.formatted_str(FullVersion::eFormatFolderName), "SP24a_120_R2") << name;
    }
    // SP25 is a readable name without media and gives no row, whereas a text such as latest, which
    // names no service pack, is an error.
    ProcedureCall<TextOut> none("PatchGetLatestDVDForSP", kTextOut);
    none.Bind({"SP25"});
    EXPECT_EQ(none.One(), DB_NODATA);
    ProcedureCall<TextOut> bad("PatchGetLatestDVDForSP", kTextOut);
    bad.Bind({"latest"});
    EXPECT_EQ(bad.One(), DB_ERROR);

    // Operation 0 removes media records; a text that is no media document is refused.
    ASSERT_EQ(
        CallNoRows("patchUpdateDVDInfo", {MediaDoc({{16, 24, 1, 120, 2, 3, 0, 0, ""}}, 0), 1, 0}),
        DB_NODATA);
    // Two of the three records are left, because the removal matched only SP24a_120_R2 on OS 3.
    EXPECT_EQ(QueryInt("SELECT COUNT(*) FROM PatchMediaInfo"), 2);
    EXPECT_EQ(CallNoRows("patchUpdateDVDInfo", {"SP24a on DVD", 1, 0}, &error), DB_ERROR);
    EXPECT_EQ(QueryInt("SELECT COUNT(*) FROM PatchDVDInfo"), 2) << "the failed call stored nothing";

    // Sides of the central cache: through the service-pack row or from the HighestSP text.
    Exec(
        "INSERT INTO PatchMultiCache (ClientId, ReleaseId, OSId, HighestSP, IsSPValid, "
        "SPVersionId) VALUES (2, 16, 3, '24a', 1, (SELECT MIN(id) FROM PatchSPVersion)), (2, "
        "16, 22, 'SP24a_100_R7_CU3_55', 1, 0), (2, 16, 1, '', 2, 0), (6, 16, 3, '24', 1, 0)");
    struct SideOut {
        int32_t rel, build, major, minor, trans, rev, os;
    };
    const DBColumnDesc sideCols[] = {
        UPD_DB_COLUMN(SideOut, rel, "i"),   UPD_DB_COLUMN(SideOut, build, "i"),
        UPD_DB_COLUMN(SideOut, major, "i"), UPD_DB_COLUMN(SideOut, minor, "i"),
        UPD_DB_COLUMN(SideOut, trans, "i"), UPD_DB_COLUMN(SideOut, rev, "i"),
        UPD_DB_COLUMN(SideOut, os, "i")};
    // Side 3 holds just 24a as its text, so its transaction 100 and revision 7 can only come from
    // the linked PatchSPVersion row. Side 22 has no such row and is parsed from
    // SP24a_100_R7_CU3_55, with the update pack dropped. In both, the letter a becomes minor
    // version 1. The row of client 6 must not appear, as only client 2 is asked for.
    ProcedureCall<SideOut> sides("PatchGetOSes", sideCols);
    sides.Bind({2});
    std::vector<std::string> got;
    // Rows returns DB_NODATA once the last row has been read, so this status marks the normal end
    // even though two rows arrive.
    EXPECT_EQ(sides.Rows([&](const SideOut& s) {
        got.push_back(std::to_string(s.os) + ":" + std::to_string(s.rel) + "B" +
                      std::to_string(s.build) + "_SP" + std::to_string(s.major) + "." +
                      std::to_string(s.minor) + "_" + std::to_string(s.trans) + "_R" +
                      std::to_string(s.rev));
    }),
              DB_NODATA);
    EXPECT_EQ(got, (std::vector<std::string>{"3:16B80_SP24.1_100_R7", "22:16B80_SP24.1_100_R7"}))
        << "the blank side is left out";
}

TEST_P(DownloadEngineProceduresTest, UpdatePacks) {
    int rows = 0;
    // The returned number counts the media sets that were recorded. CU3 is given for two OSes and
    // counts twice, so the four sets make 4.
    ASSERT_EQ(CallInt("simUpdateUPVersion",
                      {MediaDoc({{16, 24, 1, 100, 7, 3, 3, 130, "CU3"},
                                 {16, 24, 1, 100, 7, 22, 3, 130, "CU3"},
                                 {16, 24, 1, 100, 7, 3, 4, 150, "CU4"},
                                 {16, 25, 0, 200, 1, 3, 1, 210, "CU1"}}),
                       1},
                      &rows),
              DB_SUCCESS);
    EXPECT_EQ(rows, 4);
    ASSERT_EQ(CallInt("simUpdateUPVersion", {MediaDoc({{16, 24, 1, 100, 7, 3, 3, 130, "CU3"}}), 1},
                      &rows),
              DB_SUCCESS);
    EXPECT_EQ(rows, 1) << "recording a pack again refreshes its row";

    // The version a cache holds, written by the multi-cache procedures, is no downloadable pack.
    Exec(
        "INSERT INTO PatchSPVersion (ReleaseId, SPMajor, SPMinor, TransactionId, Revision, "
        "UPNumber, UPTransactionId, OSId, Flags) VALUES (16, 24, 1, 100, 7, 9, 900, 0, 3)");

    // This is the key for simGetAllCUs: release 16, SP24a_100_R7. The CU1 recorded above belongs
    // to SP25_200_R1 and must therefore stay out of the answer.
    UpdatePatches::SPVersion sp;
    sp.SetInt(UpdatePatches::SPVersion::kRelId, 16);
    sp.SetInt(UpdatePatches::SPVersion::kSPNumber, 24);
    sp.SetInt(UpdatePatches::SPVersion::kSPMinor, 1);
    sp.SetInt(UpdatePatches::SPVersion::kTransactionId, 100);
    sp.SetInt(UpdatePatches::SPVersion::kRevisionId, 7);
    std::string spXml;
    ASSERT_EQ(sp.serialize(spXml), 0);
    int rc = 0;
    UpdatePatches::CacheUpdateInfo all;
    ASSERT_EQ(all.unserialize(CallText("simGetAllCUs", {spXml}, &rc)), 0);
    std::vector<UpdatePatches::MediaSet> sets;
    ASSERT_TRUE(all.GetObjectList(UpdatePatches::CacheUpdateInfo::kCacheSetup, sets));
    std::vector<std::string> got;
    for (const auto& s : sets) {
        const CNMessageBase* pack = s.GetObject(UpdatePatches::MediaSet::kUpdatePack);
        const CNMessageBase* os = s.GetObject(UpdatePatches::MediaSet::kOS);
        got.push_back(pack->GetStringOr(UpdatePatches::UpdatePack::kName) + "_" +
                      std::to_string(pack->GetIntOr(UpdatePatches::UpdatePack::kTransactionId, 0)) +
                      "@" + std::to_string(os->GetIntOr(UpdatePatches::MediaOSInfo::kOsId, 0)));
    }
    // Three of the four recorded sets remain, ordered by pack, with CU3 listed once per OS. Pack 9
    // from the direct INSERT has the same service pack but is left out as well.
    EXPECT_EQ(got, (std::vector<std::string>{"CU3_130@3", "CU3_130@22", "CU4_150@3"}));

    struct UPOut {
        int32_t number, trans, available, shown;
    };
    const DBColumnDesc cols[] = {
        UPD_DB_COLUMN(UPOut, number, "i"), UPD_DB_COLUMN(UPOut, trans, "i"),
        UPD_DB_COLUMN(UPOut, available, "i"), UPD_DB_COLUMN(UPOut, shown, "i")};
    // Kind 1 takes the newest pack whose transaction reaches the threshold. CU4 at 150 is found
    // with 0 but not with 151. The cache's own pack 9 at transaction 900 would win both of these
    // cases if it counted. Kind 3 goes by number and ignores the threshold, so pack 3 at
    // transaction 130 is found even with 999.
    struct {
        int pack, threshold, kind, status, number;
    } cases[] = {
        {0, 0, 1, DB_SUCCESS, 4},    // the newest pack
        {0, 151, 1, DB_NODATA, 0},   // none at or above the threshold
        {3, 999, 3, DB_SUCCESS, 3},  // kind 3: the pack of that number
        {5, 0, 3, DB_NODATA, 0},
    };
    for (const auto& c : cases) {
        ProcedureCall<UPOut> p("simGetUPInfo", cols);
        p.Bind({16, 80, 24, 1, 100, c.pack, "<FullVersion/>", c.threshold, c.kind});
        ASSERT_EQ(p.One(), c.status) << p.getErrorStr(DB_ERROR);
        // The columns are compared only when a row is expected, since a call that ends with
        // DB_NODATA has not fetched one.
        if (c.status == DB_SUCCESS) {
            EXPECT_EQ(p.getDataPtr()->number, c.number);
            EXPECT_EQ(p.getDataPtr()->available, 1);
            EXPECT_EQ(p.getDataPtr()->shown, 1);
        }
    }

    // With operation 0 the same kind of document removes the pack, and the returned number is then
    // the count of removed records.
    ASSERT_EQ(CallInt("simUpdateUPVersion",
                      {MediaDoc({{16, 24, 1, 100, 7, 3, 4, 150, "CU4"}}, 0), 1}, &rows),
              DB_SUCCESS);
    EXPECT_EQ(rows, 1);
    std::string error;
    EXPECT_EQ(CallInt("simUpdateUPVersion", {MediaDoc({{16, 24, 1, 100, 7, 3, 0, 0, ""}}), 1},
                      &rows, &error),
              DB_ERROR)
        << "a media set without an update pack";
}

TEST_P(DownloadEngineProceduresTest, ApplianceCommitAndEligibility) {
    Exec(
        "INSERT INTO simClientApplianceOS (clientId, OSNameVersion, MainOSType) VALUES (5, "
        "'Windows Server 2019', 2), (5, 'SQL Server 2019', 1), (9, 'rhel-8.6', 0), (8, "
        "'Windows Server 2019', 2)");
    struct OSOut {
        char name[256];
        int32_t type;
    };
    const DBColumnDesc cols[] = {UPD_DB_COLUMN(OSOut, name, "s256"),
                                 UPD_DB_COLUMN(OSOut, type, "i")};
    // Collects one name:type text per row. The check on the final status runs inside the lambda,
    // so an unknown or unrelated client also has to end normally with DB_NODATA.
    auto oses = [&](int client) {
        ProcedureCall<OSOut> p("simGetApplianceOSes", cols);
        p.Bind({client});
        std::vector<std::string> out;
        EXPECT_EQ(p.Rows([&](const OSOut& r) {
            out.push_back(std::string(r.name) + ":" + std::to_string(r.type));
        }),
                  DB_NODATA);
        return out;
    };
    // Client 0 asks for the OSes of all clients. Windows Server 2019 is stored for clients 5 and 8
    // but appears once. The order is by character code on both engines, which puts the lower-case
    // rhel-8.6 last.
    EXPECT_EQ(oses(0), (std::vector<std::string>{"SQL Server 2019:1", "Windows Server 2019:2",
                                                 "rhel-8.6:0"}));
    // Cache 6 serves client 5 through its client group.
    EXPECT_EQ(oses(6), (std::vector<std::string>{"SQL Server 2019:1", "Windows Server 2019:2"}));
    // Client 7 serves no client that has an appliance OS, so its list is empty.
    EXPECT_TRUE(oses(7).empty());

    int rows = 0;
    const std::string config = "<ApplianceConfig><Patch id='1'/></ApplianceConfig>";
    // The second argument is a comma-separated list, and each name in it becomes one row in
    // PatchApplianceVersion, hence 2.
    ASSERT_EQ(
        CallInt("patchApplianceCommit", {config, "Windows Server 2019,SQL Server 2022"}, &rows),
        DB_SUCCESS);
    EXPECT_EQ(rows, 2);
    // The count covers each version row that was examined, not just the eligible ones. Windows
    // Server 2019 matches a client's OS and takes over its type 2, while SQL Server 2022 matches
    // none and stays at 0 for both columns.
    ASSERT_EQ(CallInt("patchUpdateApplianceEligibility", {}, &rows), DB_SUCCESS);
    EXPECT_EQ(rows, 2);
    EXPECT_EQ(CliQuery("SELECT Name, IsEligible, MainOSType FROM PatchApplianceVersion ORDER BY "
                       "Name"),
              "SQL Server 2022|0|0\nWindows Server 2019|1|2\n");
    // An empty version list still commits the document and clears the versions.
    ASSERT_EQ(CallInt("patchApplianceCommit", {config, ""}, &rows), DB_SUCCESS);
    // The returned number counts the versions stored, so it is 0 even though the document was
    // committed.
    EXPECT_EQ(rows, 0);
    EXPECT_EQ(QueryInt("SELECT COUNT(*) FROM PatchApplianceVersion"), 0);
    // A second commit replaces the document. Two stored rows would make this output contain the
    // text twice.
    EXPECT_EQ(CliQuery("SELECT ConfigXml FROM PatchApplianceConfig"), config + "\n");
}

TEST_P(DownloadEngineProceduresTest, RemoteCacheSyncStatus) {
    struct StatusOut {
        int32_t status, flag;
    };
    const DBColumnDesc cols[] = {UPD_DB_COLUMN(StatusOut, status, "i"),
                                 UPD_DB_COLUMN(StatusOut, flag, "i")};
    // Hands back the status as the return value and the fetched row through out. Each read uses a
    // new ProcedureCall, so nothing from an earlier row can satisfy a later check.
    auto get = [&](int job, int client, StatusOut* out) {
        ProcedureCall<StatusOut> p("patchGetUAStatus", cols);
        p.Bind({job, client});
        const int rc = p.One();
        *out = *p.getDataPtr();
        return rc;
    };
    StatusOut s{};
    EXPECT_EQ(get(77, 6, &s), DB_NODATA);
    constexpr int kInSync = 0x44000040;
    constexpr int kNotInSync = 0x4400004A;
    struct {
        int status, flag;
    } steps[] = {{0, 2}, {kNotInSync, 2}, {kInSync, 1}};
    // Every step writes to the same job and client and reads the pair back at once. A write that
    // added a row instead of replacing the earlier one could leave the read with an older status.
    for (const auto& step : steps) {
        std::string error;
        ASSERT_EQ(CallNoRows("patchUpdateUAStatus", {77, 6, step.status, step.flag}, &error),
                  DB_NODATA)
            << error;
        ASSERT_EQ(get(77, 6, &s), DB_SUCCESS);
        EXPECT_EQ(s.status, step.status);
        EXPECT_EQ(s.flag, step.flag);
    }
    // Job and client together form the key. Changing either one, to job 78 or to client 7, finds
    // nothing, even though 77 with 6 has just been written.
    EXPECT_EQ(get(78, 6, &s), DB_NODATA) << "per job";
    EXPECT_EQ(get(77, 7, &s), DB_NODATA) << "per remote cache";
}

}  // namespace
