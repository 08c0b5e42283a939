/*
 * Runs the read-only queries behind an operator's job, client and cache views and turns the rows
 * into records. The queries all pass through one helper, which runs the statement and hands back
 * rows or a reason. The list readers fetch into a local row set first and replace the caller's
 * vector only after success, so a failed read leaves the old contents in place. The single-record
 * lookups pass no place for a reason and fold failure into their "nothing found" result. Cells are
 * picked by position, so a SELECT list and the indexes that read it must change together.
 */
#include "src/db/operator/JobRecords.h"

#include "platform/base/ClientIds.h"
#include "platform/db/DBStatus.h"
#include "platform/suite/SuiteQuery.h"
#include "src/db/operator/RowValues.h"

namespace upd::db {
namespace {

using platform::base::kCentralServerClientId;
using platform::db::DB_SUCCESS;
using platform::db::DBRow;
using platform::db::DBRows;
using platform::db::DBValue;

// Each client with its newest job's id and status event (the event the job manager's status
// record names, else the one the status maps to), its job status and the event as recorded.
constexpr const char* kClientsSql =
    "SELECT c.id, c.name, c.releaseId, j.jobId, COALESCE(NULLIF(j.messageId, 0), (SELECT "
    "p.MessageId FROM PatchClientStatus p WHERE p.JobStatus = j.jobStatus)), j.jobStatus, "
    "j.messageId FROM APP_Client c "
    "LEFT JOIN JMZulmarinUpdateStatus j ON j.clientId = c.id AND j.jobId = (SELECT MAX(k.jobId) "
    "FROM JMZulmarinUpdateStatus k WHERE k.clientId = c.id)";

// The rows of one statement; false with the reason when it fails.
bool Rows(const char* function, const std::string& sql, const std::vector<DBValue>& params,
          DBRows* found, std::string* why) {
    // The query object lives for this one call, so its error text has to be copied out before
    // returning.
    platform::suite::SuiteQuery query(function, nullptr);
    if (query.Rows(sql, params, found) == DB_SUCCESS)
        return true;
    // Callers that treat a failed read like an empty one pass nullptr here, and the reason is
    // dropped.
    if (why != nullptr)
        *why = query.error();
    return false;
}

}  // namespace

// The left join keeps a client without jobs: its job columns come back NULL, giving no jobId, no
// jobStatus and 0 for both events. For a client with jobs 7 and 9 the MAX subquery lets only job 9
// join. If that record holds messageId 0 and its status maps to event 50, statusEvent is 50 while
// messageId stays 0.
bool ReadClientsWithNewestJob(const std::string& name, std::vector<ClientNewestJob>* clients,
                              std::string* why) {
    DBRows found;
    // The shared statement ends after its join condition, so either a WHERE or the ORDER BY can
    // follow it directly. The name itself is bound, not joined into the text.
    const bool read =
        name.empty()
            ? Rows("host status", std::string(kClientsSql) + " ORDER BY c.id", {}, &found, why)
            : Rows("host status", std::string(kClientsSql) + " WHERE c.name = ? ORDER BY c.id",
                   {DBValue::Text(name)}, &found, why);
    if (!read)
        return false;
    clients->clear();
    // Columns 3 and 5 are read as optionals so that a client without a job stays distinct from one
    // whose job status is 0.
    for (const DBRow& row : found)
        clients->push_back({.clientId = rows::IntOf(row[0]),
                            .clientName = rows::TextOf(row[1]),
                            .releaseId = rows::IntOf(row[2]),
                            .jobId = rows::OptionalIntOf(row[3]),
                            .statusEvent = rows::IntOf(row[4]),
                            .jobStatus = rows::OptionalIntOf(row[5]),
                            .messageId = rows::IntOf(row[6])});
    return true;
}

// The limit counts client states, not jobs: with limit 5 and a newest job of 8 clients, the result
// is the first 5 of those clients by name and no older job. The left join keeps a state whose
// client row is gone.
bool ReadNewestJobStates(long long limit, std::vector<JobStateRecord>* states, std::string* why) {
    DBRows found;
    if (!Rows("host events",
              "SELECT j.jobId, c.name, j.jobStatus, j.messageId, COALESCE(NULLIF(j.messageId, "
              "0), (SELECT p.MessageId FROM PatchClientStatus p WHERE p.JobStatus = "
              "j.jobStatus)), (SELECT p.ShortName FROM PatchClientStatus p WHERE p.JobStatus = "
              "j.jobStatus) FROM JMZulmarinUpdateStatus j LEFT JOIN APP_Client c ON c.id = "
              "j.clientId ORDER BY j.jobId DESC, c.name LIMIT ?",
              {DBValue::Int(limit)}, &found, why))
        return false;
    states->clear();
    // The job status is a plain number here, so NULL reads as 0, unlike in ClientNewestJob.
    for (const DBRow& row : found)
        states->push_back({.jobId = rows::IntOf(row[0]),
                           .clientName = rows::TextOf(row[1]),
                           .jobStatus = rows::IntOf(row[2]),
                           .messageId = rows::IntOf(row[3]),
                           .statusEvent = rows::IntOf(row[4]),
                           .statusName = rows::TextOf(row[5])});
    return true;
}

// The inner join leaves out an agent whose client row is missing. The sort key "clientId <>
// central" is false for the central server, and false sorts before true, so its caches lead: if
// agent 9 is central and agent 4 is not, the order is 9, 4.
bool ReadSoftwareCaches(std::vector<SoftwareCacheRecord>* caches, std::string* why) {
    DBRows found;
    if (!Rows("host status",
              "SELECT a.id, c.name, a.clientId, a.isEnabled, a.inSyncWithHV, a.packageStatus, "
              "a.cachePath FROM PatchUpdateAgentInfo a JOIN APP_Client c ON c.id = a.clientId "
              "WHERE a.isDeleted = 0 ORDER BY a.clientId <> ?, a.id",
              {DBValue::Int(kCentralServerClientId)}, &found, why))
        return false;
    caches->clear();
    for (const DBRow& row : found)
        caches->push_back({.agentId = rows::IntOf(row[0]),
                           .clientName = rows::TextOf(row[1]),
                           .clientId = rows::IntOf(row[2]),
                           .enabled = rows::FlagOf(row[3]),
                           .inSyncState = static_cast<int>(rows::IntOf(row[4])),
                           .packagesValid = rows::FlagOf(row[5]),
                           .cacheFolder = rows::TextOf(row[6])});
    return true;
}

bool ReadRemoteCacheStates(const std::string& name, std::vector<RemoteCacheState>* caches,
                           std::string* why) {
    // Ends inside an open WHERE clause, so the name filter is added with AND and the sort order
    // must come last.
    const std::string sql =
        "SELECT a.id, c.name, a.isEnabled, a.autoSyncWithHV, a.inSyncWithHV FROM "
        "PatchUpdateAgentInfo a JOIN APP_Client c ON c.id = a.clientId WHERE a.isDeleted = 0 AND "
        "a.clientId <> ?";
    // Bound first in both variants, because its placeholder stands before the one for the name.
    const DBValue central = DBValue::Int(kCentralServerClientId);
    DBRows found;
    const bool read = name.empty()
                          ? Rows("host agent", sql + " ORDER BY a.id", {central}, &found, why)
                          : Rows("host agent", sql + " AND c.name = ? ORDER BY a.id",
                                 {central, DBValue::Text(name)}, &found, why);
    if (!read)
        return false;
    caches->clear();
    for (const DBRow& row : found)
        caches->push_back({.agentId = rows::IntOf(row[0]),
                           .clientName = rows::TextOf(row[1]),
                           .enabled = rows::FlagOf(row[2]),
                           .autoSync = rows::FlagOf(row[3]),
                           .inSyncState = static_cast<int>(rows::IntOf(row[4]))});
    return true;
}

// A client with no packages, or an unknown id, gives true and an empty list; false means only that
// the statement failed. A NULL HighestSP becomes no service pack rather than 0.
bool ReadInstalledPackages(int64_t clientId, std::vector<InstalledPackageRecord>* packages,
                           std::string* why) {
    DBRows found;
    if (!Rows("host status",
              "SELECT simPackageID, HighestSP, AdditionalPatches FROM SimInstalledPackages "
              "WHERE ClientId = ? ORDER BY simPackageID",
              {DBValue::Int(clientId)}, &found, why))
        return false;
    packages->clear();
    for (const DBRow& row : found)
        packages->push_back({.packageId = rows::IntOf(row[0]),
                             .servicePack = rows::OptionalIntOf(row[1]),
                             .additionalUpdates = rows::TextOf(row[2])});
    return true;
}

// Needs exactly one match, since nothing in the statement would choose between two clients of the
// same name. The row count is looked at only once the read has succeeded.
std::optional<JobClientRecord> ReadJobClientRecord(const std::string& name) {
    DBRows found;
    if (!Rows("host job",
              "SELECT id, name, net_hostname, qddPort, releaseId FROM APP_Client WHERE name = ?",
              {DBValue::Text(name)}, &found, nullptr) ||
        found.size() != 1)
        return std::nullopt;
    const auto& row = found[0];
    JobClientRecord client;
    row[0].toInt(&client.id);
    client.name = row[1].toText();
    // Depends on the name having been filled just above, as a NULL host name falls back to it.
    client.hostName = row[2].isNull() ? client.name : row[2].toText();
    row[3].toInt(&client.port);
    row[4].toInt(&client.releaseId);
    return client;
}

// A missing row, a NULL host name and a failed read all give the same empty string, so a caller
// can't tell them apart.
std::string ReadCentralHostName() {
    DBRows found;
    if (!Rows("host job", "SELECT net_hostname FROM APP_Client WHERE id = ?",
              {DBValue::Int(kCentralServerClientId)}, &found, nullptr) ||
        found.empty())
        return "";
    return rows::TextOf(found[0][0]);
}

// MAX over an empty table still returns one row, holding NULL, so the cell is tested as well as
// the row count. With no jobs the result stays at its initial 0.
int64_t ReadHighestJobId() {
    DBRows found;
    int64_t id = 0;
    if (Rows("host job", "SELECT MAX(jobId) FROM JMZulmarinUpdateStatus", {}, &found, nullptr) &&
        !found.empty() && !found[0][0].isNull())
        found[0][0].toInt(&id);
    return id;
}

// Gives the event exactly as recorded. The two listings fall back to the event mapped from the
// status when it is 0; this lookup does not, so a caller must expect 0 here.
std::optional<JobClientState> ReadJobClientState(int64_t jobId, int64_t clientId) {
    DBRows found;
    if (!Rows("host job",
              "SELECT messageId, jobStatus FROM JMZulmarinUpdateStatus WHERE jobId = ? AND "
              "clientId = ?",
              {DBValue::Int(jobId), DBValue::Int(clientId)}, &found, nullptr) ||
        found.empty())
        return std::nullopt;
    JobClientState state;
    found[0][0].toInt(&state.messageId);
    found[0][1].toInt(&state.jobStatus);
    return state;
}

// Sorting by LocaleID with a limit of 1 picks the lowest locale's row: with texts in locales 2 and
// 5, the one from 2 is returned. A NULL text counts as no text, while a NULL ArgCount reads as 0.
std::optional<EventMessageText> ReadEventMessageText(int64_t messageId) {
    DBRows found;
    if (!Rows("host event text",
              "SELECT Message, ArgCount FROM EvLocaleMsgs WHERE MessageID = ? ORDER BY LocaleID "
              "LIMIT 1",
              {DBValue::Int(messageId)}, &found, nullptr) ||
        found.empty() || found[0][0].isNull())
        return std::nullopt;
    return EventMessageText{found[0][0].toText(), static_cast<int>(rows::IntOf(found[0][1]))};
}

// The inner query settles on one failure reason, the highest id that matches message, parameter
// count and job: if reasons 11 and 14 match, only the parameters of 14 are read. With no match MAX
// yields NULL, which equals no msgId, so the list is empty. A NULL parameter is kept as "" so that
// later arguments don't move up a place.
std::vector<std::string> ReadJobEventArguments(int64_t messageId, int argCount, int64_t jobId) {
    DBRows found;
    std::vector<std::string> arguments;
    if (Rows("host event text",
             "SELECT p.data FROM JMFailureReasonMsgParam p WHERE p.msgId = (SELECT MAX(r.id) FROM "
             "JMFailureReasonMsg r WHERE r.messageId = ? AND r.paramNum = ? AND r.jobId = ?) "
             "ORDER BY p.position",
             {DBValue::Int(messageId), DBValue::Int(argCount), DBValue::Int(jobId)}, &found,
             nullptr))
        for (const auto& row : found) arguments.push_back(rows::TextOf(row[0]));
    return arguments;
}

}  // namespace upd::db
