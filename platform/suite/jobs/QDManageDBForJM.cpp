/*
 * Keeps one status row per job and client in JMZulmarinUpdateStatus, written by an upsert and read
 * back by the same two keys. The status writers and readers pass the client through ResolveClient,
 * which turns an id or a name into the id used as key; setZulmarinUpdateClientState and
 * insertRemoteCacheClient need the id itself. A client's state is kept apart from its job status:
 * later statuses leave it alone, and it can be set only once a first status has created the row.
 * The caller's transaction is handed on to the queries of these methods.
 */
#include "platform/suite/jobs/QDManageDBForJM.h"

#include <ctime>

#include "platform/db/DBStatus.h"
#include "platform/log/EvDebug.h"
#include "platform/settings/QDPlatformInfo.h"
#include "platform/settings/SettingsNames.h"
#include "platform/suite/SuiteQuery.h"
#include "platform/suite/clients/QDClient.h"
#include "platform/suite/clients/QDGlobalParam.h"

using namespace platform::db;
using platform::suite::SuiteQuery;

// An id above 0 wins and is returned without a check that it exists; its name is looked up only
// when the caller gave none. Otherwise the name decides: id 0 with "alpha" gives the id QDClient
// finds for "alpha", and id 0 with a null name gives 0 and leaves `name` untouched. Callers take a
// result below 1 as an unknown client.
int QDManageDBForJM::ResolveClient(int clientId, const char* clientName, DBtran* tran,
                                   std::string* name) {
    const std::string given = clientName ? clientName : "";
    if (clientId > 0) {
        *name = given;
        if (name->empty())
            QDClient(clientId, tran).getName(*name);
        return clientId;
    }
    if (given.empty())
        return 0;
    QDClient byName(given.c_str(), false, tran);
    *name = given;
    return byName.getClientId();
}

bool QDManageDBForJM::updateZulmarinUpdateStatus(long long jobId, int clientId, int jobStatus,
                                                 DBtran* tran, int trelloxId,
                                                 const char* clientName) {
    SuiteQuery q("QDManageDBForJM::updateZulmarinUpdateStatus", tran);
    int64_t messageId = 0;
    // Only a database error refuses the status here; after any other result the update goes on
    // with what messageId then holds, which starts at 0.
    if (q.Int("SELECT MessageId FROM PatchClientStatus WHERE JobStatus = ?",
              {DBValue::Int(jobStatus)}, &messageId) == DB_ERROR) {
        return false;
    }
    return updateZulmarinUpdateStatusWithMessage(jobId, clientId, jobStatus, messageId, tran,
                                                 trelloxId, clientName);
}

bool QDManageDBForJM::updateZulmarinUpdateStatusWithMessage(long long jobId, int clientId,
                                                            int jobStatus, long long messageId,
                                                            DBtran* tran, int trelloxId,
                                                            const char* clientName) {
    const char* fn = "QDManageDBForJM::updateZulmarinUpdateStatus";
    std::string name;
    // A job id below 1 skips the lookup and yields client 0, so the one test below refuses a bad
    // job id and an unknown client alike before anything is written.
    const int client = jobId > 0 ? ResolveClient(clientId, clientName, tran, &name) : 0;
    if (client <= 0) {
        EvDebug().Debug(fn, "Refusing the status of job [%lld] for client [%d] [%s]", jobId,
                        clientId, clientName ? clientName : "");
        return false;
    }
    SuiteQuery q(fn, tran);
    // clientState is bound for the insert and absent from the conflict branch: a first status
    // stores 4 (running), while a later status for a row set to 2 (killed) replaces the status and
    // keeps the 2.
    return q.Exec(
               "INSERT INTO JMZulmarinUpdateStatus (jobId, clientId, clientName, jobStatus, "
               "messageId, trelloxId, lastUpdateTime, clientState) VALUES (?, ?, ?, ?, ?, ?, ?, ?) "
               "ON CONFLICT "
               "(jobId, clientId) DO UPDATE SET clientName = excluded.clientName, jobStatus = "
               "excluded.jobStatus, messageId = excluded.messageId, trelloxId = "
               "excluded.trelloxId, lastUpdateTime = excluded.lastUpdateTime",
               {DBValue::Int(jobId), DBValue::Int(client), DBValue::Text(name),
                DBValue::Int(jobStatus), DBValue::Int(messageId), DBValue::Int(trelloxId),
                DBValue::Int(static_cast<int64_t>(std::time(nullptr))),
                DBValue::Int(kClientStateRunning)}) == DB_SUCCESS;
}

bool QDManageDBForJM::PopulateJMStatusList(DBtran* tran) {
    SuiteQuery q("QDManageDBForJM::PopulateJMStatusList", tran);
    DBRows rows;
    if (q.Rows("SELECT JobStatus, ShortName FROM PatchClientStatus ORDER BY JobStatus", {},
               &rows) != DB_SUCCESS) {
        return false;
    }
    // The old list is dropped only after the query succeeded, so a failed reload keeps the
    // previous statuses.
    m_statusList.clear();
    for (const auto& r : rows) {
        int64_t s = 0;
        // A row whose status does not convert to a number is skipped, and the load still succeeds.
        if (r[0].toInt(&s))
            m_statusList[static_cast<int>(s)] = r[1].toText();
    }
    return true;
}

int QDManageDBForJM::getDefaultTrelloxID() {
    int id = 0;
    // Zero and negative values count as not set in both sources: a global parameter of 0 with a
    // setting of 5 gives 5, with a setting of -1 it gives 2.
    if (QDGlobalParam::get(QDGlobalParam::kDefaultTrelloxId, id) == DB_SUCCESS && id > 0)
        return id;
    int32_t setting = 0;
    if (QDPlatformInfo::getNumber(platform::settings::kBaseSection,
                                  platform::settings::kTrelloxIdValue, &setting) &&
        setting > 0) {
        return setting;
    }
    return 2;
}

bool QDManageDBForJM::insertRemoteCacheClient(long long jobId, int trelloxId, int clientId,
                                              int cacheClientId, DBtran* tran) {
    if (jobId <= 0 || clientId <= 0)
        return false;
    SuiteQuery q("QDManageDBForJM::insertRemoteCacheClient", tran);
    // A second choice for the same job and client replaces trelloxId and cacheClientId instead of
    // adding a row.
    return q.Exec(
               "INSERT INTO JMRemoteCacheClient (jobId, trelloxId, clientId, cacheClientId) "
               "VALUES (?, ?, ?, ?) ON CONFLICT (jobId, clientId) DO UPDATE SET trelloxId = "
               "excluded.trelloxId, cacheClientId = excluded.cacheClientId",
               {DBValue::Int(jobId), DBValue::Int(trelloxId), DBValue::Int(clientId),
                DBValue::Int(cacheClientId)}) == DB_SUCCESS;
}

bool QDManageDBForJM::getZulmarinUpdateClientStatus(long long jobId, int clientId, int& status,
                                                    DBtran* tran, int, const char* clientName) {
    std::string name;
    const int client = ResolveClient(clientId, clientName, tran, &name);
    if (jobId <= 0 || client <= 0)
        return false;
    SuiteQuery q("QDManageDBForJM::getZulmarinUpdateClientStatus", tran);
    int64_t v = 0;
    if (q.Int("SELECT jobStatus FROM JMZulmarinUpdateStatus WHERE jobId = ? AND clientId = ?",
              {DBValue::Int(jobId), DBValue::Int(client)}, &v) != DB_SUCCESS) {
        return false;
    }
    // Assigned only on success, so the caller's value survives each false return.
    status = static_cast<int>(v);
    return true;
}

bool QDManageDBForJM::getZulmarinUpdateClientStatus(long long jobId, int clientId, int& status,
                                                    int& state, DBtran* tran, int,
                                                    const char* clientName) {
    std::string name;
    const int client = ResolveClient(clientId, clientName, tran, &name);
    if (jobId <= 0 || client <= 0)
        return false;
    SuiteQuery q("QDManageDBForJM::getZulmarinUpdateClientStatus", tran);
    DBRows rows;
    if (q.Rows("SELECT jobStatus, clientState FROM JMZulmarinUpdateStatus WHERE jobId = ? AND "
               "clientId = ?",
               {DBValue::Int(jobId), DBValue::Int(client)}, &rows) != DB_SUCCESS ||
        rows.size() != 1) {
        return false;
    }
    int64_t s = 0;
    int64_t t = 0;
    // Both values are converted before either is assigned, so a failure cannot leave the caller
    // with a new status and an old state.
    if (!rows[0][0].toInt(&s) || !rows[0][1].toInt(&t))
        return false;
    status = static_cast<int>(s);
    state = static_cast<int>(t);
    return true;
}

bool QDManageDBForJM::setZulmarinUpdateClientState(long long jobId, int clientId, int state,
                                                   DBtran* tran) {
    if (jobId <= 0 || clientId <= 0)
        return false;
    SuiteQuery q("QDManageDBForJM::setZulmarinUpdateClientState", tran);
    int64_t changed = 0;
    // An UPDATE that matches no row still succeeds in SQL, so the rows are counted first to be
    // able to report a client without a status.
    if (q.Int("SELECT COUNT(*) FROM JMZulmarinUpdateStatus WHERE jobId = ? AND clientId = ?",
              {DBValue::Int(jobId), DBValue::Int(clientId)}, &changed) != DB_SUCCESS ||
        changed == 0) {
        return false;
    }
    return q.Exec(
               "UPDATE JMZulmarinUpdateStatus SET clientState = ? WHERE jobId = ? AND "
               "clientId = ?",
               {DBValue::Int(state), DBValue::Int(jobId), DBValue::Int(clientId)}) == DB_SUCCESS;
}
