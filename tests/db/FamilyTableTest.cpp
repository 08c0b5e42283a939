// The family table: for every generated table family, what its statement and column metadata
// answer, under both values of DBtable::b_newDBBase.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/db/DBtable.h"
#include "platform/db/QDDBRowBase.h"
#include "src/db/tables/JMJobInfo.h"
#include "src/db/tables/PatchMultiCache.h"
#include "tests/db/BindingTestSupport.h"

namespace dbbind {
namespace {

using FK = upd::db::ForeignKeyMap;

struct Expected {
    const char* family;
    const char* object;
    const char* columns;
    const char* schema;
    const char* primaryWhere;
    int keyCount;
    int serialIndex;  // -1 without a serial column
    FK foreignKeys;
    const char* defVersion;
};

std::string JMJobInfoSchema() {
    std::string s;
    auto add = [&](const char* code, int n) {
        for (int i = 0; i < n; ++i) s += std::string(code) + "|";
    };
    add("i", 15), add("s", 2), add("i", 5), add("s", 1), add("i", 1), add("s257", 1);
    add("i", 7), add("s", 3), add("i", 3), add("s", 1), add("i", 2), add("b", 1), add("i", 5);
    add("s257", 1), add("s", 1), add("b", 1), add("u", 1), add("i", 1), add("s", 2), add("i", 1);
    add("s4097", 1), add("i", 1);
    return s;
}

const std::string kJMJobInfoSchema = JMJobInfoSchema();

const std::vector<Expected>& Table() {
    static const std::vector<Expected> t = {
        {"SimAllVeltraneRel",
         "simAllVeltraneRel",
         "id, release, buildNum",
         "i|s129|i|",
         "id = ?",
         1,
         -1,
         {},
         "1.17.58.4"},
        {"SimPackage",
         "simPackage",
         "id, Name, DisplayName, Rank, Hierarchy, DescriptionID, InstallableFromGUI, SortID, flag",
         "i|s257|s257|i|s257|b|i|i|i|",
         "id = ?",
         1,
         -1,
         {},
         "1.115.200.4"},
        {"PatchUpdateOS",
         "PatchUpdateOS",
         "BinarySetID, UpdateOSID, NewUpdateOSID",
         "i|i|i|",
         "BinarySetID = ?",
         1,
         -1,
         {},
         "1.2.204.1"},
        {"SimBinarySet",
         "simBinarySet",
         "id, name, processorID, processorName, procDisplayName",
         "i|s129|i|s129|s129|",
         "id = ?",
         1,
         -1,
         {},
         "1.7.208.2"},
        {"JMJobInfo",
         "JMJobInfo",
         "jobId, initFrom, opType, userId, clientPriority, opPriority, appPriority, combPriority, "
         "currentPhase, jobStartTime, attemptStartTime, serverEndTime, jobElapsedTime, "
         "elapsedTime, lastStartOrRun, phaseParams, restartString, startAttempts, runAttempts, "
         "state, pendingCause, restartable, appArgs, numOfFailures, failureReason, preemptable, "
         "taskLinkID, percentcomplete, displayState, trelloxId, resourcesAllocated, "
         "currentContext, libraryList, driveList, opUsername, phaseOnSuccess, interruptedPhase, "
         "errorType, currentPhaseName, timeToComplete, lastUpdateFromClient, "
         "lastStateChangeTime, jobCategory, recoveredFromServiceRestart, noOfGUIMonitors, "
         "isScheduledAlert, jobBasedAlertId, alertName, shortDorvane, seqNumber, activeFile, "
         "guiAlertColorLevel, jobDescription, xmlJobInfo, subOpType, foreignToken, preparedJobId",
         kJMJobInfoSchema.c_str(),
         "jobId = ?AND trelloxId = ?",
         2,
         -1,
         {{"JMJobStats", {{"jobId", "jobId"}, {"trelloxId", "trelloxId"}}}},
         "1.63.208.5"},
        {"PatchClientStatus",
         "PatchClientStatus",
         "JobStatus, MessageId, ShortName, Category",
         "i|b|s201|i|",
         "JobStatus = ?",
         1,
         -1,
         {},
         "1.1.80.1"},
        {"JMFailureReasonMsg",
         "JMFailureReasonMsg",
         "id, messageId, paramNum, errorType, trelloxId, jobId, client, subsystem, copyId, rcId, "
         "reservationId, flags, guiAlertColorLevel, clientVersion, serverVersion, mWT, opType, "
         "phaseNumber, customMessageId, failureReasonTime",
         "i|i|i|i|i|i|s511|s511|i|i|i|i|i|i|i|i|i|i|i|i|",
         "id = ?",
         1,
         0,
         {{"JMJobStats", {{"jobId", "jobId"}, {"trelloxId", "trelloxId"}}}},
         "1.14.294.4"},
        {"JMFailureReasonMsgParam",
         "JMFailureReasonMsgParam",
         "msgId, eventid, position, type, size, data",
         "i|i|i|i|i|s2047|",
         "msgId = ?AND position = ?",
         2,
         -1,
         {{"JMFailureReasonMsg", {{"msgId", "id"}}}},
         "1.4.200.2"},
        {"EvLocaleMsgs",
         "EvLocaleMsgs",
         "SubsystemID, SubsystemName, LocaleID, MessageID, MessageNum, Message, ArgCount, "
         "hasKBArticle",
         "i|s256|i|b|i|s2049|i|i|",
         "LocaleID = ?AND MessageID = ?",
         2,
         -1,
         {},
         "1.9.304.2"},
        {"APP_ClientGroupAssoc",
         "APP_ClientGroupAssoc",
         "clientGroupId, clientId",
         "i|i|",
         "",
         0,
         -1,
         {{"APP_ClientGroup", {{"clientGroupId", "id"}}}, {"APP_Client", {{"clientId", "id"}}}},
         "1.6.48.1"},
        {"PatchMultiCache",
         "PatchMultiCache",
         "ClientId, ReleaseId, OSId, HighestSP, AddUpdates, IsSPValid, SPVersionId, id",
         "i|i|i|s511|s|i|i|i|",
         "id = ?",
         1,
         7,
         {{"APP_client", {{"clientId", "id"}}}, {"simAllVeltraneRel", {{"releaseId", "id"}}}},
         "1.2.288.9"},
        {"APP_VMToPMMap",
         "APP_VMToPMMap",
         "VMClientId, PMClientId",
         "i|i|",
         "VMClientId = ?AND PMClientId = ?",
         2,
         -1,
         {{"APP_Client", {{"VMClientId", "id"}, {"PMClientId", "id"}}}},
         "1.1.278.1"},
        {"APP_Client",
         "APP_Client",
         "id, name, simOperatingSystemId, net_hostname, client_password, refTime, modified, "
         "offlineEntity, offlineTimeStamp, hvHostName, clientDescription, jobResultDir, "
         "clientSkewTime, qddPort, evmgrcPort, status, releaseId, spaceCheckFlags, ccpId, "
         "ccpTime, origTXId, GUID, specialClientFlags, displayName",
         "i|s511|i|s511|s511|b|b|i|b|s511|s|s511|i|i|i|i|i|i|i|b|i|s65|i|s511|",
         "id = ?",
         1,
         0,
         {{"simOperatingSystem", {{"simOperatingSystemId", "id"}}},
          {"simAllVeltraneRel", {{"releaseId", "id"}}}},
         "1.63.2.10"},
        // The database numbers "id" (its identity column), yet the binding declares no serial
        // column: an insert never reads the new number back.
        {"PatchINI",
         "PatchINI",
         "ReleaseId, OSId, PatchName, PatchId, AliasName, Servicepacks, AppTypeList, "
         "RebootPkgList, Obsoletes, Requires, SpaceRequired, HasJar, Flags, id",
         "i|i|s511|i|s511|s511|s4097|s511|s4097|s|i|i|i|i|",
         "id = ?",
         1,
         -1,  // the engine numbers "id", but the binding reports no serial column
         {},
         "1.8.208.7"},
        {"PatchUpdateAgentInfo",
         "PatchUpdateAgentInfo",
         "id, clientId, isLocalDrive, cachePath, username, passwd, isEnabled, autoSyncWithHV, "
         "inSyncWithHV, isDeleted, packageStatus, SWSharePath",
         "i|i|i|s511|s511|s511|i|i|i|i|i|s511|",
         "id = ?",
         1,
         0,
         {{"APP_Client", {{"clientId", "id"}}}},
         "1.5.276.2"},
        {"SimAdditionalPackage",
         "simAdditionalPackage",
         "PkgId, Name, BinarySetId, OSName, InstallCmd, PostInstallCmd, UnInstallCmd, "
         "installRetCode, uninstallRetCode, spare1, spare2, spare3, IsAvailable, NoMultiselect, "
         "RebootReq, CanUninstall, InstallFromShare, UninstallFromShare, FolderName, DisplayName, "
         "spare4",
         "i|s257|i|s1025|s1025|s1025|s1025|i|i|i|s1025|i|i|i|i|i|i|i|s1025|s257|s|",
         "PkgId = ?AND BinarySetId = ?",
         2,
         -1,
         {},
         "1.5.178.3"},
        {"PatchApplianceOS",
         "patchApplianceOS",
         "id, type, name, bExistInCache, clientId",
         "i|i|s4097|i|i|",
         "",
         0,
         0,
         {{"APP_Client", {{"clientId", "id"}}}},
         "1.1.2.2"},
        {"APP_ComponentProp",
         "APP_ComponentProp",
         "id, componentType, componentId, propertyTypeId, dataType, longVal, longlongVal, "
         "stringVal, created, modified",
         "i|i|i|i|i|i|b|s|b|b|",
         "id = ?",
         1,
         0,
         {},
         "1.10.2.4"},
    };
    return t;
}

// The value-object type code of a schema code: 1 (32-bit), 4 (64-bit), 6 (text).
std::vector<int> TypeCodes(const std::string& schema) {
    std::vector<int> out;
    std::size_t start = 0;
    for (std::size_t bar; (bar = schema.find('|', start)) != std::string::npos; start = bar + 1) {
        const std::string code = schema.substr(start, bar - start);
        out.push_back(code == "i" ? 1 : (code == "b" || code == "x") ? 4 : 6);
    }
    return out;
}

class FamilyTableTest : public testing::TestWithParam<int> {};

TEST_P(FamilyTableTest, EveryFamilyAnswersItsTableRow) {
    ScopedNewDBBase base(GetParam());
    ASSERT_EQ(Families().size(), Table().size());
    for (const Expected& x : Table()) {
        SCOPED_TRACE(x.family);
        const FamilyEntry* entry = FindFamily(x.family);
        ASSERT_NE(entry, nullptr);
        FamilyView v = entry->make(nullptr);
        DBtable& s = *v.statement;
        EXPECT_EQ(s.getKind(), 1);
        EXPECT_EQ(s.getTableName(), x.object);
        EXPECT_EQ(s.getLabel(), std::string("Table ") + x.family);
        EXPECT_EQ(s.getColumnList(), x.columns);
        EXPECT_EQ(v.defVersion, x.defVersion);
        EXPECT_EQ(v.serialName, x.serialIndex >= 0 ? "id" : "");
        EXPECT_EQ(v.option, "") << "tables carry no option string";
        EXPECT_EQ(s.getTran(), nullptr);

        QDDBRowBase* meta = s.getColumnMetaData();
        if (GetParam() == 0) {
            EXPECT_EQ(meta, nullptr) << "the old base builds no column metadata";
            continue;
        }
        ASSERT_NE(meta, nullptr);
        EXPECT_EQ(meta->getTableName(), x.family);
        EXPECT_EQ(meta->getStructDef(), x.schema);
        EXPECT_EQ(meta->getHeaderType(), 1);
        EXPECT_EQ(meta->getPrimaryWhere(), x.primaryWhere);
        EXPECT_EQ(meta->getSerialColNum(), x.serialIndex);
        EXPECT_EQ(v.foreignKeys, x.foreignKeys);
        EXPECT_EQ(meta->searchForeignKey(x.family), 0);

        const std::vector<QDDBDataTypeBase*> values = meta->getData();
        const std::vector<int> types = TypeCodes(x.schema);
        ASSERT_EQ(values.size(), types.size());
        for (std::size_t i = 0; i < values.size(); ++i) {
            EXPECT_EQ(values[i]->getDataType(), types[i]) << "column " << i;
            EXPECT_TRUE(values[i]->isNull());
            EXPECT_EQ(values[i]->getUpdated(), 0);
        }
        // The column names in order: the column list again.
        std::string joined;
        for (std::size_t i = 0; i < values.size(); ++i) {
            joined += (i ? ", " : "") + meta->getColumnName(static_cast<int>(i));
        }
        EXPECT_EQ(joined, x.columns);

        const std::vector<QDDBDataTypeBase*> keys = meta->getPrimaryData();
        ASSERT_EQ(keys.size(), static_cast<std::size_t>(x.keyCount));
        for (QDDBDataTypeBase* key : keys) {
            EXPECT_NE(std::find(values.begin(), values.end(), key), values.end())
                << "primary data are the row's own value objects";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Bases, FamilyTableTest, testing::Values(0, 1),
                         [](const testing::TestParamInfo<int>& info) {
                             return info.param ? std::string("NewBase") : std::string("OldBase");
                         });

TEST(FamilyRowTest, AFreshRowReadsZeroEmptyAndNullInEveryField) {
    for (const FamilyEntry& f : Families()) {
        EXPECT_TRUE(f.freshRowIsEmpty()) << f.family;
    }
}

TEST(FamilyRowTest, CopiesOwnTheirHeapTexts) {
    PatchMultiCache_t a;
    a.ClientId = 6;
    std::strcpy(a.HighestSP, "SP24a");
    a.AddUpdates = new char[8];
    std::strcpy(a.AddUpdates, "U1,U2,");
    PatchMultiCache_t b(a);
    PatchMultiCache_t c;
    c = a;
    const PatchMultiCache_t& same = c;
    c = same;  // assigning a row to itself keeps its text
    ASSERT_NE(b.AddUpdates, nullptr);
    EXPECT_NE(b.AddUpdates, a.AddUpdates);
    EXPECT_STREQ(b.AddUpdates, "U1,U2,");
    EXPECT_STREQ(c.AddUpdates, "U1,U2,");
    EXPECT_STREQ(c.HighestSP, "SP24a");
    EXPECT_EQ(c.ClientId, 6);
    PatchMultiCache_t empty;
    b = empty;
    EXPECT_EQ(b.AddUpdates, nullptr);
}

TEST(FamilyRowTest, SerialFieldIsTheRowsOwnIdField) {
    for (const char* family : {"JMFailureReasonMsg", "PatchMultiCache"}) {
        FamilyView v = FindFamily(family)->make(nullptr);
        EXPECT_GE(v.serialOffset, 0) << family;
    }
    EXPECT_EQ(FindFamily("SimPackage")->make(nullptr).serialOffset, -1);
}

TEST(FamilyMetadataTest, ASecondMetadataObjectLeavesTheClassWideStateAsItWas) {
    for (const Expected& x : Table()) {
        const std::size_t count = TypeCodes(x.schema).size();
        EXPECT_EQ(FindFamily(x.family)->columnsAfterTwoMetadataObjects(), count) << x.family;
        EXPECT_EQ(FindFamily(x.family)->columnsAfterTwoMetadataObjects(), count) << x.family;
    }
}

TEST(FamilyMetadataTest, OutOfRangeColumnIndexGivesTheEmptyName) {
    ScopedNewDBBase base(1);
    FamilyView v = FindFamily("APP_VMToPMMap")->make(nullptr);
    QDDBRowBase* meta = v.statement->getColumnMetaData();
    ASSERT_NE(meta, nullptr);
    EXPECT_STREQ(meta->getColumnName_t2(1), "PMClientId");
    EXPECT_STREQ(meta->getColumnName_t2(2), "");
    EXPECT_STREQ(meta->getColumnName_t2(-1), "");
}

// The job-info row owns eleven variable-length texts: the binding's columns, the metadata's
// schema text and a fresh row struct agree.
TEST(FamilyMetadataTest, JobInfoRowHoldsElevenHeapTexts) {
    int bound = 0;
    JMJobInfo_t row;
    for (const auto& col : JMJobInfo_family::BoundColumns()) {
        if (!platform::db::ParseColumnCode(col.code).isHeapText())
            continue;
        ++bound;
        EXPECT_EQ(col.size, sizeof(char*)) << col.name;
        const char* text = nullptr;
        std::memcpy(&text, reinterpret_cast<const char*>(&row) + col.offset, sizeof text);
        EXPECT_EQ(text, nullptr) << col.name << " starts out null";
    }
    EXPECT_EQ(bound, 11);

    ScopedNewDBBase base(1);
    JMJobInfo statement(nullptr);
    QDDBRowBase* meta = statement.getColumnMetaData();
    ASSERT_NE(meta, nullptr);
    const std::string schema = meta->getStructDef();
    int described = 0;
    std::size_t start = 0;
    for (std::size_t bar; (bar = schema.find('|', start)) != std::string::npos; start = bar + 1) {
        described +=
            platform::db::ParseColumnCode(schema.substr(start, bar - start).c_str()).isHeapText();
    }
    EXPECT_EQ(described, 11) << schema;
}

}  // namespace
}  // namespace dbbind
