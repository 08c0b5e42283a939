// The request exchange with an appliance remote cache: one request and one reply on a session
// made for the call, and the typed wrappers that also check the reply's class.
#include <memory>
#include <new>

#include "platform/msg/classes/UpdatePatchesAppliance.h"
#include "platform/net/CQdNetwork.h"
#include "src/server/QDPatchesUpdateDBServer.h"

// Runs one exchange on a session of its own: any session the server already owns is dropped, a new
// one is made, and that one is dropped again before returning. The result is true only if the
// network step succeeded and, when reply is given, an object arrived. The class of that object is
// not looked at here; the typed wrappers below do that.
bool CQDPatchesUpdateDBServer::SendAndRecieveUpdatePatchesMsg(CNMessageBase* request,
                                                              CNMessageBase* reply) {
    static const char* const kTag = "SendAndRecieveUpdatePatchesMsg";
    const long job = static_cast<long>(m_jobId);
    // The request stays the caller's; the reply is awaited with the sync-up time-out.
    SetXMLSendMessage(request);
    // These settings have to be in place before networkOperationsXML runs. Neither flag is set
    // back at the end of this function.
    m_longOperation = true;
    m_syncup10PlusOp = true;
    SetRemoteAttachNames();
    m_xdrSubsystem = kXdrSubsystem;
    // Only a session the server owns is closed here, and disconnect is called only while its
    // connection is still good. The disconnect comes before Reset because it needs the session
    // object.
    if (m_network.owns()) {
        if (m_network->IsConnectionGood())
            disconnect();
        m_network.Reset();
    }
    // The nothrow form turns a lack of memory into a null pointer, so it can be logged and
    // returned as false. This early exit must also clear the send message, or the server would
    // keep a pointer to the caller's request.
    std::unique_ptr<CQdNetwork> made(new (std::nothrow) CQdNetwork());
    if (!made) {
        m_log.DebugLvl(kTag, 0, job, "Failed to allocate memory");
        SetXMLSendMessage(nullptr);
        return false;
    }
    m_network.Own(std::move(made));
    bool result = true;
    // A failure is only noted, not returned at once, so that the steps below still free the
    // received data, close the session and let go of the request. The reply may therefore be
    // filled although the result is false.
    if (!networkOperationsXML(0, 0, false)) {
        m_log.DebugLvl(kTag, 0, job, "networkOperationsXML failed");
        result = false;
    }
    if (reply != nullptr) {
        // The object is copied out before the receive data is freed. If nothing arrived, the call
        // fails even when the network step itself succeeded.
        if (m_xmlReceive) {
            *reply = *m_xmlReceive;
            freeXMLReceiveData();
        } else {
            m_log.DebugLvl(kTag, 0, job,
                           "Error: Received xml object after network operation is null (not a "
                           "hard error).");
            result = false;
        }
    } else {
        // The caller wants no answer, so whatever arrived is dropped rather than left behind in
        // the server for a later exchange.
        freeXMLReceiveData();
    }
    if (m_network.owns()) {
        if (m_network->IsConnectionGood())
            disconnect();
        m_network.Reset();
    }
    // The request belongs to the caller and may be gone after the return, so the server must not
    // keep pointing at it.
    SetXMLSendMessage(nullptr);
    return result;
}

namespace {

// The wrong-reply check shared by the wrappers: true when the reply is of the expected class.
bool IsExpectedReply(EvDebug& log, const char* tag, int level, long job, const CNMessageBase& reply,
                     uint32_t expectedTag, const char* expectedName) {
    // The tag id alone decides; the names serve the log line. The level is the caller's choice: 0
    // for the repository-data question, 1 for the other two wrappers.
    if (reply.getTagID() == expectedTag)
        return true;
    log.DebugLvl(tag, level, job,
                 "Wrong response object received. Expected response [%s] and received response "
                 "[%s]",
                 expectedName, reply.getTagName().c_str());
    return false;
}

}  // namespace

// With a null reply the result tells only whether the exchange worked, and no class check is made.
bool CQDPatchesUpdateDBServer::SendAndRecieveUnixRepoDataPathMsg(
    UpdatePatches::QDApplianceUnixRepoDataPath* request,
    UpdatePatches::QDApplianceUnixPlatforms* reply) {
    static const char* const kTag = "SendAndRecieveUnixRepoDataPathMsg";
    const long job = static_cast<long>(m_jobId);
    // The exchange may put a reply of another class into the object: it is received into a
    // plain message first, so that the typed reply only ever holds its own class.
    CNMessageBase received;
    if (!SendAndRecieveUpdatePatchesMsg(request, reply != nullptr ? &received : nullptr)) {
        m_log.DebugLvl(kTag, 0, job, "Failed to send and recieve QDApplianceUnixPlatforms message");
        return false;
    }
    if (reply == nullptr)
        return true;
    // A temporary object of the expected class supplies the tag id to compare with.
    if (!IsExpectedReply(m_log, kTag, 0, job, received,
                         UpdatePatches::QDApplianceUnixPlatforms().getTagID(),
                         "QDApplianceUnixPlatforms"))
        return false;
    // This is the first point at which the caller's reply is touched, so a failed exchange or a
    // reply of the wrong class leaves it as it was.
    return reply->Assign(received);
}

// Question and answer share one class here, so passing the class check says nothing about the
// outcome of the operation. IsMantrelUpgradeRunningOnRC reads that from the error code and the
// operations inside the reply.
bool CQDPatchesUpdateDBServer::SendAndRecievePerformRegKeyOperationMsg(
    UpdatePatches::PerformRegKeyOperation* request, UpdatePatches::PerformRegKeyOperation* reply) {
    static const char* const kTag = "[SendAndRecievePerformRegKeyOperationMsg]";
    const long job = static_cast<long>(m_jobId);
    CNMessageBase received;
    if (!SendAndRecieveUpdatePatchesMsg(request, reply != nullptr ? &received : nullptr)) {
        m_log.DebugLvl(kTag, 0, job,
                       "Job [%ld]: failed to send and recieve PerformRegKeyOperation message", job);
        return false;
    }
    if (reply == nullptr)
        return true;
    if (!IsExpectedReply(m_log, kTag, 1, job, received,
                         UpdatePatches::PerformRegKeyOperation().getTagID(),
                         "PerformRegKeyOperation"))
        return false;
    return reply->Assign(received);
}

// Follows the same steps as the wrappers above: receive into a plain message, check the class,
// then assign. Here too the answer must be of the request's own class.
bool CQDPatchesUpdateDBServer::SendAndReceiveComputeUnixAppOSPatchesMsg(
    UpdatePatches::ComputeQDApplianceUnixOSPatches* request,
    UpdatePatches::ComputeQDApplianceUnixOSPatches* reply) {
    static const char* const kTag = "[SendAndReceiveComputeUnixAppOSPatchesMsg]";
    const long job = static_cast<long>(m_jobId);
    CNMessageBase received;
    if (!SendAndRecieveUpdatePatchesMsg(request, reply != nullptr ? &received : nullptr)) {
        m_log.DebugLvl(kTag, 0, job,
                       "Failed to send and recieve ComputeQDApplianceUnixOSPatches message");
        return false;
    }
    if (reply == nullptr)
        return true;
    if (!IsExpectedReply(m_log, kTag, 1, job, received,
                         UpdatePatches::ComputeQDApplianceUnixOSPatches().getTagID(),
                         "ComputeQDApplianceUnixOSPatches"))
        return false;
    return reply->Assign(received);
}
