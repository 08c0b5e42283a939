// Attaching a session to a remote library entry or session service.
#include <cstring>

#include "platform/base/FXErrorUtil.h"
#include "platform/base/InstanceHome.h"
#include "platform/clock/Clock.h"
#include "platform/net/CQdNetwork.h"
#include "platform/net/QdsAddress.h"
#include "platform/net/QdsGuard.h"
#include "platform/net/QdsSessionLimits.h"
#include "platform/net/frame/CQdsFrameReader.h"
#include "platform/net/frame/QdsErrorCodes.h"
#include "platform/net/tls/CQdsTlsChannel.h"
#include "platform/net/tls/QdsCertificateFiles.h"

using namespace platform::net;

namespace {

// A text of a fixed-size record field: only up to its terminator, never past the array.
bool FieldText(const char* field, std::size_t size, std::string& out) {
    // The search stops at the array's size, so a field filled to its last byte gives false, with
    // out left as it was. Four bytes holding a, b, NUL, x give "ab"; four letters without a NUL
    // are refused.
    const void* end = std::memchr(field, '\0', size);
    if (end == nullptr)
        return false;
    out.assign(field, static_cast<const char*>(end));
    return true;
}

}  // namespace

// Passes 0 as the port override, so the port that parsing the host gives stands. Attach takes over
// the request built here and sends it in the attach frame.
CZuError CQdNetwork::Attach_RemoteDLL(const char* host, const qdsExecuteRemoteDllType* request,
                                      const char* machine, int timeoutSecs, bool* timedOut) {
    QdsAttachRequest attach;
    // The null test must come first, because the tests after it read the record; they also fill
    // attach as they go.
    if (request == nullptr ||
        !FieldText(request->libraryName, sizeof request->libraryName, attach.library) ||
        !FieldText(request->entryName, sizeof request->entryName, attach.entry) ||
        attach.library.empty() || attach.entry.empty()) {
        // Attach clears the flag itself, but this path returns before reaching it.
        if (timedOut != nullptr)
            *timedOut = false;
        return FXErrorUtil::ErrorHResult(
            QDS_E_ARGUMENT, "attach request without library and entry names", FX_LOCATION);
    }
    attach.machine = machine != nullptr ? machine : "";
    attach.reserved = request->reserved;
    return Attach(host, 0, std::move(attach), QDS_ATTACH_LIBRARY, timeoutSecs, timedOut,
                  FX_LOCATION);
}

// The main port is used twice: as the override of the port to connect to, and inside the request
// that the peer reads. The alternative port only travels in the request; Attach does not try it.
CZuError CQdNetwork::Attach_RemotePort(const char* host, const CSessionPort& port, const char* name,
                                       int timeoutSecs, bool* timedOut) {
    QdsAttachRequest attach;
    attach.machine = name != nullptr ? name : "";
    attach.port = port.GetPort();
    attach.altPort = port.GetAltPort();
    return Attach(host, port.GetPort(), std::move(attach), QDS_ATTACH_PORT, timeoutSecs, timedOut,
                  FX_LOCATION);
}

// Connects, sends the attach frame and waits for a status frame, whose type 0 means accepted.
// Errors carry the location of the public method that called, not of this one.
CZuError CQdNetwork::Attach(const char* host, uint16_t portOverride, QdsAttachRequest request,
                            uint32_t attachKind, int timeoutSecs, bool* timedOut,
                            const char* location) {
    return QdsGuard(FX_LOCATION, [&]() -> CZuError {
        if (timedOut != nullptr)
            *timedOut = false;
        // Only a live connection blocks a new attach; a session whose connection has closed may
        // attach again.
        if (IsConnected())
            return FXErrorUtil::ErrorHResult(QDS_E_ARGUMENT, "the session is attached already",
                                             location);
        QdsAddress address;
        QdsStatus status = ParseQdsAddress(host != nullptr ? host : "", address);
        if (status.IsError())
            return FXErrorUtil::ErrorHResult(status.code, status.text, location);
        // An override of 0 keeps the port from the address.
        if (portOverride != 0)
            address.port = portOverride;
        // Loaded once and kept for later attaches; a session constructed with a TLS context never
        // reads the folder.
        if (!m_tls) {
            if (platform::base::InstanceHome().empty())
                return FXErrorUtil::ErrorHResult(QDS_E_CERTIFICATE,
                                                 "no instance home, so no TLS material", location);
            const auto folder = platform::base::InstanceHome() / kQdsCertFolder;
            status = CQdsTlsContext::Load(folder, m_tls);
            if (status.IsError()) {
                m_log.DebugLvl("CQdNetwork::Attach", 0, "Cannot use the TLS material of [%s]: %s",
                               folder.c_str(), status.text.c_str());
                return FXErrorUtil::ErrorHResult(status.code, status.text, location);
            }
        }
        // One deadline covers connecting, sending the attach and reading the answer, so time spent
        // connecting is no longer there for the answer. A time-out of 0 or -1 selects the default.
        const QdsDeadline deadline{platform::clock::ScaledDeadline(
            std::chrono::seconds(timeoutSecs > 0 ? timeoutSecs : kQdsDefaultAttachSecs))};
        std::unique_ptr<CQdsTlsChannel> channel;
        status = CQdsTlsChannel::Connect(m_tls, address.host, address.port, deadline, channel);
        if (status.IsError())
            return Fail(status, location, timedOut);

        m_peerName = host;
        m_remoteClientName = channel->PeerName();
        // The reader is built on the channel object itself. Moving the unique_ptr into m_channel
        // below changes the owner but not the object's address, so the reader stays valid.
        m_reader = std::make_unique<CQdsFrameReader>(*channel);
        m_reader->SetBodyLimit(
            platform::clock::ScaledDuration(std::chrono::seconds(kQdsFrameBodySecs)));
        m_channel = std::move(channel);
        m_attached = true;  // the channel is up; the attach itself follows
        m_good = true;
        m_peerAborted = false;

        // Written with WriteFrame rather than SendFrame so that the attach shares the deadline set
        // above.
        QdsFrameHeader header;
        header.kind = QdsFrameKind::Attach;
        header.type = attachKind;
        status = WriteFrame(*m_channel, header, EncodeAttachRequest(request), false, deadline);
        QdsFrame answer;
        if (status.IsSuccess())
            status = m_reader->Next(deadline, answer);
        if (status.IsSuccess() && answer.header.kind != QdsFrameKind::Status)
            status = QdsStatus::Error(QDS_E_PROTOCOL, "the peer did not answer the attach");
        // A refusal carries its code in the type and its reason in the payload, of which at most
        // 512 bytes go into the error text.
        if (status.IsSuccess() && answer.header.type != 0)
            status = QdsStatus::Error(QDS_E_ATTACH_REFUSED, "the peer refused the attach: " +
                                                                answer.payload.substr(0, 512));
        // A refusal can arrive over a working connection, so the session is closed here whatever
        // Fail did. Clearing m_attached makes a later Disconnect report that the session is not
        // attached.
        if (status.IsError()) {
            CZuError error = Fail(status, location, timedOut);
            Close(false);
            m_attached = false;
            return error;
        }
        // Set only after the peer accepted; a failed attach leaves the earlier value in place.
        m_attach = std::move(request);
        return CZuError::Success();
    });
}
