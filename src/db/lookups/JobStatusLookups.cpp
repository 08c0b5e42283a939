/*
 * Answers questions about job statuses, their event messages, the parameters of failure messages
 * and running download jobs. The database work runs in lambdas passed to Guarded, which turns a
 * thrown exception into a logged false; the statements live only as long as the lambda. Look-ups
 * differ on a missing row: getJobStatusForEventMsgId and getShortNameForJobStatus fail, while the
 * others return true. getParameterForMsgID chains three reads: the message's argument count, the
 * newest failure-reason row with that count, then that row's parameters.
 */
#include "src/db/lookups/JobStatusLookups.h"

#include <exception>

#include "platform/db/table/DBFetch.h"
#include "platform/log/EvDebug.h"
#include "src/db/tables/EvLocaleMsgs.h"
#include "src/db/tables/JMFailureReasonMsg.h"
#include "src/db/tables/JMFailureReasonMsgParam.h"
#include "src/db/tables/JMJobInfo.h"
#include "src/db/tables/PatchClientStatus.h"
#include "src/shared/records/EvMessageContainer.h"

namespace {

// The end of the rows has its own status, 100, so that the look-ups can treat an empty answer
// differently from an error.
constexpr int kRowFound = 0;
constexpr int kNoMoreRows = 100;
// The operation type of download jobs.
constexpr int kDownloadOpType = 36;

// getNextRow's statuses other than a row and the end are errors (the database library reports
// every error as 1000).
bool IsFetchError(int status) {
    // Statuses 0 and 100 give false; 1000, or any other value, gives true.
    return status != kRowFound && status != kNoMoreRows;
}

// Runs one lookup body; a failure to build a statement (allocation) becomes a logged false.
template <class Body>
bool Guarded(const char* label, Body body) {
    // Only exceptions derived from std::exception are caught. The lambdas capture by reference, so
    // whatever a body wrote to an out-argument before the throw stays there.
    try {
        return body();
    } catch (const std::exception& e) {
        EvDebug log;
        log.Debug(label, "Lookup failed: [%s]", e.what());
        return false;
    }
}

}  // namespace

bool getJobStatusForEventMsgId(int64_t evMsgId, int32_t& jobStatus) {
    static const char* const kLabel = "[getJobStatusForEventMsgId]";
    return Guarded(kLabel, [&] {
        PatchClientStatus statement(nullptr);
        EvDebug log;
        log.DebugLvl(kLabel, 10, "evMsgId %ld", static_cast<long>(evMsgId));
        statement.setWhere("MessageId = %ld", static_cast<long>(evMsgId));
        const int status = getOneRow(&statement, false, -1, 0);
        // A message id without a row ends here too, as a failure. jobStatus then keeps the
        // caller's value.
        if (status != kRowFound) {
            log.Debug(kLabel, "Failed to get jobStatus from PatchClientStatus table. Error[%s]",
                      statement.getErrorStr(status).c_str());
            return false;
        }
        jobStatus = statement.getDataPtr()->JobStatus;
        log.DebugLvl(kLabel, 10, "jobStatus %d", jobStatus);
        return true;
    });
}

bool getShortNameForJobStatus(int32_t jobStatus, std::string& shortName) {
    static const char* const kLabel = "[getShortNameForJobStatus]";
    return Guarded(kLabel, [&] {
        PatchClientStatus statement(nullptr);
        EvDebug log;
        log.DebugLvl(kLabel, 10, "jobStatus %d", jobStatus);
        statement.setWhere("JobStatus = %ld", static_cast<long>(jobStatus));
        const int status = getOneRow(&statement, false, -1, 0);
        // As above, an unknown job status is a failure, and shortName is not written.
        if (status != kRowFound) {
            log.Debug(kLabel, "Failed to get ShortName from PatchClientStatus table. Error[%s]",
                      statement.getErrorStr(status).c_str());
            return false;
        }
        shortName = statement.getDataPtr()->ShortName;
        log.DebugLvl(kLabel, 10, "ShortName %s", shortName.c_str());
        return true;
    });
}

bool getEventMsgIdForJobStatus(int32_t jobStatus, EvMessageContainer& message) {
    static const char* const kLabel = "[getEventMsgIdForJobStatus]";
    return Guarded(kLabel, [&] {
        PatchClientStatus statement(nullptr);
        EvDebug log;
        log.DebugLvl(kLabel, 10, "jobStatus %d", jobStatus);
        statement.setIsolationType(kIsolationReadUncommitted);
        statement.setWhere("JobStatus = %d", jobStatus);
        int rows = 0;
        const int status = getNextRow(&statement, &rows, -1, 0);
        // When there is no row, neither branch runs: the result is true and the message keeps the
        // id it had. A caller that must know whether a mapping exists has to compare the id, not
        // the result.
        if (status == kRowFound) {
            const int64_t id = statement.getDataPtr()->MessageId;
            message.SetMessageID(static_cast<int32_t>(id), true);
            log.DebugLvl(kLabel, 10, "MessageId %lld", static_cast<long long>(id));
        } else if (IsFetchError(status)) {
            log.Debug(kLabel, "Failed to get EventMsgId from PatchClientStatus table. Error[%s]",
                      statement.getErrorStr(status).c_str());
            return false;
        }
        return true;
    });
}

bool getNumOfArgsForMsgId(int32_t msgId, int32_t& numOfArgs) {
    static const char* const kLabel = "[getNumOfArgsForMsgId]";
    return Guarded(kLabel, [&] {
        EvLocaleMsgs statement(nullptr);
        EvDebug log;
        statement.setIsolationType(kIsolationReadUncommitted);
        statement.setWhere("MessageID = %d", msgId);
        int rows = 0;
        const int status = getNextRow(&statement, &rows, -1, 0);
        // No row gives true with numOfArgs unchanged, so the caller must initialise it;
        // getParameterForMsgID passes 0, which then means no arguments.
        if (status == kRowFound) {
            numOfArgs = statement.getDataPtr()->ArgCount;
            log.DebugLvl(kLabel, 10, "NumOfArgs %d", numOfArgs);
        } else if (IsFetchError(status)) {
            log.Debug(kLabel,
                      "Failed to get Number of Arguments from EvLocaleMsgs table. Error[%s]",
                      statement.getErrorStr(status).c_str());
            return false;
        }
        return true;
    });
}

namespace {

// getLatestMsgNum with whether a row was found.
bool LatestMsgNum(int32_t msgId, int32_t jobId, int32_t numOfParams, int32_t& msgNum, bool& found) {
    static const char* const kLabel = "[getLastMsgNumForMsgIdAndNumOfArg]";
    // Cleared before Guarded runs, so that it is also false when building the statement throws.
    found = false;
    return Guarded(kLabel, [&] {
        JMFailureReasonMsg statement(nullptr);
        EvDebug log;
        statement.setIsolationType(kIsolationReadUncommitted);
        statement.setWhere("messageId = %d AND paramNum = %d AND jobId = %d", msgId, numOfParams,
                           jobId);
        // Descending order makes the single fetch return the highest id: of matching rows 5, 9 and
        // 12, it yields 12.
        statement.setOrderBy("id desc");
        int rows = 0;
        const int status = getNextRow(&statement, &rows, -1, 0);
        if (status == kRowFound) {
            msgNum = statement.getDataPtr()->id;
            found = true;
            log.DebugLvl(kLabel, 10, "MessageNum %d", msgNum);
        } else if (IsFetchError(status)) {
            log.Debug(kLabel,
                      "Failed to get Message Number from JMFailureReasonMsg table. Error[%s]",
                      statement.getErrorStr(status).c_str());
            return false;
        }
        return true;
    });
}

}  // namespace

// Drops the found flag, so true alone does not prove that msgNum was written; it keeps the
// caller's value when no row matches. Code that must know uses LatestMsgNum.
bool getLatestMsgNum(int32_t msgId, int32_t jobId, int32_t numOfParams, int32_t& msgNum) {
    bool found = false;
    return LatestMsgNum(msgId, jobId, numOfParams, msgNum, found);
}

bool getParameterForMsgID(int32_t msgId, int32_t jobId, std::vector<std::string>& params) {
    static const char* const kLabel = "[getMsgForMsgID]";
    // A message without a localized row counts as taking no arguments; a failure of either
    // lookup below leaves nothing to read.
    int32_t numOfArgs = 0;
    // The result is ignored on purpose: after a failure the count is still 0, and the next test
    // returns.
    getNumOfArgsForMsgId(msgId, numOfArgs);
    if (numOfArgs <= 0)
        return true;
    int32_t failureReasonId = 0;
    bool found = false;
    // Without the found test, a missing row would leave failureReasonId at 0 and the query below
    // would look for parameters of row 0.
    if (!LatestMsgNum(msgId, jobId, numOfArgs, failureReasonId, found) || !found)
        return true;
    return Guarded(kLabel, [&] {
        JMFailureReasonMsgParam statement(nullptr);
        EvDebug log;
        statement.setIsolationType(kIsolationReadUncommitted);
        // The column msgId refers to the id of the JMFailureReasonMsg row, not to this function's
        // msgId argument. For a message with two arguments whose newest matching row has id 12,
        // the condition is "msgId = 12".
        statement.setWhere("msgId = %d", failureReasonId);
        int rows = 0;
        int status = kRowFound;
        // No order is set here, so params follows the order in which the statement delivers the
        // rows. Values are appended behind what the vector already holds, and those read before an
        // error stay in it.
        while ((status = getNextRow(&statement, &rows, -1, 0)) == kRowFound) {
            params.emplace_back(statement.getDataPtr()->data);
            log.DebugLvl(kLabel, 10, "Message [%s]", statement.getDataPtr()->data);
        }
        if (IsFetchError(status)) {
            log.Debug(kLabel, "Failed to get Message from JMFailureReasonMsgParam table. Error[%s]",
                      statement.getErrorStr(status).c_str());
            return false;
        }
        return true;
    });
}

// The return value tells whether the question could be answered, isRunning what the answer is.
// Callers must check the return value first, because on a database error isRunning and jobId are
// not written.
bool IsAnyRunningDownloadJob(bool& isRunning, int64_t& jobId) {
    static const char* const kLabel = "[IsAnyRunningDownloadJob]";
    return Guarded(kLabel, [&] {
        JMJobInfo statement(nullptr);
        EvDebug log;
        // Any JMJobInfo row with the download operation type counts as a running job; no other
        // column is tested. If there are several, jobId is that of the first row delivered.
        statement.setWhere("opType = %d", kDownloadOpType);
        int rows = 0;
        const int status = getNextRow(&statement, &rows, -1, 0);
        if (status == kRowFound) {
            jobId = statement.getDataPtr()->jobId;
            isRunning = true;
            log.DebugLvl(kLabel, 10, "DownloadJob %lld", static_cast<long long>(jobId));
            return true;
        }
        // No row is a valid answer here: isRunning becomes false, and jobId keeps the caller's
        // value, so it means nothing in that case.
        if (status == kNoMoreRows) {
            log.DebugLvl(kLabel, 10, "There is no running download job.");
            isRunning = false;
            return true;
        }
        log.Debug(kLabel,
                  "Failed to compute whether there are any running download job. Error[%d:%s]",
                  status, statement.getErrorStr(status).c_str());
        return false;
    });
}
