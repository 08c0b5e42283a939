// Update INI records (PatchINI) stored from documents, read back and taken out per service pack,
// and the central cache's sides under the new download model.
#include <gtest/gtest.h>

#include "platform/msg/classes/UpdatePatchesCacheUpdate.h"
#include "platform/msg/classes/UpdatePatchesVersions.h"
#include "tests/platform/dbcatalog/procedures/ProcedureCallTest.h"

using namespace platform::db;
using namespace dbtest;
using namespace UpdatePatches;

namespace {

// Builds one update record whose fixed fields (packages "1,702,", reboot "None", space 4096)
// reappear in the strings the tests expect from Get. The service pack text "0" stands for an
// update tied to no service pack: it reads back with an empty service pack column.
PatchInformation Info(const std::string& name, const std::string& sp, const std::string& alias) {
    PatchInformation info;
    info.SetString(PatchInformation::kPatchName, name);
    // The number follows the last underscore, since names may hold earlier ones: "QD_10.0.0_100"
    // gives 100, while a search from the front would give atoi("10.0.0_100"), which is 10. A name
    // without an underscore leaves the update number unset, and the procedure then has only the
    // name to tell updates apart.
    const std::size_t u = name.rfind('_');
    if (u != std::string::npos)
        info.SetInt(PatchInformation::kUpdateNumber, std::atoi(name.c_str() + u + 1));
    info.SetString(PatchInformation::kAliasName, alias);
    info.SetString(PatchInformation::kSPText, sp);
    info.SetString(PatchInformation::kPackages, "1,702,");
    info.SetString(PatchInformation::kRebootPackages, "None");
    info.SetUInt64(PatchInformation::kSpaceReqd, 4096);
    info.SetInt(PatchInformation::kHasJar, 1);
    info.SetInt(PatchInformation::kFlags, 8);
    return info;
}

// An empty list is a valid document too: storing it succeeds with a count of 0.
SetUpdateINI Document(const std::vector<PatchInformation>& infos) {
    SetUpdateINI doc;
    doc.SetObjectList(SetUpdateINI::kPatchInformation, infos);
    return doc;
}

// Uses EXPECT because ASSERT cannot be used in a function that returns a value; a failed serialize
// marks the test as failed but the text is still returned.
std::string Xml(const CNMessageBase& message) {
    std::string xml;
    EXPECT_EQ(message.serialize(xml), 0);
    return xml;
}

class PatchIniProceduresTest : public ProcedureCallTest {
  protected:
    // The result counts the updates named in the document, not the rows written: four entries that
    // merge into two rows still give 4.
    int64_t Store(int release, int os, const std::vector<PatchInformation>& infos) {
        return CallInt("SetPatchINIInfoNew", {I(release), I(os), T(Xml(Document(infos)))});
    }
    // "name|alias|servicepacks|packages|reboot|obsoletes|space|requires" of one update, or "".
    std::string Get(const std::string& name, int release, int os, const std::string& sp = "24a") {
        // Joins columns 2 and 4 to 10 of the answer; columns 0, 1 and 3 are not compared. The last
        // column alone tells NULL from empty text, so an update whose Requires was never set ends
        // in "<null>".
        const DBRows rows =
            Call("GetPatchINIInfo", {T(name), I(0), I(release), I(os), T(sp), I(0)});
        // No row is a normal outcome here, and the tests compare with "" to show that an update is
        // gone.
        if (rows.empty())
            return "";
        EXPECT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].size(), 11u);
        const DBRow& r = rows[0];
        return r[2].toText() + "|" + r[4].toText() + "|" + r[5].toText() + "|" + r[6].toText() +
               "|" + r[7].toText() + "|" + r[8].toText() + "|" + r[9].toText() + "|" +
               (r[10].isNull() ? "<null>" : r[10].toText());
    }
    // Returns the number of updates the call changed, whether a row only lost one of its service
    // packs or was removed with its last one.
    int64_t DeleteSP(int release, int os, const std::string& sp) {
        return CallInt("DeleteServicePackINIInfo", {I(release), I(os), T(sp)});
    }
    // Counts across all releases and OSes, so a row written under the wrong key shows up as well.
    int64_t Rows() { return QueryInt("SELECT COUNT(*) FROM PatchINI"); }
};
UPD_DB_ENGINES(PatchIniProceduresTest);

TEST_P(PatchIniProceduresTest, StoreReadAndDeleteInsideOneTransactionThenRollBack) {
    std::string err;
    // Begins on the same connection that Call hands to the procedures, so the stores and the
    // delete below all belong to this transaction. ASSERT, because without it the rollback check
    // would mean nothing.
    ASSERT_EQ(conn().Begin(&err), DB_SUCCESS) << err;
    EXPECT_EQ(
        Store(15, 1, {Info("QD_10.0.0_100", "24a", "Fix100"), Info("QD_10.0.0_200", "0", "")}), 2);
    EXPECT_EQ(Get("QD_10.0.0_100", 15, 1), "QD_10.0.0_100|Fix100|24a|1,702,|None||4096|<null>");
    EXPECT_EQ(Get("QD_10.0.0_200", 15, 1), "QD_10.0.0_200|||1,702,|None||4096|<null>");
    // Update 100 lists only 24a and disappears with it. Update 200 has no service pack: it is
    // found when 24a is asked for, yet it is not counted or removed here.
    EXPECT_EQ(DeleteSP(15, 1, "24a"), 1);
    EXPECT_EQ(Get("QD_10.0.0_100", 15, 1), "");
    EXPECT_EQ(Get("QD_10.0.0_200", 15, 1), "QD_10.0.0_200|||1,702,|None||4096|<null>");
    ASSERT_EQ(conn().Rollback(&err), DB_SUCCESS) << err;
    // Zero rows after the rollback shows that neither procedure commits on its own; the caller's
    // transaction decides.
    EXPECT_EQ(Rows(), 0);
    EXPECT_EQ(Get("QD_10.0.0_200", 15, 1), "");
}

TEST_P(PatchIniProceduresTest, TheDatabaseNumbersNewRows) {
    EXPECT_EQ(Store(15, 1, {Info("A_1", "24a", ""), Info("A_2", "24a", ""), Info("A_3", "0", "")}),
              3);
    const DBRows ids = Query("SELECT id FROM PatchINI ORDER BY id");
    ASSERT_EQ(ids.size(), 3u);
    // Starting from 0 with a strict comparison requires the first id to be positive and each later
    // one to be larger, so a repeated id fails too.
    int64_t previous = 0;
    for (const DBRow& r : ids) {
        int64_t id = 0;
        ASSERT_TRUE(r[0].toInt(&id));
        EXPECT_GT(id, previous);
        previous = id;
    }
}

// A first store into an empty release and OS spares the lookups, but an update named twice in
// one document (by number, or by name when it has none) still gives one row.
TEST_P(PatchIniProceduresTest, AnUpdateRepeatedInOneDocumentOfAnEmptyReleaseGivesOneRow) {
    PatchInformation unnumbered = Info("NoNumber", "24a", "First");
    PatchInformation again = Info("NoNumber", "SP25", "Second");
    // The second mention of an update wins for the alias, while its service pack is added to the
    // list: "24a" then "SP25" gives "24a,SP25". The repeats must be matched within the document,
    // since the table held nothing to look up.
    EXPECT_EQ(Store(15, 1,
                    {Info("QD_10.0.0_100", "24a", "First"), unnumbered,
                     Info("QD_10.0.0_100", "SP25", "Second"), again}),
              4);
    EXPECT_EQ(Rows(), 2);
    EXPECT_EQ(Get("QD_10.0.0_100", 15, 1),
              "QD_10.0.0_100|Second|24a,SP25|1,702,|None||4096|<null>");
    EXPECT_EQ(Get("NoNumber", 15, 1), "NoNumber|Second|24a,SP25|1,702,|None||4096|<null>");
}

TEST_P(PatchIniProceduresTest, AnUpdateOfSeveralServicePacksLosesOneAtATime) {
    Store(15, 1, {Info("QD_10.0.0_100", "24a", "Fix")});
    Store(15, 1, {Info("QD_10.0.0_100", "SP25", "Fix")});  // the same update, one more pack
    Store(15, 1, {Info("QD_10.0.0_100", "25", "Fix")});    // named again: listed once
    Store(15, 3, {Info("QD_10.0.0_100", "24a", "Other OS")});
    // Info never sets these two columns, so they are filled by hand to show that the next store
    // keeps them. The OS condition leaves the row of OS 3 with its NULL Requires, which the last
    // check relies on.
    Exec("UPDATE PatchINI SET Obsoletes = '90, 91', Requires = '80' WHERE OSId = 1");
    Store(15, 1, {Info("QD_10.0.0_100", "24a", "Renamed")});  // replaces, keeps the rest
    EXPECT_EQ(Rows(), 2);
    EXPECT_EQ(Get("QD_10.0.0_100", 15, 1),
              "QD_10.0.0_100|Renamed|24a,SP25|1,702,|None|90, 91|4096|80");
    // The cases run in order on one row, each starting from what the previous one left. "SP24A"
    // removes "24a", so prefix and case do not matter; asking for "24a" again changes nothing; "0"
    // matches no listed pack; "25" takes the last pack and the row with it.
    struct {
        const char* sp;
        int64_t changed;
        const char* left;
    } cases[] = {
        {"SP24A", 1, "QD_10.0.0_100|Renamed|SP25|1,702,|None|90, 91|4096|80"},
        {"24a", 0, "QD_10.0.0_100|Renamed|SP25|1,702,|None|90, 91|4096|80"},
        {"0", 0, "QD_10.0.0_100|Renamed|SP25|1,702,|None|90, 91|4096|80"},
        {"25", 1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sp);
        EXPECT_EQ(DeleteSP(15, 1, c.sp), c.changed);
        EXPECT_EQ(Get("QD_10.0.0_100", 15, 1), c.left);
    }
    EXPECT_EQ(Get("QD_10.0.0_100", 15, 3), "QD_10.0.0_100|Other OS|24a|1,702,|None||4096|<null>");
}

TEST_P(PatchIniProceduresTest, BadDocumentsAreRefused) {
    // One good row is stored first, so the later count of 1 shows that a refused document neither
    // adds rows nor disturbs those present.
    Store(15, 1, {Info("A_1", "24a", "")});
    Call("SetPatchINIInfoNew", {I(15), I(1), T("<SetUpdateINI><oops/></SetUpdateINI>")}, DB_ERROR);
    Call("SetPatchINIInfoNew", {I(15), I(1), T("")}, DB_ERROR);
    PatchInformation nameless;
    nameless.SetString(PatchInformation::kAliasName, "x");
    // The valid B_2 comes before the nameless update on purpose: it must not remain once the
    // second entry is refused.
    Call("SetPatchINIInfoNew", {I(15), I(1), T(Xml(Document({Info("B_2", "0", ""), nameless})))},
         DB_ERROR);
    EXPECT_EQ(Rows(), 1) << "a refused document stores none of its updates";
    EXPECT_EQ(Store(15, 1, {}), 0);
    EXPECT_EQ(Get("B_2", 15, 1), "");
}

// One side of the central cache: release 16, an OS, a service pack and maybe an update pack.
MediaSet Side(int os, int major, int txn, int pack, std::vector<PatchInformation> updates) {
    MediaSet set;
    SPVersion sp;
    sp.SetInt(SPVersion::kSPNumber, major);
    sp.SetInt(SPVersion::kSPMinor, 0);
    sp.SetInt(SPVersion::kTransactionId, txn);
    sp.SetInt(SPVersion::kRevisionId, 1);
    sp.SetInt(SPVersion::kRelId, 16);
    sp.SetInt(SPVersion::kBuild, 80);
    sp.SetString(SPVersion::kFriendlyName, "FR" + std::to_string(major));
    set.SetObject(MediaSet::kSPVersion, sp);
    MediaOSInfo osInfo;
    osInfo.SetInt(MediaOSInfo::kOsId, os);
    set.SetObject(MediaSet::kOS, osInfo);
    set.SetObject(MediaSet::kTopLevelUpdates, Document(updates));
    BSInfoV11 packages;
    // The cache content lists these as "1,702", without the trailing comma that the update records
    // carry in their package text.
    for (int id : {1, 702}) {
        PackageV11 p;
        p.SetInt(PackageV11::kPackageId, id);
        packages.AppendObject(BSInfoV11::kPackages, p);
    }
    set.SetObject(MediaSet::kPackages, packages);
    // Pack 0 means no update pack, and the central row then shows the service pack's friendly
    // name, such as "FR24". Pack 2 gets the name "CU2", which is shown instead.
    UpdatePack up;
    up.SetInt(UpdatePack::kPackNumber, pack);
    up.SetInt(UpdatePack::kTransactionId, pack * 10);
    up.SetString(UpdatePack::kName, pack ? "CU" + std::to_string(pack) : "");
    set.SetObject(MediaSet::kUpdatePack, up);
    return set;
}

// Puts all sides under a single operation: the tests use 1 to add and 0 to remove, and 7 as a
// value that must be refused.
std::string Request(int operation, const std::vector<MediaSet>& sets) {
    CacheUpdateInfo info;
    info.SetInt(CacheUpdateInfo::kOperation, operation);
    info.SetObjectList(CacheUpdateInfo::kCacheSetup, sets);
    CacheUpdateRequest request;
    request.AppendObject(CacheUpdateRequest::kCacheUpdateInfo, info);
    return Xml(request);
}

// Derives from the PatchINI fixture to reuse Get, because adding a side also stores its updates as
// PatchINI rows of release 16.
class CacheContentProcedureTest : public PatchIniProceduresTest {
  protected:
    // "HighestSP|AddUpdates|IsSPValid|txn|UP number|friendly name" of the central server's row.
    std::string Central(int os) {
        // Client 2 is the central server and release 16 is the one Side sets, which leaves one row
        // per OS at most when the procedure works.
        const DBRows rows = Query(
            "SELECT M.HighestSP, M.AddUpdates, M.IsSPValid, V.TransactionId, V.UPNumber, "
            "V.FriendlyName FROM PatchMultiCache M JOIN PatchSPVersion V ON V.id = M.SPVersionId "
            "WHERE M.ClientId = 2 AND M.ReleaseId = 16 AND M.OSId = ?",
            {I(os)});
        // Returns the row count as text, so a failed comparison tells a missing row from a
        // duplicated one.
        if (rows.size() != 1)
            return "<" + std::to_string(rows.size()) + " rows>";
        std::string text;
        for (std::size_t i = 0; i < rows[0].size(); ++i)
            text += (i == 0 ? "" : "|") + rows[0][i].toText();
        return text;
    }
    void Send(const std::string& xml) {
        EXPECT_TRUE(Call("PatchInputXmlConfigIni", {T(xml)}).empty()) << "no output columns";
    }
};
UPD_DB_ENGINES(CacheContentProcedureTest);

// OS 3 gets two sides and OS 22 one, so the content table holds three rows while the central row
// of OS 3 describes only its highest side, 25 with updates 600 and 601.
TEST_P(CacheContentProcedureTest, SidesAddedAndRemovedKeepTheHighestInMultiCache) {
    Send(Request(
        1, {Side(3, 24, 100, 0, {Info("QD_11.0.0_500", "0", "Five")}),
            Side(3, 25, 200, 2, {Info("QD_11.0.0_600", "0", ""), Info("QD_11.0.0_601", "0", "")}),
            Side(22, 24, 100, 0, {})}));
    EXPECT_EQ(Central(3), "25|600,601|1|200|2|CU2");
    EXPECT_EQ(Central(22), "24||1|100|0|FR24");
    EXPECT_EQ(QueryInt("SELECT COUNT(*) FROM PatchCacheContent WHERE ClientId = 2"), 3);
    EXPECT_EQ(Query("SELECT PackageIds FROM PatchCacheContent WHERE OSId = 22")[0][0].toText(),
              "1,702");
    EXPECT_EQ(Get("QD_11.0.0_500", 16, 3), "QD_11.0.0_500|Five||1,702,|None||4096|<null>");

    Send(Request(1, {Side(3, 24, 100, 0, {Info("QD_11.0.0_500", "0", "Five")})}));  // again
    EXPECT_EQ(Central(3), "25|600,601|1|200|2|CU2") << "a lower side never replaces a higher";
    EXPECT_EQ(QueryInt("SELECT COUNT(*) FROM PatchCacheContent WHERE ClientId = 2"), 3);

    // Removing the highest side brings back 24 with its update 500. That number must come from the
    // stored content, since this request carries no updates. Removing 24 as well drops the central
    // row, and OS 22 stays as it was.
    Send(Request(0, {Side(3, 25, 200, 2, {})}));
    EXPECT_EQ(Central(3), "24|500|1|100|0|FR24");
    Send(Request(0, {Side(3, 24, 100, 0, {})}));
    EXPECT_EQ(Central(3), "<0 rows>");
    EXPECT_EQ(Central(22), "24||1|100|0|FR24");
}

TEST_P(CacheContentProcedureTest, BadRequestsChangeNothing) {
    Send(Request(1, {Side(3, 24, 100, 0, {})}));
    Call("PatchInputXmlConfigIni", {T(Request(7, {Side(3, 25, 200, 0, {})}))}, DB_ERROR);
    MediaSet noOS = Side(3, 25, 200, 0, {});
    noOS.unset(MediaSet::kOS);
    // The side for OS 22 is complete and comes first; only the second lacks its OS. The missing
    // row for OS 22 below therefore proves that work already done for a request is undone.
    Call("PatchInputXmlConfigIni", {T(Request(1, {Side(22, 25, 200, 0, {}), noOS}))}, DB_ERROR);
    Call("PatchInputXmlConfigIni", {T("<SetUpdateINI/>")}, DB_ERROR);
    EXPECT_EQ(Central(3), "24||1|100|0|FR24");
    EXPECT_EQ(Central(22), "<0 rows>") << "the whole request is undone";
    // A request without any cache information is accepted and does nothing.
    Send(Xml(CacheUpdateRequest()));
}

}  // namespace
