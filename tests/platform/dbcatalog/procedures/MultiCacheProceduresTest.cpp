// What each cache holds (PatchMultiCache): recording and the narrowing of deletes, the integrity
// of old-release service packs, the validity of one side, a remote cache's listing as a document.
#include <gtest/gtest.h>

#include <set>
#include <tuple>

#include "platform/msg/classes/UpdatePatchesCacheOp.h"
#include "platform/msg/classes/UpdatePatchesFiles.h"
#include "platform/msg/classes/UpdatePatchesVersions.h"
#include "tests/platform/dbcatalog/procedures/ProcedureCallTest.h"

using namespace platform::db;
using namespace dbtest;

namespace {

using Key = std::tuple<int64_t, int64_t, int64_t>;  // client, release, OS

// Writing and deleting go through SetPatchMultiCacheInfo, while Keys and Side read the tables
// directly, so a fault in a procedure cannot hide itself in the check. Tests combine them by
// seeding, calling one procedure and comparing the remaining sides.
class MultiCacheProceduresTest : public ProcedureCallTest {
  protected:
    // Operation 2 of SetPatchMultiCacheInfo.
    void Write(int client, int release, int os, const char* sp, const char* updates, int txn,
               int rev) {
        EXPECT_EQ(CallInt("SetPatchMultiCacheInfo", {I(client), I(release), I(os), T(sp),
                                                     T(updates), I(2), I(txn), I(rev), T("SP")}),
                  1);
    }
    // Operation 0 of the same procedure. A client, release, OS, transaction or revision of 0 and
    // an empty service pack do not narrow the delete. The result is the number of rows deleted.
    int64_t Delete(int client, int release, int os, const char* sp, int txn, int rev) {
        return CallInt("SetPatchMultiCacheInfo",
                       {I(client), I(release), I(os), T(sp), T(""), I(0), I(txn), I(rev), T("")});
    }
    // The set ignores duplicate rows, so it shows which sides exist but not whether one is stored
    // twice. Side reveals that.
    std::set<Key> Keys() {
        std::set<Key> keys;
        for (const DBRow& r : Query("SELECT ClientId, ReleaseId, OSId FROM PatchMultiCache")) {
            int64_t c = 0, rel = 0, os = 0;
            r[0].toInt(&c);
            r[1].toInt(&rel);
            r[2].toInt(&os);
            keys.insert({c, rel, os});
        }
        return keys;
    }
    // HighestSP, AddUpdates, IsSPValid and the version's transaction and revision of one side.
    std::string Side(int client, int release, int os) {
        // The LEFT JOIN keeps a side that has no version row, and COALESCE then shows its
        // transaction and revision as 0, as in 9||1|0|0.
        DBRows rows = Query(
            "SELECT M.HighestSP, M.AddUpdates, M.IsSPValid, COALESCE(V.TransactionId, 0), "
            "COALESCE(V.Revision, 0) FROM PatchMultiCache M LEFT JOIN PatchSPVersion V ON V.id = "
            "M.SPVersionId WHERE M.ClientId = ? AND M.ReleaseId = ? AND M.OSId = ?",
            {I(client), I(release), I(os)});
        // Zero or several rows give a text that no real side produces. Tests also use it to state
        // that a side is absent, as <0 rows>.
        if (rows.size() != 1)
            return "<" + std::to_string(rows.size()) + " rows>";
        std::string text;
        for (std::size_t i = 0; i < rows[0].size(); ++i)
            text += (i == 0 ? "" : "|") + rows[0][i].toText();
        return text;
    }
    // Gives 1 when the side is flagged valid and holds the version asked for, and 0 otherwise,
    // including when there is no such side.
    int64_t Valid(int client, int release, int os, int major, int minor, int txn, int rev) {
        return CallInt("PatchGetMultiCacheValidityForSide",
                       {I(client), I(release), I(os), I(major), I(minor), I(txn), I(rev)});
    }
    // Four sides for client 6 and one each for clients 7 and 2. The set of keys in the delete test
    // repeats these six rows, so both have to change together.
    void Seed() {
        Write(6, 15, 1, "24a", "12,13", 100, 7);
        Write(6, 15, 3, "24a", "", 100, 7);
        Write(6, 14, 1, "9", "5", 0, 0);
        Write(6, 15, 12, "24b", "", 101, 1);
        Write(7, 15, 1, "24a", "", 100, 7);
        Write(2, 15, 1, "24a", "", 100, 7);
    }
};
UPD_DB_ENGINES(MultiCacheProceduresTest);

TEST_P(MultiCacheProceduresTest, WriteRecordsTheSideWithItsVersion) {
    Write(6, 15, 1, "24a", "12,13", 100, 7);
    EXPECT_EQ(Side(6, 15, 1), "24a|12,13|1|100|7");
    Write(6, 15, 1, "24b", "14", 101, 2);  // replaces, never adds a second row
    EXPECT_EQ(Side(6, 15, 1), "24b|14|1|101|2");
    Write(6, 14, 1, "9", "", 0, 0);  // an old-release text without a version row
    EXPECT_EQ(Side(6, 14, 1), "9||1|0|0");
}

TEST_P(MultiCacheProceduresTest, DeleteIsNarrowedByClientReleaseOSAndServicePack) {
    const std::set<Key> all = {{6, 15, 1},  {6, 15, 3}, {6, 14, 1},
                               {6, 15, 12}, {7, 15, 1}, {2, 15, 1}};
    // Client 0 covers clients 6 and 7 but spares client 2, hence 5 of the 6 rows. The service pack
    // matches with or without the SP prefix and in either letter case, so 24B finds 24b. A
    // transaction is compared only when it is given: 0 matches SP24a, while 999 matches nothing.
    struct {
        int client, release, os;
        const char* sp;
        int txn, rev;
        int64_t deleted;
        std::set<Key> gone;
    } cases[] = {
        {6, 0, 0, "", 0, 0, 4, {{6, 15, 1}, {6, 15, 3}, {6, 14, 1}, {6, 15, 12}}},
        {0, 0, 0, "", 0, 0, 5, {{6, 15, 1}, {6, 15, 3}, {6, 14, 1}, {6, 15, 12}, {7, 15, 1}}},
        {6, 15, 0, "SP24a", 100, 7, 2, {{6, 15, 1}, {6, 15, 3}}},  // full form
        {6, 15, 0, "24a", 0, 0, 2, {{6, 15, 1}, {6, 15, 3}}},      // short form
        {6, 15, 1, "", 0, 0, 1, {{6, 15, 1}}},
        {6, 15, 0, "SP24a", 999, 7, 0, {}},  // another transaction of the same service pack
        {6, 15, 0, "24B", 0, 0, 1, {{6, 15, 12}}},
        {6, 0, 0, "SP9", 0, 0, 1, {{6, 14, 1}}},
        {9, 0, 0, "", 0, 0, 0, {}},  // nothing to delete is still one row
        {0, 15, 1, "", 0, 0, 2, {{6, 15, 1}, {7, 15, 1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.client << "/" << c.release << "/" << c.os << "/" << c.sp << "/" << c.txn);
        // Each case needs the full set of rows again, because the deletes of the case before would
        // change its count.
        Exec("DELETE FROM PatchMultiCache");
        Seed();
        EXPECT_EQ(Delete(c.client, c.release, c.os, c.sp, c.txn, c.rev), c.deleted);
        std::set<Key> expected;
        for (const Key& k : all) {
            if (!c.gone.count(k))
                expected.insert(k);
        }
        EXPECT_EQ(Keys(), expected);
    }
}

TEST_P(MultiCacheProceduresTest, UnknownOperationChangesNothing) {
    Seed();
    // The other tests use operations 0, 2 and 3; these values lie between, above and below them.
    for (int op : {1, 4, -1}) {
        Call("SetPatchMultiCacheInfo",
             {I(6), I(15), I(1), T("25"), T(""), I(op), I(0), I(0), T("")}, DB_ERROR);
        EXPECT_NE(lastError().find("unknown operation"), std::string::npos) << lastError();
    }
    // The refused calls carried service pack 25, so the unchanged 24a shows that none of them
    // wrote.
    EXPECT_EQ(Side(6, 15, 1), "24a|12,13|1|100|7");
    Call("SetPatchMultiCacheInfo", {I(6), I(15), I(1)}, DB_ERROR);  // inputs missing
}

TEST_P(MultiCacheProceduresTest, HotfixOnlyWriteKeepsTheValidityOfTheServicePack) {
    Write(6, 14, 1, "9a", "", 50, 2);
    // The minor version is passed as the code of the letter a and ends up as 9a. This procedure
    // reports success as 0, unlike the write, which returns 1 for its row.
    EXPECT_EQ(CallInt("SetSPIntegrityFlag",
                      {I(6), I(14), I(1), I(9), I('a'), I(50), I(2), T("SP9a"), I(0)}),
              0);
    EXPECT_EQ(Side(6, 14, 1), "9a||0|50|2");
    // Operation 3 replaces the list of updates and leaves the flag at 0. Only the full write with
    // operation 2 further down sets it back to 1.
    EXPECT_EQ(CallInt("SetPatchMultiCacheInfo",
                      {I(6), I(14), I(1), T("9a"), T("77"), I(3), I(50), I(2), T("")}),
              1);
    EXPECT_EQ(Side(6, 14, 1), "9a|77|0|50|2");
    Write(6, 14, 1, "9a", "77", 50, 2);
    EXPECT_EQ(Side(6, 14, 1), "9a|77|1|50|2");
}

TEST_P(MultiCacheProceduresTest, IntegrityFlagsAndSideValidity) {
    Write(6, 14, 1, "9a", "3,4", 0, 0);
    // The answer is one row with a code of 0 and a text that must not be empty. The lambda returns
    // nothing, which is what allows ASSERT inside it.
    auto flag = [&](int os, int major, int minor, int txn, int rev, int valid) {
        const DBRows rows = Call("SetSPIntegrityFlag", {I(6), I(14), I(os), I(major), I(minor),
                                                        I(txn), I(rev), T("SP"), I(valid)});
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0][0].toText(), "0");
        EXPECT_FALSE(rows[0][1].toText().empty());
    };
    flag(1, 9, 'a', 50, 2, 1);  // minor as the letter's code
    // OS 3 has no row yet, so this call creates one. With minor version 0 the text is plain 9,
    // without a letter.
    flag(3, 9, 0, 50, 2, 0);
    flag(12, 0, 0, 0, 0, 1);  // no feature release on this side: nothing written
    Exec(
        "INSERT INTO PatchMultiCache (ClientId, ReleaseId, OSId, HighestSP, IsSPValid) VALUES "
        "(6, 14, 13, '', 2)");  // a blank row stays blank
    flag(13, 0, 0, 0, 0, 1);
    EXPECT_EQ(Side(6, 14, 1), "9a|3,4|1|50|2");  // additional updates kept
    EXPECT_EQ(Side(6, 14, 3), "9||0|50|2");
    EXPECT_EQ(Side(6, 14, 12), "<0 rows>");
    EXPECT_EQ(Side(6, 14, 13), "||2|0|0");
    // Minor version 1, a and A all mean the same, and a transaction and revision of 0 are not
    // compared. A different minor version, major version or transaction each gives 0. OS 3 matches
    // its version but is flagged invalid, OS 12 has no row and OS 13 is blank.
    struct {
        int os, major, minor, txn, rev;
        int64_t valid;
    } cases[] = {
        {1, 9, 1, 50, 2, 1}, {1, 9, 'a', 0, 0, 1}, {1, 9, 'A', 50, 2, 1},
        {1, 9, 2, 50, 2, 0}, {1, 10, 1, 50, 2, 0}, {1, 9, 1, 51, 2, 0},
        {3, 9, 0, 50, 2, 0}, {12, 0, 0, 0, 0, 0},  {13, 0, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.os << " " << c.major << " " << c.minor);
        EXPECT_EQ(Valid(6, 14, c.os, c.major, c.minor, c.txn, c.rev), c.valid);
    }
    EXPECT_EQ(Valid(7, 14, 1, 9, 1, 50, 2), 0);
}

// Builds one release entry for SP24a_100_R7 with two OSes. Only the first gets loose files, so the
// second shows what a side without updates looks like.
UpdatePatches::FilesForRel Release(int relId, int os1, std::vector<std::string> looseFiles,
                                   int os2) {
    using namespace UpdatePatches;
    FilesForRel rel;
    rel.SetInt(FilesForRel::kRelId, relId);
    SPVersion sp;
    sp.SetInt(SPVersion::kSPNumber, 24);
    sp.SetInt(SPVersion::kSPMinor, 1);
    sp.SetInt(SPVersion::kTransactionId, 100);
    sp.SetInt(SPVersion::kRevisionId, 7);
    rel.SetObject(FilesForRel::kSPVersion, sp);
    FilesForOS first;
    first.SetInt(FilesForOS::kOsId, os1);
    for (const std::string& name : looseFiles) {
        File f;
        f.SetString(File::kName, name);
        f.SetString(File::kChecksum, "1");
        first.AppendObject(FilesForOS::kLooseUpdateFiles, f);
    }
    rel.AppendObject(FilesForRel::kFilesForOS, first);
    FilesForOS second;
    second.SetInt(FilesForOS::kOsId, os2);
    rel.AppendObject(FilesForRel::kFilesForOS, second);
    return rel;
}

std::string CacheOpXml(const std::vector<UpdatePatches::FilesForRel>& releases) {
    UpdatePatches::CacheOpReq request;
    request.SetObjectList(UpdatePatches::CacheOpReq::kFilesForRel, releases);
    std::string xml;
    EXPECT_EQ(request.serialize(xml), 0);
    return xml;
}

// The listing replaces the rows of the sides it names (a sync-up records one side at a time) and
// keeps the cache's other sides.
TEST_P(MultiCacheProceduresTest, RemoteCacheListingReplacesTheSidesItNames) {
    Seed();
    // This entry names its service pack only by folder, without an SPVersion object. SP25_200_R3
    // has to be split into 25, transaction 200 and revision 3.
    UpdatePatches::FilesForRel byFolder;
    byFolder.SetInt(UpdatePatches::FilesForRel::kRelId, 15);
    byFolder.SetString(UpdatePatches::FilesForRel::kSPFolderName, "SP25_200_R3");
    UpdatePatches::FilesForOS os;
    os.SetInt(UpdatePatches::FilesForOS::kOsId, 1);
    byFolder.AppendObject(UpdatePatches::FilesForRel::kFilesForOS, os);
    // The update number is the last part of the QD folder name. Two files lie in 12345, one of
    // them written with backslashes, and it counts once; readme.txt lies outside such a folder and
    // adds nothing. The side ends up with 12345,12346.
    const std::string xml =
        CacheOpXml({Release(16, 3,
                            {"LooseUpdates/QD_11.0.0_12345/Config/update.ini",
                             "LooseUpdates/QD_11.0.0_12346/a.dll",
                             "LooseUpdates\\QD_11.0.0_12345\\b.dll", "LooseUpdates/readme.txt"},
                            22),
                    byFolder});
    EXPECT_EQ(CallInt("PatchSetUpdateAgentCacheDetails", {T(xml), I(6)}), 0);
    // The six seeded keys plus the two new sides of release 16. Side 6/15/1 is named by the
    // listing too, but it is replaced and adds no key.
    const std::set<Key> after = {{6, 16, 3}, {6, 16, 22}, {6, 15, 1}, {6, 15, 3},
                                 {6, 14, 1}, {6, 15, 12}, {7, 15, 1}, {2, 15, 1}};
    EXPECT_EQ(Keys(), after);
    EXPECT_EQ(Side(6, 16, 3), "24a|12345,12346|1|100|7");
    EXPECT_EQ(Side(6, 16, 22), "24a||1|100|7");
    EXPECT_EQ(Side(6, 15, 1), "25||1|200|3");  // its updates and version replaced
    EXPECT_EQ(Side(6, 14, 1), "9|5|1|0|0");    // a side not named stays
    // A side recorded from a listing is valid at once, without a separate call to set its flag.
    EXPECT_EQ(Valid(6, 16, 3, 24, 1, 100, 7), 1);

    // Not a listing: refused, nothing changes.
    Call("PatchSetUpdateAgentCacheDetails", {T("<CacheSyncRsp/>"), I(6)}, DB_ERROR);
    Call("PatchSetUpdateAgentCacheDetails", {T("not xml"), I(6)}, DB_ERROR);
    // The document is the good one from above, so it is client 0 alone that causes the refusal.
    Call("PatchSetUpdateAgentCacheDetails", {T(xml), I(0)}, DB_ERROR);
    EXPECT_EQ(Side(6, 16, 3), "24a|12345,12346|1|100|7");

    // An empty list names no side and changes nothing.
    EXPECT_EQ(CallInt("PatchSetUpdateAgentCacheDetails", {T(CacheOpXml({})), I(6)}), 0);
    EXPECT_EQ(Keys(), after);
}

}  // namespace
