// The client and cache families end to end on both engines and under both bases, on the seeded
// domain (tools/sampledomain/SampleDomain.h): every procedure written and read back through
// its binding, the update-agent cursor's four branches, the newest installed-package row, the
// numbers the database gives, the narrowing of multi-cache deletes and the INI records inside one
// transaction that is rolled back.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "platform/db/connection/DBtran.h"
#include "platform/db/table/DBFetch.h"
#include "platform/msg/classes/AppClientQueries.h"
#include "platform/msg/classes/UpdatePatchesAppliance.h"
#include "platform/msg/classes/UpdatePatchesCacheOp.h"
#include "platform/msg/classes/UpdatePatchesCacheUpdate.h"
#include "platform/msg/classes/UpdatePatchesFiles.h"
#include "platform/msg/classes/UpdatePatchesVersions.h"
#include "src/db/SprocWrapper.h"
#include "src/db/cursors/GetPatchInfo.h"
#include "src/db/cursors/GetPatchUpdateAgentInfo.h"
#include "src/db/procedures/agents/GetPatchMultiCacheInfo.h"
#include "src/db/procedures/agents/GetUAAssocClAndPkgList.h"
#include "src/db/procedures/agents/PatchGetMultiCacheValidityForSide.h"
#include "src/db/procedures/agents/PatchGetOSIdForClient.h"
#include "src/db/procedures/agents/PatchInputXmlConfigIni.h"
#include "src/db/procedures/agents/PatchSetUpdateAgentCacheDetails.h"
#include "src/db/procedures/agents/SetPatchMultiCacheInfo.h"
#include "src/db/procedures/agents/SetSPIntegrityFlag.h"
#include "src/db/procedures/agents/SimAdjustPkgListForRemoteOperation.h"
#include "src/db/procedures/agents/SimGetRCConfiguredSPs.h"
#include "src/db/procedures/agents/SimSetHVRemoteCacheStatus.h"
#include "src/db/procedures/bookkeeping/DeleteServicePackINIInfo.h"
#include "src/db/procedures/bookkeeping/GetPatchApplianceOSValidity.h"
#include "src/db/procedures/bookkeeping/GetPatchINIInfo.h"
#include "src/db/procedures/bookkeeping/GetPatchLevelOfClientsInCloud.h"
#include "src/db/procedures/bookkeeping/PatchVerifySource.h"
#include "src/db/procedures/bookkeeping/SetInstalledUpdateSummary.h"
#include "src/db/procedures/bookkeeping/SetPatchApplianceOS.h"
#include "src/db/procedures/bookkeeping/SetPatchINIInfoNew.h"
#include "src/db/procedures/bookkeeping/TM_HasOSCTask.h"
#include "src/db/procedures/bookkeeping/UpdateVersionStringProp.h"
#include "src/db/procedures/server/GetSilServerForSilClient.h"
#include "src/db/procedures/server/IsForceClientSideDownloadSet.h"
#include "src/db/tables/PatchINI.h"
#include "src/db/tables/PatchMultiCache.h"
#include "src/db/tables/PatchUpdateAgentInfo.h"
#include "tests/platform/db/support/DbTestEnv.h"
#include "tests/support/db/ScopedNewDBBase.h"

namespace dbbind {
namespace {

using platform::db::DB_NODATA;
using platform::db::DB_SUCCESS;
using platform::db::DBValue;

// Uses EXPECT because a function that returns a value cannot use ASSERT. If serializing fails, the
// test is marked failed and goes on with whatever text was produced.
std::string Xml(const CNMessageBase& message) {
    std::string xml;
    EXPECT_EQ(message.serialize(xml), 0);
    return xml;
}

class ClientCacheRoundTripTest : public dbtest::DbEngineTest {
  protected:
    // The base class prepares the engine first, and only then are the rows seeded that the tests
    // below count on, such as agents 1 to 3.
    void SetUp() override {
        DbEngineTest::SetUp();
        SeedFixture();
    }

    // Runs a procedure family's statement once with getOneRow; its status.
    template <class P>
    static int One(P& p) {
        return getOneRow(&p, false, -1, 0);
    }

    // Asks whether one side of a cache holds a valid service pack: 1 for yes, 0 for no or not
    // there. The minor version is a number here, so "24a" is asked for as 24 and 1, and a pack
    // without a letter as minor 0. A failed fetch is recorded, and the row's current value is
    // still returned.
    int64_t Valid(int client, int release, int os, int major, int minor, int txn, int rev) {
        PatchGetMultiCacheValidityForSide p(nullptr);
        p.setIsolationType(kIsolationReadUncommitted);
        p.setValues(client, release, os, major, minor, txn, rev);
        EXPECT_EQ(One(p), DB_SUCCESS) << p.getErrorStr(1000);
        return p.getDataPtr()->isSPValid;
    }
    // The (client, release, OS) rows of PatchMultiCache, read through its binding.
    std::set<std::tuple<int, int, int>> MultiCacheSides() {
        // Collecting into a set makes the comparison independent of row order. Rows that share
        // client, release and OS would merge into one, so this shows which sides exist and not how
        // many rows there are.
        PatchMultiCache t(nullptr);
        std::set<std::tuple<int, int, int>> sides;
        int count = 0;
        // Any status other than DB_SUCCESS ends the loop, so an error looks like the end of the
        // rows here.
        while (getNextRow(&t, &count, -1, 0) == DB_SUCCESS) {
            sides.insert(
                {t.getDataPtr()->ClientId, t.getDataPtr()->ReleaseId, t.getDataPtr()->OSId});
        }
        return sides;
    }
    // What GetPatchMultiCacheInfo reports of one side at cache level 0: "HighestSP|IsSPValid|
    // AddUpdates|transaction|revision", or the fetch status.
    std::string MultiCacheInfo(int client, int release, int os) {
        GetPatchMultiCacheInfo p(nullptr);
        p.setIsolationType(kIsolationReadUncommitted);
        p.setValues(client, release, os, 0, 0);
        const int rc = getOneRow(&p, true, -1, 0);
        // The bare status has no bars in it, so it cannot be mistaken for a row; a side that is
        // gone gives "100".
        if (rc != DB_SUCCESS)
            return std::to_string(rc);
        const auto* r = p.getDataPtr();
        // A null oAddUpdates is spelled "<null>" to tell it from an empty one, which leaves two
        // bars side by side as in "24a|1||100|7". It also must not reach the std::string
        // concatenation as a null pointer.
        return std::string(r->oHighestSP) + "|" + std::to_string(r->oIsSPValid) + "|" +
               (r->oAddUpdates ? r->oAddUpdates : "<null>") + "|" +
               std::to_string(r->oTransactionId) + "|" + std::to_string(r->oRevisionId);
    }
    // Runs one multi-cache operation and returns the number of rows it touched. A failed fetch
    // gives the negated status, so 1000 arrives as -1000 and cannot be confused with a count. In
    // the tests below 2 and 3 store a side, 0 deletes and 1 is refused.
    int SetMultiCache(int client, int release, int os, const char* sp, int op, int txn, int rev) {
        SetPatchMultiCacheInfo p(nullptr);
        p.setValues(client, release, os, sp, "", op, txn, rev, "");
        int count = 0;
        const int rc = getNextRow(&p, &count, -1, 0);
        return rc == DB_SUCCESS ? p.getDataPtr()->rupdateCount : -rc;
    }
};
UPD_DB_ENGINES(ClientCacheRoundTripTest);

TEST_P(ClientCacheRoundTripTest, UpdateAgentCursorBranches) {
    // Agent 10 is a live row for client 1, whose client id is also the value of the flag, and
    // agent 11 is a deleted row for client 8. Their ids lie above the seeded 1 to 3.
    Exec(
        "INSERT INTO PatchUpdateAgentInfo (id, clientId, isDeleted, isEnabled) VALUES (10, 1, 0, "
        "1), (11, 8, 1, 1)");
    // Fixture: agent 1 is the central server's (client 2), 2 serves from client 6, 3 (client 7)
    // is de-configured.
    struct {
        // a is the agent or client to look for and b says which, 1 meaning a client id. When a is
        // 0 the cursor lists instead, and a non-zero b narrows the list to that client. Listing
        // leaves out deleted rows and the central server's, so (0, 8) and (0, 2) are empty, while
        // asking directly finds both: (11, 0) gives the deleted row and (1, 0) the central one.
        int a, b;
        std::set<int> ids;
    } cases[] = {
        {0, 0, {2, 3, 10}},  // neither the central server's row nor a deleted one
        {0, 6, {2}},        {0, 8, {}},  {0, 2, {}},   {0, 1, {10}},  // by client id 1
        {11, 0, {11}},      {1, 0, {1}}, {8, 1, {11}}, {2, 1, {1}},  {99, 0, {}},
    };
    // Both bases read the same rows; nothing is written inside the loop, so the second pass needs
    // no cleanup.
    for (int newBase : {0, 1}) {
        ScopedNewDBBase base(newBase);
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << newBase << " (" << c.a << ", " << c.b << ")");
            GetPatchUpdateAgentInfo cursor(nullptr);
            cursor.setValues(c.a, c.b);
            std::set<int> ids;
            int count = 0;
            // Declared outside the loop condition so that the last status can be checked: the rows
            // must end with DB_NODATA and not with an error that happens to leave the right ids.
            int rc;
            while ((rc = getNextRow(&cursor, &count, -1, 0)) == DB_SUCCESS)
                ids.insert(cursor.getDataPtr()->id);
            EXPECT_EQ(rc, DB_NODATA);
            EXPECT_EQ(ids, c.ids);
        }
        GetPatchUpdateAgentInfo one(nullptr);
        // Looks the agent up by client id 6, which is agent 2, and checks that its text columns
        // arrive under both bases.
        one.setValues(6, 1);
        ASSERT_EQ(getOneRow(&one, false, -1, 0), DB_SUCCESS);
        EXPECT_STREQ(one.getDataPtr()->cachePath, "/cache6");
        EXPECT_STREQ(one.getDataPtr()->swShare, "//cache6/share");
    }
}

TEST_P(ClientCacheRoundTripTest, OneRowOfThePatchInfoCursorIsTheNewest) {
    // Two rows for the same client, the later one with the higher service pack, another Baseline
    // and no additional patches, so each checked column tells which row was returned.
    Exec(
        "INSERT INTO SimInstalledPackages (ClientId, simPackageID, HighestSP, SPMinorVersion, "
        "Baseline, AdditionalPatches) VALUES (5, 1, 25, 0, 2, '14'), (5, 1, 26, 0, 3, NULL)");
    for (int newBase : {0, 1}) {
        ScopedNewDBBase base(newBase);
        GetPatchInfo c(nullptr);
        c.setValues(5, 33);
        // Two rows match, but only one is asked for, and it has to be the newer: 26 and not 25.
        ASSERT_EQ(getOneRow(&c, false, -1, 0), DB_SUCCESS) << c.getErrorStr(1000);
        EXPECT_EQ(c.getDataPtr()->highestSP, 26);
        // statusFlag carries the Baseline of that same row, 3, and the NULL in AdditionalPatches
        // is answered as the text "None".
        EXPECT_EQ(c.getDataPtr()->statusFlag, 3);
        EXPECT_STREQ(c.getDataPtr()->additionalPatches, "None");
        GetPatchInfo none(nullptr);
        // A client with no installed package gives no row at all, not a row of zeros.
        none.setValues(6, 33);
        EXPECT_EQ(getOneRow(&none, false, -1, 0), DB_NODATA);
    }
}

TEST_P(ClientCacheRoundTripTest, TheDatabaseNumbersNewRowsAndTheBindingLearnsTheNumber) {
    PatchUpdateAgentInfo agent(nullptr);
    // Only the client is set; id is left for the database to assign.
    agent.getDataPtr()->clientId = 5;
    ASSERT_EQ(agent.rowInsert(false), DB_SUCCESS) << agent.getErrorStr(1000);
    // After the insert the binding itself holds the new number. Nothing else has inserted since,
    // so the highest id in the table belongs to this row.
    EXPECT_EQ(agent.getDataPtr()->id, QueryInt("SELECT MAX(id) FROM PatchUpdateAgentInfo"));
    EXPECT_GT(agent.getDataPtr()->id, 3);

    std::set<int> ids;
    // PatchId differs between the two inserts so that each row can be found again by it below.
    for (int number : {100, 200}) {
        PatchINI ini(nullptr);
        ini.getDataPtr()->ReleaseId = 15;
        ini.getDataPtr()->PatchId = number;
        ini.getDataPtr()->OSId = 1;
        ASSERT_EQ(ini.getDataPtr()->id, 0) << "the inserter sets no id";
        ASSERT_EQ(ini.rowInsert(false), DB_SUCCESS) << ini.getErrorStr(1000);
        // The engine numbers the row; the binding has no serial column to hand the number back.
        EXPECT_EQ(ini.getDataPtr()->id, 0);
        // Since the binding still says 0, the number has to be read from the table. Code that
        // needs the id of a new PatchINI row must query for it in the same way.
        const int64_t id =
            QueryInt("SELECT id FROM PatchINI WHERE PatchId = ?", {DBValue::Int(number)});
        EXPECT_GT(id, 0);
        ids.insert(static_cast<int>(id));
    }
    // A set of two proves that the rows got different numbers.
    EXPECT_EQ(ids.size(), 2u);
}

TEST_P(ClientCacheRoundTripTest, MultiCacheWritesAndNarrowedDeletes) {
    for (int newBase : {0, 1}) {
        ScopedNewDBBase base(newBase);
        // Clears the seeded rows and, on the second pass, what the first one left, so that the
        // counts below start from an empty table.
        Exec("DELETE FROM PatchMultiCache");
        EXPECT_EQ(SetMultiCache(6, 15, 1, "24a", 2, 100, 7), 1);
        EXPECT_EQ(MultiCacheInfo(6, 15, 1), "24a|1||100|7");
        EXPECT_EQ(SetMultiCache(6, 15, 3, "24a", 2, 100, 7), 1);
        // The same client under another release, there to show that the delete for release 15
        // leaves it alone. The next two rows do the same for other clients.
        EXPECT_EQ(SetMultiCache(6, 14, 1, "9", 3, 0, 0), 1);
        EXPECT_EQ(SetMultiCache(7, 15, 1, "24a", 2, 100, 7), 1);
        EXPECT_EQ(SetMultiCache(2, 15, 1, "24a", 2, 100, 7), 1);
        // The stored "24a" answers to major 24, minor 1.
        EXPECT_EQ(Valid(6, 15, 1, 24, 1, 100, 7), 1);
        EXPECT_EQ(MultiCacheInfo(6, 14, 1), "9|1||0|0");
        // OS 0 widens the delete to the release's other sides: (6, 15, 1) and (6, 15, 3) go, which
        // makes 2, while release 14 and clients 7 and 2 keep theirs.
        EXPECT_EQ(SetMultiCache(6, 15, 0, "SP24a", 0, 100, 7), 2);  // the service pack's sides
        EXPECT_EQ(MultiCacheInfo(6, 15, 1), "100");
        EXPECT_EQ(MultiCacheInfo(6, 14, 1), "9|1||0|0");
        EXPECT_EQ(MultiCacheSides(),
                  (std::set<std::tuple<int, int, int>>{{6, 14, 1}, {7, 15, 1}, {2, 15, 1}}));
        EXPECT_EQ(Valid(6, 15, 1, 24, 1, 100, 7), 0);
        // With client, release and OS all 0 the delete reaches (6, 14, 1) and (7, 15, 1) but
        // spares client 2, the central server.
        EXPECT_EQ(SetMultiCache(0, 0, 0, "", 0, 0, 0), 2);  // every cache but the central one
        EXPECT_EQ(MultiCacheInfo(2, 15, 1), "24a|1||100|7");
        EXPECT_EQ(MultiCacheSides(), (std::set<std::tuple<int, int, int>>{{2, 15, 1}}));
        // Deleting nothing still returns a row with the count 0; had there been no row, the helper
        // would have returned a negative status.
        EXPECT_EQ(SetMultiCache(6, 0, 0, "", 0, 0, 0), 0) << "nothing left is still one row";
        EXPECT_EQ(SetMultiCache(6, 15, 1, "24a", 1, 0, 0), -1000) << "no operation 1";
    }
}

// Builds one INI record. Name, number and service pack vary; the alias prefix, the package list
// "1," and the space 77 are fixed and come back unchanged in the text that the test's reader
// returns.
UpdatePatches::PatchInformation Info(const char* name, int number, const char* sp) {
    UpdatePatches::PatchInformation info;
    info.SetString(UpdatePatches::PatchInformation::kPatchName, name);
    info.SetInt(UpdatePatches::PatchInformation::kUpdateNumber, number);
    info.SetString(UpdatePatches::PatchInformation::kAliasName, std::string("alias ") + name);
    info.SetString(UpdatePatches::PatchInformation::kSPText, sp);
    info.SetString(UpdatePatches::PatchInformation::kPackages, "1,");
    info.SetUInt64(UpdatePatches::PatchInformation::kSpaceReqd, 77);
    return info;
}

TEST_P(ClientCacheRoundTripTest, IniRecordsSetReadAndDeletedInOneTransactionThenRolledBack) {
    UpdatePatches::SetUpdateINI doc;
    // One record belongs to service pack 24a and the other carries "0", so a delete for 24a must
    // take the first and leave the second.
    doc.AppendObject(UpdatePatches::SetUpdateINI::kPatchInformation, Info("QD_100", 100, "24a"));
    doc.AppendObject(UpdatePatches::SetUpdateINI::kPatchInformation, Info("QD_200", 200, "0"));
    // The declaration is put in front on purpose, as the binding has to strip it before the
    // document reaches the database.
    const std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + Xml(doc);
    for (int newBase : {0, 1}) {
        SCOPED_TRACE(newBase);
        ScopedNewDBBase base(newBase);
        // Set, read and delete below all take this transaction. A binding made on nullptr instead
        // would not be part of it, and its work would not go away with the rollback.
        DBtran tran(false);
        ASSERT_EQ(tran.startTran(), 0);
        {
            SetPatchINIInfoNew set(&tran);
            set.setValues(15, 1, xml);
            int count = 0;
            ASSERT_EQ(getNextRow(&set, &count, -1, 0), DB_SUCCESS) << set.getErrorStr(1000);
            // One row is stored for each record in the document.
            EXPECT_EQ(set.getDataPtr()->rows, 2);
        }
        // Reads one record back as "alias|service packs|packages|space|requires", or as the bare
        // status when there is none. It captures the transaction by reference, so it must not be
        // called after the rollback.
        auto get = [&](const char* name) {
            GetPatchINIInfo g(&tran);
            g.setValues(name, 0, 15, 1, "24a", 0);
            int count = 0;
            const int rc = getNextRow(&g, &count, -1, 0);
            // oRequires is a pointer and may be null, so only its presence is put into the text.
            return rc == DB_SUCCESS
                       ? std::string(g.getDataPtr()->oAliasName) + "|" +
                             g.getDataPtr()->oServicePacks + "|" + g.getDataPtr()->oAppTypeList +
                             "|" + std::to_string(g.getDataPtr()->oSpaceReqd) + "|" +
                             (g.getDataPtr()->oRequires ? "set" : "null")
                       : std::to_string(rc);
        };
        EXPECT_EQ(get("QD_100"), "alias QD_100|24a|1,|77|null");
        // The service pack text "0" comes back as an empty list, hence the two bars side by side,
        // and the record is still found when 24a is asked for.
        EXPECT_EQ(get("QD_200"), "alias QD_200||1,|77|null");
        {
            DeleteServicePackINIInfo del(&tran);
            // Narrowed by service pack: only QD_100 carries 24a, so the count is 1 although both
            // records share release 15 and OS 1.
            del.setValues(15, 1, "24a");
            int count = 0;
            ASSERT_EQ(getNextRow(&del, &count, -1, 0), DB_SUCCESS) << del.getErrorStr(1000);
            EXPECT_EQ(del.getDataPtr()->rupdateCount, 1);
            // Service pack 30 is in no record, which makes the delete succeed with a count of 0.
            DeleteServicePackINIInfo none(&tran);
            none.setValues(15, 1, "30");
            count = 0;
            ASSERT_EQ(getNextRow(&none, &count, -1, 0), DB_SUCCESS) << "one row even for none";
            EXPECT_EQ(none.getDataPtr()->rupdateCount, 0);
        }
        // 100 is the status of a fetch without a row, so the record is gone inside the transaction
        // while QD_200 is untouched.
        EXPECT_EQ(get("QD_100"), "100");
        EXPECT_EQ(get("QD_200"), "alias QD_200||1,|77|null");
        // Has to succeed before the next pass, which stores the same two records again and expects
        // the same counts. The empty table afterwards shows that neither the insert nor the delete
        // outlived the transaction.
        ASSERT_EQ(tran.rollbackTran(), 0);
        EXPECT_EQ(QueryInt("SELECT COUNT(*) FROM PatchINI"), 0);
    }
}

// Each procedure's inputs go in through its binding and its effect comes back through the
// binding of its reader, under both bases.
TEST_P(ClientCacheRoundTripTest, EveryProcedureRoundTrip) {
    // These rows are inserted once and only read by the steps below, so they stay outside the loop
    // and serve both passes.
    Exec("INSERT INTO TM_OSCUpgradeSchedule (clientId, taskId, isEnabled) VALUES (5, 1, 1)");
    Exec("INSERT INTO APP_CloudClient (cloudId, clientId) VALUES (3, 5)");
    Exec(
        "INSERT INTO APP_ClientProp (clientId, attrName, attrVal) VALUES (5, 'SilType', '2'), "
        "(6, 'ForceClientSideDownload', '1')");
    // The one configured service pack of client 6, which the XML reader at the end of the test has
    // to find.
    Exec(
        "INSERT INTO PatchRCConfiguredSP (uaClientId, ReleaseId, OSId, SPMajor, SPMinor, "
        "TransactionId, RevisionId, Build, FriendlyName, UPNumber, UPTransactionId, UPName) "
        "VALUES (6, 16, 3, 24, 1, 100, 7, 80, 'SP24a', 0, 0, '')");
    for (int newBase : {0, 1}) {
        SCOPED_TRACE(newBase ? "new base" : "old base");
        ScopedNewDBBase base(newBase);
        // These two tables are written in each pass and must start empty, or the new base could
        // pass on rows that the old one stored. SimInstalledUpdateSummary is not cleared, so the
        // second pass also shows that the client's summary is replaced and not added to.
        Exec("DELETE FROM PatchMultiCache");
        Exec("DELETE FROM patchApplianceOS");

        // A remote cache's listing, then one side's integrity.
        UpdatePatches::FilesForRel rel;
        // The folder name carries the version: SP24a_100_R7 is read as major 24, minor 1,
        // transaction 100 and revision 7, which are the numbers the validity check after the call
        // uses.
        rel.SetInt(UpdatePatches::FilesForRel::kRelId, 16);
        rel.SetString(UpdatePatches::FilesForRel::kSPFolderName, "SP24a_100_R7");
        UpdatePatches::FilesForOS os;
        os.SetInt(UpdatePatches::FilesForOS::kOsId, 3);
        rel.AppendObject(UpdatePatches::FilesForRel::kFilesForOS, os);
        UpdatePatches::CacheOpReq req;
        req.AppendObject(UpdatePatches::CacheOpReq::kFilesForRel, rel);
        {
            PatchSetUpdateAgentCacheDetails p(nullptr);
            // The 6 is the client whose cache is listed. The procedure reports trouble through
            // oErrorCode, so a successful fetch alone does not prove the listing was taken.
            p.setValues(Xml(req).c_str(), 6);
            ASSERT_EQ(One(p), DB_SUCCESS) << p.getErrorStr(1000);
            EXPECT_EQ(p.getDataPtr()->oErrorCode, 0);
        }
        EXPECT_EQ(Valid(6, 16, 3, 24, 1, 100, 7), 1);
        {
            SetSPIntegrityFlag p(nullptr);
            // The last input, 0, withdraws the validity. The minor version goes in as the letter
            // 'a' here, while the reader is asked for the same side with 1.
            p.setValues(6, 16, 3, 24, 'a', 100, 7, "SP24a", 0);
            ASSERT_EQ(One(p), DB_SUCCESS) << p.getErrorStr(1000);
            EXPECT_EQ(p.getDataPtr()->o_errorCode, 0);
        }
        // The same question as before the call, now answered 0, shows that exactly this side was
        // changed.
        EXPECT_EQ(Valid(6, 16, 3, 24, 1, 100, 7), 0);

        // The central cache's sides under the new download model.
        UpdatePatches::SPVersion sp;
        // No minor version is set on this one, so the check below asks for minor 0.
        sp.SetInt(UpdatePatches::SPVersion::kSPNumber, 25);
        sp.SetInt(UpdatePatches::SPVersion::kTransactionId, 200);
        sp.SetInt(UpdatePatches::SPVersion::kRevisionId, 1);
        sp.SetInt(UpdatePatches::SPVersion::kRelId, 16);
        UpdatePatches::MediaOSInfo mos;
        mos.SetInt(UpdatePatches::MediaOSInfo::kOsId, 22);
        UpdatePatches::MediaSet set;
        set.SetObject(UpdatePatches::MediaSet::kSPVersion, sp);
        set.SetObject(UpdatePatches::MediaSet::kOS, mos);
        UpdatePatches::CacheUpdateInfo add;
        add.SetInt(UpdatePatches::CacheUpdateInfo::kOperation, 1);
        add.AppendObject(UpdatePatches::CacheUpdateInfo::kCacheSetup, set);
        UpdatePatches::CacheUpdateRequest request;
        request.AppendObject(UpdatePatches::CacheUpdateRequest::kCacheUpdateInfo, add);
        {
            PatchInputXmlConfigIni p(nullptr);
            p.setValues(Xml(request).c_str());
            // The procedure declares no output columns, so its effect can be seen only by reading
            // the cache afterwards.
            EXPECT_EQ(One(p), DB_NODATA) << "no output row is its normal outcome";
        }
        // The request names no client, yet the side appears under client 2, the central server:
        // release 16, OS 22, version 25, transaction 200, revision 1.
        EXPECT_EQ(Valid(2, 16, 22, 25, 0, 200, 1), 1);

        {
            SetInstalledUpdateSummary p(nullptr);
            // The minor version is given as 'a' and stored as 1, as the query below shows. The
            // version string and the cloud listing further down are built on this summary, so it
            // must be written before them.
            p.setValues(5, 0, "UpdateSync", 24, 'a', "12,13", "");
            int count = 0;
            EXPECT_EQ(getNextRow(&p, &count, -1, 0), DB_NODATA);
        }
        EXPECT_EQ(CliQuery("SELECT Operation, SPMajor, SPMinor, AdditionalUpdates FROM "
                           "SimInstalledUpdateSummary WHERE ClientId = 5"),
                  "UpdateSync|24|1|12,13\n");
        {
            UpdateVersionStringProp p(nullptr);
            // Composes the client's version property from the stored summary: 24 with minor 1
            // becomes SP24a and the additional updates follow in brackets, "10.0 SP24a (12,13)".
            p.setValues(5);
            int count = 0;
            ASSERT_EQ(getNextRow(&p, &count, -1, 0), DB_SUCCESS) << p.getErrorStr(1000);
            EXPECT_EQ(p.getDataPtr()->rcount, 1);
        }
        EXPECT_EQ(CliQuery("SELECT attrVal FROM APP_ClientProp WHERE clientId = 5 AND attrName = "
                           "'VersionAndPatchInfo'"),
                  "10.0 SP24a (12,13)\n");
        {
            TM_HasOSCTask p(nullptr);
            // Counts the one enabled task scheduled for client 5 before the loop.
            p.setValues(1, 1, 5, 1);
            ASSERT_EQ(One(p), DB_SUCCESS);
            EXPECT_EQ(p.getDataPtr()->noTasks, 1);
        }
        {
            PatchVerifySource p(nullptr);
            // The first name is the source and the second the destination: cache6 is recognised as
            // a remote cache, and the install directory returned is that of client5.
            p.setValues("cache6", "client5");
            ASSERT_EQ(One(p), DB_SUCCESS);
            EXPECT_EQ(p.getDataPtr()->oIsSourceClientRC, 1);
            EXPECT_STREQ(p.getDataPtr()->oDestinationInstallDir, "/opt/client5");
            EXPECT_EQ(p.getDataPtr()->oIsVUZProxy, 0);
        }
        {
            GetPatchLevelOfClientsInCloud p(nullptr);
            // Cloud 3 has client 5 as its only member, so one row comes back, with the version and
            // updates of the summary stored above, and the second fetch ends with DB_NODATA.
            p.setValues(3);
            int count = 0;
            ASSERT_EQ(getNextRow(&p, &count, -1, 0), DB_SUCCESS) << p.getErrorStr(1000);
            EXPECT_EQ(p.getDataPtr()->oClientId, 5);
            EXPECT_EQ(p.getDataPtr()->oAppTypeId, 33);
            EXPECT_EQ(p.getDataPtr()->oHighestSP, 24);
            EXPECT_STREQ(p.getDataPtr()->oAdditionalUpdates, "12,13");
            // With no missing updates the column is a null pointer and not an empty text, so a
            // caller has to test it before use.
            EXPECT_EQ(p.getDataPtr()->oMissingUpdates, nullptr);
            EXPECT_EQ(p.getDataPtr()->oError, 0);
            EXPECT_EQ(getNextRow(&p, &count, -1, 0), DB_NODATA);
        }
        {
            GetUAAssocClAndPkgList p(nullptr);
            // The answer comes from the seeded rows; the second fetch checks that client 6 has
            // just this one association.
            p.setValues(6, 0, 2);
            int count = 0;
            ASSERT_EQ(getNextRow(&p, &count, -1, 0), DB_SUCCESS) << p.getErrorStr(1000);
            EXPECT_EQ(p.getDataPtr()->UAClientId, 6);
            EXPECT_EQ(p.getDataPtr()->releaseId, 15);
            EXPECT_EQ(p.getDataPtr()->updateOSId, 22);
            EXPECT_EQ(p.getDataPtr()->binarySetId, 7);
            EXPECT_STREQ(p.getDataPtr()->PackageList, "1");
            EXPECT_EQ(getNextRow(&p, &count, -1, 0), DB_NODATA);
        }
        {
            SimAdjustPkgListForRemoteOperation p(nullptr);
            // With the other inputs all 0 there is nothing to adjust, and the list must come back
            // as it went in.
            p.setValues("1,20", 0, 0, 0, 0, 0, 0);
            ASSERT_EQ(One(p), DB_SUCCESS);
            EXPECT_STREQ(p.getDataPtr()->o_pkgList, "1,20");
        }
        {
            SimSetHVRemoteCacheStatus p(nullptr);
            // Switches the sync state of the remote caches. The two rows counted are agents 2 and
            // 3, left at 0|0 in the query below, while agent 1, the central server's, keeps 1|1.
            p.setValues(1, 0, 0);
            ASSERT_EQ(One(p), DB_SUCCESS);
            EXPECT_EQ(p.getDataPtr()->nRowsUpdated, 2);
        }
        EXPECT_EQ(CliQuery("SELECT inSyncWithHV, packageStatus FROM PatchUpdateAgentInfo ORDER BY "
                           "id"),
                  "1|1\n0|0\n0|0\n");
        {
            PatchGetOSIdForClient p(nullptr);
            p.setIsolationType(kIsolationReadUncommitted);
            // Client 5 has OS 22, the same id that the association above reports as updateOSId.
            p.setValues(5);
            ASSERT_EQ(One(p), DB_SUCCESS);
            EXPECT_EQ(p.getDataPtr()->nOsId, 22);
        }
        {
            UpdatePatches::QDApplianceOSInfo info;
            info.SetString(UpdatePatches::QDApplianceOSInfo::kName, "RHEL 8");
            info.SetInt(UpdatePatches::QDApplianceOSInfo::kType, 0);
            UpdatePatches::QDApplianceOSInfoList list;
            list.AppendObject(UpdatePatches::QDApplianceOSInfoList::kOSInfoList, info);
            SetPatchApplianceOS p(nullptr);
            // The list goes in as XML with a single entry, so one row is counted; the check that
            // follows finds it by client 6 and the exact name.
            p.setValues(6, 1, Xml(list).c_str());
            int count = 0;
            ASSERT_EQ(getNextRow(&p, &count, -1, 0), DB_SUCCESS) << p.getErrorStr(1000);
            EXPECT_EQ(p.getDataPtr()->rcount, 1);
            GetPatchApplianceOSValidity v(nullptr);
            v.setIsolationType(kIsolationReadUncommitted);
            v.setValues(6, 0, "RHEL 8");
            ASSERT_EQ(One(v), DB_SUCCESS);
            EXPECT_EQ(v.getDataPtr()->isOSValid, 1);
        }
        {
            // Request and answer both travel as XML documents, so the test serializes one message
            // and parses the other. Client 5 has the SilType attribute '2' from the setup, and
            // that is the value expected back.
            App::GetSilServerForSilClientReq q;
            q.SetInt(App::GetSilServerForSilClientReq::kClientId, 5);
            q.SetInt(App::GetSilServerForSilClientReq::kRequestFlag, 1);
            GetSilServerForSilClient p(nullptr);
            p.setIsolationType(kIsolationReadUncommitted);
            p.setValues(Xml(q).c_str());
            ASSERT_EQ(One(p), DB_SUCCESS) << p.getErrorStr(1000);
            App::GetSilTypeForClientResp answer;
            ASSERT_EQ(answer.unserialize(p.getDataPtr()->o_silOutput), 0);
            // The fallback -1 makes a missing field fail the comparison instead of passing for a
            // real value.
            EXPECT_EQ(answer.GetIntOr(App::GetSilTypeForClientResp::kSilType, -1), 2);
        }
        {
            App::IsForceClientSideDownloadSetReq q;
            // Client 6 has the ForceClientSideDownload attribute set to '1' before the loop, so
            // the answer has to be 1.
            q.SetInt(App::IsForceClientSideDownloadSetReq::kClientId, 6);
            q.SetInt(App::IsForceClientSideDownloadSetReq::kRequestFlag, 0);
            IsForceClientSideDownloadSet p(nullptr);
            p.setIsolationType(kIsolationReadUncommitted);
            p.setValues(Xml(q).c_str());
            ASSERT_EQ(One(p), DB_SUCCESS) << p.getErrorStr(1000);
            App::IsForceClientSideDownloadSetResp answer;
            ASSERT_EQ(answer.unserialize(p.getDataPtr()->o_outxml), 0);
            EXPECT_EQ(answer.GetIntOr(1, -1), 1);
        }
        {
            // Here the rows are not fetched one by one: the wrapper runs its own cursor and
            // returns the result as a single document. Isolation and inputs therefore go through
            // getCursor(), and before getXMLFromCursor, which does the reading.
            SprocWrapper<SimGetRCConfiguredSPs, SimGetRCConfiguredSPs_t> reader("GetSupportedSPs",
                                                                                nullptr);
            reader.getCursor()->setIsolationType(kIsolationReadUncommitted);
            reader.getCursor()->setValues(6);
            std::string xml;
            ASSERT_EQ(reader.getXMLFromCursor(xml, nullptr, false, true), 0)
                << reader.getErrorString();
            const std::string declaration = "<?xml version='1.0' encoding='utf-8' ?>";
            // Searching backwards from position 0 can match only at the very start, so this checks
            // that the text begins with the declaration, in exactly this spelling with single
            // quotes.
            ASSERT_EQ(xml.rfind(declaration, 0), 0u) << xml;
            UpdatePatches::InstalledVerOs doc;
            ASSERT_EQ(doc.unserialize(xml), 0) << xml;
            std::vector<UpdatePatches::InstalledVersions> versions;
            ASSERT_TRUE(
                doc.GetObjectList(UpdatePatches::InstalledVerOs::kInstalledVersions, versions));
            // One entry, for the single service pack configured for client 6 before the loop.
            EXPECT_EQ(versions.size(), 1u);
        }
    }
}

}  // namespace
}  // namespace dbbind
