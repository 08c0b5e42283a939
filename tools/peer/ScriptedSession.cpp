/*
 * Carries one attached session from its first message to its end and picks who answers each
 * message. The call operator repeats ServeNextMessage, which peeks the data format, gives file
 * pushes to StoreFilePush and receives everything else as a raw message. After recording, such a
 * message is offered to the control messages, then to the peer's roles and last to the reply
 * script, and the first that claims it answers it. The Answer methods report whether the session
 * can go on, and that becomes a Step. What changes during a session lives in its Conversation, so
 * the const handler keeps nothing between sessions.
 */
#include "tools/peer/ScriptedSession.h"

#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "platform/msg/XMLDecoder.h"
#include "platform/msg/classes/CNSessionMessages.h"
#include "platform/msg/classes/UpdatePatchesCacheOp.h"
#include "platform/msg/classes/UpdatePatchesRemoteReplies.h"
#include "platform/msg/classes/UpdatePatchesXmlCacheClear.h"
#include "platform/net/CQdNetwork.h"
#include "platform/net/frame/QdsControlIds.h"
#include "platform/net/frame/QdsErrorCodes.h"
#include "platform/xdr/QDSPRecords.h"
#include "tools/peer/PeerOutput.h"
#include "tools/peer/answers/ApplianceCacheAnswer.h"
#include "tools/peer/answers/CacheDownload.h"
#include "tools/peer/answers/ContentDeliveryAnswer.h"
#include "tools/peer/answers/DownloadStatusRelay.h"
#include "tools/peer/answers/OlderReleaseCacheAnswer.h"
#include "tools/peer/answers/RemoteCacheAnswer.h"
#include "tools/peer/answers/UpdateRequestAnswer.h"
#include "tools/peer/commands/ClientJobs.h"

namespace peer {

// Replies with the script's canned result and never starts the command. False ends the session:
// either the request was unreadable, in which case no reply is sent, or the send failed.
bool ScriptedSession::AnswerExec(CQdNetwork* session, const std::string& payload,
                                 const std::string& tag) const {
    CNSession::qdsRemoteExecRequest request;
    if (XMLDecoder::unSerialize(payload, request) != 0) {
        Say(tag + "unreadable remote execution request");
        return false;
    }
    std::string command = request.GetStringOr(CNSession::qdsRemoteExecRequest::kCommand);
    std::vector<std::string> arguments;
    request.GetStringList(CNSession::qdsRemoteExecRequest::kArguments, arguments);
    // Joined with blanks for the printed line only: command ls with the arguments -l and /tmp
    // shows as [ls -l /tmp].
    for (const auto& a : arguments) command += " " + a;
    const ExecReply* canned = m_script.Exec();
    Say(tag + "remote execution of [" + command + "] answered with " +
        (canned ? "canned output" : "exit code 1") + "; nothing was run");
    CNSession::qdsRemoteExecReply reply;
    // Without a canned result the other side still gets a reply, a failed command with exit code 1
    // and a reason on standard error, and is not left waiting.
    reply.SetInt(CNSession::qdsRemoteExecReply::kExitCode, canned ? canned->exitCode : 1);
    reply.SetString(CNSession::qdsRemoteExecReply::kStdOut, canned ? canned->stdOut : "");
    reply.SetString(CNSession::qdsRemoteExecReply::kStdErr,
                    canned ? canned->stdErr : "no scripted answer");
    return session->SendXMLMessage(&reply, 0, -1).IsSuccess();
}

// Needs m_cache, which AnswerByRole tests before control can come here. The result is that of the
// send alone: a refused sender gets a CacheSyncRsp with error code 1 and the reason, and the
// session goes on.
bool ScriptedSession::AnswerCacheRequest(CQdNetwork* session, const std::string& payload,
                                         uint64_t jobId, const std::string& tag) const {
    UpdatePatches::CacheSyncRsp reply;
    std::string summary;
    const std::string from = session->GetRemoteClientName();
    // The sender is checked before the payload is handed over, so the cache never parses a request
    // from a client it takes no orders from.
    if (!m_cache->TakesOrdersFrom(from)) {
        summary = "refused a cache request: " + m_cache->RefusalFor(from);
        reply.SetInt(UpdatePatches::CacheSyncRsp::kErrorCode, 1);
        reply.SetString(UpdatePatches::CacheSyncRsp::kErrorStr,
                        "Refused: " + m_cache->RefusalFor(from));
    } else {
        m_cache->Answer(payload, jobId, reply, summary);
    }
    Say(tag + "remote cache " + m_cache->Root().string() + ": " + summary);
    const CZuError error = session->SendXMLMessage(&reply, 0, -1);
    if (error.IsError())
        Say(tag + "reply failed: " + error.GetErrorText());
    return error.IsSuccess();
}

// Needs both m_cache, for the permission check, and m_contentDelivery.download, for the work. The
// download is given the session itself and not a reply to fill, so its own result decides whether
// the session goes on. A refusal is answered here and ends the session only if it cannot be sent.
bool ScriptedSession::AnswerDownloadRequest(CQdNetwork* session, const std::string& payload,
                                            const std::string& tag) const {
    const std::string from = session->GetRemoteClientName();
    std::string summary;
    bool goOn = true;
    if (!m_cache->TakesOrdersFrom(from)) {
        summary = "refused a download request: " + m_cache->RefusalFor(from);
        UpdatePatches::CacheSyncRsp reply;
        reply.SetInt(UpdatePatches::CacheSyncRsp::kErrorCode, 1);
        reply.SetString(UpdatePatches::CacheSyncRsp::kErrorStr,
                        "Refused: " + m_cache->RefusalFor(from));
        goOn = session->SendXMLMessage(&reply, 0, -1).IsSuccess();
    } else {
        goOn = m_contentDelivery.download->Answer(session, payload, summary);
    }
    Say(tag + "remote cache " + m_cache->Root().string() + ": " + summary);
    return goOn;
}

// Differs from AnswerCacheRequest in that the class of the reply is not fixed: AnswerOperation
// puts the message it chose into the pointer, which is why the pointer is to the base class. A
// refusal is reported as status 2 in a SWAgentCacheOpResp.
bool ScriptedSession::AnswerCacheOperation(CQdNetwork* session, const std::string& payload,
                                           const std::string& tag) const {
    std::unique_ptr<CNMessageBase> reply;
    std::string summary;
    const std::string from = session->GetRemoteClientName();
    if (!m_cache->TakesOrdersFrom(from)) {
        auto refused = std::make_unique<UpdatePatches::SWAgentCacheOpResp>();
        refused->SetInt(UpdatePatches::SWAgentCacheOpResp::kStatus, 2);
        refused->SetString(UpdatePatches::SWAgentCacheOpResp::kErrorStr,
                           "Refused: " + m_cache->RefusalFor(from));
        summary = "refused a software cache operation: " + m_cache->RefusalFor(from);
        reply = std::move(refused);
    } else {
        m_cache->AnswerOperation(payload, reply, summary);
    }
    Say(tag + "remote cache " + m_cache->Root().string() + ": " + summary);
    const CZuError error = session->SendXMLMessage(reply.get(), 0, -1);
    if (error.IsError())
        Say(tag + "reply failed: " + error.GetErrorText());
    return error.IsSuccess();
}

// This request and its reply are XDR records, so the reply is built as bytes in a string and sent
// raw under its own message type. The permission check picks which of two functions builds it; a
// refusal is thus a well-formed record too.
bool ScriptedSession::AnswerOlderReleaseCacheRequest(CQdNetwork* session,
                                                     const std::string& payload, uint64_t jobId,
                                                     const std::string& tag) const {
    std::string reply, summary;
    const std::string from = session->GetRemoteClientName();
    const bool allowed = m_cache->TakesOrdersFrom(from);
    const bool made = allowed
                          ? AnswerOlderReleaseRequest(*m_cache, payload, jobId, reply, summary)
                          : RefuseOlderReleaseRequest(m_cache->RefusalFor(from), reply, summary);
    // There are no bytes to send, so the session is ended; going on would leave the other side
    // waiting for an answer.
    if (!made) {
        Say(tag + "remote cache " + m_cache->Root().string() + ": no reply could be made");
        return false;
    }
    Say(tag + "remote cache " + m_cache->Root().string() + ": " + summary);
    const CZuError error =
        session->SendRawMessage(qdsDataFormatXDR, QDSP_MSG_REMOTE_CACHE_RSP, reply, -1);
    if (error.IsError())
        Say(tag + "reply failed: " + error.GetErrorText());
    return error.IsSuccess();
}

// Answers an unreadable request with error code 1 and keeps the session, where AnswerExec would
// end it. For a readable request the flags shape only the printed line; the reply is error code 0
// whichever are set, even none.
bool ScriptedSession::AnswerClearXmlCache(CQdNetwork* session, const std::string& payload,
                                          const std::string& tag) const {
    UpdatePatches::ClearXMLCache request;
    UpdatePatches::GenericResponse reply;
    if (XMLDecoder::unSerialize(payload, request) != 0) {
        Say(tag + "unreadable request to clear the cached XML lists, refused");
        reply.SetInt(UpdatePatches::GenericResponse::kErrorCode, 1);
        reply.SetString(UpdatePatches::GenericResponse::kErrorStr, "unreadable request");
    } else {
        std::string dropped;
        // Only the value 1 selects a list, and an absent flag counts as 0. Both flags give
        // "package XML and BinaryInfo XML"; the second alone gives "BinaryInfo XML", without the
        // joining word.
        if (request.GetIntOr(UpdatePatches::ClearXMLCache::kPackages, 0) == 1)
            dropped = "package XML";
        if (request.GetIntOr(UpdatePatches::ClearXMLCache::kBinaryInfo, 0) == 1)
            dropped += std::string(dropped.empty() ? "" : " and ") + "BinaryInfo XML";
        Say(tag + "cached XML lists dropped: " + (dropped.empty() ? "none" : dropped));
        reply.SetInt(UpdatePatches::GenericResponse::kErrorCode, 0);
    }
    const CZuError error = session->SendXMLMessage(&reply, 0, -1);
    if (error.IsError())
        Say(tag + "reply failed: " + error.GetErrorText());
    return error.IsSuccess();
}

// True only if the conversation ended well: a disconnect was answered, a disconnect reply came in,
// or the other side closed between two messages. The job number goes into the prefix of the
// printed lines, the names of recorded files and the calls to the remote cache.
bool ScriptedSession::operator()(CQdNetwork* session, uint64_t jobId) const {
    Conversation talk{session, jobId, "peer: session " + std::to_string(jobId) + ": "};
    const auto& attach = session->GetAttachRequest();
    Say(talk.tag + "'" + session->GetRemoteClientName() + "' from " + session->GetPeerName() +
        " attached to " +
        (attach.library.empty() ? "the session port" : attach.library + "/" + attach.entry));
    // Tested before the first read, so whatever the other side has already sent stays unanswered,
    // and false marks the session as failed.
    if (m_dropAfterAttach) {
        Say(talk.tag + "dropped after the attach, nothing read");
        return false;
    }
    for (;;) {
        const Step step = ServeNextMessage(talk);
        if (step != Step::Next)
            return step == Step::EndWell;
    }
}

// Takes one message or one file push off the session and has it answered. Next asks the caller to
// call again; after either of the other steps nothing more is read.
ScriptedSession::Step ScriptedSession::ServeNextMessage(Conversation& talk) const {
    CQdNetwork* session = talk.session;
    qdsDataFormat format = qdsDataFormatNone;
    bool timedOut = false;
    // Peeked and not received, because a file push needs a different receive call than a message,
    // and the choice has to be made before anything is consumed.
    CZuError error = session->PeekDataFormat(format, m_idleSecs, &timedOut);
    if (error.GetErrorCode() == platform::net::QDS_E_CONNECTION_LOST) {
        // Between messages, the other side closing the session is how a conversation ends that
        // it did not end with an end-of-conversation message: a normal end.
        Say(talk.tag + "ended by '" + session->GetRemoteClientName() +
            "', who closed the session after " + std::to_string(talk.messages) + " message(s)");
        return Step::EndWell;
    }
    if (error.IsError()) {
        Say(talk.tag + "ended: " + error.GetErrorText());
        return Step::EndBadly;
    }
    if (format == qdsDataFormatFile)
        return StoreFilePush(talk);
    uint32_t type = 0;
    std::string payload;
    // A connection lost during this call is a bad end, unlike one found by the peek above, because
    // a message had already begun.
    error = session->ReceiveRawMessage(&format, &type, &payload, nullptr, m_idleSecs, &timedOut);
    if (error.IsError()) {
        Say(talk.tag + "ended: " + error.GetErrorText());
        return Step::EndBadly;
    }
    // Counts for the closing line whether or not a record folder is set. File pushes have returned
    // before this point and are not counted.
    ++talk.messages;
    Say(talk.tag + "received " + FormatName(format) + " " + Hex(type) + " (" +
        std::to_string(payload.size()) + " bytes)");
    // Done before the message is judged, so control messages and messages that nobody answers are
    // kept as well.
    Record(talk, format, type, payload);
    if (IsControlMessage(type))
        return AnswerControl(talk, type);
    // The condition tests whether a role claimed the message, not how it went: an empty optional
    // falls through to the script, while one that holds false ends the session.
    if (const std::optional<bool> goOn = AnswerByRole(talk, format, type, payload))
        return *goOn ? Step::Next : Step::EndBadly;
    return AnswerByScript(talk, format, type, payload);
}

// A failed push does not end the session by itself. As long as the connection is still good the
// next message is read, so the other side can go on after one refused file.
ScriptedSession::Step ScriptedSession::StoreFilePush(Conversation& talk) const {
    std::string stored;
    bool timedOut = false;
    const CZuError error = talk.session->ReceiveFilePush(m_root, m_idleSecs, &timedOut, &stored);
    Say(talk.tag + (error.IsSuccess() ? "stored file " + stored
                                      : "refused file push: " + error.GetErrorText()));
    return talk.session->IsConnectionGood() ? Step::Next : Step::EndBadly;
}

void ScriptedSession::Record(Conversation& talk, qdsDataFormat format, uint32_t type,
                             const std::string& payload) const {
    if (m_recordFolder.empty())
        return;
    // The counter rises only when a file is written, so the files of session 7 begin with 7-1-,
    // 7-2- and so on without gaps. The job number in front keeps sessions that share the folder
    // apart.
    const auto file =
        m_recordFolder / (std::to_string(talk.jobId) + "-" + std::to_string(++talk.received) + "-" +
                          FormatName(format) + "-" + Hex(type) + ".bin");
    std::ofstream(file, std::ios::binary) << payload;
}

// Judges by the type alone, whatever the format. As this is asked before the roles and the script,
// a reply rule for one of these types is never reached.
bool ScriptedSession::IsControlMessage(uint32_t type) {
    return type == platform::net::QDS_MSG_DISCONNECT ||
           type == platform::net::QDS_MSG_DISCONNECT_REPLY ||
           type == platform::net::QDS_MSG_ABORT || type == platform::net::QDS_MSG_ABORT_REPLY;
}

// Expects a type that IsControlMessage accepts, since anything but a disconnect or its reply is
// handled as an abort. A disconnect is a good end only if the answer to it could be sent.
ScriptedSession::Step ScriptedSession::AnswerControl(Conversation& talk, uint32_t type) const {
    if (type == platform::net::QDS_MSG_DISCONNECT) {
        Say(talk.tag + "end of conversation, answered");
        return talk.session->ReplyDisconnect(-1).IsSuccess() ? Step::EndWell : Step::EndBadly;
    }
    if (type == platform::net::QDS_MSG_DISCONNECT_REPLY) {
        Say(talk.tag + "end of conversation");
        return Step::EndWell;
    }
    Say(talk.tag + "aborted by the other side, status " + Hex(talk.session->GetPeerAbortStatus()));
    talk.session->AbortConnection(0, -1);
    return Step::EndBadly;
}

// The tests run in a fixed order and the first match answers, so moving one can change who gets a
// message.
std::optional<bool> ScriptedSession::AnswerByRole(Conversation& talk, qdsDataFormat format,
                                                  uint32_t type, const std::string& payload) const {
    CQdNetwork* session = talk.session;
    const std::string& tag = talk.tag;
    const bool xml = format == qdsDataFormatXML;
    const bool xdr = format == qdsDataFormatXDR;
    // Depends on no role pointer, so these requests are answered in every setup. The script
    // influences them through its canned result, not through its reply rules.
    if (xml && type == CNSession::qdsRemoteExecRequest().getTagID())
        return AnswerExec(session, payload, tag);
    // One of the two roles is enough, so AnswerUpdateRequest has to cope with the other pointer,
    // or the relay, being null.
    if (xdr && type == QDSP_MSG_UA_REMOTE_UPDATE_REQ && (m_jobs != nullptr || m_cache != nullptr))
        return AnswerUpdateRequest(session, payload, m_jobs, m_cache, m_relay, tag);
    if (m_jobs != nullptr && m_jobs->Handles(format, type))
        return m_jobs->Answer(session, type, payload, tag);
    // Stands before the remote cache: with both set, a message that m_download claims does not
    // reach m_contentDelivery.download.
    if (m_download != nullptr && xml && m_download->Handles(type, payload)) {
        std::string summary;
        const bool goOn = m_download->Answer(session, type, payload, summary);
        Say(tag + summary);
        return goOn;
    }
    if (m_contentDelivery.statusRelay != nullptr && xml && DownloadStatusRelay::Handles(type)) {
        std::string summary;
        const bool goOn = m_contentDelivery.statusRelay->Answer(session, type, payload, summary);
        Say(tag + summary);
        return goOn;
    }
    // Past this test m_cache is set. AnswerAsRemoteCache and the methods it calls use it without
    // testing again.
    if (m_cache == nullptr)
        return std::nullopt;
    return AnswerAsRemoteCache(talk, format, type, payload);
}

std::optional<bool> ScriptedSession::AnswerAsRemoteCache(Conversation& talk, qdsDataFormat format,
                                                         uint32_t type,
                                                         const std::string& payload) const {
    CQdNetwork* session = talk.session;
    const std::string& tag = talk.tag;
    // One XDR type is the cache's; the others go back to the script. The optional is spelled out
    // because bool and nullopt have no common type for the conditional operator.
    if (format == qdsDataFormatXDR)
        return type == QDSP_MSG_REMOTE_CACHE_REQ
                   ? std::optional<bool>(
                         AnswerOlderReleaseCacheRequest(session, payload, talk.jobId, tag))
                   : std::nullopt;
    if (format != qdsDataFormatXML)
        return std::nullopt;
    // Asked before the type tests because it is given the payload too, and what it claims must not
    // be taken by them. Without a download role such a message simply moves on to those tests.
    if (m_contentDelivery.download != nullptr && CacheDownload::Handles(type, payload))
        return AnswerDownloadRequest(session, payload, tag);
    if (type == UpdatePatches::CacheOpReq().getTagID())
        return AnswerCacheRequest(session, payload, talk.jobId, tag);
    if (type == UpdatePatches::SWAgentCacheOpReq().getTagID())
        return AnswerCacheOperation(session, payload, tag);
    if (IsApplianceRequest(type))
        return AnswerApplianceRequest(session, *m_cache, type, payload, tag);
    return std::nullopt;
}

// The last stop for a message. Having no answer is not an error: the session prints why and waits
// for the next message, and only a failed send ends it.
ScriptedSession::Step ScriptedSession::AnswerByScript(Conversation& talk, qdsDataFormat format,
                                                      uint32_t type,
                                                      const std::string& payload) const {
    // Looked up before the built-in answer is considered, so a matching rule wins even if it only
    // says to ignore the message.
    const ReplyRule* rule = m_script.Find(format, type);
    // As the central server's update service the peer drops its cached XML lists when asked,
    // unless the script says otherwise.
    if (rule == nullptr && format == qdsDataFormatXML &&
        type == UpdatePatches::ClearXMLCache().getTagID())
        return AnswerClearXmlCache(talk.session, payload, talk.tag) ? Step::Next : Step::EndBadly;
    if (rule == nullptr || rule->ignore) {
        Say(talk.tag + (rule == nullptr ? "no scripted reply"
                                        : "ignored by line " + std::to_string(rule->line)));
        return Step::Next;
    }
    // Format and type come from the rule and not from the request, so a script may answer an XML
    // message with an XDR record.
    const CZuError error =
        talk.session->SendRawMessage(rule->replyFormat, rule->replyType, rule->replyPayload, -1);
    if (error.IsError()) {
        Say(talk.tag + "reply failed: " + error.GetErrorText());
        return Step::EndBadly;
    }
    Say(talk.tag + "replied " + FormatName(rule->replyFormat) + " " + Hex(rule->replyType) + " (" +
        std::to_string(rule->replyPayload.size()) + " bytes, line " + std::to_string(rule->line) +
        ")");
    return Step::Next;
}

}  // namespace peer
