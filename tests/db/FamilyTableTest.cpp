// The table of every bound family of the library (tables, procedures and cursors): what its
// statement answers under both values of DBtable::b_newDBBase (object, label, column list, option,
// definition version, serial column), what its column metadata answers under the new base (schema
// text, field types, fresh value objects, primary where text and keys, serial column, foreign
// keys), the values clause of its descriptor and the room it makes, a fresh row struct reading
// zero, empty and null, and the class-wide metadata. Rows with an example binding also check the
// old base's values clause for those inputs, the inputs walked out of it, its room, and that the
// new base binds the inputs. On each engine, a table family's column list selects from its table.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/db/table/DBFetch.h"
#include "platform/db/table/DBtable.h"
#include "platform/db/table/QDDBRowBase.h"
#include "platform/dbcatalog/schema/BuiltinSchema.h"
#include "src/db/procedures/agents/GetClientsForUA.h"
#include "src/db/procedures/agents/GetPatchMultiCacheInfo.h"
#include "src/db/procedures/agents/GetPatchUAContentConfig.h"
#include "src/db/procedures/agents/GetUpdateOSTypesFromClientList.h"
#include "src/db/procedures/agents/PatchGetConfig.h"
#include "src/db/procedures/agents/PatchGetOSes.h"
#include "src/db/procedures/agents/PatchGetUAStatus.h"
#include "src/db/procedures/agents/PatchUpdateUAStatus.h"
#include "src/db/procedures/agents/SetPatchUAContentConfig.h"
#include "src/db/procedures/download/FtpServicePackInfoSelectOps.h"
#include "src/db/procedures/download/GetClientBuildAndReleaseInfo.h"
#include "src/db/procedures/download/PatchApplianceCommit.h"
#include "src/db/procedures/download/PatchGetDVDStatus.h"
#include "src/db/procedures/download/PatchGetLatestDVDForSP.h"
#include "src/db/procedures/download/PatchGetUpdateStatus.h"
#include "src/db/procedures/download/PatchUpdateApplianceEligibility.h"
#include "src/db/procedures/download/PatchUpdateDVDInfo.h"
#include "src/db/procedures/download/SimGetAllCUs.h"
#include "src/db/procedures/download/SimGetApplianceOSes.h"
#include "src/db/procedures/download/SimGetClientPackageFullVersion.h"
#include "src/db/procedures/download/SimGetFullVersionAndOSInfo.h"
#include "src/db/procedures/download/SimGetSPVersionId.h"
#include "src/db/procedures/download/SimGetUPInfo.h"
#include "src/db/procedures/download/SimUpdateUPVersion.h"
#include "tests/platform/db/support/DbTestEnv.h"
#include "tests/support/db/BoundFamilies.h"

namespace dbbind {
namespace {

using FK = upd::db::ForeignKeyMap;

// What an example binding of a procedure answers: under the new base whether its inputs are
// bound; under the old base the values clause, the inputs walked out of it and its room.
struct Bound {
    // Stays false if the binding fills nothing in. The row that passes an empty lambda,
    // SimGetFullVersionAndOSInfo, expects exactly this value.
    bool inputsBound = false;
    // Text only, with neither the procedure name nor parentheses, for example 2,6,0,0 for four
    // integers. Empty for a procedure that takes no inputs.
    std::string clause;
    // Counted from getInputs under the old base, so it shows how the finished clause was split.
    // The clause 1,'<x/>',1 must give 3.
    std::size_t inputs = 0;
    // Compared with Expected::room, and also with the length of the clause, which must never
    // exceed it.
    std::size_t room = 0;
};

// Runs one example binding twice, on a new statement each time, because a statement is built and
// filled under one base setting. The bind callable must therefore be repeatable and set the same
// values on both calls. The caller needs no base of its own: each half sets the one it needs.
template <class S>
Bound Bind(const std::function<void(S&)>& bind) {
    // Filled in two steps: the first block sets one field, the second block the other three.
    Bound b;
    {
        // Declared before the statement so that the constructor already runs under this base.
        // Locals are destroyed in reverse order, so the statement is also gone before this object
        // is.
        ScopedNewDBBase base(1);
        // The null argument is enough here, as the helper only fills the statement and reads it
        // back. It never executes it.
        S s(nullptr);
        bind(s);
        // Read after bind has run, since the question is what setValues left behind. Only this
        // half asks it; the old base is judged by its clause instead.
        b.inputsBound = s.areInputsBound();
    }
    {
        // A second scope and a second statement, so nothing bound in the first half can show up in
        // the clause read here.
        ScopedNewDBBase base(0);
        S s(nullptr);
        bind(s);
        // With values 77 and 6 for PatchGetUAStatus this reads 77,6. The next two lines ask the
        // same statement, so all three answers describe one binding.
        b.clause = s.getQueryText();
        b.inputs = s.getInputs().size();
        b.room = s.getValuesRoom();
    }
    // Returned by value, so nothing in it refers to the two statements, which are already
    // destroyed.
    return b;
}

// One row of expectations. Rows use designated initializers, which must follow the order of
// declaration, so moving a field here breaks the rows below. The first five fields have no
// default: a row that left out one of the texts would hold a null pointer where the checks need
// text. The remaining defaults let a table row skip the procedure fields and a procedure row skip
// the table fields.
struct Expected {
    // The lookup key for FindFamily and the second half of the label. It can differ from the
    // object name in its first letter: family SimPackage stands for object simPackage.
    const char* family;
    int kind;  // 1 table, 2 procedure, 3 cursor
    // Compared with getTableName of the statement, letter case included. The metadata answers the
    // family name instead, so the two must not be swapped.
    const char* object;
    // Names separated by a comma and one space, exactly. CheckStatement compares this with the
    // statement's own list and again with the names joined from the metadata, so spacing matters.
    // Empty for a procedure that returns no columns.
    const char* columns;
    // One code per column in column order, each closed by a bar, the last one too. TypeCodes
    // relies on that final bar: without it the last column would be dropped. The pointer is stored
    // as it is, so the text behind it must outlive the table.
    const char* schema;  // the metadata's schema text (new base)
    // Compared under both bases, so the option may not depend on the base. Table and cursor rows
    // expect the empty text, procedure rows a filled one.
    const char* option = "";
    // The pattern of the values clause, with %d for an integer and '%s' or N'%s' for a text. Empty
    // for tables, for cursors and for procedures without inputs.
    const char* valuesFormat = "";
    // For %d,%d,N'%s' this is 14 + 14 + 5 for the inputs plus 2 for the commas, 35 in all.
    // CheckFamily recomputes it from the format, so the two fields must be changed together.
    std::size_t valuesRoom = 0;  // for the format alone; each text argument adds its length
    // Tables.
    const char* defVersion = "";
    // Compared letter for letter, spacing included. It holds one question mark per key column, so
    // their number equals keyCount in each row. Empty for a table without a primary key.
    const char* primaryWhere = "";
    // How many value objects getPrimaryData must return. APP_ClientGroupAssoc and PatchApplianceOS
    // expect 0 along with an empty where text.
    int keyCount = 0;
    // Counted from zero in the column list: PatchMultiCache has 7 because id is the last of its
    // eight columns. A value of 0 or more also makes CheckStatement expect the serial column to be
    // named id, so a serial column with another name would need a change there.
    int serialIndex = -1;  // -1 without a serial column
    // Maps a referenced table to pairs of own column and referenced column. Two pairs under one
    // table can be a composite key, as for JMJobStats, or two columns that both point at the same
    // id, as in APP_VMToPMMap.
    FK foreignKeys = {};
    // An example binding of a procedure and what the old base makes of it.
    std::function<Bound()> bind = {};
    // What the old base must produce for the example, with texts quoted and no space after the
    // commas. Read only when bind is set.
    const char* clause = "";
    // One per value in the clause. An empty text still counts: 'cu',1 gives 2, and '<c/>','' gives
    // 2 as well.
    std::size_t inputs = 0;
    // For %d,'%s',%d with the text <x/> it is 34 for the format plus 4 characters, 38. With
    // integers only, or with empty texts, it equals valuesRoom.
    std::size_t room = 0;  // the format's room plus the lengths of the texts bound
    // True even for PatchGetConfig and PatchUpdateApplianceEligibility, which take no inputs:
    // calling setValues() with nothing still counts as binding. Only a row whose example never
    // calls setValues sets this to false.
    bool inputsBound = true;
};

// Builds the longest schema text from runs of equal codes, since 57 codes in one literal would be
// hard to compare with the column list. The runs must follow the order of JMJobInfo's columns, and
// their counts must add up to 57, or the size check in CheckStatement stops that family.
std::string JMJobInfoSchema() {
    // Grows from left to right as add is called, so the order of the calls is the order of the
    // columns.
    std::string s;
    // Takes the code without its bar and captures s by reference, so every call extends the same
    // text.
    auto add = [&](const char* code, int n) {
        // The bar goes after each copy, also the last one. add("s", 2) therefore appends s|s| and
        // the next run can follow directly.
        for (int i = 0; i < n; ++i) s += std::string(code) + "|";
    };
    // Columns 1 to 25. The 15 integers run from jobId to lastStartOrRun, the two texts are
    // phaseParams and restartString, the next five integers end at restartable, and appArgs,
    // numOfFailures and failureReason close the line.
    add("i", 15), add("s", 2), add("i", 5), add("s", 1), add("i", 1), add("s257", 1);
    // Columns 26 to 47. The seven integers start at preemptable and end at currentContext; the
    // single b is lastStateChangeTime, column 42.
    add("i", 7), add("s", 3), add("i", 3), add("s", 1), add("i", 2), add("b", 1), add("i", 5);
    // Columns 48 to 55, from alertName to subOpType. The b is seqNumber, and the u is activeFile,
    // which TypeCodes counts as text.
    add("s257", 1), add("s", 1), add("b", 1), add("u", 1), add("i", 1), add("s", 2), add("i", 1);
    // The last two columns, foreignToken and preparedJobId, bring the total to 57.
    add("s4097", 1), add("i", 1);
    return s;
}

// Named at namespace scope because the JMJobInfo row keeps only its c_str(). A temporary would be
// destroyed at the end of the row's expression and leave that pointer dangling. It is const, so
// its buffer is never reallocated.
const std::string kJMJobInfoSchema = JMJobInfoSchema();

// The rows are built on the first call and shared by every test after that, so callers get a const
// reference and may keep references to single rows. A new bound family needs a row here, or the
// first test fails.
const std::vector<Expected>& Table() {
    // A function-local static is initialized on first use. The calls come from test bodies, which
    // run after kJMJobInfoSchema has been constructed, so its pointer is valid by then.
    static const std::vector<Expected> t = {
        // Tables.
        {.family = "SimAllVeltraneRel",
         .kind = 1,
         .object = "simAllVeltraneRel",
         .columns = "id, release, buildNum",
         .schema = "i|s129|i|",
         .defVersion = "1.17.58.4",
         .primaryWhere = "id = ?",
         .keyCount = 1,
         .serialIndex = -1,
         .foreignKeys = {}},
        {.family = "SimPackage",
         .kind = 1,
         .object = "simPackage",
         .columns = "id, Name, DisplayName, Rank, Hierarchy, DescriptionID, InstallableFromGUI, "
                    "SortID, flag",
         .schema = "i|s257|s257|i|s257|b|i|i|i|",
         .defVersion = "1.115.200.4",
         .primaryWhere = "id = ?",
         .keyCount = 1,
         .serialIndex = -1,
         .foreignKeys = {}},
        {.family = "PatchUpdateOS",
         .kind = 1,
         .object = "PatchUpdateOS",
         .columns = "BinarySetID, UpdateOSID, NewUpdateOSID",
         .schema = "i|i|i|",
         .defVersion = "1.2.204.1",
         .primaryWhere = "BinarySetID = ?",
         .keyCount = 1,
         .serialIndex = -1,
         .foreignKeys = {}},
        {.family = "SimBinarySet",
         .kind = 1,
         .object = "simBinarySet",
         .columns = "id, name, processorID, processorName, procDisplayName",
         .schema = "i|s129|i|s129|s129|",
         .defVersion = "1.7.208.2",
         .primaryWhere = "id = ?",
         .keyCount = 1,
         .serialIndex = -1,
         .foreignKeys = {}},
        {.family = "JMJobInfo",
         .kind = 1,
         .object = "JMJobInfo",
         .columns =
             "jobId, initFrom, opType, userId, clientPriority, opPriority, appPriority, "
             "combPriority, "
             "currentPhase, jobStartTime, attemptStartTime, serverEndTime, jobElapsedTime, "
             "elapsedTime, lastStartOrRun, phaseParams, restartString, startAttempts, runAttempts, "
             "state, pendingCause, restartable, appArgs, numOfFailures, failureReason, "
             "preemptable, "
             "taskLinkID, percentcomplete, displayState, trelloxId, resourcesAllocated, "
             "currentContext, libraryList, driveList, opUsername, phaseOnSuccess, "
             "interruptedPhase, "
             "errorType, currentPhaseName, timeToComplete, lastUpdateFromClient, "
             "lastStateChangeTime, jobCategory, recoveredFromServiceRestart, noOfGUIMonitors, "
             "isScheduledAlert, jobBasedAlertId, alertName, shortDorvane, seqNumber, activeFile, "
             "guiAlertColorLevel, jobDescription, xmlJobInfo, subOpType, foreignToken, "
             "preparedJobId",
         .schema = kJMJobInfoSchema.c_str(),
         .defVersion = "1.63.208.5",
         .primaryWhere = "jobId = ?AND trelloxId = ?",
         .keyCount = 2,
         .serialIndex = -1,
         .foreignKeys = {{"JMJobStats", {{"jobId", "jobId"}, {"trelloxId", "trelloxId"}}}}},
        {.family = "PatchClientStatus",
         .kind = 1,
         .object = "PatchClientStatus",
         .columns = "JobStatus, MessageId, ShortName, Category",
         .schema = "i|b|s201|i|",
         .defVersion = "1.1.80.1",
         .primaryWhere = "JobStatus = ?",
         .keyCount = 1,
         .serialIndex = -1,
         .foreignKeys = {}},
        {.family = "JMFailureReasonMsg",
         .kind = 1,
         .object = "JMFailureReasonMsg",
         .columns =
             "id, messageId, paramNum, errorType, trelloxId, jobId, client, subsystem, copyId, "
             "rcId, "
             "reservationId, flags, guiAlertColorLevel, clientVersion, serverVersion, mWT, opType, "
             "phaseNumber, customMessageId, failureReasonTime",
         .schema = "i|i|i|i|i|i|s511|s511|i|i|i|i|i|i|i|i|i|i|i|i|",
         .defVersion = "1.14.294.4",
         .primaryWhere = "id = ?",
         .keyCount = 1,
         .serialIndex = 0,
         .foreignKeys = {{"JMJobStats", {{"jobId", "jobId"}, {"trelloxId", "trelloxId"}}}}},
        {.family = "JMFailureReasonMsgParam",
         .kind = 1,
         .object = "JMFailureReasonMsgParam",
         .columns = "msgId, eventid, position, type, size, data",
         .schema = "i|i|i|i|i|s2047|",
         .defVersion = "1.4.200.2",
         .primaryWhere = "msgId = ?AND position = ?",
         .keyCount = 2,
         .serialIndex = -1,
         .foreignKeys = {{"JMFailureReasonMsg", {{"msgId", "id"}}}}},
        {.family = "EvLocaleMsgs",
         .kind = 1,
         .object = "EvLocaleMsgs",
         .columns =
             "SubsystemID, SubsystemName, LocaleID, MessageID, MessageNum, Message, ArgCount, "
             "hasKBArticle",
         .schema = "i|s256|i|b|i|s2049|i|i|",
         .defVersion = "1.9.304.2",
         .primaryWhere = "LocaleID = ?AND MessageID = ?",
         .keyCount = 2,
         .serialIndex = -1,
         .foreignKeys = {}},
        {.family = "APP_ClientGroupAssoc",
         .kind = 1,
         .object = "APP_ClientGroupAssoc",
         .columns = "clientGroupId, clientId",
         .schema = "i|i|",
         .defVersion = "1.6.48.1",
         .primaryWhere = "",
         .keyCount = 0,
         .serialIndex = -1,
         .foreignKeys = {{"APP_ClientGroup", {{"clientGroupId", "id"}}},
                         {"APP_Client", {{"clientId", "id"}}}}},
        {.family = "PatchMultiCache",
         .kind = 1,
         .object = "PatchMultiCache",
         .columns = "ClientId, ReleaseId, OSId, HighestSP, AddUpdates, IsSPValid, SPVersionId, id",
         .schema = "i|i|i|s511|s|i|i|i|",
         .defVersion = "1.2.288.9",
         .primaryWhere = "id = ?",
         .keyCount = 1,
         .serialIndex = 7,
         .foreignKeys = {{"APP_client", {{"clientId", "id"}}},
                         {"simAllVeltraneRel", {{"releaseId", "id"}}}}},
        {.family = "APP_VMToPMMap",
         .kind = 1,
         .object = "APP_VMToPMMap",
         .columns = "VMClientId, PMClientId",
         .schema = "i|i|",
         .defVersion = "1.1.278.1",
         .primaryWhere = "VMClientId = ?AND PMClientId = ?",
         .keyCount = 2,
         .serialIndex = -1,
         .foreignKeys = {{"APP_Client", {{"VMClientId", "id"}, {"PMClientId", "id"}}}}},
        {.family = "APP_Client",
         .kind = 1,
         .object = "APP_Client",
         .columns =
             "id, name, simOperatingSystemId, net_hostname, client_password, refTime, modified, "
             "offlineEntity, offlineTimeStamp, hvHostName, clientDescription, jobResultDir, "
             "clientSkewTime, qddPort, evmgrcPort, status, releaseId, spaceCheckFlags, ccpId, "
             "ccpTime, origTXId, GUID, specialClientFlags, displayName",
         .schema = "i|s511|i|s511|s511|b|b|i|b|s511|s|s511|i|i|i|i|i|i|i|b|i|s65|i|s511|",
         .defVersion = "1.63.2.10",
         .primaryWhere = "id = ?",
         .keyCount = 1,
         .serialIndex = 0,
         .foreignKeys = {{"simOperatingSystem", {{"simOperatingSystemId", "id"}}},
                         {"simAllVeltraneRel", {{"releaseId", "id"}}}}},
        // The database numbers "id" (its identity column), yet the binding declares no serial
        // column: an insert never reads the new number back.
        {.family = "PatchINI",
         .kind = 1,
         .object = "PatchINI",
         .columns = "ReleaseId, OSId, PatchName, PatchId, AliasName, Servicepacks, AppTypeList, "
                    "RebootPkgList, Obsoletes, Requires, SpaceRequired, HasJar, Flags, id",
         .schema = "i|i|s511|i|s511|s511|s4097|s511|s4097|s|i|i|i|i|",
         .defVersion = "1.8.208.7",
         .primaryWhere = "id = ?",
         .keyCount = 1,
         .serialIndex = -1,
         .foreignKeys =  // the engine numbers "id", but the binding reports no serial column
         {}},
        {.family = "PatchUpdateAgentInfo",
         .kind = 1,
         .object = "PatchUpdateAgentInfo",
         .columns =
             "id, clientId, isLocalDrive, cachePath, username, passwd, isEnabled, autoSyncWithHV, "
             "inSyncWithHV, isDeleted, packageStatus, SWSharePath",
         .schema = "i|i|i|s511|s511|s511|i|i|i|i|i|s511|",
         .defVersion = "1.5.276.2",
         .primaryWhere = "id = ?",
         .keyCount = 1,
         .serialIndex = 0,
         .foreignKeys = {{"APP_Client", {{"clientId", "id"}}}}},
        {.family = "SimAdditionalPackage",
         .kind = 1,
         .object = "simAdditionalPackage",
         .columns = "PkgId, Name, BinarySetId, OSName, InstallCmd, PostInstallCmd, UnInstallCmd, "
                    "installRetCode, uninstallRetCode, spare1, spare2, spare3, IsAvailable, "
                    "NoMultiselect, "
                    "RebootReq, CanUninstall, InstallFromShare, UninstallFromShare, FolderName, "
                    "DisplayName, "
                    "spare4",
         .schema = "i|s257|i|s1025|s1025|s1025|s1025|i|i|i|s1025|i|i|i|i|i|i|i|s1025|s257|s|",
         .defVersion = "1.5.178.3",
         .primaryWhere = "PkgId = ?AND BinarySetId = ?",
         .keyCount = 2,
         .serialIndex = -1,
         .foreignKeys = {}},
        {.family = "PatchApplianceOS",
         .kind = 1,
         .object = "patchApplianceOS",
         .columns = "id, type, name, bExistInCache, clientId",
         .schema = "i|i|s4097|i|i|",
         .defVersion = "1.1.2.2",
         .primaryWhere = "",
         .keyCount = 0,
         .serialIndex = 0,
         .foreignKeys = {{"APP_Client", {{"clientId", "id"}}}}},
        {.family = "APP_ComponentProp",
         .kind = 1,
         .object = "APP_ComponentProp",
         .columns =
             "id, componentType, componentId, propertyTypeId, dataType, longVal, longlongVal, "
             "stringVal, created, modified",
         .schema = "i|i|i|i|i|i|b|s|b|b|",
         .defVersion = "1.10.2.4",
         .primaryWhere = "id = ?",
         .keyCount = 1,
         .serialIndex = 0,
         .foreignKeys = {}},
        // Procedures and cursors of clients, update agents, multi-cache and INI information,
        // client summaries and remote caches.
        {.family = "GetPatchUpdateAgentInfo",
         .kind = 3,
         .object = "getPatchUpdateAgentInfo",
         .columns =
             "id, clientId, isLocalDrive, cachePath, username, passwd, isEnabled, autoSyncWithHV, "
             "inSyncWithHV, isDeleted, packageStatus, swShare",
         .schema = "i|i|i|s256|s256|s256|i|i|i|i|i|s256|",
         .option = "",
         .valuesFormat = "",
         .valuesRoom = 0},
        {.family = "GetPatchInfo",
         .kind = 3,
         .object = "getPatchInfo",
         .columns = "highestSP, minorVersion, statusFlag, additionalPatches, missingPatches",
         .schema = "i|i|i|s|s|",
         .option = "",
         .valuesFormat = "",
         .valuesRoom = 0},
        {.family = "SetPatchMultiCacheInfo",
         .kind = 2,
         .object = "SetPatchMultiCacheInfo",
         .columns = "rupdateCount",
         .schema = "i|",
         .option = "00010009007200120000",
         .valuesFormat = "%d,%d,%d,'%s','%s',%d,%d,%d,'%s'",
         .valuesRoom = 104},
        {.family = "SetPatchINIInfoNew",
         .kind = 2,
         .object = "SetPatchINIInfoNew",
         .columns = "rows",
         .schema = "i|",
         .option = "00010002001200020000",
         .valuesFormat = "%d,%d,N'%s'",
         .valuesRoom = 35},
        {.family = "PatchInputXmlConfigIni",
         .kind = 2,
         .object = "PatchInputXmlConfigIni",
         .columns = "",
         .schema = "",
         .option = "00010001000400210000",
         .valuesFormat = "'%s'",
         .valuesRoom = 4},
        {.family = "GetPatchINIInfo",
         .kind = 2,
         .object = "GetPatchINIInfo",
         .columns =
             "oRelease, oOSType, oUpdateName, oPatchId, oAliasName, oServicePacks, oAppTypeList, "
             "oRebootPkg, oObsoletes, oSpaceReqd, oRequires",
         .schema = "i|i|s257|i|s257|s101|s2049|s257|s2049|i|s|",
         .option = "00010015008600020000",
         .valuesFormat = "'%s',%d,%d,%d,'%s',%d",
         .valuesRoom = 69},
        {.family = "DeleteServicePackINIInfo",
         .kind = 2,
         .object = "DeleteServicePackINIInfo",
         .columns = "rupdateCount",
         .schema = "i|",
         .option = "00010006020200020000",
         .valuesFormat = "%d,%d,'%s'",
         .valuesRoom = 34},
        {.family = "SetInstalledUpdateSummary",
         .kind = 2,
         .object = "SetInstalledUpdateSummary",
         .columns = "",
         .schema = "",
         .option = "00010002008800020000",
         .valuesFormat = "%d,%d,'%s',%d,%d,N'%s',N'%s'",
         .valuesRoom = 76},
        {.family = "TM_HasOSCTask",
         .kind = 2,
         .object = "TM_HasOSCTask",
         .columns = "noTasks",
         .schema = "i|",
         .option = "v1.2.178.1.112.1",
         .valuesFormat = "%d,%d,%d,%d",
         .valuesRoom = 59},
        {.family = "UpdateVersionStringProp",
         .kind = 2,
         .object = "UpdateVersionStringProp",
         .columns = "rcount",
         .schema = "i|",
         .option = "00d:0000000000000000",
         .valuesFormat = "%d",
         .valuesRoom = 14},
        {.family = "PatchVerifySource",
         .kind = 2,
         .object = "PatchVerifySource",
         .columns = "oIsSourceClientRC, oDestinationInstallDir, oIsVUZProxy",
         .schema = "i|s4097|i|",
         .option = "00010001000400030000",
         .valuesFormat = "'%s','%s'",
         .valuesRoom = 9},
        {.family = "GetUAAssocClAndPkgList",
         .kind = 2,
         .object = "GetUAAssocClAndPkgList",
         .columns = "UAClientId, releaseId, updateOSId, binarySetId, PackageList",
         .schema = "i|i|i|i|s|",
         .option = "00010005003400010000",
         .valuesFormat = "%d,%d,%d",
         .valuesRoom = 44},
        {.family = "SimAdjustPkgListForRemoteOperation",
         .kind = 2,
         .object = "simAdjustPkgListForRemoteOperation",
         .columns = "o_pkgList",
         .schema = "s|",
         .option = "00010001000200140000",
         .valuesFormat = "'%s',%d,%d,%d,%d,%d,%d",
         .valuesRoom = 94},
        {.family = "SimSetHVRemoteCacheStatus",
         .kind = 2,
         .object = "simSetHVRemoteCacheStatus",
         .columns = "nRowsUpdated",
         .schema = "i|",
         .option = "00010001000200020000",
         .valuesFormat = "%d,%d,%d",
         .valuesRoom = 44},
        {.family = "PatchSetUpdateAgentCacheDetails",
         .kind = 2,
         .object = "PatchSetUpdateAgentCacheDetails",
         .columns = "oErrorCode",
         .schema = "i|",
         .option = "00d:0000000000000000",
         .valuesFormat = "'%s',%d",
         .valuesRoom = 19},
        {.family = "GetPatchLevelOfClientsInCloud",
         .kind = 2,
         .object = "GetPatchLevelOfClientsInCloud",
         .columns = "oClientId, oAppTypeId, oHighestSP, oAdditionalUpdates, oMissingUpdates, "
                    "oSPMinorVersion, "
                    "oError, oErrorStr",
         .schema = "i|i|i|s|s|i|i|s|",
         .option = "00010007021000010000",
         .valuesFormat = "%d",
         .valuesRoom = 14},
        {.family = "GetSilServerForSilClient",
         .kind = 2,
         .object = "GetSilServerForSilClient",
         .columns = "o_silOutput",
         .schema = "s|",
         .option = "00d:0000000000000000",
         .valuesFormat = "'%s'",
         .valuesRoom = 4},
        {.family = "SetSPIntegrityFlag",
         .kind = 2,
         .object = "SetSPIntegrityFlag",
         .columns = "o_errorCode, o_infoString",
         .schema = "i|s511|",
         .option = "00010001000200090000",
         .valuesFormat = "%d,%d,%d,%d,%d,%d,%d,'%s',%d",
         .valuesRoom = 124},
        {.family = "PatchGetOSIdForClient",
         .kind = 2,
         .object = "PatchGetOSIdForClient",
         .columns = "nOsId",
         .schema = "i|",
         .option = "00010001000200010000",
         .valuesFormat = "%d",
         .valuesRoom = 14},
        {.family = "PatchGetMultiCacheValidityForSide",
         .kind = 2,
         .object = "PatchGetMultiCacheValidityForSide",
         .columns = "isSPValid",
         .schema = "i|",
         .option = "00010001000400020000",
         .valuesFormat = "%d,%d,%d,%d,%d,%d,%d",
         .valuesRoom = 104},
        {.family = "SetPatchApplianceOS",
         .kind = 2,
         .object = "SetPatchApplianceOS",
         .columns = "rcount",
         .schema = "i|",
         .option = "00010001000400020000",
         .valuesFormat = "%d,%d,'%s'",
         .valuesRoom = 34},
        {.family = "GetPatchApplianceOSValidity",
         .kind = 2,
         .object = "GetPatchApplianceOSValidity",
         .columns = "isOSValid",
         .schema = "i|",
         .option = "00010001000400020000",
         .valuesFormat = "%d,%d,'%s'",
         .valuesRoom = 34},
        {.family = "IsForceClientSideDownloadSet",
         .kind = 2,
         .object = "IsForceClientSideDownloadSet",
         .columns = "o_outxml",
         .schema = "s|",
         .option = "00d:0000000000000000",
         .valuesFormat = "'%s'",
         .valuesRoom = 4},
        {.family = "SimGetRCConfiguredSPs",
         .kind = 2,
         .object = "SimGetRCConfiguredSPs",
         .columns = "o_xmlText",
         .schema = "s|",
         .option = "00010001000400040000",
         .valuesFormat = "%d",
         .valuesRoom = 14},
        // Procedures of the remote caches and the download engine, each with an example binding.
        {.family = "GetPatchUAContentConfig",
         .kind = 2,
         .object = "GetPatchUAContentConfig",
         .columns = "outputXML",
         .schema = "s|",
         .option = "00010002008600020000",
         .valuesFormat = "%d,%d,%d,%d",
         .valuesRoom = 59,
         .bind =
             [] { return Bind<GetPatchUAContentConfig>([](auto& s) { s.setValues(2, 6, 0, 0); }); },
         .clause = "2,6,0,0",
         .inputs = 4,
         .room = 59},
        {.family = "SetPatchUAContentConfig",
         .kind = 2,
         .object = "SetPatchUAContentConfig",
         .columns = "rcount",
         .schema = "i|",
         .option = "00010006004400050000",
         .valuesFormat = "%d,'%s',%d",
         .valuesRoom = 34,
         .bind =
             [] {
                 // The four characters of <x/> raise the room from 34 to 38, while the clause
                 // itself has only 10 characters.
                 return Bind<SetPatchUAContentConfig>([](auto& s) { s.setValues(1, "<x/>", 1); });
             },
         .clause = "1,'<x/>',1",
         .inputs = 3,
         .room = 38},
        {.family = "GetPatchMultiCacheInfo",
         .kind = 2,
         .object = "GetPatchMultiCacheInfo",
         .columns = "oUpdateAgentId, oRelease, oOSType, oHighestSP, oIsSPValid, oAddUpdates, "
                    "oTransactionId, "
                    "oRevisionId, oUpdatePackNumber, oFriendlyName",
         .schema = "i|i|i|s101|i|s|i|i|i|s65|",
         .option = "00010005006600080000",
         .valuesFormat = "%d,%d,%d,%d,%d",
         .valuesRoom = 74,
         .bind =
             [] {
                 // Integers only, so nothing is added to the room: five times 14 plus 4 commas is
                 // 74, whatever the values are.
                 return Bind<GetPatchMultiCacheInfo>([](auto& s) { s.setValues(2, 16, 3, 1, 0); });
             },
         .clause = "2,16,3,1,0",
         .inputs = 5,
         .room = 74},
        {.family = "GetClientsForUA",
         .kind = 2,
         .object = "GetClientsForUA",
         .columns = "oclientId",
         .schema = "i|",
         .option = "00010001029400010000",
         .valuesFormat = "%d",
         .valuesRoom = 14,
         .bind = [] { return Bind<GetClientsForUA>([](auto& s) { s.setValues(2); }); },
         .clause = "2",
         .inputs = 1,
         .room = 14},
        {.family = "GetUpdateOSTypesFromClientList",
         .kind = 2,
         .object = "GetUpdateOSTypesFromClientList",
         .columns = "oRelease, oOSType",
         .schema = "i|i|",
         .option = "00d:0000000000000000",
         .valuesFormat = "'%s'",
         .valuesRoom = 4,
         .bind =
             [] { return Bind<GetUpdateOSTypesFromClientList>([](auto& s) { s.setValues("0"); }); },
         .clause = "'0'",
         .inputs = 1,
         .room = 5},
        {.family = "SimGetFullVersionAndOSInfo",
         .kind = 2,
         .object = "simGetFullVersionAndOSInfo",
         .columns = "o_xmlText",
         .schema = "s|",
         .option = "00010001000400050000",
         .valuesFormat = "",
         .valuesRoom = 0,
         .bind = [] { return Bind<SimGetFullVersionAndOSInfo>([](auto&) {}); },
         .clause = "",
         .inputs = 0,
         .room = 0,
         .inputsBound = false},
        {.family = "FtpServicePackInfoSelectOps",
         .kind = 2,
         .object = "FtpServicePackInfoSelectOps",
         .columns = "SPName, SPMajor, SPMinor, ReleaseStr, BuildIdString, Timestamp, "
                    "bIsDVDPresent, DVDName, "
                    "bShowInGUI, FriendlyName, TransactionId, RevisionId",
         .schema = "s33|i|i|s33|s33|i|i|s33|i|s257|i|i|",
         .option = "00010005006800080000",
         .valuesFormat = "%d,'%s',%d,%d,%d",
         .valuesRoom = 64,
         .bind =
             [] {
                 // The format takes 4 times 14, 4 for the quoted text and 4 commas, 64. The six
                 // characters of 11.0.0 make it 70.
                 return Bind<FtpServicePackInfoSelectOps>(
                     [](auto& s) { s.setValues(1, "11.0.0", 24, 0, 7); });
             },
         .clause = "1,'11.0.0',24,0,7",
         .inputs = 5,
         .room = 70},
        {.family = "SimGetClientPackageFullVersion",
         .kind = 2,
         .object = "simGetClientPackageFullVersion",
         .columns = "o_xmlText",
         .schema = "s|",
         .option = "00010001000400080000",
         .valuesFormat = "%d,%d",
         .valuesRoom = 29,
         .bind =
             [] {
                 // Two integers and one comma: 14 + 14 + 1 = 29. The zero is written out in the
                 // clause like any other value.
                 return Bind<SimGetClientPackageFullVersion>([](auto& s) { s.setValues(2, 0); });
             },
         .clause = "2,0",
         .inputs = 2,
         .room = 29},
        {.family = "PatchGetConfig",
         .kind = 2,
         .object = "PatchGetConfig",
         .columns =
             "oDownloadProtocol, oHVCacheDirectory, oFTPSite, oFTPUsername, oFTPPassword, "
             "oFTPUsePassive, oHTTPSite, oHTTPUseToken, oConfigURLPrefix, oDownloadDelayDays, "
             "oTrelloxID",
         .schema = "s65|s4097|s4097|s4097|s4097|i|s4097|i|s4097|i|i|",
         .option = "00010001000400070000",
         .valuesFormat = "",
         .valuesRoom = 0,
         .bind = [] { return Bind<PatchGetConfig>([](auto& s) { s.setValues(); }); },
         .clause = "",
         .inputs = 0,
         .room = 0},
        {.family = "SimGetSPVersionId",
         .kind = 2,
         .object = "simGetSPVersionId",
         .columns = "o_id",
         .schema = "i|",
         .option = "00010001000200130000",
         .valuesFormat = "%d,%d,%d,%d,%d,%d,'%s',%d,%d",
         .valuesRoom = 124,
         .bind =
             [] {
                 // The empty text in seventh place must keep its place as '' and still count as an
                 // input, giving 9 inputs. It adds no length, so the room stays at 124, which is 8
                 // times 14 plus 4 plus 8 commas.
                 return Bind<SimGetSPVersionId>(
                     [](auto& s) { s.setValues(16, 80, 24, 1, 100, 7, "", 0, 0); });
             },
         .clause = "16,80,24,1,100,7,'',0,0",
         .inputs = 9,
         .room = 124},
        {.family = "GetClientBuildAndReleaseInfo",
         .kind = 2,
         .object = "GetClientBuildAndReleaseInfo",
         .columns = "ClientId_out, releaseId_out, buildStr_out",
         .schema = "i|i|s2049|",
         .option = "00d:0000000000000000",
         .valuesFormat = "%d",
         .valuesRoom = 14,
         .bind = [] { return Bind<GetClientBuildAndReleaseInfo>([](auto& s) { s.setValues(5); }); },
         .clause = "5",
         .inputs = 1,
         .room = 14},
        {.family = "PatchGetUpdateStatus",
         .kind = 2,
         .object = "PatchGetUpdateStatus",
         .columns = "oIsUpdateExist",
         .schema = "i|",
         .option = "00010001000200030000",
         .valuesFormat = "%d,%d,%d,%d,%d,'%s',%d",
         .valuesRoom = 94,
         .bind =
             [] {
                 // Six integers, one text and six commas take 84 + 4 + 6 = 94, and the three
                 // characters of HF1 make 97.
                 return Bind<PatchGetUpdateStatus>(
                     [](auto& s) { s.setValues(16, 80, 24, 1, 100, "HF1", 2); });
             },
         .clause = "16,80,24,1,100,'HF1',2",
         .inputs = 7,
         .room = 97},
        {.family = "PatchGetDVDStatus",
         .kind = 2,
         .object = "PatchGetDVDStatus",
         .columns = "oIsDVDInExist, oSPMajor, oSPMinor, oRevisionId",
         .schema = "i|i|i|i|",
         .option = "00010001000200020000",
         .valuesFormat = "%d,%d,%d,%d",
         .valuesRoom = 59,
         .bind =
             [] { return Bind<PatchGetDVDStatus>([](auto& s) { s.setValues(16, 80, 3, 100); }); },
         .clause = "16,80,3,100",
         .inputs = 4,
         .room = 59},
        {.family = "PatchGetOSes",
         .kind = 2,
         .object = "PatchGetOSes",
         .columns = "oRelease, oBuild, oSPMajor, oSPMinor, oTransactionId, oRevisionId, oOSId",
         .schema = "i|i|i|i|i|i|i|",
         .option = "00010001000200030000",
         .valuesFormat = "%d",
         .valuesRoom = 14,
         .bind = [] { return Bind<PatchGetOSes>([](auto& s) { s.setValues(2); }); },
         .clause = "2",
         .inputs = 1,
         .room = 14},
        {.family = "PatchUpdateDVDInfo",
         .kind = 2,
         .object = "patchUpdateDVDInfo",
         .columns = "",
         .schema = "",
         .option = "00010001000200070000",
         .valuesFormat = "'%s',%d,%d",
         .valuesRoom = 34,
         .bind = [] { return Bind<PatchUpdateDVDInfo>([](auto& s) { s.setValues("", 0, 0); }); },
         .clause = "'',0,0",
         .inputs = 3,
         .room = 34},
        {.family = "SimGetApplianceOSes",
         .kind = 2,
         .object = "simGetApplianceOSes",
         .columns = "o_OSNameVersion, o_MainOSType",
         .schema = "s256|i|",
         .option = "00010001000200130000",
         .valuesFormat = "%d",
         .valuesRoom = 14,
         .bind = [] { return Bind<SimGetApplianceOSes>([](auto& s) { s.setValues(0); }); },
         .clause = "0",
         .inputs = 1,
         .room = 14},
        {.family = "SimUpdateUPVersion",
         .kind = 2,
         .object = "simUpdateUPVersion",
         .columns = "nRowsUpdated",
         .schema = "i|",
         .option = "00010001000200100000",
         .valuesFormat = "'%s',%d",
         .valuesRoom = 19,
         .bind = [] { return Bind<SimUpdateUPVersion>([](auto& s) { s.setValues("cu", 1); }); },
         .clause = "'cu',1",
         .inputs = 2,
         .room = 21},
        {.family = "SimGetUPInfo",
         .kind = 2,
         .object = "simGetUPInfo",
         .columns = "oCUNumber, oCUTransactionId, oIsCUAvaiableForDownload, oIsCUShownInGUI",
         .schema = "i|i|i|i|",
         .option = "00010001000200050000",
         .valuesFormat = "%d,%d,%d,%d,%d,%d,'%s',%d,%d",
         .valuesRoom = 124,
         .bind =
             [] {
                 // The text stands between integers, so the walk has to find the values on both
                 // sides of it. Its four characters lift the room from 124 to 128.
                 return Bind<SimGetUPInfo>(
                     [](auto& s) { s.setValues(16, 80, 24, 1, 100, 3, "<v/>", 120, 3); });
             },
         .clause = "16,80,24,1,100,3,'<v/>',120,3",
         .inputs = 9,
         .room = 128},
        {.family = "SimGetAllCUs",
         .kind = 2,
         .object = "simGetAllCUs",
         .columns = "oCUsForSP",
         .schema = "s|",
         .option = "00010001000200020000",
         .valuesFormat = "'%s'",
         .valuesRoom = 4,
         .bind =
             [] {
                 // A longer text with a space in it must still come back as a single input. It has
                 // 33 characters, so the room is 4 + 33 = 37 and the quoted clause takes 35 of
                 // them.
                 return Bind<SimGetAllCUs>(
                     [](auto& s) { s.setValues("<?xml version='1.0'?><SPVersion/>"); });
             },
         .clause = "'<?xml version='1.0'?><SPVersion/>'",
         .inputs = 1,
         .room = 37},
        {.family = "PatchApplianceCommit",
         .kind = 2,
         .object = "patchApplianceCommit",
         .columns = "nRowsUpdated",
         .schema = "i|",
         .option = "00010001000200020000",
         .valuesFormat = "'%s','%s'",
         .valuesRoom = 9,
         .bind =
             [] { return Bind<PatchApplianceCommit>([](auto& s) { s.setValues("<c/>", ""); }); },
         .clause = "'<c/>',''",
         .inputs = 2,
         .room = 13},
        {.family = "PatchUpdateApplianceEligibility",
         .kind = 2,
         .object = "patchUpdateApplianceEligibility",
         .columns = "nRowsUpdated",
         .schema = "i|",
         .option = "00010001000200020000",
         .valuesFormat = "",
         .valuesRoom = 0,
         .bind =
             [] { return Bind<PatchUpdateApplianceEligibility>([](auto& s) { s.setValues(); }); },
         .clause = "",
         .inputs = 0,
         .room = 0},
        {.family = "PatchGetLatestDVDForSP",
         .kind = 2,
         .object = "PatchGetLatestDVDForSP",
         .columns = "oUpdatedSPXML",
         .schema = "s|",
         .option = "00010001000200020000",
         .valuesFormat = "'%s'",
         .valuesRoom = 4,
         .bind = [] { return Bind<PatchGetLatestDVDForSP>([](auto& s) { s.setValues("SP24a"); }); },
         .clause = "'SP24a'",
         .inputs = 1,
         .room = 9},
        {.family = "PatchGetUAStatus",
         .kind = 2,
         .object = "patchGetUAStatus",
         .columns = "oStatus, oFlag",
         .schema = "i|i|",
         .option = "00010001000200010000",
         .valuesFormat = "%d,%d",
         .valuesRoom = 29,
         .bind = [] { return Bind<PatchGetUAStatus>([](auto& s) { s.setValues(77, 6); }); },
         .clause = "77,6",
         .inputs = 2,
         .room = 29},
        {.family = "PatchUpdateUAStatus",
         .kind = 2,
         .object = "patchUpdateUAStatus",
         .columns = "",
         .schema = "",
         .option = "00010001000200010000",
         .valuesFormat = "%d,%d,%d,%d",
         .valuesRoom = 59,
         .bind =
             [] { return Bind<PatchUpdateUAStatus>([](auto& s) { s.setValues(77, 6, 0, 2); }); },
         .clause = "77,6,0,2",
         .inputs = 4,
         .room = 59},
    };
    // The reference stays valid until the program ends, as the vector is static and is not changed
    // after this point.
    return t;
}

// The value-object type code of a schema code: 1 (32-bit), 4 (64-bit), 6 (text).
std::vector<int> TypeCodes(const std::string& schema) {
    // Stays empty for an empty schema, which suits the procedures that return no columns: their
    // metadata must then hold no value objects.
    std::vector<int> out;
    // Index of the first character of the code being read. It is always 0 or one past a bar.
    std::size_t start = 0;
    // Each pass handles one code that ends in a bar, and the search stops when no bar is left. For
    // i|s129|i| the bars are found at 1, 6 and 8; the next search starts at 9, the end of the
    // text, finds nothing and ends the loop. Text after the last bar would be ignored.
    for (std::size_t bar; (bar = schema.find('|', start)) != std::string::npos; start = bar + 1) {
        // The bar itself is left out, so the comparison below sees i or s129 and not i| or s129|.
        const std::string code = schema.substr(start, bar - start);
        // Only i, b and x are matched whole; everything else counts as text, with or without a
        // number and including u. So i|s129|i| gives 1, 6, 1. A new code for a type that is not
        // text must be added here, or it silently becomes 6.
        out.push_back(code == "i" ? 1 : (code == "b" || code == "x") ? 4 : 6);
    }
    return out;
}

const char* LabelPrefix(int kind) {
    // The trailing space is part of the prefix, because the caller appends the family name
    // directly. Any kind other than 1 and 2 falls through to the cursor prefix.
    return kind == 1 ? "Table " : kind == 2 ? "Procedure " : "Cursor ";
}

// The statement and, under the new base, the column metadata of one family.
void CheckStatement(const Expected& x, int newBase) {
    // Relies on the caller having already set the base to newBase; the parameter only tells which
    // answers to expect and switches nothing. The ASSERT macros return from this function alone,
    // so after one fails the caller still goes on to the next family.
    const FamilyEntry* entry = FindFamily(x.family);
    ASSERT_NE(entry, nullptr);
    // The view holds the statement through a smart pointer, so v has to live as long as s and the
    // metadata taken from it below.
    FamilyView v = entry->make(nullptr);
    // A shorthand for the statement inside v; it must not be used after v is gone.
    DBtable& s = *v.statement;
    EXPECT_EQ(s.getKind(), x.kind);
    EXPECT_EQ(s.getTableName(), x.object);
    // Built from the family name and not from the object name, so family SimPackage with object
    // simPackage gives Table SimPackage.
    EXPECT_EQ(s.getLabel(), LabelPrefix(x.kind) + std::string(x.family));
    EXPECT_EQ(s.getColumnList(), x.columns);
    EXPECT_EQ(v.defVersion, x.defVersion) << "only tables carry a definition version";
    // Asked before the early return below, so the serial name must be the same under both bases.
    // The position of the column is checked only under the new one.
    EXPECT_EQ(v.serialName, x.serialIndex >= 0 ? "id" : "");
    EXPECT_EQ(v.option, x.option);
    // The statement was made with a null argument, and this confirms that it did not pick up a
    // transaction of its own.
    EXPECT_EQ(s.getTran(), nullptr);

    // Fetched after the checks that hold for both bases; from here on the two bases differ.
    QDDBRowBase* meta = s.getColumnMetaData();
    if (newBase == 0) {
        EXPECT_EQ(meta, nullptr) << "the old base builds no column metadata";
        // Everything below goes through meta, which is null here, so the function has to stop
        // rather than just record the result.
        return;
    }
    ASSERT_NE(meta, nullptr);
    EXPECT_EQ(meta->getTableName(), x.family) << "named by the family, capital first";
    // An exact comparison, so the order of the columns, the declared text sizes and the final bar
    // all count.
    EXPECT_EQ(meta->getStructDef(), x.schema);
    EXPECT_EQ(meta->getHeaderType(), x.kind);
    // Empty for procedures and cursors, whose rows leave the field at its default.
    EXPECT_EQ(meta->getPrimaryWhere(), x.primaryWhere);
    // The same field that decided the serial name above, so name and position cannot drift apart
    // in a row. Families without a serial column must answer -1.
    EXPECT_EQ(meta->getSerialColNum(), x.serialIndex);
    EXPECT_EQ(v.foreignKeys, x.foreignKeys);
    // No row names its own family among its foreign keys, so searching for it must answer 0.
    EXPECT_EQ(meta->searchForeignKey(x.family), 0);

    // These pointers are compared with the key objects further down, so both lists must come from
    // the same metadata object.
    const std::vector<QDDBDataTypeBase*> values = meta->getData();
    // Derived from the expected schema and not from the metadata, which keeps the type check
    // independent of what getStructDef answered.
    const std::vector<int> types = TypeCodes(x.schema);
    // Must be an ASSERT: the loop below indexes types with a position taken from values, and would
    // read past its end if the row listed fewer columns.
    ASSERT_EQ(values.size(), types.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        EXPECT_EQ(values[i]->getDataType(), types[i]) << "column " << i;
        // Nothing has been fetched or set on this object yet, so each value starts as null and, by
        // the next check, as not updated.
        EXPECT_TRUE(values[i]->isNull());
        EXPECT_EQ(values[i]->getUpdated(), 0);
    }
    // The column names in order: the column list again.
    std::string joined;
    // The separator goes in front of every name but the first, which leaves none at the end. The
    // two columns of APP_ClientGroupAssoc give clientGroupId, clientId, and no columns give the
    // empty text.
    for (std::size_t i = 0; i < values.size(); ++i) {
        joined += (i ? ", " : "") + meta->getColumnName(static_cast<int>(i));
    }
    EXPECT_EQ(joined, x.columns);

    // Asked for the metadata as built, with no values set, so a key object must be there even
    // while its column is null.
    const std::vector<QDDBDataTypeBase*> keys = meta->getPrimaryData();
    // The cast avoids comparing signed with unsigned. With an expected count of 0 the loop below
    // has nothing to do.
    ASSERT_EQ(keys.size(), static_cast<std::size_t>(x.keyCount));
    for (QDDBDataTypeBase* key : keys) {
        // Compares addresses, not contents. A copy with equal contents would fail, and should: a
        // value set on the column has to be visible through the key.
        EXPECT_NE(std::find(values.begin(), values.end(), key), values.end())
            << "primary data are the row's own value objects";
    }
}

// The descriptor's values clause and cursor batch, the row struct, the class-wide metadata and
// the example binding.
void CheckFamily(const Expected& x) {
    // Unlike CheckStatement, this needs no base from its caller. The descriptor is read directly
    // and Bind sets both bases itself.
    const FamilyEntry* entry = FindFamily(x.family);
    ASSERT_NE(entry, nullptr);
    const platform::db::DBFamilyDesc& d = *entry->desc;
    // Compares the characters. EXPECT_EQ on two C strings would compare the pointers, which differ
    // for equal text in two places.
    EXPECT_STREQ(d.valuesFormat, x.valuesFormat);
    EXPECT_EQ(d.valuesRoom, x.valuesRoom);
    // The room of the format alone: 14 per integer, 4 per quoted and 5 per N-quoted text,
    // 1 per comma.
    std::vector<std::size_t> emptyTexts;
    // Collects one zero length for each %s, so the computed room is that of the format with empty
    // texts. N'%s' is found as well, because only the %s itself is looked at. Reading p[1] stays
    // inside the string: when p is at the last character, p[1] is the terminator.
    for (const char* p = x.valuesFormat; *p != '\0'; ++p) {
        if (p[0] == '%' && p[1] == 's')
            emptyTexts.push_back(0);
    }
    // Ties the row, the descriptor and the calculation together. For %d,'%s',%d it is 14 + 1 + 4 +
    // 1 + 14 = 34.
    EXPECT_EQ(upd::db::ValuesClauseRoom(x.valuesFormat, emptyTexts), x.valuesRoom);
    // Compares two truth values, so it checks both directions: a cursor must have a batch, and a
    // table or procedure must not have one.
    EXPECT_EQ(std::string(d.cursorText).empty(), x.kind != 3) << "only cursors carry a batch";

    EXPECT_TRUE(entry->freshRowIsEmpty()) << "a fresh row reads zero, empty and null";
    // The number of codes in the schema is the number of columns, for example 3 for i|s129|i| and
    // 0 for an empty schema.
    const std::size_t count = TypeCodes(x.schema).size();
    // Asked here and once more below. If building metadata added its columns to the class-wide
    // list again each time, an answer would come out above count.
    EXPECT_EQ(entry->columnsAfterTwoMetadataObjects(), count);
    EXPECT_EQ(entry->columnsAfterTwoMetadataObjects(), count)
        << "a second metadata object leaves the class-wide state as it was";

    // An empty std::function converts to false, so rows without an example, which include all
    // tables and cursors, are finished here.
    if (x.bind) {
        // The binding runs once for the row, and all the checks below look at that one result.
        const Bound b = x.bind();
        EXPECT_EQ(b.inputsBound, x.inputsBound);
        EXPECT_EQ(b.clause, x.clause);
        EXPECT_EQ(b.inputs, x.inputs) << "the old base walks the clause into its inputs";
        EXPECT_EQ(b.room, x.room);
        // Holds because each part reserves more than it can print: 14 against at most 11
        // characters for a 32-bit integer with its sign, 4 against two quotes, 5 against N and two
        // quotes. Texts add their own length, and commas count exactly.
        EXPECT_GE(b.room, b.clause.size()) << "the room always holds the clause";
    }
}

// Adds nothing to the base fixture; it gives the suite its name. The tests are parameterized, so
// each of them runs once per engine.
class FamilyTableTest : public dbtest::DbEngineTest {};

TEST_P(FamilyTableTest, TheTableHoldsEveryBoundFamilyOnce) {
    // Sets make the comparison below independent of the order in which the three lists are
    // written.
    std::set<std::string> bound;
    for (const platform::db::DBFamilyDesc* d : platform::db::schema::BoundFamilies()) {
        bound.insert(d->family);
    }
    // Filled from the rows of this file, while bound comes from the schema module and built from
    // the test support's factories. A family has to be entered in all three.
    std::set<std::string> listed;
    for (const Expected& x : Table()) {
        // insert reports false when the name is already there, so a repeated row is caught by name
        // here. Comparing the sets alone would hide it.
        EXPECT_TRUE(listed.insert(x.family).second) << x.family << " listed twice";
    }
    std::set<std::string> built;
    for (const FamilyEntry& f : Families()) built.insert(f.family);
    // On a mismatch GoogleTest prints both sets, so the missing or surplus family can be read from
    // the output.
    EXPECT_EQ(listed, bound);
    EXPECT_EQ(built, bound);
    // A set drops repeats, so a family entered twice in BoundFamilies would pass the comparisons
    // above. The plain sizes reveal it.
    EXPECT_EQ(Table().size(), platform::db::schema::BoundFamilies().size());
}

TEST_P(FamilyTableTest, EveryFamilyAnswersItsRowUnderBothBases) {
    // The base is the outer loop, so all families are built under one setting before it changes.
    // State that one family left behind for the next would show up here.
    for (int newBase : {0, 1}) {
        // Lives for the whole inner loop, which is what CheckStatement requires of its caller.
        ScopedNewDBBase base(newBase);
        for (const Expected& x : Table()) {
            // The checks sit in a shared function, so a failure there would not say which family
            // it was about. The trace adds family and base to each message.
            SCOPED_TRACE(testing::Message() << x.family << " base " << newBase);
            CheckStatement(x, newBase);
        }
    }
    // A separate loop outside any ScopedNewDBBase, since CheckFamily makes both settings itself
    // and needs to run only once per family.
    for (const Expected& x : Table()) {
        SCOPED_TRACE(x.family);
        CheckFamily(x);
    }
}

// Asked once through the engine's own client (every select in one run), then through each
// binding under both bases.
TEST_P(FamilyTableTest, EveryTableFamilysColumnListSelectsFromItsTable) {
    // All selects go into one text, because the client is run once for the lot instead of once for
    // each table.
    std::string selects;
    for (const FamilyEntry* f : TableFamilies()) {
        // Made under whatever base is in force. That is enough for the text, as the test above
        // checks name and column list under both bases.
        FamilyView v = f->make(nullptr);
        // WHERE 1=0 returns no rows, yet the engine must still resolve the table and each column
        // name. The first part of one line reads SELECT clientGroupId, clientId FROM
        // APP_ClientGroupAssoc. The semicolon and line break keep the statements apart.
        selects += "SELECT " + v.statement->getColumnList() + " FROM " +
                   v.statement->getTableName() + " WHERE 1=0;\n";
    }
    // No rows and no complaints mean no output. Any output at all fails the test, and the selects
    // are printed with it so that the rejected name can be found.
    EXPECT_EQ(CliQuery(selects), "") << selects;
    for (int newBase : {0, 1}) {
        ScopedNewDBBase base(newBase);
        // Only table families are asked, as the other kinds have no table to select from.
        for (const FamilyEntry* f : TableFamilies()) {
            FamilyView v = f->make(nullptr);
            // The same answer, 100, is expected from every table family under either base. The
            // statement is used through a raw pointer, so v must stay in scope until the call
            // returns. It is an EXPECT, so one failing family does not keep the others from being
            // tried.
            EXPECT_EQ(getOneRow(v.statement.get(), false, -1, 0), 100)
                << f->family << " base " << newBase;
        }
    }
}

// TEST_P only registers a pattern; the tests above run once the suite is instantiated with
// parameters. This has to stand in the same namespace as the fixture and name it exactly.
UPD_DB_ENGINES(FamilyTableTest);

}  // namespace
}  // namespace dbbind
