// The content configuration, multi-cache and client-list procedures, run through statements on
// both engines.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "platform/db/connection/DBtran.h"
#include "platform/msg/classes/EVGuiContentConfig.h"
#include "tests/platform/db/support/DbTestEnv.h"
#include "tests/platform/dbcatalog/procedures/ProcedureCall.h"

using namespace platform::db;
using namespace dbtest;
using EVGui::PatchUAContentConfig;
using EVGui::PatchUAContentConfigs;

namespace {

// Checks the procedures that store, read, synchronise and delete the content configuration of a
// cache, then the multi-cache and client-list lookups. Configuration travels as XML: entries are
// built field by field, wrapped into one document, passed in with an operation number and read
// back as objects for comparison. Each test starts from the seeded rows and adds its own. Within a
// test the calls build on each other, so their order matters.
PatchUAContentConfig Entry(int client, int rel, int os, int kind, const char* pkgs = nullptr,
                           std::vector<int> binarySets = {}) {
    PatchUAContentConfig e;
    e.SetInt(PatchUAContentConfig::kUAClientId, client);
    e.SetInt(PatchUAContentConfig::kRelId, rel);
    e.SetInt(PatchUAContentConfig::kOsId, os);
    e.SetInt(PatchUAContentConfig::kSyncPackages, kind);
    e.SetInt(PatchUAContentConfig::kSyncUpdates, 1);
    // Set even when the list is empty, whereas a null package list leaves its field unset. The
    // round-trip test depends on that difference.
    e.SetIntList(PatchUAContentConfig::kBinarySetIds, binarySets);
    if (pkgs)
        e.SetString(PatchUAContentConfig::kPkgList, pkgs);
    return e;
}

std::string Doc(const std::vector<PatchUAContentConfig>& entries) {
    PatchUAContentConfigs doc;
    for (const auto& e : entries) doc.AppendObject(PatchUAContentConfigs::kConfigs, e);
    std::string xml;
    EXPECT_EQ(doc.serialize(xml), 0);
    return xml;
}

// Operation 1 stores entries, 2 records or clears synced packages, 3 deletes, and 4 compares a
// requested package list with what was synced. The status is returned rather than checked here, so
// that tests of refused input can use the same helper.
int SetConfig(int op, const std::string& xml, int optimal, int* count,
              std::string* error = nullptr) {
    return CallInt("SetPatchUAContentConfig", {op, xml, optimal}, count, error);
}

// The stored entries of a cache as GetPatchUAContentConfig answers them.
std::vector<PatchUAContentConfig> Stored(int client, int request = 2) {
    int rc = 0;
    const std::string xml = CallText("GetPatchUAContentConfig", {request, client, 0, 0}, &rc);
    PatchUAContentConfigs doc;
    EXPECT_EQ(doc.unserialize(xml), 0) << xml;
    std::vector<PatchUAContentConfig> out;
    // A document without entries has no list at all, so the pointer is null and the result stays
    // empty. Tests that expect a deleted or rolled-back configuration rely on this.
    if (const auto* list = doc.GetObjectList(PatchUAContentConfigs::kConfigs)) {
        for (const auto& e : *list) out.emplace_back(e);
    }
    return out;
}

std::string Synced(const PatchUAContentConfig& e) {
    // The marker survives only if the field is missing, which tells a dropped list from one stored
    // as empty text.
    std::string s = "<unset>";
    e.GetString(PatchUAContentConfig::kSyncedPkgList, s);
    return s;
}

class CacheProceduresTest : public DbEngineTest {
  protected:
    void SetUp() override {
        DbEngineTest::SetUp();
        SeedFixture();
    }
};
UPD_DB_ENGINES(CacheProceduresTest);

TEST_P(CacheProceduresTest, ContentConfigurationRoundTrip) {
    int count = 0;
    // Nothing stored: a document without entries, in one row.
    int rc = 0;
    const std::string empty = CallText("GetPatchUAContentConfig", {2, 6, 0, 0}, &rc);
    ASSERT_EQ(rc, DB_SUCCESS);
    PatchUAContentConfigs none;
    ASSERT_EQ(none.unserialize(empty), 0) << empty;
    // The list must be absent, not present with zero entries.
    EXPECT_FALSE(none.isSet(PatchUAContentConfigs::kConfigs));

    // Cache 6 gets two sides, OS 22 and OS 3, and cache 7 gets one, hence the count of 3. OS 22 is
    // passed before OS 3 on purpose: on reading, index 0 must be OS 3 and index 1 OS 22, and later
    // checks use those indexes.
    ASSERT_EQ(SetConfig(1,
                        Doc({Entry(6, 16, 22, 3, "5,7,", {7}), Entry(6, 16, 3, 1, nullptr, {3}),
                             Entry(7, 16, 1, 2)}),
                        1, &count),
              DB_SUCCESS);
    EXPECT_EQ(count, 3);
    auto six = Stored(6);
    ASSERT_EQ(six.size(), 2u);
    EXPECT_EQ(six[0].GetIntOr(PatchUAContentConfig::kOsId, -1), 3) << "ordered by OS";
    EXPECT_EQ(six[1].GetIntOr(PatchUAContentConfig::kSyncPackages, -1), 3);
    EXPECT_EQ(six[1].GetStringOr(PatchUAContentConfig::kPkgList), "5,7,");
    std::vector<int> bs;
    six[1].GetIntList(PatchUAContentConfig::kBinarySetIds, bs);
    EXPECT_EQ(bs, std::vector<int>{7});
    EXPECT_FALSE(six[0].isSet(PatchUAContentConfig::kPkgList)) << "no list stays unset";
    EXPECT_EQ(Stored(0, 1).size(), 3u) << "request 1 answers every cache";

    // Operation 2: the synced packages of one side, then cleared for the whole cache.
    PatchUAContentConfig synced = Entry(6, 16, 22, 3);
    synced.SetString(PatchUAContentConfig::kSyncedPkgList, "5,7,");
    ASSERT_EQ(SetConfig(2, Doc({synced}), 1, &count), DB_SUCCESS);
    EXPECT_EQ(Synced(Stored(6)[1]), "5,7,");
    // Storing again with the optimal flag keeps what was synced; without it the list is dropped.
    ASSERT_EQ(SetConfig(1, Doc({Entry(6, 16, 22, 3, "5,7,9,", {7})}), 1, &count), DB_SUCCESS);
    EXPECT_EQ(Synced(Stored(6)[1]), "5,7,");
    EXPECT_EQ(Stored(6)[1].GetStringOr(PatchUAContentConfig::kPkgList), "5,7,9,");
    ASSERT_EQ(SetConfig(1, Doc({Entry(6, 16, 22, 3, "5,7,9,", {7})}), 0, &count), DB_SUCCESS);
    EXPECT_EQ(Synced(Stored(6)[1]), "<unset>");
    // Puts the synced list back, since the previous call dropped it and the clearing below would
    // otherwise prove nothing.
    ASSERT_EQ(SetConfig(2, Doc({synced}), 1, &count), DB_SUCCESS);
    // With no release and OS the entry addresses each row of the cache, and with no synced list
    // operation 2 clears instead of recording. The same entry later serves operation 3.
    PatchUAContentConfig onlyClient;
    onlyClient.SetInt(PatchUAContentConfig::kUAClientId, 6);
    ASSERT_EQ(SetConfig(2, Doc({onlyClient}), 1, &count), DB_SUCCESS);
    EXPECT_EQ(count, 2) << "both sides of cache 6";
    EXPECT_EQ(Synced(Stored(6)[1]), "<unset>");

    // Operation 3: the cache's rows go, the other cache's stay.
    ASSERT_EQ(SetConfig(3, Doc({onlyClient}), 1, &count), DB_SUCCESS);
    EXPECT_EQ(count, 2);
    EXPECT_TRUE(Stored(6).empty());
    EXPECT_EQ(Stored(7).size(), 1u);
}

TEST_P(CacheProceduresTest, ContentConfigurationMarksAddedPackagesInvalid) {
    int count = 0;
    ASSERT_EQ(SetConfig(1, Doc({Entry(6, 16, 22, 3, "5,7,"), Entry(6, 16, 3, 1)}), 1, &count),
              DB_SUCCESS);
    PatchUAContentConfig a = Entry(6, 16, 22, 3);
    // The ids are in the opposite order to the stored "5,7,". The first case still finds nothing
    // added, so the lists are compared by package and not as text.
    a.SetString(PatchUAContentConfig::kSyncedPkgList, "7,5,");
    PatchUAContentConfig b = Entry(6, 16, 3, 1);
    // This value stands for a side that has synced every package, so no requested list can add to
    // it.
    b.SetString(PatchUAContentConfig::kSyncedPkgList, "ALL");
    ASSERT_EQ(SetConfig(2, Doc({a, b}), 1, &count), DB_SUCCESS);
    // Both sides start as valid, which lets the final queries show that only OS 22 was changed.
    Exec(
        "INSERT INTO PatchMultiCache (ClientId, ReleaseId, OSId, HighestSP, IsSPValid) VALUES "
        "(6, 16, 22, 'SP24', 1), (6, 16, 3, 'SP24', 1)");
    // The invalidating case has to come last, because it also drops the synced list of OS 22 that
    // the earlier cases are compared with. Against the synced 7 and 5, "7" adds nothing, but
    // "5,7,9," adds 9 and gives a count of 1. For OS 3 the same list gives 0.
    struct {
        const char* pkgs;
        int kind;
        int os;
        bool invalid;
    } cases[] = {
        {"5,7,", 3, 22, false},                            // nothing added
        {"7", 2, 22, false},                               // fewer packages
        {"5,7,9,", 3, 3, false},                           // the side syncs all packages already
        {nullptr, 1, 3, false},  {"5,7,9,", 3, 22, true},  // package 9 was added
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pkgs ? c.pkgs : "all");
        ASSERT_EQ(SetConfig(4, Doc({Entry(6, 16, c.os, c.kind, c.pkgs)}), 1, &count), DB_SUCCESS);
        EXPECT_EQ(count, c.invalid ? 1 : 0);
    }
    EXPECT_EQ(QueryInt("SELECT IsSPValid FROM PatchMultiCache WHERE OSId = 22"), 0);
    EXPECT_EQ(QueryInt("SELECT IsSPValid FROM PatchMultiCache WHERE OSId = 3"), 1);
    EXPECT_EQ(Synced(Stored(6)[1]), "<unset>");
    EXPECT_EQ(Synced(Stored(6)[0]), "ALL");
}

TEST_P(CacheProceduresTest, ContentConfigurationRefusesBadInput) {
    int count = 0;
    // One good row is stored first, so that a refused call which still wrote or deleted something
    // would show up in the check after the loop.
    ASSERT_EQ(SetConfig(1, Doc({Entry(6, 16, 22, 3, "5,")}), 1, &count), DB_SUCCESS);
    PatchUAContentConfig noSide;
    noSide.SetInt(PatchUAContentConfig::kUAClientId, 6);
    // Where a bad entry is tested, a valid one precedes it. A procedure that stored entry by entry
    // would leave a second row for OS 3 before failing, so the whole document has to be accepted
    // or refused together.
    struct {
        int op;
        std::string xml;
        const char* why;
    } cases[] = {
        {1, "<PatchUAContentConfigs><configs>", "not well formed"},
        {1, "", "empty"},
        {1, Doc({Entry(6, 16, 3, 1), noSide}), "an entry without release and OS"},
        {3, Doc({Entry(6, 16, 3, 1), PatchUAContentConfig()}), "an entry without cache"},
        {9, Doc({Entry(6, 16, 3, 1)}), "unknown operation"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        std::string error;
        EXPECT_EQ(SetConfig(c.op, c.xml, 1, &count, &error), DB_ERROR);
        EXPECT_NE(error.find("SetPatchUAContentConfig"), std::string::npos) << error;
    }
    auto six = Stored(6);
    ASSERT_EQ(six.size(), 1u) << "a failed call changes nothing";
    EXPECT_EQ(six[0].GetIntOr(PatchUAContentConfig::kOsId, -1), 22);

    // Requests 1 and 2 are the ones answered elsewhere in these tests; 5 must end in an error, not
    // in an empty document.
    ProcedureCall<TextOut> unknown("GetPatchUAContentConfig", kTextOut);
    unknown.Bind({5, 6, 0, 0});
    EXPECT_EQ(unknown.One(), DB_ERROR);
    // Written straight into the table, because the text is not a list of numbers. Reading must
    // then fail with a message naming the bad column instead of skipping the value.
    Exec("UPDATE PatchUAContentConfig SET binarySetIds = 'x,'");
    ProcedureCall<TextOut> corrupt("GetPatchUAContentConfig", kTextOut);
    corrupt.Bind({2, 6, 0, 0});
    EXPECT_EQ(corrupt.One(), DB_ERROR);
    EXPECT_NE(corrupt.getErrorStr(DB_ERROR).find("binary-set list"), std::string::npos);
}

TEST_P(CacheProceduresTest, StoringInsideARolledBackTransactionLeavesNothing) {
    {
        DBtran tran(false);
        ASSERT_EQ(tran.startTran(), 0);
        // The call is given the transaction, so its write belongs to that unit of work and
        // disappears with the rollback.
        ProcedureCall<IntOut> set("SetPatchUAContentConfig", kIntOut, &tran);
        set.Bind({1, Doc({Entry(6, 16, 22, 1)}), 1});
        // Success here proves that the row was accepted before the rollback; without it the empty
        // result below could come from a failed call.
        ASSERT_EQ(set.One(), DB_SUCCESS) << set.getErrorStr(DB_ERROR);
        tran.rollbackTran();
    }
    EXPECT_TRUE(Stored(6).empty());
}

// One result row of the multi-cache lookup. The column table below refers to these members by name
// and repeats the size of each character array, so a changed array needs its "s" length changed
// too.
struct MultiCacheOut {
    int32_t oUpdateAgentId;
    int32_t oRelease;
    int32_t oOSType;
    char oHighestSP[101];
    int32_t oIsSPValid;
    char* oAddUpdates;
    int32_t oTransactionId;
    int32_t oRevisionId;
    int32_t oUpdatePackNumber;
    char oFriendlyName[65];
};
const DBColumnDesc kMultiCacheOut[] = {
    UPD_DB_COLUMN(MultiCacheOut, oUpdateAgentId, "i"),
    UPD_DB_COLUMN(MultiCacheOut, oRelease, "i"),
    UPD_DB_COLUMN(MultiCacheOut, oOSType, "i"),
    UPD_DB_COLUMN(MultiCacheOut, oHighestSP, "s101"),
    UPD_DB_COLUMN(MultiCacheOut, oIsSPValid, "i"),
    UPD_DB_COLUMN(MultiCacheOut, oAddUpdates, "s"),
    UPD_DB_COLUMN(MultiCacheOut, oTransactionId, "i"),
    UPD_DB_COLUMN(MultiCacheOut, oRevisionId, "i"),
    UPD_DB_COLUMN(MultiCacheOut, oUpdatePackNumber, "i"),
    UPD_DB_COLUMN(MultiCacheOut, oFriendlyName, "s65"),
};

TEST_P(CacheProceduresTest, MultiCacheInfoOfOneSide) {
    Exec(
        "INSERT INTO PatchSPVersion (id, ReleaseId, SPMajor, SPMinor, TransactionId, Revision, "
        "UPNumber, UPTransactionId, FriendlyName, OSId) VALUES (40, 16, 24, 0, 100, 7, 3, 55, "
        "'CU3', 0)");
    // Client 2 points to service-pack row 40, while both sides of client 6 have 0 there and can
    // only be answered from their own text.
    Exec(
        "INSERT INTO PatchMultiCache (ClientId, ReleaseId, OSId, HighestSP, AddUpdates, "
        "IsSPValid, SPVersionId) VALUES (2, 16, 3, '24', '12,13', 1, 40), (6, 16, 22, "
        "'SP24a_120_R9', NULL, 2, 0), (6, 16, 3, '', NULL, 2, 0)");
    // The text "SP24a_120_R9" yields transaction 120 and revision 9, with no update pack or name.
    // A side that exists but is blank succeeds with zeros, whereas a side that is not found gives
    // DB_NODATA.
    struct {
        int client, rel, os, level;
        int status;
        const char* sp;
        int trans, rev, up;
        const char* name;
    } cases[] = {
        {2, 16, 3, 1, DB_SUCCESS, "24", 100, 7, 3, "CU3"},          // through its service-pack row
        {6, 16, 22, 0, DB_SUCCESS, "SP24a_120_R9", 120, 9, 0, ""},  // from the text
        {6, 16, 3, 0, DB_SUCCESS, "", 0, 0, 0, ""},                 // a blank side
        {2, 16, 3, 2, DB_NODATA, "", 0, 0, 0, ""},                  // no such cache level
        {2, 15, 3, 0, DB_NODATA, "", 0, 0, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.client << "/" << c.os << "/" << c.level);
        ProcedureCall<MultiCacheOut> p("GetPatchMultiCacheInfo", kMultiCacheOut);
        p.Bind({c.client, c.rel, c.os, c.level, 5});
        ASSERT_EQ(p.One(), c.status) << p.getErrorStr(DB_ERROR);
        // Without a row there are no output values to compare.
        if (c.status != DB_SUCCESS)
            continue;
        const MultiCacheOut& r = *p.getDataPtr();
        EXPECT_EQ(r.oUpdateAgentId, c.client);
        EXPECT_EQ(r.oOSType, c.os);
        EXPECT_STREQ(r.oHighestSP, c.sp);
        EXPECT_EQ(r.oTransactionId, c.trans);
        EXPECT_EQ(r.oRevisionId, c.rev);
        EXPECT_EQ(r.oUpdatePackNumber, c.up);
        EXPECT_STREQ(r.oFriendlyName, c.name);
    }
}

struct PairOut {
    int32_t a;
    int32_t b;
};
const DBColumnDesc kPairOut[] = {UPD_DB_COLUMN(PairOut, a, "i"), UPD_DB_COLUMN(PairOut, b, "i")};

TEST_P(CacheProceduresTest, ClientsOfAnAgentAndTheirOperatingSystems) {
    auto clients = [](int agent) {
        ProcedureCall<IntOut> p("GetClientsForUA", kIntOut);
        p.Bind({agent});
        std::vector<int> out;
        // DB_NODATA is how reading to the end of the rows finishes, so it is expected even when
        // clients were found.
        EXPECT_EQ(p.Rows([&](const IntOut& r) { out.push_back(r.value); }), DB_NODATA);
        return out;
    };
    EXPECT_EQ(clients(2), std::vector<int>{5});
    Exec(
        "INSERT INTO APP_ClientProp (clientId, attrName, attrVal) VALUES (7, 'UpdateCacheAgentId', "
        "'2'), (6, 'updatecacheagentid', '3')");
    EXPECT_EQ(clients(2), (std::vector<int>{5, 7}));
    EXPECT_EQ(clients(3), std::vector<int>{6}) << "property names compare without case";
    EXPECT_TRUE(clients(9).empty());

    Exec(
        "INSERT INTO APP_ClientProp (clientId, attrName, attrVal) VALUES (6, 'BinarySetID', '3'), "
        "(7, 'BinarySetID', '1')");
    // Moves client 7 to an older release, so that its binary set 1 is translated to the old OS
    // number.
    Exec("UPDATE APP_Client SET releaseId = 14 WHERE id = 7");
    auto pairs = [](const std::string& list, int* status) {
        ProcedureCall<PairOut> p("GetUpdateOSTypesFromClientList", kPairOut);
        p.Bind({list});
        // A set makes the comparison independent of row order and folds equal pairs: clients 2, 8
        // and 9 all give release 16 with OS 0.
        std::set<std::pair<int, int>> out;
        *status = p.Rows([&](const PairOut& r) { out.insert({r.a, r.b}); });
        return out;
    };
    int status = 0;
    using Set = std::set<std::pair<int, int>>;
    // Client 5: release 15, binary set 7 -> new OS 22; client 7: release 14 -> old OS 1; client 6:
    // release 16, binary set 3 -> 3; clients 2, 8 and 9 name no binary set -> 0.
    EXPECT_EQ(pairs("0", &status), (Set{{14, 1}, {15, 22}, {16, 0}, {16, 3}}));
    EXPECT_EQ(status, DB_NODATA);
    // A blank after a comma and a trailing comma are both accepted.
    EXPECT_EQ(pairs("5, 7,", &status), (Set{{14, 1}, {15, 22}}));
    // An unknown client is no error, just no rows. An element that is not a number, as in the next
    // call, fails the request.
    EXPECT_EQ(pairs("99", &status), Set{});
    EXPECT_EQ(status, DB_NODATA);
    pairs("5,x", &status);
    EXPECT_EQ(status, DB_ERROR);
}

}  // namespace
