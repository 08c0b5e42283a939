// Binding families of the job manager's and the event system's tables that the library reads:
// jobs, patch-client job statuses, job failure reasons with their parameters and the localized
// event messages. See DBFamilyDesc.h for the form of a descriptor.
#pragma once

#include "platform/db/schema/DBFamilyDesc.h"
#include "platform/dbcatalog/schema/CatalogueFamilies.h"

// Descriptors name only the fields they set; the others keep their defaults.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace platform::db::schema {

// Each of the five tables here starts as a column list macro; expanding it with
// UPD_DB_SCHEMA_COLUMN fills a column array, which goes with its keys and indexes into the object
// part of a DBFamilyDesc. JobTables() takes the address of that object part and kJobFamilies that
// of the whole family, so both work from one description. A failure is followed from a job's jobId
// to JMFailureReasonMsg, and from the id there to msgId of the parameters. kToJobStats serves the
// job and the failure reason tables; an entry gives the referenced table, the own column and the
// referenced column.
inline constexpr DBForeignKeyDesc kToJobStats[] = {{"JMJobStats", "jobId", "jobId"},
                                                   {"JMJobStats", "trelloxId", "trelloxId"}};

// The job manager's jobs; a running download job has opType 36.
#define UPD_DB_COLUMNS_JMJobInfo(COL)     \
    COL(jobId, "i")                       \
    COL(initFrom, "i")                    \
    COL(opType, "i")                      \
    COL(userId, "i")                      \
    COL(clientPriority, "i")              \
    COL(opPriority, "i")                  \
    COL(appPriority, "i")                 \
    COL(combPriority, "i")                \
    COL(currentPhase, "i")                \
    COL(jobStartTime, "i")                \
    COL(attemptStartTime, "i")            \
    COL(serverEndTime, "i")               \
    COL(jobElapsedTime, "i")              \
    COL(elapsedTime, "i")                 \
    COL(lastStartOrRun, "i")              \
    COL(phaseParams, "s")                 \
    COL(restartString, "s")               \
    COL(startAttempts, "i")               \
    COL(runAttempts, "i")                 \
    COL(state, "i")                       \
    COL(pendingCause, "i")                \
    COL(restartable, "i")                 \
    COL(appArgs, "s")                     \
    COL(numOfFailures, "i")               \
    COL(failureReason, "s257")            \
    COL(preemptable, "i")                 \
    COL(taskLinkID, "i")                  \
    COL(percentcomplete, "i")             \
    COL(displayState, "i")                \
    COL(trelloxId, "i")                   \
    COL(resourcesAllocated, "i")          \
    COL(currentContext, "i")              \
    COL(libraryList, "s")                 \
    COL(driveList, "s")                   \
    COL(opUsername, "s")                  \
    COL(phaseOnSuccess, "i")              \
    COL(interruptedPhase, "i")            \
    COL(errorType, "i")                   \
    COL(currentPhaseName, "s")            \
    COL(timeToComplete, "i")              \
    COL(lastUpdateFromClient, "i")        \
    COL(lastStateChangeTime, "b")         \
    COL(jobCategory, "i")                 \
    COL(recoveredFromServiceRestart, "i") \
    COL(noOfGUIMonitors, "i")             \
    COL(isScheduledAlert, "i")            \
    COL(jobBasedAlertId, "i")             \
    COL(alertName, "s257")                \
    COL(shortDorvane, "s")                \
    COL(seqNumber, "b")                   \
    COL(activeFile, "u")                  \
    COL(guiAlertColorLevel, "i")          \
    COL(jobDescription, "s")              \
    COL(xmlJobInfo, "s")                  \
    COL(subOpType, "i")                   \
    COL(foreignToken, "s4097")            \
    COL(preparedJobId, "i")
// The list has no commas between its COL entries, so the macro passed in has to supply them. The
// array keeps the order of the list. jobId is "i" here but "b" in UpdEvents and UpdJobSchedule, so
// code that carries a job id between these tables meets both types.
inline constexpr DBColumnDesc kJMJobInfoColumns[] = {
    UPD_DB_COLUMNS_JMJobInfo(UPD_DB_SCHEMA_COLUMN)};
// A job number is unique only together with trelloxId: job 12 may stand once under trelloxId 2 and
// once under 3, so a lookup by jobId alone can meet more than one row.
inline constexpr const char* kJMJobInfoKeys[] = {"jobId", "trelloxId"};
// The key leads with jobId and is no help in finding jobs by kind; this index serves a search such
// as opType = 36.
inline constexpr DBIndexDesc kJMJobInfoIndexes[] = {{"opType"}};
// No identityColumn or serialColumn is named, so nothing here declares jobId as generated. The
// designators must follow the order in which the struct declares its fields, or the initializer
// does not compile.
inline constexpr DBFamilyDesc kJMJobInfo{.object = {.name = "JMJobInfo",
                                                    .columns = kJMJobInfoColumns,
                                                    .keys = kJMJobInfoKeys,
                                                    .indexes = kJMJobInfoIndexes},
                                         .family = "JMJobInfo",
                                         .defVersion = "1.63.208.5",
                                         .foreignKeys = kToJobStats,
                                         .definitionName = "include/Db/Tbl/JMJobInfo"};

// Job status <-> event message id and short name.
#define UPD_DB_COLUMNS_PatchClientStatus(COL) \
    COL(JobStatus, "i")                       \
    COL(MessageId, "b")                       \
    COL(ShortName, "s201")                    \
    COL(Category, "i")
// MessageId is "b" like MessageID in EvLocaleMsgs, while messageId in JMFailureReasonMsg is "i";
// the spelling differs between the tables as well.
inline constexpr DBColumnDesc kPatchClientStatusColumns[] = {
    UPD_DB_COLUMNS_PatchClientStatus(UPD_DB_SCHEMA_COLUMN)};
// A status leads to at most one message. The key does not promise the reverse: two statuses may
// carry the same MessageId.
inline constexpr const char* kPatchClientStatusKeys[] = {"JobStatus"};
// Serves the way back, from a message id to the statuses that use it.
inline constexpr DBIndexDesc kPatchClientStatusIndexes[] = {{"MessageId"}};
inline constexpr DBFamilyDesc kPatchClientStatus{
    .object = {.name = "PatchClientStatus",
               .columns = kPatchClientStatusColumns,
               .keys = kPatchClientStatusKeys,
               .indexes = kPatchClientStatusIndexes},
    .family = "PatchClientStatus",
    .defVersion = "1.1.80.1",
    .definitionName = "include/Db/Tbl/PatchClientStatus"};

// One row per failure reason recorded for a job.
#define UPD_DB_COLUMNS_JMFailureReasonMsg(COL) \
    COL(id, "i")                               \
    COL(messageId, "i")                        \
    COL(paramNum, "i")                         \
    COL(errorType, "i")                        \
    COL(trelloxId, "i")                        \
    COL(jobId, "i")                            \
    COL(client, "s511")                        \
    COL(subsystem, "s511")                     \
    COL(copyId, "i")                           \
    COL(rcId, "i")                             \
    COL(reservationId, "i")                    \
    COL(flags, "i")                            \
    COL(guiAlertColorLevel, "i")               \
    COL(clientVersion, "i")                    \
    COL(serverVersion, "i")                    \
    COL(mWT, "i")                              \
    COL(opType, "i")                           \
    COL(phaseNumber, "i")                      \
    COL(customMessageId, "i")                  \
    COL(failureReasonTime, "i")
// The row holds no parameter values; they are rows of JMFailureReasonMsgParam whose msgId equals
// this id. jobId is outside the key, so one job can have many reasons.
inline constexpr DBColumnDesc kJMFailureReasonMsgColumns[] = {
    UPD_DB_COLUMNS_JMFailureReasonMsg(UPD_DB_SCHEMA_COLUMN)};
// One string is one index, with its columns separated by commas: the first covers three columns,
// the second one. The first leads with messageId, so finding the reasons of a job by jobId alone
// needs the second.
inline constexpr DBIndexDesc kJMFailureReasonMsgIndexes[] = {{"messageId, paramNum, jobId"},
                                                             {"jobId"}};
// The name "id" has to agree in the column list, kKeyId, identityColumn, serialColumn and the
// reference in kToFailureReason. As these are plain strings, the compiler does not notice when one
// of them is changed alone. kKeyId also serves PatchMultiCache, so it can't be altered for this
// table only.
inline constexpr DBFamilyDesc kJMFailureReasonMsg{
    .object = {.name = "JMFailureReasonMsg",
               .columns = kJMFailureReasonMsgColumns,
               .keys = kKeyId,
               .identityColumn = "id",
               .indexes = kJMFailureReasonMsgIndexes},
    .serialColumn = "id",
    .family = "JMFailureReasonMsg",
    .defVersion = "1.14.294.4",
    .foreignKeys = kToJobStats,
    .definitionName = "include/Db/Tbl/JMFailureReasonMsg",
    .logLine = 657};

// The parameters of one failure reason, one row per position.
#define UPD_DB_COLUMNS_JMFailureReasonMsgParam(COL) \
    COL(msgId, "i")                                 \
    COL(eventid, "i")                               \
    COL(position, "i")                              \
    COL(type, "i")                                  \
    COL(size, "i")                                  \
    COL(data, "s2047")
// data is a string column whatever the type column says, so a numeric parameter is kept as text
// too.
inline constexpr DBColumnDesc kJMFailureReasonMsgParamColumns[] = {
    UPD_DB_COLUMNS_JMFailureReasonMsgParam(UPD_DB_SCHEMA_COLUMN)};
// One value per position of a reason: reason 7 with values at positions 1 and 2 gives the rows (7,
// 1) and (7, 2), and a second (7, 2) breaks the key.
inline constexpr const char* kJMFailureReasonMsgParamKeys[] = {"msgId", "position"};
// msgId takes the identity value of the reason's row, so that row has to be inserted before its
// parameters.
inline constexpr DBForeignKeyDesc kToFailureReason[] = {{"JMFailureReasonMsg", "msgId", "id"}};
// No index is named: the key leads with msgId, which already serves fetching all parameters of one
// reason.
inline constexpr DBFamilyDesc kJMFailureReasonMsgParam{
    .object = {.name = "JMFailureReasonMsgParam",
               .columns = kJMFailureReasonMsgParamColumns,
               .keys = kJMFailureReasonMsgParamKeys},
    .family = "JMFailureReasonMsgParam",
    .defVersion = "1.4.200.2",
    .foreignKeys = kToFailureReason,
    .definitionName = "include/Db/Tbl/JMFailureReasonMsgParam",
    .logLine = 493};

// The localized texts of the event messages with their argument counts.
#define UPD_DB_COLUMNS_EvLocaleMsgs(COL) \
    COL(SubsystemID, "i")                \
    COL(SubsystemName, "s256")           \
    COL(LocaleID, "i")                   \
    COL(MessageID, "b")                  \
    COL(MessageNum, "i")                 \
    COL(Message, "s2049")                \
    COL(ArgCount, "i")                   \
    COL(hasKBArticle, "i")
// ArgCount stands beside the text it belongs to, so a changed Message with more or fewer arguments
// needs its count changed in the same row.
inline constexpr DBColumnDesc kEvLocaleMsgsColumns[] = {
    UPD_DB_COLUMNS_EvLocaleMsgs(UPD_DB_SCHEMA_COLUMN)};
// A message has one row per locale: message 5 in two locales is two rows, so a query by MessageID
// alone must be ready for several texts.
inline constexpr const char* kEvLocaleMsgsKeys[] = {"LocaleID", "MessageID"};
// The key leads with LocaleID; this index finds a message when the locale is not given.
inline constexpr DBIndexDesc kEvLocaleMsgsIndexes[] = {{"MessageID"}};
// A table family takes part in two lists: kJobFamilies below for the bindings, and JobTables() in
// JobTables.cpp, which lists the object part.
inline constexpr DBFamilyDesc kEvLocaleMsgs{.object = {.name = "EvLocaleMsgs",
                                                       .columns = kEvLocaleMsgsColumns,
                                                       .keys = kEvLocaleMsgsKeys,
                                                       .indexes = kEvLocaleMsgsIndexes},
                                            .family = "EvLocaleMsgs",
                                            .defVersion = "1.9.304.2",
                                            .definitionName = "include/Db/Tbl/EvLocaleMsgs",
                                            .logLine = 511};

// The bound families of this group, for BoundFamilies(); a family added to this header is
// listed here.
inline constexpr const DBFamilyDesc* kJobFamilies[] = {
    &kJMJobInfo,    &kPatchClientStatus, &kJMFailureReasonMsg, &kJMFailureReasonMsgParam,
    &kEvLocaleMsgs,
};

}  // namespace platform::db::schema

#pragma GCC diagnostic pop
