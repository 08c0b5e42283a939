// The job manager's tables, job statuses and the localized event messages.
#include "platform/db/schema/BuiltinSchema.h"

namespace platform::db::schema {
namespace {

// Each entry is a column name and its type code. A column added here changes the schema
// fingerprint once the table is registered, and existing databases then get it through ALTER TABLE
// ADD COLUMN. Removing, renaming or retyping an entry does not convert the column an existing
// table already has; that takes a numbered migration. "i" columns are 32-bit on PostgreSQL, while
// "b" ones such as seqNumber are 64-bit on both engines.
constexpr DBColumnDesc kJobInfo[] = {{"jobId", "i"},
                                     {"initFrom", "i"},
                                     {"opType", "i"},
                                     {"userId", "i"},
                                     {"clientPriority", "i"},
                                     {"opPriority", "i"},
                                     {"appPriority", "i"},
                                     {"combPriority", "i"},
                                     {"currentPhase", "i"},
                                     {"jobStartTime", "i"},
                                     {"attemptStartTime", "i"},
                                     {"serverEndTime", "i"},
                                     {"jobElapsedTime", "i"},
                                     {"elapsedTime", "i"},
                                     {"lastStartOrRun", "i"},
                                     {"phaseParams", "s"},
                                     {"restartString", "s"},
                                     {"startAttempts", "i"},
                                     {"runAttempts", "i"},
                                     {"state", "i"},
                                     {"pendingCause", "i"},
                                     {"restartable", "i"},
                                     {"appArgs", "s"},
                                     {"numOfFailures", "i"},
                                     {"failureReason", "s257"},
                                     {"preemptable", "i"},
                                     {"taskLinkID", "i"},
                                     {"percentcomplete", "i"},
                                     {"displayState", "i"},
                                     {"trelloxId", "i"},
                                     {"resourcesAllocated", "i"},
                                     {"currentContext", "i"},
                                     {"libraryList", "s"},
                                     {"driveList", "s"},
                                     {"opUsername", "s"},
                                     {"phaseOnSuccess", "i"},
                                     {"interruptedPhase", "i"},
                                     {"errorType", "i"},
                                     {"currentPhaseName", "s"},
                                     {"timeToComplete", "i"},
                                     {"lastUpdateFromClient", "i"},
                                     {"lastStateChangeTime", "b"},
                                     {"jobCategory", "i"},
                                     {"recoveredFromServiceRestart", "i"},
                                     {"noOfGUIMonitors", "i"},
                                     {"isScheduledAlert", "i"},
                                     {"jobBasedAlertId", "i"},
                                     {"alertName", "s257"},
                                     {"shortDorvane", "s"},
                                     {"seqNumber", "b"},
                                     {"activeFile", "u"},
                                     {"guiAlertColorLevel", "i"},
                                     {"jobDescription", "s"},
                                     {"xmlJobInfo", "s"},
                                     {"subOpType", "i"},
                                     {"foreignToken", "s4097"},
                                     {"preparedJobId", "i"}};
// The pair is the key, so the same jobId may appear once for each trelloxId: (5, 1) and (5, 2) can
// both exist, but a second (5, 1) is refused. Code that looks for one row has to give both values.
constexpr const char* kJobInfoKeys[] = {"jobId", "trelloxId"};
// The key does not contain opType, so a search by it needs this index to avoid reading the whole
// table.
constexpr DBIndexDesc kJobInfoIndexes[] = {{"opType"}};
// The registry keeps a pointer to the descriptor it is given, so the descriptor and its arrays are
// constants at namespace scope, which live as long as the process. No identity column is named, so
// the code that inserts a row supplies both key values.
constexpr DBObjectDesc kJobInfoTable{
    .name = "JMJobInfo", .columns = kJobInfo, .keys = kJobInfoKeys, .indexes = kJobInfoIndexes};

constexpr DBColumnDesc kClientStatus[] = {
    {"JobStatus", "i"}, {"MessageId", "b"}, {"ShortName", "s201"}, {"Category", "i"}};
// One row per status, so a second message for the same JobStatus has to replace the first.
constexpr const char* kClientStatusKeys[] = {"JobStatus"};
// The key starts with JobStatus and cannot serve a search that knows only the message, so
// MessageId has an index of its own.
constexpr DBIndexDesc kClientStatusIndexes[] = {{"MessageId"}};
constexpr DBObjectDesc kClientStatusTable{.name = "PatchClientStatus",
                                          .columns = kClientStatus,
                                          .keys = kClientStatusKeys,
                                          .indexes = kClientStatusIndexes};

constexpr DBColumnDesc kFailureReason[] = {{"id", "i"},
                                           {"messageId", "i"},
                                           {"paramNum", "i"},
                                           {"errorType", "i"},
                                           {"trelloxId", "i"},
                                           {"jobId", "i"},
                                           {"client", "s511"},
                                           {"subsystem", "s511"},
                                           {"copyId", "i"},
                                           {"rcId", "i"},
                                           {"reservationId", "i"},
                                           {"flags", "i"},
                                           {"guiAlertColorLevel", "i"},
                                           {"clientVersion", "i"},
                                           {"serverVersion", "i"},
                                           {"mWT", "i"},
                                           {"opType", "i"},
                                           {"phaseNumber", "i"},
                                           {"customMessageId", "i"},
                                           {"failureReasonTime", "i"}};
// The only key column is also the identity column, so the engine numbers the rows and an insert
// leaves id out.
constexpr const char* kId[] = {"id"};
// Each entry is one index, and a comma-separated string makes a composite one, so this is one
// index on three columns and one on a single column. The second is not redundant: the first starts
// with messageId, so it does not help a search by jobId alone. The names must match columns above,
// or registration refuses the table.
constexpr DBIndexDesc kFailureReasonIndexes[] = {{"messageId, paramNum, jobId"}, {"jobId"}};
constexpr DBObjectDesc kFailureReasonTable{.name = "JMFailureReasonMsg",
                                           .columns = kFailureReason,
                                           .keys = kId,
                                           .identityColumn = "id",
                                           .indexes = kFailureReasonIndexes};

constexpr DBColumnDesc kFailureParam[] = {{"msgId", "i"}, {"eventid", "i"}, {"position", "i"},
                                          {"type", "i"},  {"size", "i"},    {"data", "s2047"}};
// Position is part of the key, so the parameters of one message need distinct positions: (7, 1)
// and (7, 2) can stand side by side, but a second (7, 1) is refused.
constexpr const char* kFailureParamKeys[] = {"msgId", "position"};
// No further index is listed; a search by msgId alone can use the key, which starts with that
// column.
constexpr DBObjectDesc kFailureParamTable{.name = "JMFailureReasonMsgParam",
                                          .columns = kFailureParam,
                                          .keys = kFailureParamKeys,
                                          .indexes = {}};

// MessageID is "b", a 64-bit column on both engines, as are the message ids of the client status
// and update status tables. With "i", PostgreSQL would refuse values above 2147483647.
constexpr DBColumnDesc kLocaleMsgs[] = {
    {"SubsystemID", "i"}, {"SubsystemName", "s256"}, {"LocaleID", "i"}, {"MessageID", "b"},
    {"MessageNum", "i"},  {"Message", "s2049"},      {"ArgCount", "i"}, {"hasKBArticle", "i"}};
// A message has at most one text per locale, and the same MessageID may occur under several
// locales.
constexpr const char* kLocaleMsgsKeys[] = {"LocaleID", "MessageID"};
// Finds a message in all its locales, which the key cannot do well because it starts with
// LocaleID.
constexpr DBIndexDesc kLocaleMsgsIndexes[] = {{"MessageID"}};
constexpr DBObjectDesc kLocaleMsgsTable{.name = "EvLocaleMsgs",
                                        .columns = kLocaleMsgs,
                                        .keys = kLocaleMsgsKeys,
                                        .indexes = kLocaleMsgsIndexes};

// One row per job and client: the status a job reported for the client.
constexpr DBColumnDesc kUpdateStatus[] = {
    {"jobId", "b"},         {"clientId", "i"},  {"clientName", "s", 0, 0, DBColumnNoCase},
    {"jobStatus", "i"},     {"messageId", "b"}, {"trelloxId", "i"},
    {"lastUpdateTime", "x"}};
// Shared by the two tables below, so a change here alters the key of both. Each of them must have
// both columns, or registration refuses it.
constexpr const char* kJobClientKeys[] = {"jobId", "clientId"};
// The key allows one row per job and client, so a newer status has to overwrite the older one. The
// name column ignores case, so "HostA" and "hosta" compare equal; on PostgreSQL that relies on the
// collation the schema pass creates before its tables.
constexpr DBObjectDesc kUpdateStatusTable{.name = "JMZulmarinUpdateStatus",
                                          .columns = kUpdateStatus,
                                          .keys = kJobClientKeys,
                                          .indexes = {}};

// The remote cache chosen for a client within a job.
constexpr DBColumnDesc kRemoteCacheClient[] = {
    {"jobId", "b"}, {"trelloxId", "i"}, {"clientId", "i"}, {"cacheClientId", "i"}};
// The key leaves out trelloxId, so a client has a single cacheClientId within a job, and a
// different choice has to replace the row.
constexpr DBObjectDesc kRemoteCacheClientTable{.name = "JMRemoteCacheClient",
                                               .columns = kRemoteCacheClient,
                                               .keys = kJobClientKeys,
                                               .indexes = {}};

}  // namespace

// A descriptor defined above reaches callers only if it is listed here, so a new table needs an
// entry as well as its definition. The vector is built anew on each call, but its pointers refer
// to the constants above and stay valid after it is gone. If the tables are registered in this
// order, reordering the list changes the schema fingerprint and makes existing databases repeat
// the descriptor pass.
std::vector<const DBObjectDesc*> JobTables() {
    return {&kJobInfoTable,    &kClientStatusTable, &kFailureReasonTable,    &kFailureParamTable,
            &kLocaleMsgsTable, &kUpdateStatusTable, &kRemoteCacheClientTable};
}

}  // namespace platform::db::schema
