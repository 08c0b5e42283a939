#include "platform/net/CQdsSessionServer.h"

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include "platform/base/FXErrorUtil.h"
#include "platform/clock/Clock.h"
#include "platform/net/CQdNetwork.h"
#include "platform/net/frame/CQdsFrameReader.h"
#include "platform/net/tls/CQdsTlsChannel.h"
#include "platform/net/frame/QdsErrorCodes.h"
#include "platform/net/QdsSessionLimits.h"

namespace asio = boost::asio;
using asio::ip::tcp;

namespace platform::net {

CQdsSessionServer::CQdsSessionServer(std::shared_ptr<CQdsTlsContext> tls)
    : m_tls(std::move(tls)), m_acceptor(m_io) {}

CQdsSessionServer::~CQdsSessionServer() {
    Stop();
    ReapWorkers(true);
}

void CQdsSessionServer::RegisterHandler(const std::string& library, const std::string& entry,
                                        QdsSessionHandler handler) {
    m_handlers[{library, entry}] = std::move(handler);
}

void CQdsSessionServer::RegisterPortHandler(QdsSessionHandler handler) {
    m_portHandler = std::move(handler);
}

void CQdsSessionServer::SetReportCallback(std::function<void(const QdsSessionReport&)> callback) {
    m_report = std::move(callback);
}

void CQdsSessionServer::SetMaxSessions(std::size_t maxSessions) {
    m_maxSessions = maxSessions > 0 ? maxSessions : 1;
}

CZuError CQdsSessionServer::Listen(const std::string& address, uint16_t port) {
    boost::system::error_code ec;
    const auto ip = asio::ip::make_address(address, ec);
    if (ec)
        return FXErrorUtil::ErrorHResult(QDS_E_ARGUMENT, "'" + address + "' is not an address",
                                         FX_LOCATION);
    const tcp::endpoint endpoint(ip, port);
    m_acceptor.open(endpoint.protocol(), ec);
    if (!ec)
        m_acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec)
        m_acceptor.bind(endpoint, ec);
    if (!ec)
        m_acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
        boost::system::error_code ignored;
        m_acceptor.close(ignored);
        return FXErrorUtil::ErrorHResult(
            QDS_E_CONNECT,
            "cannot listen on " + address + ":" + std::to_string(port) + ": " + ec.message(),
            FX_LOCATION);
    }
    m_port = m_acceptor.local_endpoint(ec).port();
    return CZuError::Success();
}

void CQdsSessionServer::Run() {
    auto work = asio::make_work_guard(m_io);
    asio::post(m_io, [this] { AcceptNext(); });
    m_io.run();
    ReapWorkers(true);
}

void CQdsSessionServer::Stop() {
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping)
            return;
        m_stopping = true;
    }
    asio::post(m_io, [this] {
        boost::system::error_code ignored;
        m_acceptor.close(ignored);
        m_io.stop();
    });
}

void CQdsSessionServer::AcceptNext() {
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping || !m_acceptor.is_open())
            return;
        if (m_active >= m_maxSessions) {
            m_acceptPaused = true;  // the next session to end resumes accepting
            return;
        }
    }
    std::unique_ptr<asio::io_context> io;
    try {  // each session's I/O context needs a descriptor of its own
        io = std::make_unique<asio::io_context>();
    } catch (const std::exception& e) {
        m_log.DebugLvl("CQdsSessionServer", 0, "Cannot prepare for the next session: %s", e.what());
        auto timer = std::make_shared<asio::steady_timer>(
            m_io, platform::ScaledDuration(std::chrono::milliseconds(100)));
        timer->async_wait([this, timer](const boost::system::error_code&) { AcceptNext(); });
        return;
    }
    asio::io_context& sessionIo = *io;
    m_acceptor.async_accept(sessionIo, [this, io = std::move(io)](
                                           const boost::system::error_code& ec,
                                           tcp::socket socket) mutable {
        if (ec == asio::error::operation_aborted)
            return;
        if (ec) {
            // Out of descriptors and the like: try again shortly rather than spin.
            m_log.DebugLvl("CQdsSessionServer", 0, "Accepting a connection failed: %s",
                           ec.message().c_str());
            auto timer = std::make_shared<asio::steady_timer>(
                m_io, platform::ScaledDuration(std::chrono::milliseconds(100)));
            timer->async_wait([this, timer](const boost::system::error_code&) { AcceptNext(); });
            return;
        }
        StartWorker(std::move(io), std::move(socket));
        AcceptNext();
    });
}

void CQdsSessionServer::StartWorker(std::unique_ptr<asio::io_context> io, tcp::socket socket) {
    const uint64_t jobId = ++m_accepted;
    ReapWorkers(false);
    std::lock_guard lock(m_mutex);
    auto worker = m_workers.emplace(m_workers.end());
    ++m_active;
    try {
        worker->thread = std::thread(
            [this, worker, jobId, io = std::move(io), socket = std::move(socket)]() mutable {
                QdsSessionReport report;
                report.jobId = jobId;
                Serve(std::move(io), std::move(socket), jobId, report);
                if (m_report)
                    m_report(report);
                std::lock_guard done(m_mutex);
                worker->done = true;
                --m_active;
                if (m_acceptPaused && !m_stopping) {
                    m_acceptPaused = false;
                    asio::post(m_io, [this] { AcceptNext(); });
                }
                m_changed.notify_all();
            });
    } catch (const std::system_error& e) {
        m_log.DebugLvl("CQdsSessionServer", 0, "Cannot start a worker for a session: %s", e.what());
        m_workers.erase(worker);
        --m_active;
    }
}

void CQdsSessionServer::ReapWorkers(bool all) {
    std::list<Worker> finished;
    {
        std::unique_lock lock(m_mutex);
        if (all)
            m_changed.wait(lock, [this] { return m_active == 0; });
        for (auto it = m_workers.begin(); it != m_workers.end();) {
            auto next = std::next(it);
            if (it->done)
                finished.splice(finished.end(), m_workers, it);
            it = next;
        }
    }
    for (auto& worker : finished)
        if (worker.thread.joinable())
            worker.thread.join();
}

const QdsSessionHandler* CQdsSessionServer::FindHandler(uint32_t attachKind,
                                                        const std::string& library,
                                                        const std::string& entry) const {
    if (attachKind == QDS_ATTACH_PORT)
        return m_portHandler ? &m_portHandler : nullptr;
    if (attachKind != QDS_ATTACH_LIBRARY)
        return nullptr;
    const auto it = m_handlers.find({library, entry});
    return it != m_handlers.end() ? &it->second : nullptr;
}

void CQdsSessionServer::Serve(std::unique_ptr<asio::io_context> io, tcp::socket socket,
                              uint64_t jobId, QdsSessionReport& report) {
    boost::system::error_code ec;
    const auto remote = socket.remote_endpoint(ec);
    report.peerAddress =
        ec ? "unknown" : remote.address().to_string() + ":" + std::to_string(remote.port());
    const QdsDeadline deadline{
        platform::ScaledDeadline(std::chrono::seconds(kQdsServerHandshakeSecs))};
    std::unique_ptr<CQdsTlsChannel> channel;
    QdsStatus status =
        CQdsTlsChannel::Accept(m_tls, std::move(io), std::move(socket), deadline, channel);
    QdsFrame first;
    QdsAttachRequest attach;
    if (status.IsSuccess()) {
        report.clientName = channel->PeerName();
        CQdsFrameReader reader(*channel);
        status = reader.Next(deadline, first);
        if (status.IsSuccess() && first.header.kind != QdsFrameKind::Attach)
            status = QdsStatus::Error(QDS_E_PROTOCOL, std::string("the first frame was ") +
                                                          FrameKindName(first.header.kind) +
                                                          ", not an attach");
        if (status.IsSuccess())
            status = DecodeAttachRequest(first.payload, attach);
    }
    if (status.IsError()) {
        report.reason = status.text;
        m_log.DebugLvl(
            "CQdsSessionServer", 0, "Refused session %llu from [%s] (%s): %s",
            static_cast<unsigned long long>(jobId), report.peerAddress.c_str(),
            report.clientName.empty() ? "no certificate name" : report.clientName.c_str(),
            status.text.c_str());
        return;
    }
    report.library = attach.library;
    report.entry = attach.entry;
    const QdsSessionHandler* handler = FindHandler(first.header.type, attach.library, attach.entry);
    QdsFrameHeader answer;
    answer.kind = QdsFrameKind::Status;
    if (handler == nullptr) {
        report.reason = "no handler for [" + attach.library + "]/[" + attach.entry + "]";
        answer.type = static_cast<uint32_t>(QDS_E_ATTACH_REFUSED);
        WriteFrame(*channel, answer, report.reason, false, deadline);
        m_log.DebugLvl("CQdsSessionServer", 0, "Refused session %llu from [%s] (%s): %s",
                       static_cast<unsigned long long>(jobId), report.peerAddress.c_str(),
                       report.clientName.c_str(), report.reason.c_str());
        channel->Shutdown(
            QdsDeadline{platform::ScaledDeadline(std::chrono::milliseconds(kQdsCloseMs))});
        return;
    }
    status = WriteFrame(*channel, answer, {}, false, deadline);
    if (status.IsError()) {
        report.reason = status.text;
        m_log.DebugLvl("CQdsSessionServer", 0,
                       "Lost session %llu from [%s] (%s) while attaching: %s",
                       static_cast<unsigned long long>(jobId), report.peerAddress.c_str(),
                       report.clientName.c_str(), status.text.c_str());
        return;
    }
    m_log.DebugLvl("CQdsSessionServer", 1, "Session %llu from [%s] (%s) attached to [%s]/[%s]",
                   static_cast<unsigned long long>(jobId), report.peerAddress.c_str(),
                   report.clientName.c_str(), attach.library.c_str(), attach.entry.c_str());
    std::unique_ptr<CQdNetwork> session = CQdNetwork::FromAccepted(std::move(channel), attach);
    if (!session) {
        report.reason = "out of memory";
        return;
    }
    report.served = true;
    try {
        report.handlerResult = (*handler)(session.get(), jobId);
        report.reason = report.handlerResult ? "served" : "handler failed";
    } catch (const std::exception& e) {
        report.reason = std::string("handler threw: ") + e.what();
    } catch (...) {
        report.reason = "handler threw";
    }
    m_log.DebugLvl("CQdsSessionServer", 1, "Session %llu from [%s] (%s) ended: %s",
                   static_cast<unsigned long long>(jobId), report.peerAddress.c_str(),
                   report.clientName.c_str(), report.reason.c_str());
}

}  // namespace platform::net
