// upd-peer ping and send: attach to the host as the client named in the peer's certificate, send
// a message, print the reply, end the conversation.
#include <fstream>
#include <iostream>

#include "cli/HostOptions.h"
#include "platform/msg/CNMessageBase.h"
#include "platform/msg/MessageCatalog.h"
#include "platform/msg/XMLEncoder.h"
#include "platform/net/CQdNetwork.h"
#include "platform/net/frame/QdsEntryNames.h"
#include "platform/net/tls/CQdsTlsContext.h"
#include "platform/xdr/QDSPRecords.h"
#include "tools/peer/PeerOutput.h"
#include "tools/peer/PeerSession.h"
#include "tools/peer/ReplyScript.h"
#include "tools/peer/commands/Commands.h"

namespace peer {

// The options hold pointers into `t`, which Parse fills in, so the target has to live at least
// until parsing is done. Required() applies to the option named just before it: certs and port
// must be given, the others may be left out.
void AddTargetOptions(host::HostOptions& opts, Target& t) {
    opts.Text("certs", &t.certs,
              "folder with ca.crt, identity.crt and identity.key (upd-host cert issue)")
        .Required()
        .Text("address", &t.address, "host address (default 127.0.0.1)")
        .Number("port", &t.port, 1, 65535, "host port")
        .Required()
        .Text("library", &t.library, "library to attach to (default: the update server)")
        .Text("entry", &t.entry, "entry to attach to")
        .Number("timeout", &t.timeoutSecs, 1, 86400,
                "seconds to wait for each answer (default 120)");
}

// Loads the certificates, then attaches under the name they carry. On failure the reason is
// already printed under the command's name and the result is null, so a caller only has to return
// its status; `ownName` is written on success only.
std::unique_ptr<CQdNetwork> Connect(const char* command, const Target& t, std::string* ownName) {
    std::shared_ptr<platform::net::CQdsTlsContext> tls;
    const platform::net::QdsStatus loaded = platform::net::CQdsTlsContext::Load(t.certs, tls);
    if (loaded.IsError()) {
        std::cerr << command << ": " << loaded.text << "\n";
        return nullptr;
    }
    auto session = std::make_unique<CQdNetwork>(tls);
    qdsExecuteRemoteDllType request;
    // The record's name fields have a fixed size: snprintf cuts a longer name and still ends it
    // with a zero.
    std::snprintf(request.libraryName, sizeof request.libraryName, "%s", t.library.c_str());
    std::snprintf(request.entryName, sizeof request.entryName, "%s", t.entry.c_str());
    const std::string host =
        (t.address.find(':') != std::string::npos ? "[" + t.address + "]" : t.address) + ":" +
        std::to_string(t.port);
    bool timedOut = false;
    const CZuError error = session->Attach_RemoteDLL(host.c_str(), &request, tls->OwnName().c_str(),
                                                     static_cast<int>(t.timeoutSecs), &timedOut);
    if (error.IsError()) {
        std::cerr << command << ": cannot attach to " << host << ": " << error.GetErrorText()
                  << "\n";
        return nullptr;
    }
    Say(std::string(command) + ": attached to " + host + " as '" + tls->OwnName() + "' (host '" +
        session->GetRemoteClientName() + "', TLS)");
    if (ownName)
        *ownName = tls->OwnName();
    return session;
}

// Attaching alone is not enough for success: the host must also answer the end of the conversation
// within the timeout, otherwise the status is 1.
int RunPing(const std::vector<std::string>& args) {
    host::HostOptions opts(
        "ping", "upd-peer ping: attach to the host over TLS and end the conversation", "upd-peer");
    Target target;
    AddTargetOptions(opts, target);
    if (auto exit = opts.Parse(args))
        return *exit;
    auto session = Connect("ping", target);
    if (!session)
        return 1;
    const CZuError ended = session->Disconnect(static_cast<int>(target.timeoutSecs));
    if (ended.IsError()) {
        std::cerr << "ping: the host did not end the conversation: " << ended.GetErrorText()
                  << "\n";
        return 1;
    }
    Say("ping: host '" + session->GetRemoteClientName() + "' answered the end of conversation");
    return 0;
}

// The message is settled completely before connecting, so a wrong argument ends with status 2
// without the host noticing. Then come the rounds of sending and, if asked for, receiving, and
// last the chosen way to end. Failures to serialize, connect, send or receive give status 1.
int RunSend(const std::vector<std::string>& args) {
    host::HostOptions opts(
        "send",
        "upd-peer send: attach to the host as a named client, send one message, print the reply",
        "upd-peer");
    Target target;
    std::string xdrType, xmlType, xmlClass, payloadArg, replyOut, end = "disconnect";
    long long times = 1;
    // The subsystem of the server's XDR records unless told otherwise.
    std::string subsystemText = Hex(QDSP_SUBSYSTEM);
    const std::string subsystemHelp = "message subsystem (default " + subsystemText + ")";
    AddTargetOptions(opts, target);
    opts.Text("xdr", &xdrType, "send an XDR message of this type")
        .Text("xml", &xmlType, "send an XML message with this tag id")
        .Text("xml-class", &xmlClass,
              "send an empty XML message of this class (such as UpdatePatches::GenericResponse)")
        .Number("times", &times, 1, 100, "send the message this many times (default 1)")
        .Text("payload", &payloadArg, "the message: @file, \"text\" or hex:... (default: empty)")
        .Flag("wait-reply", "wait for one reply and print it")
        .Text("reply-out", &replyOut, "write the reply's payload to this file")
        .Text("subsystem", &subsystemText, subsystemHelp.c_str())
        .Text("end", &end, "how to end: disconnect (default), abort or none");
    if (auto exit = opts.Parse(args))
        return *exit;
    // Each negated test counts as 0 or 1, so the sum is the number of options given: --xdr with
    // --xml makes 2 and is refused. None at all is allowed and means that nothing is sent.
    if (!xdrType.empty() + !xmlType.empty() + !xmlClass.empty() > 1) {
        std::cerr << "send: --xdr, --xml and --xml-class exclude each other\n";
        return 2;
    }
    if (end != "disconnect" && end != "abort" && end != "none") {
        std::cerr << "send: --end is disconnect, abort or none\n";
        return 2;
    }
    uint32_t type = 0;
    uint32_t subsystem = 0;
    if (!ParseNumber(subsystemText, subsystem)) {
        std::cerr << "send: bad subsystem '" << subsystemText << "'\n";
        return 2;
    }
    // With --xml-class both texts are empty, so the type stays 0 here and is taken from the
    // message further down.
    const std::string& typeText = xdrType.empty() ? xmlType : xdrType;
    if (!typeText.empty() && !ParseNumber(typeText, type)) {
        std::cerr << "send: bad type '" << typeText << "'\n";
        return 2;
    }
    std::string payload, why;
    if (!payloadArg.empty() && !ParsePayload(payloadArg, ".", payload, why)) {
        std::cerr << "send: " << why << "\n";
        return 2;
    }
    if (!xmlClass.empty()) {
        const auto* cls = platform::msg::MessageCatalog::Instance().FindByQualifiedName(xmlClass);
        if (cls == nullptr) {
            std::cerr << "send: no XML message class '" << xmlClass << "'\n";
            return 2;
        }
        const CNMessageBase message(cls);
        // The payload is the serialized message itself, which leaves no place for one given by
        // hand.
        if (!payloadArg.empty()) {
            std::cerr << "send: --xml-class takes no --payload\n";
            return 2;
        }
        if (XMLEncoder::serialize(message, payload) != 0) {
            std::cerr << "send: cannot write a message of class '" << xmlClass << "'\n";
            return 1;
        }
        // The class determines the tag id, so the type sent always matches the payload.
        type = message.getTagID();
    }
    auto session = Connect("send", target);
    if (!session)
        return 1;
    // Set once, before the first send, and for XML as well as XDR messages.
    session->SetSubSystemId(static_cast<int>(subsystem));
    int status = 0;
    // False when no message was chosen. The rounds then only receive: --times 3 with --wait-reply
    // reads up to three messages the host sends unasked, and without --wait-reply they do nothing.
    const bool sending = !typeText.empty() || !xmlClass.empty();
    for (long long round = 0; round < times; ++round) {
        if (sending) {
            // Both --xml and --xml-class leave xdrType empty and so go out as XML.
            const qdsDataFormat format = xdrType.empty() ? qdsDataFormatXML : qdsDataFormatXDR;
            CZuError error = session->SendRawMessage(format, type, payload,
                                                     static_cast<int>(target.timeoutSecs));
            // Returning from inside the loop skips the --end step; the session is destroyed with
            // its unique_ptr.
            if (error.IsError()) {
                std::cerr << "send: " << error.GetErrorText() << "\n";
                return 1;
            }
            Say("send: sent " + std::string(FormatName(format)) + " " + Hex(type) + " (" +
                std::to_string(payload.size()) + " bytes)");
        }
        // Waiting belongs to the round, so --times 3 goes send, reply, send, reply, send, reply.
        // Without the flag the messages follow one another and no reply is read.
        if (opts.Has("wait-reply")) {
            qdsDataFormat format = qdsDataFormatNone;
            uint32_t replyType = 0;
            std::string reply;
            bool timedOut = false;
            CZuError error =
                session->ReceiveRawMessage(&format, &replyType, &reply, nullptr,
                                           static_cast<int>(target.timeoutSecs), &timedOut);
            if (error.IsError()) {
                std::cerr << "send: no reply: " << error.GetErrorText() << "\n";
                return 1;
            }
            Say("send: reply " + std::string(FormatName(format)) + " " + Hex(replyType) + " (" +
                std::to_string(reply.size()) + " bytes)");
            // Opening the file truncates it, so after several rounds it holds the last reply only.
            // Binary mode keeps the bytes as received.
            if (!replyOut.empty())
                std::ofstream(replyOut, std::ios::binary) << reply;
            // With the connection gone, further rounds and a Disconnect would have nobody to talk
            // to. A reply did arrive, so this counts as success even when rounds remain.
            if (!session->IsConnectionGood())
                return 0;  // the reply ended the conversation
        }
    }
    // The one ending that can change the status: a host that does not complete the end of the
    // conversation makes it 1, even though all messages were sent.
    if (end == "disconnect") {
        CZuError error = session->Disconnect(static_cast<int>(target.timeoutSecs));
        Say(error.IsSuccess() ? "send: conversation ended" : "send: " + error.GetErrorText());
        status = error.IsSuccess() ? 0 : 1;
    } else if (end == "abort") {
        // Does not wait for the host, and the status stays 0. With "none" neither call is made and
        // the session is just destroyed on return.
        session->AbortConnection(0, -1);
        Say("send: conversation aborted");
    }
    return status;
}

}  // namespace peer
