// The questions about one client that need its serving cache: its baseline status and which
// cache serves it.
#include <string>

#include "platform/db/DBStatus.h"
#include "platform/db/table/DBFetch.h"
#include "platform/msg/classes/UpdatePatchesServerQuestions.h"
#include "platform/suite/clients/QDClient.h"
#include "src/db/procedures/bookkeeping/TM_HasOSCTask.h"
#include "src/requests/questions/ClientResolution.h"
#include "src/requests/questions/QuestionSupport.h"
#include "src/server/QDPatchesUpdateDBServer.h"

namespace {

// Baseline statuses of the answer while a client waits for an OS upgrade: 1 keeps it where it
// is, 2 lets it upgrade.
constexpr int kStatusAtBaseline = 1;
constexpr int kStatusBelowBaseline = 2;

}  // namespace

// Resolves the client first, then takes one of two routes. A client with an upgrade schedule gets
// its status from the release of the cache that serves it; any other gets the status
// GetUpdateStatus computes. Refusals leave through the same send() as answers, so the return value
// reports on the sending and not on the verdict.
bool CQDPatchesUpdateDBServer::handleBaseLineReq() {
    static const char* const kFunction = "CQDPatchesUpdateDBServer::handleBaseLineReq";
    const long job = static_cast<long>(m_jobId);
    using Request = UpdatePatches::BaseLineReq;
    using Reply = UpdatePatches::BaseLineResp;
    Reply reply;
    // Captures the reply by reference, so it sends whatever fields are set at the moment of the
    // call; set them all before calling it.
    auto send = [&]() {
        return upd::requests::SendQuestionReply(m_network, m_log, m_jobId, kFunction, reply);
    };
    const int centralRelease = upd::requests::CentralServerReleaseId();
    upd::requests::AskedClient client;
    // A missing request, or one with another tag, leaves the default client with named false and
    // so gets the "not set" answer below.
    if (m_xmlRequest != nullptr && m_xmlRequest->getTagID() == Request::Definition().tag)
        client = upd::requests::ResolveAskedClient(*m_xmlRequest, Request::kClientId,
                                                   Request::kClientName, false);
    // Must come before the clientId test: an unnamed client also has clientId 0, but its label is
    // empty and would make a meaningless "not found" text.
    if (!client.named) {
        reply.SetInt(Reply::kErrorCode, 1);
        reply.SetString(Reply::kErrorText, upd::requests::kNoClientNamed);
        return send();
    }
    if (client.clientId == 0) {
        // An unknown client has no baseline: it is told so, not given the status of client 0.
        m_log.DebugLvl(kFunction, 1, job, "Client [%s] not found", client.label.c_str());
        reply.SetInt(Reply::kErrorCode, 1);
        reply.SetString(Reply::kErrorText, upd::requests::ClientNotFoundText(client));
        return send();
    }
    // Unsigned copy for the %lu log formats; the lookups keep using the int.
    const unsigned long clientId = static_cast<unsigned long>(client.clientId);

    // Stays 0 when the client is already at the central release, has no schedule row, or the query
    // fails. All three continue to GetUpdateStatus at the end.
    int schedules = 0;
    if (client.releaseId != centralRelease) {
        TM_HasOSCTask statement(nullptr);
        statement.setValues(1, 1, client.clientId, 1);
        const int rc = getOneRow(&statement, false, -1, 0);
        // The row is read after DB_SUCCESS alone; the other two outcomes differ just in log level
        // and text.
        if (rc == platform::db::DB_SUCCESS) {
            schedules = statement.getDataPtr()->noTasks;
        } else if (rc == platform::db::DB_NODATA) {
            m_log.DebugLvl(kFunction, 1, job, "Client %lu doesn't have any OSC upgrade schedules",
                           clientId);
        } else {
            m_log.DebugLvl(kFunction, 0, job,
                           "Failed to get no.Of OSC Upgrade schedules for clientId %lu", clientId);
        }
    }

    if (schedules >= 1) {
        int agentId = 0, sourceClientId = 0, inSync = 0, packageStatus = 0;
        // Without the cache source the upgrade order cannot be decided, so this ends in an error
        // reply and does not fall back to GetUpdateStatus.
        if (!GetCacheSourceForClient(client.clientId, agentId, sourceClientId, inSync,
                                     packageStatus, nullptr)) {
            m_log.DebugLvl(kFunction, 1, job, "Unable to get cache information for client[id=%lu]",
                           clientId);
            reply.SetInt(Reply::kErrorCode, 1);
            reply.SetString(Reply::kErrorText, "Unable to get status of cache.");
            return send();
        }
        // Upgrading is the default; only a separate serving cache on another release holds the
        // client back.
        int status = kStatusBelowBaseline;
        // With no agent, or with the client as its own source, there is no other machine to wait
        // for.
        if (agentId != 0 && sourceClientId != client.clientId) {
            int cacheRelease = 0;
            QDClient(sourceClientId).getReleaseId(cacheRelease);
            // Tests for difference, not for older. With central release 60, a cache at 58 gives
            // status 1 and a cache at 60 leaves 2; a cache at 61 would also give 1.
            if (cacheRelease != centralRelease) {
                status = kStatusAtBaseline;
                m_log.DebugLvl(kFunction, 10, job,
                               "Remote cache[id=%d] should be upgraded prior to client[id=%lu]",
                               sourceClientId, clientId);
            }
        }
        reply.SetInt(Reply::kStatus, status);
        reply.SetInt(Reply::kErrorCode, 0);
        return send();
    }

    _BaselineStatus status;
    GetUpdateStatus(static_cast<uint64_t>(client.clientId), status, true);
    reply.SetInt(Reply::kStatus, status.m_status);
    reply.SetInt(Reply::kErrorCode, 0);
    return send();
}

// Differs from the baseline question in passing true for idZeroCounts, so a client id field set to
// 0 is a real question here and reaches the cache lookup.
bool CQDPatchesUpdateDBServer::handleUAInfoReq() {
    static const char* const kFunction = "CQDPatchesUpdateDBServer::handleUAInfoReq";
    const long job = static_cast<long>(m_jobId);
    using Request = UpdatePatches::UAInfoReq;
    using Reply = UpdatePatches::UAInfoResp;
    Reply reply;
    auto send = [&]() {
        return upd::requests::SendQuestionReply(m_network, m_log, m_jobId, kFunction, reply);
    };
    upd::requests::AskedClient client;
    if (m_xmlRequest != nullptr && m_xmlRequest->getTagID() == Request::Definition().tag)
        client = upd::requests::ResolveAskedClient(*m_xmlRequest, Request::kClientId,
                                                   Request::kClientName, true);
    if (!client.named) {
        reply.SetInt(Reply::kErrorCode, 1);
        reply.SetString(Reply::kErrorText, upd::requests::kNoClientNamed);
        return send();
    }
    // Separates two meanings of clientId 0. An id field set to 0 has explicitZero true and passes;
    // id 999 with no registered client has it false and is answered as not found, as is an unknown
    // name.
    if (client.clientId == 0 && !client.explicitZero) {
        m_log.DebugLvl(kFunction, 1, job, "Client [%s] not found", client.label.c_str());
        reply.SetInt(Reply::kErrorCode, 1);
        reply.SetString(Reply::kErrorText, upd::requests::ClientNotFoundText(client));
        return send();
    }
    int agentId = 0, sourceClientId = 0, inSync = 0, packageStatus = 0;
    if (!GetCacheSourceForClient(client.clientId, agentId, sourceClientId, inSync, packageStatus,
                                 nullptr)) {
        reply.SetInt(Reply::kErrorCode, 1);
        reply.SetString(Reply::kErrorText, "Failed to get the cache source for the client.");
        return send();
    }
    std::string cacheName;
    // Names the cache's client, not the client that was asked about.
    QDClient(sourceClientId).getName(cacheName);
    reply.SetInt(Reply::kUAId, agentId);
    reply.SetInt(Reply::kUAClientId, sourceClientId);
    reply.SetString(Reply::kUAClientName, cacheName);
    // The cache fields are filled on this path alone; error replies carry just a code and a text.
    reply.SetInt(Reply::kErrorCode, 0);
    return send();
}
