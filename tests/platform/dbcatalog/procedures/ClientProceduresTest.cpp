// Client summaries, version strings, OS upgrade schedules, source checks, cloud patch levels,
// remote-cache procedures, appliance operating systems and the XML questions about a client, on
// the seeded domain (tools/sampledomain/SampleDomain.h).
#include <gtest/gtest.h>

#include "platform/msg/classes/AppClientQueries.h"
#include "platform/msg/classes/UpdatePatchesAppliance.h"
#include "platform/msg/classes/UpdatePatchesVersions.h"
#include "tests/platform/dbcatalog/procedures/ProcedureCallTest.h"

using namespace platform::db;
using namespace dbtest;

namespace {

// Runs the client-related procedures against the seeded domain and compares their answers, mostly
// as plain text. A test first arranges properties, installed packages or table rows, then calls a
// procedure and checks its returned rows, its single number or the tables it changed. Result rows
// are flattened into one string with bars between columns, so one comparison covers a whole row.
// Steps inside a test share the same database state, so later expectations include what earlier
// calls wrote.
std::string Text(const DBRow& row) {
    std::string text;
    // Null is spelled out, while empty text leaves nothing between two bars, so "0||14" means an
    // empty column and not a missing value.
    for (std::size_t i = 0; i < row.size(); ++i)
        text += (i == 0 ? "" : "|") + (row[i].isNull() ? std::string("<null>") : row[i].toText());
    return text;
}

class ClientProceduresTest : public ProcedureCallTest {
  protected:
    // Gives the marker unless exactly one row matches, so a property stored twice fails a
    // comparison just as an absent one does.
    std::string Property(int client, const char* name) {
        const DBRows rows =
            Query("SELECT attrVal FROM APP_ClientProp WHERE clientId = ? AND attrName = ?",
                  {I(client), T(name)});
        return rows.size() == 1 ? rows[0][0].toText() : "<missing>";
    }
    // Deleting first leaves a single row whether or not the seed already had the property, which
    // the reading helper above needs.
    void SetProperty(int client, const char* name, const char* value) {
        Exec("DELETE FROM APP_ClientProp WHERE clientId = ? AND attrName = ?",
             {I(client), T(name)});
        Exec("INSERT INTO APP_ClientProp (clientId, attrName, attrVal) VALUES (?, ?, ?)",
             {I(client), T(name), T(value)});
    }
    // Adds a record without replacing an earlier one, so calling it twice for the same client and
    // package creates a history. Tests use that to check which record counts. A null patch list is
    // stored as a database null, not as empty text.
    void Installed(int client, int package, int sp, const char* added) {
        Exec(
            "INSERT INTO SimInstalledPackages (ClientId, simPackageID, ReleaseId, HighestSP, "
            "SPMinorVersion, AdditionalPatches, Baseline) VALUES (?, ?, 16, ?, 0, ?, 1)",
            {I(client), I(package), I(sp), added ? T(added) : DBValue::Null()});
    }
    std::vector<std::string> Rows(const std::string& name, const std::vector<DBValue>& inputs) {
        std::vector<std::string> out;
        for (const DBRow& r : Call(name, inputs)) out.push_back(Text(r));
        return out;
    }
};
UPD_DB_ENGINES(ClientProceduresTest);

TEST_P(ClientProceduresTest, InstalledUpdateSummaryIsReplacedPerClientAndPackage) {
    // The minor level is passed as a character code here. The second call has the same client and
    // package 0, so all its values replace the first ones: 24 becomes 25, the additional list
    // "12,13" becomes empty and "14" appears as missing.
    EXPECT_TRUE(Call("SetInstalledUpdateSummary",
                     {I(5), I(0), T("UpdateSync"), I(24), I('a'), T("12,13"), T("")})
                    .empty());
    EXPECT_TRUE(Call("SetInstalledUpdateSummary",
                     {I(5), I(0), T("UpdateSync"), I(25), I(0), T(""), T("14")})
                    .empty());
    // A different package gets its own row. The apostrophe checks that text containing a quote is
    // stored without breaking the statement.
    Call("SetInstalledUpdateSummary", {I(5), I(1), T("Install"), I(24), I(1), T("it's"), T("")});
    EXPECT_EQ(Text(Query("SELECT ClientId, PackageId, Operation, SPMajor, SPMinor, "
                         "AdditionalUpdates, MissingUpdates FROM SimInstalledUpdateSummary ORDER "
                         "BY PackageId")[0]),
              "5|0|UpdateSync|25|0||14");
    EXPECT_EQ(QueryInt("SELECT SPMinor FROM SimInstalledUpdateSummary WHERE PackageId = 1"), 1);
    // Client 0 is refused, and the count of 2 below shows that no row was added for it.
    Call("SetInstalledUpdateSummary", {I(0), I(0), T("UpdateSync"), I(1), I(0), T(""), T("")},
         DB_ERROR);
    EXPECT_EQ(QueryInt("SELECT COUNT(*) FROM SimInstalledUpdateSummary"), 2);
}

TEST_P(ClientProceduresTest, VersionStringsComeFromReleaseAndInstalledLevel) {
    // The returned number is how many clients were updated: 1 for a known client, 0 for an unknown
    // one, and 6 when client 0 asks for all of them.
    EXPECT_EQ(CallInt("UpdateVersionStringProp", {I(5)}), 1);
    EXPECT_EQ(Property(5, "VersionInfo"), "10.0");
    EXPECT_EQ(Property(5, "VersionAndPatchInfo"), "10.0 SP24a (12,13)");
    EXPECT_EQ(Property(6, "VersionInfo"), "<missing>") << "one client only";
    EXPECT_EQ(CallInt("UpdateVersionStringProp", {I(99)}), 0);
    // The word "None" counts as no additional patches and minor level 0 adds no letter, so the
    // result is "11.0 SP25" without brackets. Client 7 has no installed level and gets the release
    // alone.
    Installed(6, 1, 25, "None");
    EXPECT_EQ(CallInt("UpdateVersionStringProp", {I(0)}), 6);
    EXPECT_EQ(Property(6, "VersionAndPatchInfo"), "11.0 SP25");
    EXPECT_EQ(Property(7, "VersionAndPatchInfo"), "11.0");
    EXPECT_EQ(Property(5, "VersionAndPatchInfo"), "10.0 SP24a (12,13)");
}

TEST_P(ClientProceduresTest, OSUpgradeSchedulesAreCounted) {
    // Client 5 has three schedules, two of them enabled, so the answer is 2. Client 6 has only a
    // disabled one and gets 0, the same as an unknown client.
    Exec(
        "INSERT INTO TM_OSCUpgradeSchedule (clientId, taskId, isEnabled) VALUES (5, 1, 1), (5, "
        "2, 1), (5, 3, 0), (6, 4, 0)");
    EXPECT_EQ(CallInt("TM_HasOSCTask", {I(1), I(1), I(5), I(1)}), 2);
    EXPECT_EQ(CallInt("TM_HasOSCTask", {I(1), I(1), I(6), I(1)}), 0);
    EXPECT_EQ(CallInt("TM_HasOSCTask", {I(1), I(1), I(99), I(1)}), 0);
}

TEST_P(ClientProceduresTest, SourceVerification) {
    SetProperty(2, "IsVUZProxy", "1");
    // An answer has three parts: whether the source is the cache serving the destination, the
    // destination's directory, and whether the source is a proxy. An unknown destination leaves
    // the directory empty but still gives one row. The source with a quote and a statement in it
    // is treated as a name that matches no client.
    struct {
        const char* source;
        const char* destination;
        const char* answer;
    } cases[] = {
        {"cache6", "client5", "1|/opt/client5|0"},  // agent 2 (client 6) serves client 5
        {"CACHE6", "Client5", "1|/opt/client5|0"},  // names compare without case
        {"cache7", "client5", "0|/opt/client5|0"},
        {"hv", "client5", "0|/opt/client5|1"},  // not its cache, but a proxy
        {"cache6", "nobody", "0||0"},
        {"", "", "0||0"},
        {"cache6'; DROP TABLE APP_Client; --", "client5", "0|/opt/client5|0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        const auto rows = Rows("PatchVerifySource", {T(c.source), T(c.destination)});
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0], c.answer);
    }
    // Served through its client group when the client names no agent itself.
    Exec("DELETE FROM APP_ClientProp WHERE clientId = 5 AND attrName = 'UpdateCacheAgentId'");
    EXPECT_EQ(Rows("PatchVerifySource", {T("cache6"), T("client5")})[0], "1|/opt/client5|0");
    // Disabling the agent takes away only the first part of the answer; the directory is still
    // returned.
    Exec("UPDATE PatchUpdateAgentInfo SET isEnabled = 0 WHERE id = 2");
    EXPECT_EQ(Rows("PatchVerifySource", {T("cache6"), T("client5")})[0], "0|/opt/client5|0");
}

TEST_P(ClientProceduresTest, CloudPatchLevelsPerClientAndApplicationType) {
    // Clients 5 and 6 belong to cloud 3, and client 7 alone to cloud 4. Client 7 has no installed
    // package, so cloud 4 gives no rows. Cloud 0 also gives none, unlike client 0 in the version
    // procedure, which means all.
    Exec("INSERT INTO APP_CloudClient (cloudId, clientId) VALUES (3, 5), (3, 6), (4, 7)");
    // This older record at level 20 must lose to the next one, so client 6 is reported with 25 and
    // "30,31".
    Installed(6, 1, 20, nullptr);
    Installed(6, 1, 25, "30,31");    // the newest record of the package counts
    Installed(6, 702, 25, nullptr);  // a package without application type is left out
    EXPECT_EQ(Rows("GetPatchLevelOfClientsInCloud", {I(3)}),
              (std::vector<std::string>{"5|33|24|12,13|<null>|1|0|<null>",
                                        "6|33|25|30,31|<null>|0|0|<null>"}));
    EXPECT_TRUE(Rows("GetPatchLevelOfClientsInCloud", {I(4)}).empty());
    EXPECT_TRUE(Rows("GetPatchLevelOfClientsInCloud", {I(0)}).empty());
}

TEST_P(ClientProceduresTest, ClientsOfARemoteCacheWithTheirPackages) {
    // The columns are the cache's client, then release, OS, binary set and package list. This row
    // comes from seeded client 5, with release 15, binary set 7 and OS 22.
    EXPECT_EQ(Rows("GetUAAssocClAndPkgList", {I(6), I(0), I(2)}),
              (std::vector<std::string>{"6|15|22|7|1"}));
    Exec(
        "INSERT INTO APP_Client (id, name, releaseId) VALUES (10, 'client10', 16), (11, "
        "'client11', 16)");
    // Client 10 names agent 2 itself, while client 11 reaches it only through its client group.
    // Both have to appear.
    SetProperty(10, "BinarySetID", "3");
    SetProperty(10, "UpdateCacheAgentId", "2");
    SetProperty(11, "BinarySetID", "1");
    Exec("INSERT INTO APP_ClientGroupAssoc (clientGroupId, clientId) VALUES (40, 11)");
    // Package 702 is recorded before package 1, and package 1 twice, yet the expected list is
    // "1,702": sorted and without repeats. Client 11 has no packages and gets a null list.
    Installed(10, 702, 25, nullptr);
    Installed(10, 1, 25, nullptr);
    Installed(10, 1, 26, nullptr);
    EXPECT_EQ(Rows("GetUAAssocClAndPkgList", {I(6), I(0), I(2)}),
              (std::vector<std::string>{"6|15|22|7|1", "6|16|1|1|<null>", "6|16|3|3|1,702"}));
    EXPECT_TRUE(Rows("GetUAAssocClAndPkgList", {I(7), I(0), I(2)}).empty());
    EXPECT_TRUE(Rows("GetUAAssocClAndPkgList", {I(5), I(0), I(2)}).empty());
}

TEST_P(ClientProceduresTest, PackageListsStayAsGiven) {
    // The empty list must still give one row with empty text, and a trailing comma must be kept.
    for (const char* list : {"1,20", "", "1002,1003,"}) {
        EXPECT_EQ(Rows("simAdjustPkgListForRemoteOperation",
                       {T(list), I(0), I(0), I(0), I(0), I(0), I(0)}),
                  (std::vector<std::string>{list}));
    }
}

TEST_P(ClientProceduresTest, RemoteCachesAreMarkedInvalid) {
    // With 0 as the first input nothing is changed. With 1 and no client, two caches are marked,
    // and the row of client 2 keeps its values of 1.
    EXPECT_EQ(CallInt("simSetHVRemoteCacheStatus", {I(0), I(0), I(0)}), 0);
    EXPECT_EQ(CallInt("simSetHVRemoteCacheStatus", {I(1), I(0), I(0)}), 2);
    EXPECT_EQ(Text(Query("SELECT clientId, inSyncWithHV, packageStatus FROM PatchUpdateAgentInfo "
                         "ORDER BY id")[0]),
              "2|1|1");
    EXPECT_EQ(QueryInt("SELECT COUNT(*) FROM PatchUpdateAgentInfo WHERE clientId <> 2 AND "
                       "(inSyncWithHV <> 0 OR packageStatus <> 0)"),
              0);
    // Naming a client limits the change to its row, and packageStatus takes the third input: it
    // was 0 after the previous call and is 1 now.
    EXPECT_EQ(CallInt("simSetHVRemoteCacheStatus", {I(1), I(6), I(1)}), 1);
    EXPECT_EQ(QueryInt("SELECT packageStatus FROM PatchUpdateAgentInfo WHERE clientId = 6"), 1);
}

TEST_P(ClientProceduresTest, UpdateOSOfAClient) {
    EXPECT_EQ(CallInt("PatchGetOSIdForClient", {I(5)}), 22);
    EXPECT_EQ(CallInt("PatchGetOSIdForClient", {I(6)}), 0);
    SetProperty(6, "BinarySetID", "3");
    EXPECT_EQ(CallInt("PatchGetOSIdForClient", {I(6)}), 3);
    // A binary set that is not a number is answered like a missing one, with 0 and no error.
    SetProperty(6, "BinarySetID", "oops");
    EXPECT_EQ(CallInt("PatchGetOSIdForClient", {I(6)}), 0);
}

TEST_P(ClientProceduresTest, ConfiguredServicePacksAsOneDocument) {
    // Client 6 has the same service pack on OS 22 and OS 3, which must merge into one version
    // listing both systems, and a second pack on OS 3 only. The row of client 7 must stay out of
    // the answer.
    Exec(
        "INSERT INTO PatchRCConfiguredSP (uaClientId, ReleaseId, OSId, SPMajor, SPMinor, "
        "TransactionId, RevisionId, Build, FriendlyName, UPNumber, UPTransactionId, UPName) "
        "VALUES (6, 16, 22, 24, 1, 100, 7, 80, 'SP24a', 0, 0, ''), (6, 16, 3, 24, 1, 100, 7, 80, "
        "'SP24a', 0, 0, ''), (6, 16, 3, 25, 0, 200, 1, 80, 'SP25', 2, 20, 'CU2'), (7, 16, 3, 9, "
        "0, 1, 1, 80, '', 0, 0, '')");
    const auto rows = Rows("SimGetRCConfiguredSPs", {I(6)});
    ASSERT_EQ(rows.size(), 1u);
    UpdatePatches::InstalledVerOs doc;
    ASSERT_EQ(doc.unserialize(rows[0]), 0) << rows[0];
    std::vector<UpdatePatches::InstalledVersions> versions;
    ASSERT_TRUE(doc.GetObjectList(UpdatePatches::InstalledVerOs::kInstalledVersions, versions));
    // Checked before the loop, which indexes this list and the two expected versions together.
    ASSERT_EQ(versions.size(), 2u);
    struct {
        int sp, minor, txn, pack;
        std::vector<int64_t> oses;
    } expected[] = {{24, 1, 100, 0, {3, 22}}, {25, 0, 200, 2, {3}}};
    for (std::size_t i = 0; i < 2; ++i) {
        const CNMessageBase* full =
            versions[i].GetObject(UpdatePatches::InstalledVersions::kFullVersion);
        ASSERT_NE(full, nullptr);
        const CNMessageBase* sp = full->GetObject(UpdatePatches::FullVersion::kSPVersion);
        ASSERT_NE(sp, nullptr);
        EXPECT_EQ(sp->GetIntOr(UpdatePatches::SPVersion::kSPNumber, -1), expected[i].sp);
        EXPECT_EQ(sp->GetIntOr(UpdatePatches::SPVersion::kSPMinor, -1), expected[i].minor);
        EXPECT_EQ(sp->GetIntOr(UpdatePatches::SPVersion::kTransactionId, -1), expected[i].txn);
        EXPECT_EQ(sp->GetIntOr(UpdatePatches::SPVersion::kRelId, -1), 16);
        // A version may come without an update pack, which is counted as pack number 0, as for the
        // first expected version.
        const CNMessageBase* up =
            full->GetObject(UpdatePatches::FullVersion::kCumulativeUpdatePackVersion);
        EXPECT_EQ(up ? up->GetIntOr(UpdatePatches::UpdatePack::kPackNumber, -1) : 0,
                  expected[i].pack);
        std::vector<int64_t> oses;
        for (const CNMessageBase& os :
             *versions[i].GetObjectList(UpdatePatches::InstalledVersions::kOSInfo)) {
            oses.push_back(os.GetIntOr(UpdatePatches::OSInfo::kOsId, -1));
        }
        EXPECT_EQ(oses, expected[i].oses);
    }
    // A client with nothing configured still gets one row: a readable document in which the
    // version list is unset.
    const auto none = Rows("SimGetRCConfiguredSPs", {I(5)});
    ASSERT_EQ(none.size(), 1u);
    UpdatePatches::InstalledVerOs empty;
    ASSERT_EQ(empty.unserialize(none[0]), 0);
    EXPECT_FALSE(empty.isSet(UpdatePatches::InstalledVerOs::kInstalledVersions));
}

std::string ApplianceList(std::vector<std::pair<std::string, int>> oses) {
    UpdatePatches::QDApplianceOSInfoList list;
    for (const auto& [name, type] : oses) {
        UpdatePatches::QDApplianceOSInfo info;
        info.SetString(UpdatePatches::QDApplianceOSInfo::kName, name);
        info.SetInt(UpdatePatches::QDApplianceOSInfo::kType, type);
        list.AppendObject(UpdatePatches::QDApplianceOSInfoList::kOSInfoList, info);
    }
    std::string xml;
    EXPECT_EQ(list.serialize(xml), 0);
    return xml;
}

TEST_P(ClientProceduresTest, ApplianceOperatingSystemsOfARemoteCache) {
    // Mode 1 marks the listed systems valid and adds new ones, mode 4 withdraws listed ones, and
    // modes 2 and 3 act on the client's whole set. The result is the number of rows affected.
    auto set = [&](int client, int mode, const std::string& xml) {
        return CallInt("SetPatchApplianceOS", {I(client), I(mode), T(xml)});
    };
    auto valid = [&](int client, int type, const char* name) {
        return CallInt("GetPatchApplianceOSValidity", {I(client), I(type), T(name)});
    };
    EXPECT_EQ(set(6, 1, ApplianceList({{"RHEL 8", 0}, {"SQL 2019", 1}})), 2);
    EXPECT_EQ(set(7, 1, ApplianceList({{"RHEL 8", 0}})), 1);
    EXPECT_EQ(set(6, 1, ApplianceList({{"RHEL 8", 0}})), 1) << "marked again, not added";
    EXPECT_EQ(valid(6, 0, "RHEL 8"), 1);
    // The type is part of the match, and so is the letter case of the name, as the next check
    // shows.
    EXPECT_EQ(valid(6, 1, "RHEL 8"), 0);
    EXPECT_EQ(valid(6, 0, "rhel 8"), 0);
    // Only "RHEL 8" is known for this client, so the count is 1 and the unknown system is not
    // added.
    EXPECT_EQ(set(6, 4, ApplianceList({{"RHEL 8", 0}, {"Windows 2022", 2}})), 1);
    EXPECT_EQ(valid(6, 0, "RHEL 8"), 0);
    EXPECT_EQ(valid(6, 2, "Windows 2022"), 0);
    EXPECT_EQ(valid(6, 1, "SQL 2019"), 1);
    // Empty text means nothing to mark and succeeds with 0, but a cut-off document or an unknown
    // mode is an error.
    EXPECT_EQ(set(6, 1, ""), 0);
    Call("SetPatchApplianceOS", {I(6), I(5), T("")}, DB_ERROR);
    Call("SetPatchApplianceOS", {I(6), I(1), T("<QDApplianceOSInfoList")}, DB_ERROR);
    // The count of 2 includes "RHEL 8", so mode 4 had withdrawn its validity without removing its
    // row. Client 7 is not affected.
    EXPECT_EQ(set(6, 3, ""), 2);
    EXPECT_EQ(valid(6, 1, "SQL 2019"), 0);
    EXPECT_EQ(valid(7, 0, "RHEL 8"), 1);
    // The listed name is not one of client 7's systems, yet one row is affected, so mode 2 does
    // not use the list. Afterwards the table is empty for both clients.
    EXPECT_EQ(set(7, 2, ApplianceList({{"ignored", 0}})), 1);
    EXPECT_EQ(QueryInt("SELECT COUNT(*) FROM patchApplianceOS"), 0);
}

template <typename Request>
std::string ClientRequest(int clientId, int flag) {
    Request request;
    // A negative id leaves the field out, which is how the test builds a request that lacks its
    // client.
    if (clientId >= 0)
        request.SetInt(Request::kClientId, clientId);
    request.SetInt(Request::kRequestFlag, flag);
    std::string xml;
    EXPECT_EQ(request.serialize(xml), 0);
    return xml;
}

// Each failure has its own negative value: -1 for anything but one row, -2 for an unreadable
// document and -3 for a missing value. None can be confused with the expected 0, 1 or 2, so a
// failed comparison shows which step went wrong.
template <typename Answer>
int64_t AnswerValue(const std::vector<std::string>& rows) {
    if (rows.size() != 1)
        return -1;
    Answer answer;
    if (answer.unserialize(rows[0]) != 0)
        return -2;
    return answer.GetIntOr(1, -3);
}

TEST_P(ClientProceduresTest, QuestionsAboutAClientAreAnsweredFromItsProperties) {
    using namespace App;
    SetProperty(5, "SilType", "2");
    SetProperty(6, "ForceClientSideDownload", "1");
    // Each client has at most one of the two properties, and the missing one is answered with 0.
    // Client 99 does not exist and gets 0 for both instead of an error.
    struct {
        int client;
        int64_t sil, force;
    } cases[] = {{5, 2, 0}, {6, 0, 1}, {99, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.client);
        EXPECT_EQ(AnswerValue<GetSilTypeForClientResp>(
                      Rows("GetSilServerForSilClient",
                           {T(ClientRequest<GetSilServerForSilClientReq>(c.client, 1))})),
                  c.sil);
        EXPECT_EQ(AnswerValue<IsForceClientSideDownloadSetResp>(
                      Rows("IsForceClientSideDownloadSet",
                           {T(ClientRequest<IsForceClientSideDownloadSetReq>(c.client, 0))})),
                  c.force);
    }
    // Three requests must be refused: one whose id is not a number, one without an id, and one
    // that is well formed but belongs to the other procedure.
    Call("GetSilServerForSilClient", {T("<GetSilServerForSilClientReq clientId='x'/>")}, DB_ERROR);
    Call("GetSilServerForSilClient", {T(ClientRequest<GetSilServerForSilClientReq>(-1, 1))},
         DB_ERROR);
    Call("IsForceClientSideDownloadSet", {T(ClientRequest<GetSilServerForSilClientReq>(5, 1))},
         DB_ERROR);
}

}  // namespace
