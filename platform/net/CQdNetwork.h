// One network session between this machine and another: the conversation of messages, control
// messages and file pushes that the update library has with a client's or a remote cache's
// update library, and that the host has with the clients that reach it.
//
// A session is made with `new (std::nothrow) CQdNetwork()` and attached to a remote library
// entry (Attach_RemoteDLL) or session service (Attach_RemotePort); the host's session server
// hands its handlers sessions already attached. Every session runs inside mutual TLS with
// certificates of the instance CA; GetRemoteClientName is the name in the peer's certificate.
// Destroying the session detaches it.
//
// Every operation returns a CZuError (code 0 on success, else a QDS_E_... code of
// QdsErrorCodes.h; 0x09000022 when the connection was lost) and, where it takes one, sets the
// timed-out flag. A time-out of -1 (or 0) means the caller set none: the session's own limit
// applies (120 s for attaches, one hour for receives, ten minutes for sends), because every wait
// on the network has a deadline. A time-out, a lost connection or a frame that breaks the frame
// rules ends the session (IsConnectionGood is false from then on). A session is used by one
// thread at a time.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/base/CZuError.h"
#include "platform/base/Export.h"
#include "platform/log/EvDebug.h"
#include "platform/net/CSessionPort.h"
#include "platform/net/frame/QdsPayloads.h"
#include "platform/net/frame/QdsStatus.h"
#include "platform/net/frame/qdsDataFormat.h"
#include "platform/net/qdsSessionRecords.h"

class qdsDatabuf_v2;
class CNMessageBase;

namespace platform::net {
class CQdsTlsContext;
class CQdsTlsChannel;
class CQdsFrameReader;
class CQdsFileReceiver;
class QdsFrameShare;
struct QdsFrame;
struct QdsDeadline;
enum class QdsFrameKind : uint16_t;
}  // namespace platform::net

class CQdNetwork {
  public:
    // Uses the TLS material of <instance home>/certs, read at the first attach.
    CQdNetwork();
    // Uses the given TLS material (the peer program, tests, the session server).
    UPD_EXPORT explicit CQdNetwork(std::shared_ptr<platform::net::CQdsTlsContext> tls);
    UPD_EXPORT ~CQdNetwork();
    CQdNetwork(const CQdNetwork&) = delete;
    CQdNetwork& operator=(const CQdNetwork&) = delete;

    // For the session server: a session accepted and attached by `request`.
    static std::unique_ptr<CQdNetwork> FromAccepted(
        std::unique_ptr<platform::net::CQdsTlsChannel> channel,
        platform::net::QdsAttachRequest request);

    // Attaches to the library entry named by `request` on `host` (see QdsAddress.h for the host
    // forms); `machine` is this machine's name for the peer's log, or null.
    UPD_EXPORT CZuError Attach_RemoteDLL(const char* host, const qdsExecuteRemoteDllType* request,
                                         const char* machine, int timeoutSecs, bool* timedOut);
    // Attaches to the session service of `host` on the port `port` names.
    CZuError Attach_RemotePort(const char* host, const CSessionPort& port, const char* name,
                               int timeoutSecs, bool* timedOut);

    // Attached, and the connection not closed.
    bool IsConnected() const;
    // Connected, and neither side has ended, aborted or broken the conversation.
    UPD_EXPORT bool IsConnectionGood() const;

    // Ends the conversation: sends the end-of-conversation message, waits for the peer's answer
    // (or its closing) and closes.
    UPD_EXPORT CZuError Disconnect(int timeoutSecs, bool* timedOut = nullptr);
    // Answers a peer's end-of-conversation message and closes.
    UPD_EXPORT CZuError ReplyDisconnect(int timeoutSecs, bool* timedOut = nullptr);
    // Sends the abort message with `status` (unless the peer aborted first) and closes.
    UPD_EXPORT CZuError AbortConnection(long status, int timeoutSecs, bool* timedOut = nullptr);

    // The format of the next frame, which stays in place for the next receive.
    UPD_EXPORT CZuError PeekDataFormat(qdsDataFormat& format, int timeoutSecs, bool* timedOut);

    // XDR messages: the record of that message type held in (or decoded into) the buffer; the
    // record is encoded and decoded by the message type's XDR filter. Control messages (the
    // end-of-conversation and abort ids) need no buffer and arrive with an empty one, whichever
    // kind of frame they came in. A receive sets `msgType` to the type that arrived. When the next
    // message is an XML one, the receive fails and leaves it for ReceiveXMLMessage.
    CZuError SendXDRMessage(unsigned long msgType, qdsDatabuf_v2* databuf, int flags,
                            int timeoutSecs, bool* timedOut = nullptr);
    CZuError ReceiveXDRMessage(unsigned long* msgType, qdsDatabuf_v2* databuf,
                               qdsHostProtocolHeader* header, int flags, int timeoutSecs,
                               bool* timedOut);
    CZuError ReceiveXDRMessage(uint32_t* msgType, qdsDatabuf_v2* databuf,
                               qdsHostProtocolHeader* header, int flags, int timeoutSecs,
                               bool* timedOut);
    // Frees what receiving put into the buffer (the decoded record's texts and arrays).
    void FreeXDRMessage(unsigned long msgType, qdsDatabuf_v2* databuf);

    // XML messages, in the message library's text form, tagged with the message's tag id. A
    // received message is made by the session (the class its tag names, which the document's
    // element must name too; for control messages the session message class of the id) and
    // belongs to the caller. When the next message is an XDR one (other than a control
    // message), the receive fails and leaves it.
    //
    // What a received message costs counts against the process's frame budget
    // (frame/CQdsFrameBudget.h), XML and XDR alike: its frame while it is decoded, the decoding
    // (an XML document's parsed tree) and the decoded message itself, which stays counted until
    // the session's next receive or its end. A message whose tag names no message class is
    // refused before its body is decoded, and an XML message listing more than
    // kQdsMaxListItems items (QdsSessionLimits.h) is refused as it is decoded.
    UPD_EXPORT CZuError SendXMLMessage(const CNMessageBase* message, int flags, int timeoutSecs,
                                       bool* timedOut = nullptr);
    CZuError ReceiveXMLMessage(unsigned long* msgType, CNMessageBase** message,
                               qdsHostProtocolHeader* header, int flags, int timeoutSecs,
                               bool* timedOut);
    UPD_EXPORT CZuError ReceiveXMLMessage(CNMessageBase** message, int timeoutSecs);

    // Messages as bytes: the payload of one XDR or XML frame and its type or tag id. Control
    // messages arrive as any other message, with their id as the type and no payload.
    UPD_EXPORT CZuError SendRawMessage(qdsDataFormat format, uint32_t type,
                                       std::string_view payload, int timeoutSecs,
                                       bool* timedOut = nullptr);
    UPD_EXPORT CZuError ReceiveRawMessage(qdsDataFormat* format, uint32_t* type,
                                          std::string* payload, qdsHostProtocolHeader* header,
                                          int timeoutSecs, bool* timedOut = nullptr);

    // Pushes the file request->fileName of `srcFolder` into request->destFolder on the peer,
    // streamed in chunks; succeeds once the peer has stored it whole. The time-out bounds each
    // wait of the push (each chunk sent and the peer's answer), not the whole transfer.
    CZuError PutFileRequest(const char* srcFolder, qdsFilexferRequest* request, int timeoutSecs,
                            bool* timedOut);
    // The same with the receiving user's credentials (the password stays on this side).
    CZuError PutFileRequestImpersonate(const char* srcFolder, qdsFilexferRequest80* request,
                                       int timeoutSecs, bool* timedOut);
    // Pushes of many files without a round trip each: QueueFileRequest sends the file as
    // PutFileRequest does but returns without waiting for the peer's answer; the answers are
    // taken in order as later calls go on, with at most kQdsPushWindow files unanswered, and
    // FinishFileRequests waits for the rest. A refusal is reported by the first of these calls
    // after its answer arrived, naming the file; a source that cannot be opened at once. Any
    // other receive takes the outstanding answers first (their refusals then wait for
    // FinishFileRequests). The peer sees the same frames as for PutFileRequest.
    CZuError QueueFileRequest(const char* srcFolder, qdsFilexferRequest* request, int timeoutSecs,
                              bool* timedOut);
    // The same with the receiving user's credentials, as PutFileRequestImpersonate.
    CZuError QueueFileRequestImpersonate(const char* srcFolder, qdsFilexferRequest80* request,
                                         int timeoutSecs, bool* timedOut);
    CZuError FinishFileRequests(int timeoutSecs, bool* timedOut);
    // For a caller that keeps its own list of what it queued: the queued pushes of this session
    // so far, sent and answered (whatever the answer; in the order sent), and the number of the
    // push (1 for the session's first) whose refusal the last QueueFileRequest or
    // FinishFileRequests reported, 0 when it reported none.
    uint64_t QueuedFileRequestsSent() const { return m_queuedSent; }
    uint64_t QueuedFileRequestsAnswered() const { return m_queuedAnswered; }
    uint64_t ReportedFileRefusal() const { return m_reportedRefusal; }
    // Receives one pushed file (the next frame must begin a push) and stores it below `root`;
    // answers the pusher with the outcome. `storedPath` gets the path below the root.
    UPD_EXPORT CZuError ReceiveFilePush(const std::filesystem::path& root, int timeoutSecs,
                                        bool* timedOut = nullptr,
                                        std::string* storedPath = nullptr);

    // For log lines: the host this session attached to, or the peer's address when accepted.
    UPD_EXPORT std::string GetPeerName() const;
    // The client name in the peer's certificate (checked against the instance CA); empty when
    // the session never connected.
    UPD_EXPORT std::string GetRemoteClientName() const;
    // The attach this session was accepted for (empty names for a session that attached out).
    const platform::net::QdsAttachRequest& GetAttachRequest() const { return m_attach; }
    // The status the peer gave with its abort message, once one arrived.
    uint32_t GetPeerAbortStatus() const { return m_peerAbortStatus; }

    void SetSubSystemId(int subsystem) { m_subsystem = static_cast<uint32_t>(subsystem); }
    int GetSubSystemId() const { return static_cast<int>(m_subsystem); }
    void SetDataCompression(bool compress) { m_compress = compress; }
    bool GetDataCompression() const { return m_compress; }

  private:
    CZuError Attach(const char* host, uint16_t portOverride,
                    platform::net::QdsAttachRequest request, uint32_t attachKind, int timeoutSecs,
                    bool* timedOut, const char* location);
    CZuError PushFile(const char* srcFolder, const char* fileName, const char* destFolder,
                      uint32_t fileKind, bool queued, const char* userName, uint64_t jobId,
                      int timeoutSecs, bool* timedOut, const char* location);
    // Sends a file's frames; `localError` gets a failure to read it (the peer will refuse it).
    platform::net::QdsStatus StreamFile(int fd, const platform::net::QdsFileBegin& begin,
                                        int timeoutSecs, platform::net::QdsStatus& localError);
    // Reads the peer's answer to the oldest push; `outcome` gets the push's result, the return
    // value a failure of the session itself.
    platform::net::QdsStatus TakePushAnswer(const std::string& fileName,
                                            const platform::net::QdsStatus& localError,
                                            int timeoutSecs, platform::net::QdsStatus& outcome);
    // Takes answers of queued pushes until at most `keep` are left; the first refusal among them
    // is kept in m_queuedRefusal.
    platform::net::QdsStatus TakeQueuedAnswers(std::size_t keep, int timeoutSecs);
    platform::net::QdsStatus ReceivePush(const std::filesystem::path& root, int timeoutSecs,
                                         std::string* storedPath);
    platform::net::QdsStatus SendFrame(platform::net::QdsFrameKind kind, uint32_t type,
                                       std::string_view payload, bool deflate, int timeoutSecs);
    // Writes the frames gathered in m_outFrames, then `tail` (a payload whose header ends them),
    // in one go, and empties m_outFrames.
    platform::net::QdsStatus SendGathered(std::string_view tail, int timeoutSecs);
    // The next frame, once the answers of queued pushes are taken.
    platform::net::QdsStatus NextFrame(int timeoutSecs, platform::net::QdsFrame& out);
    // The next frame as it comes.
    platform::net::QdsStatus NextOwnFrame(int timeoutSecs, platform::net::QdsFrame& out);
    // NextFrame, with the payload of file data frames handed to `sink` (CQdsFrameReader).
    platform::net::QdsStatus NextFileFrame(int timeoutSecs,
                                           const std::function<void(std::string_view)>& sink,
                                           platform::net::QdsFrame& out);
    platform::net::QdsStatus PeekFrame(int timeoutSecs, const platform::net::QdsFrame** out);
    // ReceiveRawMessage, keeping the frame whole (with its share of the frame budget).
    CZuError ReceiveMessageFrame(qdsHostProtocolHeader* header, int timeoutSecs, bool* timedOut,
                                 platform::net::QdsFrame& frame);
    platform::net::QdsStatus RequireChannel() const;
    // False, with `status` the reason, when there is neither a channel nor a frame the reader
    // holds; else sets the reader's body time limit for the next read.
    bool ReadyToRead(platform::net::QdsStatus& status);
    // The kind of the next frame, when it is a message this receive may take: control messages
    // go to either receive, other messages only to the receive of their own kind.
    platform::net::QdsStatus PeekMessageFor(qdsDataFormat wanted, int timeoutSecs, uint32_t& type);
    void NoteReceivedControl(uint32_t id, platform::net::QdsFrameKind kind,
                             std::string_view payload);
    void Close(bool politely);
    // Turns a failure into the caller's error: sets the time-out flag, logs, and ends the
    // session when the failure left the connection unusable.
    CZuError Fail(const platform::net::QdsStatus& status, const char* location, bool* timedOut);

    std::shared_ptr<platform::net::CQdsTlsContext> m_tls;
    std::unique_ptr<platform::net::CQdsTlsChannel> m_channel;
    std::unique_ptr<platform::net::CQdsFrameReader> m_reader;
    platform::net::QdsAttachRequest m_attach;
    std::string m_peerName;
    std::string m_remoteClientName;
    bool m_attached = false;
    bool m_good = false;
    bool m_peerAborted = false;
    uint32_t m_peerAbortStatus = 0;
    uint16_t m_controlKind = 1;  // the frame kind of the peer's last control message
    uint32_t m_subsystem = 0;
    bool m_compress = false;
    // File pushes' buffers, kept for the session: one for the file's bytes, never zero-filled,
    // and one gathering small frames into one write.
    std::unique_ptr<char[]> m_fileBuffer;
    std::string m_outFrames;
    // Queued pushes whose answers are still to come, oldest first, and the first refusal among
    // those answered, until it is reported.
    struct UnansweredPush {
        std::string fileName;
        platform::net::QdsStatus localError;
        uint64_t number = 0;
    };
    std::deque<UnansweredPush> m_unanswered;
    uint64_t m_queuedSent = 0;
    uint64_t m_queuedAnswered = 0;
    uint64_t m_queuedRefusalNumber = 0;  // of m_queuedRefusal
    uint64_t m_reportedRefusal = 0;
    // Stores received pushes; kept for the session so that it keeps its folder open.
    std::unique_ptr<platform::net::CQdsFileReceiver> m_fileReceiver;
    platform::net::QdsStatus m_queuedRefusal;
    // The share of the frame budget that the message received last holds (see the XML messages
    // above); given back at the next receive or when the session goes.
    std::shared_ptr<platform::net::QdsFrameShare> m_messageShare;
    EvDebug m_log;
};
