// The questions about releases: whether a client must be upgraded to the central server's
// release, which releases the central server supports, and which service pack it runs.
#include <string>

#include "platform/msg/classes/UpdatePatchesServerQuestions.h"
#include "platform/version/SPVersion.h"
#include "src/requests/questions/ClientResolution.h"
#include "src/requests/questions/QuestionSupport.h"
#include "src/server/QDPatchesUpdateDBServer.h"
#include "src/shared/catalog/ReleaseTable.h"
#include "src/shared/catalog/UpdateTables.h"
#include "src/shared/locks/QdCriticalSection.h"

// Each path ends in a reply: a missing request, one of another type and an unknown client are
// answered with error code 1 and a text. The return value therefore tells only whether the reply
// was sent, not whether the question could be answered.
bool CQDPatchesUpdateDBServer::handleUpgradeCheckReq() {
    static const char* const kFunction = "CQDPatchesUpdateDBServer::handleUpgradeCheckReq";
    using Request = UpdatePatches::UpgradeCheckReq;
    using Reply = UpdatePatches::UpgradeCheckResp;
    Reply reply;
    upd::requests::AskedClient client;
    if (m_xmlRequest != nullptr && m_xmlRequest->getTagID() == Request::Definition().tag)
        client = upd::requests::ResolveAskedClient(*m_xmlRequest, Request::kClientId,
                                                   Request::kClientName, false);
    // Tested before the id, so that a request naming nobody gets its own text instead of "not
    // found".
    if (!client.named) {
        reply.SetInt(Reply::kErrorCode, 1);
        reply.SetString(Reply::kErrorText, upd::requests::kNoClientNamed);
    } else if (client.clientId == 0) {
        // An unknown client is told so, rather than that it must be upgraded.
        m_log.DebugLvl(kFunction, 1, static_cast<long>(m_jobId), "Client [%s] not found",
                       client.label.c_str());
        reply.SetInt(Reply::kErrorCode, 1);
        reply.SetString(Reply::kErrorText, upd::requests::ClientNotFoundText(client));
    } else {
        reply.SetInt(Reply::kErrorCode, 0);
        // Set only together with error code 0. The test is for a different release, not an older
        // one: a client on release id 11 against a central server on 12 gets 1, equal ids get 0,
        // and a higher client id also gets 1.
        reply.SetInt(Reply::kUpgradeNeeded,
                     client.releaseId == upd::requests::CentralServerReleaseId() ? 0 : 1);
    }
    return upd::requests::SendQuestionReply(m_network, m_log, m_jobId, kFunction, reply);
}

bool CQDPatchesUpdateDBServer::handleReleasesSupportedReq() {
    static const char* const kFunction = "CQDPatchesUpdateDBServer::handleReleasesSupportedReq";
    const long job = static_cast<long>(m_jobId);
    // Called before the lock below is taken, and before the list is read.
    SetReleasesSupported();
    UpdatePatches::ReleasesSupportedResp reply;
    {
        // The lock covers only the copying of the rows into the reply. The block ends before the
        // send, so a slow session does not hold up other users of the lock.
        QdCriticalSectionLock lock(getHVReleaseInfoCS());
        for (const TK_ReleaseInfo& row : ReleasesSupported) {
            UpdatePatches::ReleaseInfo release;
            release.SetString(UpdatePatches::ReleaseInfo::kReleaseName, row.name);
            release.SetInt(UpdatePatches::ReleaseInfo::kReleaseId, row.id);
            reply.AppendObject(UpdatePatches::ReleasesSupportedResp::kReleases, release);
        }
    }
    m_log.DebugLvl(kFunction, 10, job, "Starting SendXML Message");
    if (!upd::requests::SendQuestionReply(m_network, m_log, m_jobId, kFunction, reply))
        return false;
    m_log.DebugLvl(kFunction, 10, job, "Message Sent to client Successfully");
    return true;
}

// Answers the request; the overload with an _SPVersion parameter, called below, does the reading.
bool CQDPatchesUpdateDBServer::GetHVPatchInfo() {
    static const char* const kFunction = "CQDPatchesUpdateDBServer::GetHVPatchInfo";
    const long job = static_cast<long>(m_jobId);
    using Reply = UpdatePatches::HVPatchInfoResp;
    Reply reply;
    _SPVersion version;
    // Also false when the installed-package records name no service pack (major number 0 or less),
    // not just when reading them fails. The reply then carries no version fields.
    if (!GetHVPatchInfo(version)) {
        reply.SetInt(Reply::kErrorCode, 1);
        reply.SetString(Reply::kErrorText, "Failed to get the Feature Release level for HV");
        m_log.DebugLvl(kFunction, 0, job, "Failed to get the Feature Release level for HV");
    } else {
        m_log.DebugLvl(kFunction, 10, job, "SP installed on HV [%s]",
                       version.ToFullStr(false).c_str());
        reply.SetInt(Reply::kSPNumber, version.getMajorNum());
        // The version keeps its minor part as a letter, while this field of the reply takes a
        // number.
        reply.SetInt(Reply::kMinorVersion,
                     _SPVersion::getMinorVersionNumber(version.getMinorLetter()));
        reply.SetString(Reply::kSPText, version.ToStr(false));
        reply.SetInt(Reply::kErrorCode, 0);
    }
    return upd::requests::SendQuestionReply(m_network, m_log, m_jobId, kFunction, reply);
}
