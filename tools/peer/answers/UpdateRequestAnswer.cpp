/*
 * Answers an install-updates request either by installing on this peer or by relaying it to a
 * client. AnswerUpdateRequest decodes the payload and checks the update ids before it looks at the
 * peer's role, so a malformed request reaches neither the installation nor a client. With jobs
 * given it installs; otherwise, with both a cache and a relay, it checks the sender and lets Relay
 * open a second session to the client. Each outcome, refusals included, goes back through Reply,
 * whose result tells the caller whether the session can go on.
 */
#include "tools/peer/answers/UpdateRequestAnswer.h"

#include <vector>

#include "platform/net/CQdNetwork.h"
#include "platform/net/frame/QdsControlIds.h"
#include "platform/net/frame/QdsEntryNames.h"
#include "platform/xdr/QDSPRecords.h"
#include "platform/xdr/qdsDatabuf_v2.h"
#include "tools/peer/PeerOutput.h"
#include "tools/peer/answers/RemoteCacheAnswer.h"
#include "tools/peer/commands/ClientJobs.h"

namespace peer {
namespace {

// Takes the text by value because the record needs a writable char pointer, which this copy
// supplies. True means the reply was sent, whatever status it carries.
bool Reply(CQdNetwork* session, int32_t status, std::string text, const std::string& tag) {
    qdsDatabuf_v2 out;
    std::vector<std::uint8_t> bytes;
    if (!out.Allocate(sizeof(QDSP_UARemoteUpdateRsp)))
        return false;
    auto* reply = out.Record<QDSP_UARemoteUpdateRsp>();
    reply->status = status;
    reply->errorText = text.empty() ? nullptr : text.data();
    const bool encoded = out.EncodeRecord(QDSP_MSG_UA_REMOTE_UPDATE_RSP, bytes) == 0;
    // The pointer was only borrowed from `text` for the encoding; it is cleared so that the record
    // does not keep a buffer it does not own.
    reply->errorText = nullptr;
    if (!encoded)
        return false;
    session->SetSubSystemId(static_cast<int>(QDSP_SUBSYSTEM));
    const CZuError error = session->SendRawMessage(qdsDataFormatXDR, QDSP_MSG_UA_REMOTE_UPDATE_RSP,
                                                   std::string(bytes.begin(), bytes.end()), -1);
    if (error.IsError())
        Say(tag + "reply failed: " + error.GetErrorText());
    return error.IsSuccess();
}

// The update ids of the patch list; false when a name is no id.
bool UpdateIds(const QDSP_UARemoteUpdateReq& request, std::vector<int>& ids, std::string& why) {
    for (uint32_t i = 0; i < request.patchCount; ++i) {
        const char* name = request.patches[i].name != nullptr ? request.patches[i].name : "";
        const std::string text(name);
        // At most nine digits, since 999999999 still fits an int and std::stoi therefore cannot
        // overflow; ten digits might. Leading zeros pass, so "0012" becomes 12. On a refusal `ids`
        // keeps the entries read so far, and the caller drops them.
        if (text.empty() || text.size() > 9 ||
            text.find_first_not_of("0123456789") != std::string::npos) {
            why = "'" + text + "' is no update id";
            return false;
        }
        ids.push_back(std::stoi(text));
    }
    return true;
}

// The parts of a network name "host*client*port"; false without a port from 1 to 65535.
bool SplitNetworkName(const std::string& name, std::string& host, std::string& client,
                      unsigned& port) {
    // For "cl1*node*8400" the stars are at 3 and 8, which gives host "cl1", client "node" and
    // digits "8400". A name with fewer than two stars or with an empty host is refused; an empty
    // client part is accepted.
    const auto first = name.find('*');
    const auto second = first == std::string::npos ? first : name.find('*', first + 1);
    if (first == 0 || second == std::string::npos)
        return false;
    host = name.substr(0, first);
    client = name.substr(first + 1, second - first - 1);
    // Everything after the second star, so a third star ends up among the digits and fails the
    // check below.
    const std::string digits = name.substr(second + 1);
    if (digits.empty() || digits.size() > 5 ||
        digits.find_first_not_of("0123456789") != std::string::npos)
        return false;
    // Five digits can still reach 99999, hence the range check after the conversion.
    port = static_cast<unsigned>(std::stoul(digits));
    return port >= 1 && port <= 65535;
}

// Passes the request on to the client and returns its reply's status and text.
bool Relay(const UpdateRelay& relay, const std::string& clientNetworkName,
           const std::string& payload, int32_t& status, std::string& text) {
    // On false, `text` holds the reason and `status` is untouched; on true, both come from the
    // client, whose status may itself report a failure.
    std::string host, client;
    unsigned port = 0;
    if (!SplitNetworkName(clientNetworkName, host, client, port)) {
        text = "the request names no reachable client ('" + clientNetworkName + "')";
        return false;
    }
    Target target;
    target.certs = relay.certs;
    target.address = host;
    target.port = port;
    target.library = platform::net::kQdsClientLibrary;
    target.entry = platform::net::kQdsClientEntry;
    target.timeoutSecs = relay.timeoutSecs;
    auto session = Connect("relay", target);
    if (!session) {
        text = "cannot reach client " + client;
        return false;
    }
    const int timeout = static_cast<int>(relay.timeoutSecs);
    session->SetSubSystemId(static_cast<int>(QDSP_SUBSYSTEM));
    // The payload goes out byte for byte as it came in, not encoded again from the decoded record.
    CZuError error =
        session->SendRawMessage(qdsDataFormatXDR, QDSP_MSG_UA_REMOTE_UPDATE_REQ, payload, timeout);
    qdsDataFormat format = qdsDataFormatNone;
    uint32_t type = 0;
    std::string reply;
    if (error.IsSuccess())
        error = session->ReceiveRawMessage(&format, &type, &reply, nullptr, timeout);
    // `type` starts at 0, so without a received reply it cannot pass for the expected one. A reply
    // of another type is treated like no answer.
    if (error.IsError() || type != QDSP_MSG_UA_REMOTE_UPDATE_RSP) {
        text = "client " + client + " did not answer: " +
               (error.IsError() ? error.GetErrorText() : std::string("unexpected reply"));
        return false;
    }
    // Ends the session with the client politely; the result is ignored because the reply is
    // already in hand.
    session->SendRawMessage(qdsDataFormatXDR, platform::net::QDS_MSG_DISCONNECT, {}, timeout);
    qdsDatabuf_v2 in;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(reply.data());
    const auto* record = in.DecodeRecord(QDSP_MSG_UA_REMOTE_UPDATE_RSP, bytes, reply.size()) == 0
                             ? in.Record<QDSP_UARemoteUpdateRsp>()
                             : nullptr;
    if (record == nullptr) {
        text = "client " + client + " sent an unreadable reply";
        return false;
    }
    status = record->status;
    // Copied into the caller's string, because the record belongs to `in`, which ends with this
    // function.
    text = record->errorText != nullptr ? record->errorText : "";
    return true;
}

}  // namespace

bool AnswerUpdateRequest(CQdNetwork* session, const std::string& payload, const ClientJobs* jobs,
                         const RemoteCacheAnswer* cache, const UpdateRelay* relay,
                         const std::string& tag) {
    qdsDatabuf_v2 in;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(payload.data());
    // The record lives in `in`, so `in` must stay in scope as long as `request` is used.
    const auto* request = in.DecodeRecord(QDSP_MSG_UA_REMOTE_UPDATE_REQ, bytes, payload.size()) == 0
                              ? in.Record<QDSP_UARemoteUpdateReq>()
                              : nullptr;
    if (request == nullptr) {
        Say(tag + "unreadable install-updates request, refused");
        return Reply(session, 1, "unreadable install-updates request", tag);
    }
    // The client's name serves only for the printed lines; the relay finds the client by the
    // network name in the next field.
    const std::string client = request->texts[0] != nullptr ? request->texts[0] : "";
    const std::string network = request->texts[1] != nullptr ? request->texts[1] : "";
    const std::string job = "job " + std::to_string(request->jobId) + ": ";
    std::vector<int> ids;
    std::string why;
    if (!UpdateIds(*request, ids, why)) {
        Say(tag + job + "install refused: " + why);
        return Reply(session, 1, why, tag);
    }
    // Jobs take precedence: a peer given both jobs and a cache installs here and relays nothing.
    if (jobs != nullptr) {
        const int changed = jobs->InstallUpdates(request->jobId, ids, why);
        // Only a negative count is a failure; 0 changed packages is still answered with status 0.
        if (changed < 0) {
            Say(tag + job + "install failed: " + why);
            return Reply(session, 1, why, tag);
        }
        Say(tag + job + "installed " + std::to_string(ids.size()) + " update(s) on " +
            std::to_string(changed) + " package(s)");
        return Reply(session, 0, "", tag);
    }
    if (cache != nullptr && relay != nullptr) {
        const std::string from = session->GetRemoteClientName();
        // Checked before Relay, so that a sender who may not give orders causes no connection to
        // the client.
        if (!cache->TakesOrdersFrom(from)) {
            Say(tag + job + "install refused: " + cache->RefusalFor(from));
            return Reply(session, 1, "Refused: " + cache->RefusalFor(from), tag);
        }
        // Starts as a failure; Relay overwrites it only once it has read the client's reply.
        int32_t status = 1;
        std::string text;
        // The texts can carry the client's own words, several lines among them: each line is
        // printed on its own after the prefix, its other control characters shown.
        if (!Relay(*relay, network, payload, status, text)) {
            SayLines(tag + job + "install for " + client + " not passed on: ", text);
            return Reply(session, 1, text, tag);
        }
        Say(tag + job + "install passed on to " + client + ": status " + std::to_string(status));
        if (!text.empty())
            SayLines(tag + job + "text from " + client + ": ", text);
        // The client's status and text go back unchanged, so the sender sees a failed installation
        // as the client reported it.
        return Reply(session, status, text, tag);
    }
    // Reached without jobs when the cache or the relay is missing, since relaying needs both.
    Say(tag + job + "install refused: this peer plays no client installation");
    return Reply(session, 1, "no client installation here", tag);
}

}  // namespace peer
