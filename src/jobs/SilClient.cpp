// Whether a client is a SIL client: the database names a SIL server for it, and its push-install
// folder lies in a local patch location of its own.
#include <string>

#include "platform/db/DBStatus.h"
#include "platform/db/table/DBFetch.h"
#include "platform/db/table/DBtable.h"
#include "platform/msg/classes/AppClientQueries.h"
#include "src/db/procedures/server/GetSilServerForSilClient.h"
#include "src/server/QDPatchesUpdateDBServer.h"

namespace {

// The SIL type that marks a SIL client.
constexpr int64_t kSilClientType = 2;

}  // namespace

// Asks a stored procedure with the client id packed into XML, then parses the XML it hands back.
// True needs each step to succeed and the reply's type to be 2; a failed serialization, a database
// error, a null answer or an unreadable reply gives false as well. A caller therefore cannot tell
// a failure from a plain no: only the log does.
bool CQDPatchesUpdateDBServer::checkDBIfSILClient(int clientId) {
    const char* function = "checkDBIfSILClient";
    const long job = static_cast<long>(m_jobId);
    m_log.DebugLvl(function, 2, job, "clientID = %d", clientId);
    App::GetSilServerForSilClientReq request;
    request.SetInt(App::GetSilServerForSilClientReq::kClientId, clientId);
    request.SetInt(App::GetSilServerForSilClientReq::kRequestFlag, 1);
    std::string xml;
    if (request.serialize(xml) != 0) {
        m_log.DebugLvl(function, 0, job, "Failed to serialize the request for client [%d]",
                       clientId);
        return false;
    }
    m_log.DebugLvl(function, 2, job, "Input XML to be passed to stored procecure = [%s]",
                   xml.c_str());
    GetSilServerForSilClient statement(nullptr);
    // Reading uncommitted data avoids waiting on other transactions' locks, but the row seen may
    // still be rolled back.
    statement.setIsolationType(kIsolationReadUncommitted);
    statement.setValues(xml.c_str());
    const int rc = getOneRow(&statement, false, -1, 0);
    m_log.DebugLvl(function, 2, job, "stored procecure returned with exit code = %d", rc);
    // No row counts as an ordinary no, logged at level 10 rather than 0. It is tested first
    // because the check below would report it as an error.
    if (rc == platform::db::DB_NODATA) {
        m_log.DebugLvl(function, 10, job,
                       "GetSilServerForSilClient returned NODATA for client id [%d]", clientId);
        return false;
    }
    if (rc != platform::db::DB_SUCCESS) {
        m_log.DebugLvl(function, 0, job,
                       "GetSilServerForSilClient returned with error code [%d] for client [%s]", rc,
                       m_remoteHostName.c_str());
        return false;
    }
    // The text is not copied here, so the statement has to stay in scope until the reply is
    // parsed.
    const char* answer = statement.getDataPtr()->o_silOutput;
    if (answer == nullptr) {
        m_log.DebugLvl(function, 0, job,
                       "GetSilServerForSilClient returned null pointer for client id [%d]",
                       clientId);
        return false;
    }
    m_log.DebugLvl(function, 2, job, "GetSilServerForSilClient returned [%s] for client [%s]",
                   answer, m_remoteHostName.c_str());
    App::GetSilTypeForClientResp response;
    if (response.unserialize(answer) != 0) {
        m_log.DebugLvl(function, 0, job, "Failed to unserialize the repsonse [%s]", answer);
        return false;
    }
    // A reply without a type reads as 0, which is not 2, so it ends as false.
    if (response.GetIntOr(App::GetSilTypeForClientResp::kSilType, 0) == kSilClientType) {
        m_log.DebugLvl(function, 1, job, "The [%s] is a SIL client", m_remoteHostName.c_str());
        return true;
    }
    return false;
}
