// The central server's side of one XML exchange with a client, a remote cache or its own patch
// library: the send and receive slots, attach, send, receive with the time-out of the kind of
// operation, the judgement of the reply by its tag, and the kept result of a remove-updates job.
#include <climits>
#include <memory>
#include <new>
#include <string>

#include "platform/log/FailureStep.h"
#include "platform/msg/XMLEncoder.h"
#include "platform/msg/XMLSerializationSupport.h"
#include "platform/msg/classes/UpdatePatchesCacheOp.h"
#include "platform/msg/classes/UpdatePatchesRemoteReplies.h"
#include "platform/net/CQdNetwork.h"
#include "platform/net/frame/QdsErrorCodes.h"
#include "platform/settings/SettingsNames.h"
#include "src/server/JobStatusReporting.h"
#include "src/server/QDPatchesUpdateDBServer.h"
#include "src/server/remote/RemoteSettings.h"
#include "src/server/remote/XmlReplyTags.h"
#include "src/shared/records/JobEventIds.h"

using namespace upd::server::remote;

// Empties the request slot. It is harmless when the slot is empty already, and setupXMLSendData
// relies on it to start clean.
bool CQDPatchesUpdateDBServer::freeXMLSendData() {
    m_xmlSend.Reset();
    return true;
}

bool CQDPatchesUpdateDBServer::freeXMLReceiveData() {
    m_xmlReceive.reset();
    return true;
}

// Creates the empty request for the job type: 23/107 for removing updates, 23/62 for a generic
// job. The old request is freed before the type is checked, so after a false return the slot is
// empty and sendXMLMessage refuses to send.
bool CQDPatchesUpdateDBServer::setupXMLSendData(TK_JOBTYPE jobType) {
    freeXMLSendData();
    int index = 0;
    if (jobType == TK_JOBTYPE_REMOVE_UPDATES)
        index = 107;
    else if (jobType == TK_JOBTYPE_GENERIC)
        index = 62;
    else
        return false;
    // Both checks are needed: the non-throwing new gives null when memory runs out, and IsValid
    // tells whether the message object can be used.
    std::unique_ptr<CNMessageBase> message(new (std::nothrow) CNMessageBase(23, index));
    if (!message || !message->IsValid()) {
        m_log.DebugLvl("setupXMLSendData", 0, static_cast<long>(m_jobId),
                       "Cannot create the request message 23/%d", index);
        return false;
    }
    // The slot takes ownership of the request, which stays there until the next setup or free
    // call.
    m_xmlSend.Own(std::move(message));
    return true;
}

// Accepts generic jobs alone; for other types it returns false with the slot emptied. What it puts
// there lasts only until receiveXMLMessage, which clears the slot and stores the message that
// arrived.
bool CQDPatchesUpdateDBServer::setupXMLReceiveData(TK_JOBTYPE jobType) {
    freeXMLReceiveData();
    if (jobType != TK_JOBTYPE_GENERIC)
        return false;
    std::unique_ptr<CNMessageBase> message(new (std::nothrow) CNMessageBase(23, 2));
    if (!message || !message->IsValid()) {
        m_log.DebugLvl("setupXMLReceiveData", 0, static_cast<long>(m_jobId),
                       "Cannot create the reply message 23/2");
        return false;
    }
    m_xmlReceive = std::move(message);
    return true;
}

// Copies the operation flags of this object into the plain struct that XmlReceiveTimeout judges,
// and logs when a setting replaced the default. The flags must therefore be set before the
// exchange starts.
unsigned long CQDPatchesUpdateDBServer::XMLReceiveTimeoutSecs() {
    XmlOperationFlags flags;
    flags.longOperation = m_longOperation;
    flags.copySoftware = m_copySoftwareJob;
    flags.copyKestrum = m_copyKestrumJob;
    flags.syncup10Plus = m_syncup10PlusOp;
    flags.testOrDeleteCache = m_testOrDeleteCacheOp;
    unsigned long minutes = 0;
    const char* name = nullptr;
    const unsigned long secs = XmlReceiveTimeout(flags, minutes, name);
    // The name is non-null only if a configured value was really used, so defaults are not logged.
    if (name != nullptr) {
        const char* format =
            name == platform::settings::kSyncup10PlusTimeOutValue
                ? "Syncup job timeout is set in registry [%s\\%s]. New timeout duration is: [%lu] "
                  "mins"
                : "Test Or Delete Cache operation timeout is set in registry [%s\\%s]. New "
                  "timeout duration is: [%lu] mins";
        m_log.DebugLvl("receiveXMLMessage", 1, static_cast<long>(m_jobId), format,
                       platform::settings::kUpdateFlagsSection, name, minutes);
    }
    return secs;
}

// Runs one XML conversation: attach if needed, send, receive, judge, disconnect. The request must
// already be in m_xmlSend. As in the binary exchange, failures are reported to the job manager
// only when both ids are non-zero, but there is no second attempt with another platform type.
bool CQDPatchesUpdateDBServer::networkOperationsXML(int jobId, int clientId, bool quiet) {
    const char* function = "networkOperationsXML";
    if (!messageInitialized())
        return false;
    m_log.DebugLvl(function, 10, jobId, "Connecting to the remote machine");
    // An exchange that fails is told by the first error met on the way: the connection's, or
    // the send's or receive's.
    platform::log::FailureStep step;
    if (m_network == nullptr || !m_network->IsConnected()) {
        // The quiet flag reaches only the single attempt; with m_connectWithRetry set it has no
        // effect.
        const bool connected = m_connectWithRetry ? dllConnectWithRetry() : dllConnect(quiet);
        if (!connected) {
            if (jobId != 0 && clientId != 0) {
                m_eventMessage.SetMessageID(upd::events::kEventAttachFailed, true);
                fnHVUpdateDBJMStatusNew(jobId, m_eventMessage, clientId, "", "", "");
            }
            step.Failed();
            return false;
        }
    }
    if (messageOperationsXML()) {
        // After a successful exchange the session is closed, so each further call attaches again.
        disconnect();
        return true;
    }
    if (jobId != 0 && clientId != 0) {
        m_log.DebugLvl(function, 0, jobId, "Failed in send/receive XML messages.");
        m_eventMessage.SetMessageID(upd::events::kEventExchangeFailed, true);
        fnHVUpdateDBJMStatusNew(jobId, m_eventMessage, clientId, "", "", "");
    }
    step.Failed();
    return false;
}

// Send, receive and judgement run in this order and stop at the first failure. A reply that is
// judged a failure makes the whole exchange fail, even though the messages themselves got through.
bool CQDPatchesUpdateDBServer::messageOperationsXML() {
    const char* function = "messageOperationsXML";
    const long job = static_cast<long>(m_jobId);
    if (!sendXMLMessage()) {
        m_log.DebugLvl(function, 0, job, "Failed to send XML message");
        return false;
    }
    if (!receiveXMLMessage()) {
        m_log.DebugLvl(function, 0, job, "Failed to receive XML message");
        return false;
    }
    if (!processXMLMessage()) {
        m_log.DebugLvl(function, 10, job, "Failed to process XML message");
        return false;
    }
    return true;
}

bool CQDPatchesUpdateDBServer::sendXMLMessage() {
    const char* function = "sendXMLMessage";
    const long job = static_cast<long>(m_jobId);
    // Without a request or a network object nothing is sent, and m_errorText keeps its earlier
    // value.
    if (m_xmlSend == nullptr || m_network == nullptr)
        return false;
    bool timedOut = false;
    const CZuError error = m_network->SendXMLMessage(m_xmlSend, 0, -1, &timedOut);
    if (error.IsError()) {
        m_log.DebugLvl(function, 0, job, "Failed to send message [%lu], Error [%lu]:[%s]",
                       static_cast<unsigned long>(m_sendType),
                       static_cast<unsigned long>(error.GetErrorCode()),
                       error.GetErrorText().c_str());
        // A session whose send failed is not kept, so that the next exchange starts with a new
        // attach.
        disconnect();
        m_errorText = "Failed to send message to launch remove updates on client";
        return false;
    }
    m_log.DebugLvl(function, 10, job, "Sent message [%lu] successfully to remote machine [%s]",
                   static_cast<unsigned long>(m_sendType), m_network->GetPeerName().c_str());
    return true;
}

// Waits for the reply and stores it in m_xmlReceive, where processXMLMessage reads it. The wait
// depends on the kind of operation, from 300 seconds when no long operation is flagged up to
// whatever the settings allow.
bool CQDPatchesUpdateDBServer::receiveXMLMessage() {
    const char* function = "receiveXMLMessage";
    const long job = static_cast<long>(m_jobId);
    // What an earlier exchange left in the slot goes now: it belongs to the server.
    freeXMLReceiveData();
    const unsigned long secs = XMLReceiveTimeoutSecs();
    if (m_network == nullptr)
        return false;
    bool timedOut = false;
    CNMessageBase* received = nullptr;
    const CZuError error = m_network->ReceiveXMLMessage(
        nullptr, &received, nullptr, 0,
        secs > static_cast<unsigned long>(INT_MAX) ? INT_MAX : static_cast<int>(secs), &timedOut);
    // The slot takes over the raw pointer before the error is looked at, so a message delivered
    // along with an error is freed as well and does not leak.
    m_xmlReceive.reset(received);
    // A call that reports no error but delivers no message counts as a failure too.
    if (error.IsError() || m_xmlReceive == nullptr) {
        // A lost connection needs no disconnect; after other failures the session is closed so
        // that a late reply cannot be read by the next exchange.
        if (error.GetErrorCode() == platform::net::QDS_E_CONNECTION_LOST) {
            m_log.DebugLvl(function, 0, job, "Connection to remote machine lost");
        } else {
            disconnect();
            m_errorText = CZuString::Format("Failed to receive message {1}. Error:{2}",
                                            static_cast<unsigned long>(m_expectedReplyType),
                                            error.GetErrorText());
            m_log.DebugLvl(function, 0, job, "%s", m_errorText.c_str());
        }
        return false;
    }
    std::string text;
    // The text is made for the log alone. If the serializer cannot start or the message cannot be
    // turned into text, the line is left out and the exchange still succeeds.
    if (XMLSerializationSupport::initialize() == 0 &&
        XMLEncoder::serialize(*m_xmlReceive, text, false) == 0)
        m_log.DebugLvl(function, 2, job, "XML request received is: [%s]", text.c_str());
    m_log.DebugLvl(function, 10, job, "Received message successfully from remote machine [%s]",
                   m_network->GetPeerName().c_str());
    return true;
}

// Turns the judged reply into the result of the exchange. JudgeXmlReply does the sorting and this
// method decides what is logged, what is kept, and whether networkOperationsXML treats the
// exchange as failed.
bool CQDPatchesUpdateDBServer::processXMLMessage() {
    const char* function = "processXMLMessage";
    const long job = static_cast<long>(m_jobId);
    if (m_xmlReceive == nullptr) {
        m_log.DebugLvl(function, 0, job,
                       "Error: Received xml object is null(may not be hard error for some "
                       "messages).");
        return false;
    }
    const XmlReplyJudgement judged = JudgeXmlReply(*m_xmlReceive);
    switch (judged.kind) {
        case XmlReplyKind::GenericNoCode:
            m_log.DebugLvl(function, 0, job,
                           "Requested operation on Client failed/Timed out,Error code is not set");
            return false;
        case XmlReplyKind::GenericFailed:
            if (judged.hasText)
                m_log.DebugLvl(function, 0, job,
                               "Requested Operation on Client failed with error [ %s ]",
                               judged.text.c_str());
            else
                m_log.DebugLvl(function, 0, job,
                               "Requested Operation on Client failed with error code [%d].",
                               static_cast<int>(judged.code));
            return false;
        case XmlReplyKind::GenericSucceeded:
        case XmlReplyKind::JobReplySucceeded:
            m_log.DebugLvl(function, 1, job, "Requested Operation on Client succeeded");
            return true;
        case XmlReplyKind::CacheOpSucceeded:
            m_log.DebugLvl(function, 1, job, "Software Cache operation was successful");
            return true;
        // A failed cache operation still returns true: the exchange itself worked, so no
        // failed-exchange event is sent. A caller cannot learn the outcome of the operation from
        // the return value.
        case XmlReplyKind::CacheOpFailed:
            if (judged.hasText)
                m_log.DebugLvl(function, 0, job,
                               "Software Cache operation failed. Error string from software "
                               "agent [%s]",
                               judged.text.c_str());
            else
                m_log.DebugLvl(function, 0, job, "Software Cache operation failed.");
            return true;
        case XmlReplyKind::CacheOpUnknown:
            m_log.DebugLvl(function, 0, job,
                           "Software Cache operation failed to process. Unknown message");
            return true;
        case XmlReplyKind::CacheOpNoStatus:
            return true;
        // Nothing is stored when the reply has no code, so a status kept from an earlier job stays
        // in m_removeUpdatesStatus.
        case XmlReplyKind::RemoveUpdatesNoCode:
            return false;
        case XmlReplyKind::RemoveUpdatesStatus:
            // The exchange succeeds once the status has been stored, even if its code tells of a
            // failed removal. The code is fetched afterwards with
            // getAUJobOnRemoteClientReturnCode.
            return setAUJobOnRemoteClientReturnCode(m_xmlReceive.get());
        case XmlReplyKind::JobReplyFailed:
            m_log.DebugLvl(function, 0, job,
                           "Requested Operation on Client failed with error code [%d].",
                           static_cast<int>(judged.code));
            return false;
        // The reply is accepted as it is and left in m_xmlReceive.
        case XmlReplyKind::ForCaller:
            return true;
        // Leaves the switch for the log line below, which names the tag that was not recognised.
        case XmlReplyKind::Unknown:
            break;
    }
    m_log.DebugLvl(function, 0, job, "Failed to process xml message. Unknown  TagId [%s]",
                   m_xmlReceive->getTagName().c_str());
    return false;
}

// Keeps the outcome of a remove-updates job in a message of its own. A copy is needed because
// m_xmlReceive still owns the received one and frees it at the next receive.
bool CQDPatchesUpdateDBServer::setAUJobOnRemoteClientReturnCode(CNMessageBase* message) {
    if (message == nullptr || message->getTagID() != kTagRemoveUpdatesJobStatus) {
        m_log.DebugLvl("setAUJobOnRemoteClientReturnCode", 0, static_cast<long>(m_jobId),
                       "Cannot set RemoveUpdates job return status.Unknown or empty message");
        return false;
    }
    using UpdatePatches::RemoveUpdatesJobStatus;
    constexpr const platform::msg::ClassDef& kClass =
        UpdatePatches::tables::kRemoveUpdatesJobStatusClass;
    // The copy is built in a local pointer and moved into the member only when complete, so a
    // failure here leaves the earlier status in place.
    std::unique_ptr<CNMessageBase> kept(new (std::nothrow)
                                            CNMessageBase(kClass.subsystem, kClass.index));
    if (!kept || !kept->IsValid())
        return false;
    std::int64_t code = 0;
    // Fields are copied only if they are set, so a missing code stays missing and is not turned
    // into 0, which the getter would hand out as a real code.
    if (message->isSet(RemoveUpdatesJobStatus::kReturnCode) &&
        message->GetInt(RemoveUpdatesJobStatus::kReturnCode, code))
        kept->SetInt(RemoveUpdatesJobStatus::kReturnCode, code);
    std::string text;
    if (message->isSet(RemoveUpdatesJobStatus::kErrorStr) &&
        message->GetString(RemoveUpdatesJobStatus::kErrorStr, text))
        kept->SetString(RemoveUpdatesJobStatus::kErrorStr, text);
    m_removeUpdatesStatus = std::move(kept);
    return true;
}

// Reads back what setAUJobOnRemoteClientReturnCode stored. It returns false when nothing is kept
// or the code is missing, and then leaves both outputs unchanged. Reading does not clear the
// status, so repeated calls give the same answer.
bool CQDPatchesUpdateDBServer::getAUJobOnRemoteClientReturnCode(
    UpdatePatches::RemoveUpdatesJobStatusCode& returnCode, std::string& errorText) {
    if (m_removeUpdatesStatus == nullptr)
        return false;
    if (m_removeUpdatesStatus->getTagID() != kTagRemoveUpdatesJobStatus) {
        m_log.DebugLvl("getAUJobOnRemoteClientReturnCode", 0, static_cast<long>(m_jobId),
                       "Unknown message [%s]: Cannot set AU job return code",
                       m_removeUpdatesStatus->getTagName().c_str());
        return false;
    }
    using UpdatePatches::RemoveUpdatesJobStatus;
    std::int64_t code = 0;
    if (!m_removeUpdatesStatus->isSet(RemoveUpdatesJobStatus::kReturnCode) ||
        !m_removeUpdatesStatus->GetInt(RemoveUpdatesJobStatus::kReturnCode, code))
        return false;
    returnCode = static_cast<UpdatePatches::RemoveUpdatesJobStatusCode>(code);
    std::string text;
    // The text is optional. Without one errorText keeps what the caller had in it, so pass in an
    // empty string to tell the two cases apart.
    if (m_removeUpdatesStatus->isSet(RemoveUpdatesJobStatus::kErrorStr) &&
        m_removeUpdatesStatus->GetString(RemoveUpdatesJobStatus::kErrorStr, text))
        errorText = text;
    return true;
}
