// Job status and event message lookups. What a job status means lives in the database, never in
// the library: each row of "PatchClientStatus" ties one job status to one event message id and a
// short name; the localized texts and argument counts of the messages are in "EvLocaleMsgs", the
// failure reasons of jobs and their parameters in "JMFailureReasonMsg" and
// "JMFailureReasonMsgParam", running jobs in "JMJobInfo".
//
// Each lookup builds its own statement (without a transaction) and log object, returns true or
// false, and leaves its out-arguments as the caller set them unless it says otherwise, so
// callers initialise them. Database errors (every status but 0 and 100) are failures; safe to
// call from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>
#include "platform/base/Export.h"

class EvMessageContainer;

// The job status of an event message id. False, out unchanged, when no row, several rows or a
// database error.
UPD_EXPORT bool getJobStatusForEventMsgId(int64_t evMsgId, int32_t& jobStatus);

// The short name of a job status. False, out unchanged, when no row or a database error.
UPD_EXPORT bool getShortNameForJobStatus(int32_t jobStatus, std::string& shortName);

// Sets the event message id of a job status into the message (its arguments cleared). True with
// the message unchanged when the status has no row; false on a database error.
UPD_EXPORT bool getEventMsgIdForJobStatus(int32_t jobStatus, EvMessageContainer& message);

// The number of arguments of an event message (of the lowest locale that holds it). True with the
// count unchanged when no row; false on a database error.
UPD_EXPORT bool getNumOfArgsForMsgId(int32_t msgId, int32_t& numOfArgs);

// The id of the newest failure-reason row of a job for that message and number of parameters.
// True with the id unchanged when no row; false on a database error.
UPD_EXPORT bool getLatestMsgNum(int32_t msgId, int32_t jobId, int32_t numOfParams, int32_t& msgNum);

// Appends the parameters (in ascending position) of the job's newest failure reason for the
// message to `params`, which is not cleared. True when there is nothing to append; false on a
// database error while reading the parameters (what was appended before stays).
UPD_EXPORT bool getParameterForMsgID(int32_t msgId, int32_t jobId,
                                     std::vector<std::string>& params);

// Whether a download job (operation type 36) runs, and then the lowest such job id. False, outs
// unchanged, on a database error.
UPD_EXPORT bool IsAnyRunningDownloadJob(bool& isRunning, int64_t& jobId);
