// The job status and event message lookups, their edge cases as one table on both engines, and
// the database library's promise that every fetch error is status 1000.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/db/DBStatus.h"
#include "platform/db/connection/DBConnectionPool.h"
#include "platform/db/table/DBFetch.h"
#include "platform/log/LogCapture.h"
#include "src/db/lookups/JobStatusLookups.h"
#include "src/db/tables/EvLocaleMsgs.h"
#include "src/db/tables/JMFailureReasonMsg.h"
#include "src/db/tables/JMFailureReasonMsgParam.h"
#include "src/db/tables/JMJobInfo.h"
#include "src/db/tables/PatchClientStatus.h"
#include "src/shared/records/EvMessageContainer.h"
#include "tests/platform/db/support/DbTestEnv.h"

namespace dbbind {
namespace {

// In decimal this is 1140850706, the number the event id case expects in its log text; it is
// positive and fits a 32-bit int, so the int helpers can take it too.
constexpr int kMsg = 0x44000012;
constexpr int kJob = 77;

// The name goes between single quotes as it is, so a case must not pass one that holds a quote.
std::string Status(int jobStatus, long long messageId, const std::string& name = "") {
    return "INSERT INTO PatchClientStatus (JobStatus, MessageId, ShortName, Category) VALUES (" +
           std::to_string(jobStatus) + ", " + std::to_string(messageId) + ", '" + name + "', 0)";
}
// Several locales may hold the same message id with different argument counts, which is how a case
// checks which locale's row is used.
std::string Locale(int locale, long long messageId, int argCount) {
    return "INSERT INTO EvLocaleMsgs (SubsystemID, LocaleID, MessageID, Message, ArgCount) "
           "VALUES (23, " +
           std::to_string(locale) + ", " + std::to_string(messageId) + ", 'text', " +
           std::to_string(argCount) + ")";
}
// The paramNum given here only has to agree with what the lookup filters on; it is not tied to the
// number of Param rows a case adds for the same id.
std::string Failure(int id, int messageId, int paramNum, int jobId) {
    return "INSERT INTO JMFailureReasonMsg (id, messageId, paramNum, jobId, trelloxId) VALUES (" +
           std::to_string(id) + ", " + std::to_string(messageId) + ", " + std::to_string(paramNum) +
           ", " + std::to_string(jobId) + ", 1)";
}
// The msgId is the id of a Failure row, not a message id: Param(9, 1, "first") belongs to
// Failure(9, ...). The size column is taken from the text, so the two always agree, and the text
// must hold no single quote.
std::string Param(int msgId, int position, const std::string& data) {
    return "INSERT INTO JMFailureReasonMsgParam (msgId, eventid, position, type, size, data) "
           "VALUES (" +
           std::to_string(msgId) + ", 0, " + std::to_string(position) + ", 11, " +
           std::to_string(data.size()) + ", '" + data + "')";
}
// The download cases use opType 36 for the jobs that count and 5 for one that must be passed over.
std::string Job(int jobId, int opType) {
    return "INSERT INTO JMJobInfo (jobId, trelloxId, opType) VALUES (" + std::to_string(jobId) +
           ", 1, " + std::to_string(opType) + ")";
}

std::string B(bool b) {
    return b ? "true" : "false";
}

// Each run starts from the caller's own values, so "unchanged" shows as those values.
std::string JobStatusFor(long long id) {
    // No case stores -5, so finding it afterwards proves that the lookup wrote nothing. Both no
    // row and two rows for one id give "false -5": the lookup wants exactly one match.
    int32_t status = -5;
    const bool ok = getJobStatusForEventMsgId(id, status);
    return B(ok) + " " + std::to_string(status);
}
// A status without a row is a failure here and keeps the caller's name, unlike EventIdFor, where
// the same situation returns true.
std::string ShortNameFor(int status) {
    std::string name = "keep";
    const bool ok = getShortNameForJobStatus(status, name);
    return B(ok) + " " + name;
}
// The text shows the return value, the id and the argument count side by side, because the lookup
// can succeed without touching the message: "true 0x00000007 args=2" means no row was found, "true
// 0x44000012 args=0" means the id was replaced and the arguments were dropped.
std::string EventIdFor(int status) {
    // Id 7 and two arguments are the starting state; both have to differ from what a successful
    // lookup leaves, or a change could not be told from no change.
    EvMessageContainer m(7);
    m << "first" << 2;
    const bool ok = getEventMsgIdForJobStatus(status, m);
    // The text takes 11 bytes, "0x" with eight hex digits and the closing zero, so 16 are enough
    // for any 32-bit id.
    char id[16];
    std::snprintf(id, sizeof id, "0x%08X", static_cast<unsigned>(m.GetMessageID()));
    return B(ok) + " " + id + " args=" + std::to_string(m.GetArgumentCount());
}
// A message without a row gives "true -5" and a missing table "false -5", so the return value
// reports only the database error, and a caller learns of the absent row from its own unchanged
// number.
std::string ArgsFor(int msgId) {
    int32_t n = -5;
    const bool ok = getNumOfArgsForMsgId(msgId, n);
    return B(ok) + " " + std::to_string(n);
}
// The newest reason is the highest id among rows that match all three arguments. With ids 5, 9 and
// 7 matching, 9 is the answer, although 11 (three parameters), 12 (another job) and 13 (another
// message) are higher.
std::string LatestFor(int msgId, int jobId, int params) {
    int32_t id = -5;
    const bool ok = getLatestMsgNum(msgId, jobId, params, id);
    return B(ok) + " " + std::to_string(id);
}
// The lookup goes through three tables: the argument count from EvLocaleMsgs, the newest failure
// reason for that count, then that reason's parameters by position. A count of 0, no localized row
// or no matching reason ends it early with true and the list untouched.
std::string ParamsFor(int msgId, int jobId) {
    // The element already in the list shows that parameters are appended and not put in its place:
    // "[x,first,second]".
    std::vector<std::string> list{"x"};
    const bool ok = getParameterForMsgID(msgId, jobId, list);
    std::string out = B(ok) + " [";
    for (std::size_t i = 0; i < list.size(); ++i) out += (i ? "," : "") + list[i];
    return out + "]";
}
// Jobs 90 and 80 both count as downloads and 80 is reported, the lower id; job 70 is lower still
// but has another opType.
std::string DownloadJob() {
    // Starting at true makes "running=false" a proof that the lookup wrote the flag; on a missing
    // table it stays true, because nothing is written after an error.
    bool running = true;
    int64_t id = -5;
    const bool ok = IsAnyRunningDownloadJob(running, id);
    return B(ok) + " running=" + B(running) + " id=" + std::to_string(id);
}

// The run's whole outcome, return value and output together, is folded into one string, so lookups
// with different signatures fit one table.
struct Case {
    const char* what;
    std::vector<std::string> rows;  // statements run first
    std::function<std::string()> run;
    std::string result;
    // Null means the log is not looked at; it does not claim that nothing was logged.
    const char* logged;             // a text the log must hold, or null
    // The table is hidden after the rows are inserted, so a case can fill other tables first. The
    // parameters case needs this: its Locale and Failure rows carry the lookup past two tables,
    // and only the third one fails.
    const char* missing = nullptr;  // a table that is not there while the case runs
};

const std::vector<Case>& Cases() {
    // Built on first use and then shared by the runs on both engines, so a case must keep no state
    // of its own between runs.
    static const std::vector<Case> cases = {
        {"status of an id no row holds",
         {Status(1, 0x44000005)},
         [] { return JobStatusFor(kMsg); },
         "false -5",
         "Failed to get jobStatus from PatchClientStatus table. Error[",
         nullptr},
        {"status of an id two rows hold",
         {Status(1, kMsg), Status(2, kMsg)},
         [] { return JobStatusFor(kMsg); },
         "false -5",
         "Failed to get jobStatus from PatchClientStatus table. Error[",
         nullptr},
        {"status of an id",
         {Status(3, kMsg)},
         [] { return JobStatusFor(kMsg); },
         "true 3",
         "jobStatus 3",
         nullptr},
        {"event id of a status without a row leaves the message",
         {Status(3, kMsg)},
         [] { return EventIdFor(4); },
         "true 0x00000007 args=2",
         nullptr,
         nullptr},
        {"short name of a status without a row",
         {Status(3, kMsg, "Completed")},
         [] { return ShortNameFor(4); },
         "false keep",
         "Failed to get ShortName from PatchClientStatus table. Error[",
         nullptr},
        {"short name of a status",
         {Status(3, kMsg, "Completed")},
         [] { return ShortNameFor(3); },
         "true Completed",
         "ShortName Completed",
         nullptr},
        {"event id of a status clears the arguments",
         {Status(2, kMsg)},
         [] { return EventIdFor(2); },
         "true 0x44000012 args=0",
         "MessageId 1140850706",
         nullptr},
        {"argument count of the lowest locale",
         {Locale(1033, kMsg, 4), Locale(0, kMsg, 2), Locale(0, kMsg + 1, 9)},
         [] { return ArgsFor(kMsg); },
         "true 2",
         "NumOfArgs 2",
         nullptr},
        {"argument count of a message without a row",
         {Locale(0, kMsg + 1, 9)},
         [] { return ArgsFor(kMsg); },
         "true -5",
         nullptr,
         nullptr},
        {"newest failure reason of the job, message and parameter count",
         {Failure(5, kMsg, 2, kJob), Failure(9, kMsg, 2, kJob), Failure(7, kMsg, 2, kJob),
          Failure(11, kMsg, 3, kJob), Failure(12, kMsg, 2, kJob + 1),
          Failure(13, kMsg + 1, 2, kJob)},
         [] { return LatestFor(kMsg, kJob, 2); },
         "true 9",
         "MessageNum 9",
         nullptr},
        {"no failure reason",
         {Failure(5, kMsg, 2, kJob)},
         [] { return LatestFor(kMsg, kJob, 1); },
         "true -5",
         nullptr,
         nullptr},
        {"parameters of a message taking no arguments",
         {Locale(0, kMsg, 0), Failure(9, kMsg, 0, kJob), Param(9, 1, "p")},
         [] { return ParamsFor(kMsg, kJob); },
         "true [x]",
         nullptr,
         nullptr},
        {"parameters of a message without a localized row",
         {Failure(9, kMsg, 1, kJob), Param(9, 1, "p")},
         [] { return ParamsFor(kMsg, kJob); },
         "true [x]",
         nullptr,
         nullptr},
        {"parameters without a failure reason",
         {Locale(0, kMsg, 2), Failure(9, kMsg, 2, kJob + 1), Param(9, 1, "p")},
         [] { return ParamsFor(kMsg, kJob); },
         "true [x]",
         nullptr,
         nullptr},
        {"parameters in ascending position after the list's own",
         {Locale(0, kMsg, 2), Failure(4, kMsg, 2, kJob), Failure(9, kMsg, 2, kJob),
          Param(9, 2, "second"), Param(9, 1, "first"), Param(4, 1, "older")},
         [] { return ParamsFor(kMsg, kJob); },
         "true [x,first,second]",
         "Message [first]",
         nullptr},
        {"two download jobs: the lowest job id",
         {Job(90, 36), Job(80, 36), Job(70, 5)},
         [] { return DownloadJob(); },
         "true running=true id=80",
         "DownloadJob 80",
         nullptr},
        {"no download job",
         {Job(70, 5)},
         [] { return DownloadJob(); },
         "true running=false id=-5",
         "There is no running download job.",
         nullptr},
        // Database errors: a table that is not there.
        {"status lookup on a missing table",
         {},
         [] { return JobStatusFor(kMsg); },
         "false -5",
         "Failed to get jobStatus from PatchClientStatus table. Error[",
         "PatchClientStatus"},
        {"event id on a missing table",
         {},
         [] { return EventIdFor(2); },
         "false 0x00000007 args=2",
         "Failed to get EventMsgId from PatchClientStatus table. Error[",
         "PatchClientStatus"},
        {"argument count on a missing table",
         {},
         [] { return ArgsFor(kMsg); },
         "false -5",
         "Failed to get Number of Arguments from EvLocaleMsgs table. Error[",
         "EvLocaleMsgs"},
        {"failure reason on a missing table",
         {},
         [] { return LatestFor(kMsg, kJob, 2); },
         "false -5",
         "Failed to get Message Number from JMFailureReasonMsg table. Error[",
         "JMFailureReasonMsg"},
        {"parameters on a missing table",
         {Locale(0, kMsg, 2), Failure(9, kMsg, 2, kJob)},
         [] { return ParamsFor(kMsg, kJob); },
         "false [x]",
         "Failed to get Message from JMFailureReasonMsgParam table. Error[",
         "JMFailureReasonMsgParam"},
        {"download job on a missing table",
         {},
         [] { return DownloadJob(); },
         "false running=true id=-5",
         "Failed to compute whether there are any running download job. Error[1000:",
         "JMJobInfo"},
    };
    return cases;
}

// One database for all the cases of a test (making the schema takes long on a busy machine):
// each case starts from empty tables, and a table a case needs missing is renamed away and back.
class JobStatusLookupsTest : public dbtest::DbEngineTest {
  protected:
    // Renaming keeps the table's definition, so the schema need not be made again. Only one name
    // is remembered: call this at most once after each StartCase, or the first table would stay
    // renamed.
    void Hide(const char* table) {
        Exec(std::string("ALTER TABLE ") + table + " RENAME TO " + table + "_hidden");
        m_hidden = table;
    }
    // Call this before a case inserts anything. The order inside matters: connections go first,
    // then the hidden table gets its name back, and only then are the tables emptied, since the
    // deletes name that table too.
    void StartCase() {
        // Connections of the last case are dropped so no statement outlives a renamed table.
        platform::db::DBConnectionPool::Instance().DisconnectAll();
        if (!m_hidden.empty()) {
            Exec("ALTER TABLE " + m_hidden + "_hidden RENAME TO " + m_hidden);
            m_hidden.clear();
        }
        // A table that a case inserts into has to be in this list, otherwise its rows would still
        // be there for the next case.
        for (const char* table : {"PatchClientStatus", "EvLocaleMsgs", "JMFailureReasonMsg",
                                  "JMFailureReasonMsgParam", "JMJobInfo"}) {
            Exec(std::string("DELETE FROM ") + table);
        }
    }

  private:
    // The original name of the table that is renamed at the moment, or empty when there is none.
    std::string m_hidden;
};

TEST_P(JobStatusLookupsTest, EdgeCases) {
    for (const Case& c : Cases()) {
        // All cases fail at the same source lines, so the trace is what names the case in a
        // failure message.
        SCOPED_TRACE(c.what);
        StartCase();
        // The inserts come before Hide, because a row could not be added to a table that has been
        // renamed away.
        for (const std::string& sql : c.rows) Exec(sql);
        if (c.missing != nullptr)
            Hide(c.missing);
        platform::log::LogCapture cap(10);  // the traces are written at level 10
        EXPECT_EQ(c.run(), c.result);
        if (c.logged != nullptr) {
            EXPECT_TRUE(cap.Contains(c.logged)) << c.logged;
        }
    }
}

// The lookups read every status but 0 and 100 as a failure; the database library promises that
// each of them is exactly 1000, which is what callers of getNextRow test.
TEST_P(JobStatusLookupsTest, EveryFetchErrorIsStatus1000) {
    // Here the fetch functions are called directly and the raw status is returned, where the table
    // above sees only what the lookups make of it.
    struct ErrorCase {
        const char* what;
        const char* missing;  // a table that is not there, or null
        const char* sql;      // run first, or null
        std::function<int()> fetch;
        bool sqliteOnly = false;  // PostgreSQL's typed columns refuse the row itself
    };
    // One call for the first row is enough, as the error is expected there. The count is new on
    // each call, so no case continues another's fetch.
    auto next = [](DBtable* s) {
        int count = 0;
        return getNextRow(s, &count, -1, 0);
    };
    // The first case goes through getOneRow and the others through getNextRow, so both paths are
    // held to the same status. The order text case ends with the next StartCase deleting from
    // JMJobInfo, which needs that table to be still there. In the last case 5000000000 is above
    // 2147483647, the top of a signed 32-bit integer: the statement itself works and the error
    // comes from reading the row.
    const ErrorCase cases[] = {
        {"missing PatchClientStatus", "PatchClientStatus", nullptr,
         [] {
             PatchClientStatus s(nullptr);
             return getOneRow(&s, false, -1, 0);
         }},
        {"missing EvLocaleMsgs", "EvLocaleMsgs", nullptr,
         [&] {
             EvLocaleMsgs s(nullptr);
             return next(&s);
         }},
        {"missing JMFailureReasonMsg", "JMFailureReasonMsg", nullptr,
         [&] {
             JMFailureReasonMsg s(nullptr);
             return next(&s);
         }},
        {"missing JMFailureReasonMsgParam", "JMFailureReasonMsgParam", nullptr,
         [&] {
             JMFailureReasonMsgParam s(nullptr);
             return next(&s);
         }},
        {"missing JMJobInfo", "JMJobInfo", nullptr,
         [&] {
             JMJobInfo s(nullptr);
             return next(&s);
         }},
        {"unknown column in the where text", nullptr, nullptr,
         [&] {
             EvLocaleMsgs s(nullptr);
             s.setWhere("NoSuchColumn = %d", 1);
             return next(&s);
         }},
        {"order text that is not an order", nullptr, nullptr,
         [&] {
             JMFailureReasonMsg s(nullptr);
             s.setOrderBy("id; DROP TABLE JMJobInfo");
             return next(&s);
         }},
        {"a value that does not fit its field", nullptr,
         "INSERT INTO JMJobInfo (jobId, trelloxId, opType) "
         "VALUES (5000000000, 1, 36)",
         [&] {
             JMJobInfo s(nullptr);
             return next(&s);
         },
         true},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Skipping before StartCase does no harm: a table hidden by the case before stays recorded
        // in m_hidden until a later StartCase restores it.
        if (c.sqliteOnly && onPostgres())
            continue;
        StartCase();
        if (c.sql != nullptr)
            Exec(c.sql);
        if (c.missing != nullptr)
            Hide(c.missing);
        // The tables are empty but for the case's own row, so a fetch that wrongly succeeded would
        // report a row or no row, and neither of those is 1000.
        EXPECT_EQ(c.fetch(), platform::db::DB_ERROR);
    }
}

// The TEST_P bodies are only patterns; they run once the suite is given its engines here.
UPD_DB_ENGINES(JobStatusLookupsTest);

}  // namespace
}  // namespace dbbind
