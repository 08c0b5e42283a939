#include "src/db/operator/JobRecords.h"

#include "platform/base/ClientIds.h"
#include "platform/db/DBStatus.h"
#include "platform/suite/SuiteQuery.h"
#include "src/db/operator/RowValues.h"

namespace upd::db {
namespace {

using platform::base::kCentralServerClientId;
using platform::db::DB_SUCCESS;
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
    platform::suite::SuiteQuery query(function, nullptr);
    if (query.Rows(sql, params, found) == DB_SUCCESS)
        return true;
    if (why != nullptr)
        *why = query.error();
    return false;
}

}  // namespace

bool ReadClientsWithNewestJob(const std::string& name, DBRows* clients, std::string* why) {
    return name.empty()
               ? Rows("host status", std::string(kClientsSql) + " ORDER BY c.id", {}, clients, why)
               : Rows("host status", std::string(kClientsSql) + " WHERE c.name = ? ORDER BY c.id",
                      {DBValue::Text(name)}, clients, why);
}

bool ReadNewestJobStates(long long limit, DBRows* states, std::string* why) {
    return Rows("host events",
                "SELECT j.jobId, c.name, j.jobStatus, j.messageId, COALESCE(NULLIF(j.messageId, "
                "0), (SELECT p.MessageId FROM PatchClientStatus p WHERE p.JobStatus = "
                "j.jobStatus)) FROM JMZulmarinUpdateStatus j LEFT JOIN APP_Client c ON c.id = "
                "j.clientId ORDER BY j.jobId DESC, c.name LIMIT ?",
                {DBValue::Int(limit)}, states, why);
}

bool ReadSoftwareCaches(DBRows* caches, std::string* why) {
    return Rows("host status",
                "SELECT a.id, c.name, a.clientId, a.isEnabled, a.inSyncWithHV, a.packageStatus, "
                "a.cachePath FROM PatchUpdateAgentInfo a JOIN APP_Client c ON c.id = a.clientId "
                "WHERE a.isDeleted = 0 ORDER BY a.clientId <> ?, a.id",
                {DBValue::Int(kCentralServerClientId)}, caches, why);
}

bool ReadRemoteCacheStates(const std::string& name, DBRows* caches, std::string* why) {
    const std::string sql =
        "SELECT a.id, c.name, a.isEnabled, a.autoSyncWithHV, a.inSyncWithHV FROM "
        "PatchUpdateAgentInfo a JOIN APP_Client c ON c.id = a.clientId WHERE a.isDeleted = 0 AND "
        "a.clientId <> ?";
    const DBValue central = DBValue::Int(kCentralServerClientId);
    return name.empty() ? Rows("host agent", sql + " ORDER BY a.id", {central}, caches, why)
                        : Rows("host agent", sql + " AND c.name = ? ORDER BY a.id",
                               {central, DBValue::Text(name)}, caches, why);
}

bool ReadInstalledPackages(int64_t clientId, DBRows* packages, std::string* why) {
    return Rows("host status",
                "SELECT simPackageID, HighestSP, AdditionalPatches FROM SimInstalledPackages "
                "WHERE ClientId = ? ORDER BY simPackageID",
                {DBValue::Int(clientId)}, packages, why);
}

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
    client.hostName = row[2].isNull() ? client.name : row[2].toText();
    row[3].toInt(&client.port);
    row[4].toInt(&client.releaseId);
    return client;
}

std::string ReadCentralHostName() {
    DBRows found;
    if (!Rows("host job", "SELECT net_hostname FROM APP_Client WHERE id = ?",
              {DBValue::Int(kCentralServerClientId)}, &found, nullptr) ||
        found.empty())
        return "";
    return rows::TextOf(found[0][0]);
}

int64_t ReadHighestJobId() {
    DBRows found;
    int64_t id = 0;
    if (Rows("host job", "SELECT MAX(jobId) FROM JMZulmarinUpdateStatus", {}, &found, nullptr) &&
        !found.empty() && !found[0][0].isNull())
        found[0][0].toInt(&id);
    return id;
}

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
