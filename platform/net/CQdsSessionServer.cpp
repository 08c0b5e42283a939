#include "platform/net/CQdsSessionServer.h"

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/base/FXErrorUtil.h"
#include "platform/clock/Clock.h"
#include "platform/net/CQdNetwork.h"
#include "platform/net/QdsSessionLimits.h"
#include "platform/net/QdsSessionMemory.h"
#include "platform/net/frame/CQdsFrameBudget.h"
#include "platform/net/frame/CQdsFrameReader.h"
#include "platform/net/frame/QdsErrorCodes.h"
#include "platform/net/tls/CQdsTlsChannel.h"
#include "platform/net/tls/QdsPeerName.h"

namespace asio = boost::asio;
using asio::ip::tcp;

namespace platform::net {

CQdsSessionServer::CQdsSessionServer(std::shared_ptr<CQdsTlsContext> tls)
    : m_tls(std::move(tls)),
      m_acceptor(m_io),
      m_handshakeTimeout(std::chrono::seconds(kQdsServerHandshakeSecs)),
      m_refusals(m_log, kQdsLoggedRefusalsPerInterval,
                 std::chrono::seconds(kQdsRefusalIntervalSecs)),
      m_limitRefusals(m_log, kQdsLoggedRefusalsPerInterval,
                      std::chrono::seconds(kQdsRefusalIntervalSecs),
                      "over their peer's share of the sessions") {
    UseSessionMemoryPolicy();
}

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

void CQdsSessionServer::SetPeerSessionLimits(std::size_t perClient, std::size_t perAddress) {
    m_sessionsPerClient = perClient;
    m_sessionsPerAddress = perAddress;
}

void CQdsSessionServer::SetHandshakeLimits(std::size_t maxHandshakes, std::size_t perAddress,
                                           std::chrono::milliseconds timeout,
                                           std::chrono::milliseconds grace) {
    m_maxHandshakes = maxHandshakes > 0 ? maxHandshakes : 1;
    m_perAddress = perAddress > 0 ? perAddress : 1;
    m_handshakeTimeout = timeout.count() > 0 ? timeout : std::chrono::milliseconds(1);
    m_handshakeGrace = grace.count() > 0 ? grace : std::chrono::milliseconds(0);
}

bool CQdsSessionServer::PastGraceLocked(const Pending& pending) const {
    return std::chrono::steady_clock::now() - pending.since >=
           platform::clock::ScaledDuration(m_handshakeGrace);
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
        // Unverified handshakes end now; verified connections waiting for a slot are refused.
        while (!m_pending.empty()) DropLocked(m_pending.begin());
        m_changed.notify_all();
        m_taskReady.notify_all();  // idle workers end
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
        if (m_pending.empty() && m_waiting >= m_maxHandshakes) {
            m_acceptPaused = true;  // the next verified connection to get a slot resumes it
            return;
        }
        const auto oldest = OldestDroppableLocked();
        if (m_pending.size() + m_waiting >= m_maxHandshakes &&
            (oldest == m_pending.end() || !PastGraceLocked(*oldest))) {
            // A full stage of handshakes within their grace time (or verified): try again once
            // the oldest has had it (it may have finished by then).
            const auto since =
                oldest != m_pending.end() ? oldest->since : std::chrono::steady_clock::now();
            auto timer = std::make_shared<asio::steady_timer>(
                m_io, since + platform::clock::ScaledDuration(
                                  std::max(m_handshakeGrace, std::chrono::milliseconds(100))));
            timer->async_wait([this, timer](const boost::system::error_code&) { AcceptNext(); });
            return;
        }
    }
    std::unique_ptr<asio::io_context> io;
    try {  // each session's I/O context needs a descriptor of its own
        io = std::make_unique<asio::io_context>();
    } catch (const std::exception& e) {
        m_log.DebugLvl("CQdsSessionServer", 0, "Cannot prepare for the next session: %s", e.what());
        auto timer = std::make_shared<asio::steady_timer>(
            m_io, platform::clock::ScaledDuration(std::chrono::milliseconds(100)));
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
                m_io, platform::clock::ScaledDuration(std::chrono::milliseconds(100)));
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
    boost::system::error_code ec;
    const auto remote = socket.remote_endpoint(ec);
    Pending pending;
    pending.jobId = jobId;
    pending.since = std::chrono::steady_clock::now();
    pending.address = ec ? std::string("unknown") : remote.address().to_string();
    pending.dropFd.reset(::fcntl(socket.native_handle(), F_DUPFD_CLOEXEC, 0));
    if (!pending.dropFd) {
        m_log.DebugLvl("CQdsSessionServer", 0, "Cannot take connection %llu from [%s]: %s",
                       static_cast<unsigned long long>(jobId), pending.address.c_str(),
                       std::strerror(errno));
        return;  // out of descriptors: the socket closes here
    }
    std::lock_guard lock(m_mutex);
    MakeRoomLocked(pending.address);
    m_pending.push_back(std::move(pending));
    m_tasks.push_back(Task{jobId, std::move(io), std::move(socket)});
    // Every queued connection has a waiting worker of its own, or a new one starts for it.
    if (m_tasks.size() <= m_idle) {
        m_taskReady.notify_one();
        return;
    }
    auto worker = m_workers.emplace(m_workers.end());
    ++m_running;
    try {
        worker->thread = std::thread([this, worker] { WorkerLoop(worker); });
    } catch (const std::system_error& e) {
        m_log.DebugLvl("CQdsSessionServer", 0, "Cannot start a worker for a session: %s", e.what());
        m_workers.erase(worker);
        --m_running;
        // The connection closes here, unserved, as before any worker took it.
        m_tasks.pop_back();
        for (auto it = m_pending.begin(); it != m_pending.end(); ++it) {
            if (it->jobId == jobId) {
                m_pending.erase(it);
                break;
            }
        }
    }
}

void CQdsSessionServer::WorkerLoop(std::list<Worker>::iterator self) {
    std::unique_lock lock(m_mutex);
    for (;;) {
        if (m_tasks.empty()) {
            ++m_idle;
            m_taskReady.wait_for(
                lock, platform::clock::ScaledDuration(std::chrono::seconds(kQdsIdleWorkerSecs)),
                [this] { return !m_tasks.empty() || m_stopping; });
            --m_idle;
        }
        if (m_tasks.empty())
            break;  // idle too long, or the server stops
        Task task = std::move(m_tasks.front());
        m_tasks.pop_front();
        lock.unlock();
        {
            QdsSessionReport report;
            report.jobId = task.jobId;
            Serve(std::move(task.io), std::move(task.socket), task.jobId, report);
            if (m_report)
                m_report(report);
        }
        lock.lock();
    }
    self->done = true;
    --m_running;
    m_changed.notify_all();
}

void CQdsSessionServer::MakeRoomLocked(const std::string& address) {
    std::size_t fromAddress = 0;
    for (const Pending& p : m_pending) fromAddress += p.address == address;
    if (fromAddress >= m_perAddress) {
        for (auto it = m_pending.begin(); it != m_pending.end(); ++it) {
            if (it->address == address && !it->verified) {
                if (PastGraceLocked(*it))
                    DropLocked(it);
                break;
            }
        }
    }
    const auto oldest = OldestDroppableLocked();
    if (m_pending.size() + m_waiting >= m_maxHandshakes && oldest != m_pending.end() &&
        PastGraceLocked(*oldest))
        DropLocked(oldest);
}

std::list<CQdsSessionServer::Pending>::iterator CQdsSessionServer::OldestDroppableLocked() {
    return std::find_if(m_pending.begin(), m_pending.end(),
                        [](const Pending& p) { return !p.verified; });
}

void CQdsSessionServer::MarkVerified(uint64_t jobId) {
    std::lock_guard lock(m_mutex);
    for (Pending& p : m_pending)
        if (p.jobId == jobId)
            p.verified = true;
}

void CQdsSessionServer::DropLocked(std::list<Pending>::iterator it) {
    // Ends the handshake's reads and writes at once; its worker then refuses it and ends.
    ::shutdown(it->dropFd.get(), SHUT_RDWR);
    m_pending.erase(it);
}

bool CQdsSessionServer::LeaveHandshakeStage(uint64_t jobId) {
    std::lock_guard lock(m_mutex);
    for (auto it = m_pending.begin(); it != m_pending.end(); ++it) {
        if (it->jobId == jobId) {
            m_pending.erase(it);
            ResumeAcceptLocked();
            return true;
        }
    }
    return false;  // dropped to make room
}

bool CQdsSessionServer::TakeSessionSlot() {
    std::unique_lock lock(m_mutex);
    ++m_waiting;
    m_changed.wait(lock, [this] { return m_stopping || m_active < m_maxSessions; });
    --m_waiting;
    ResumeAcceptLocked();
    if (m_stopping)
        return false;
    ++m_active;
    return true;
}

bool CQdsSessionServer::TakePeerShare(const std::string& client, const std::string& address,
                                      std::string& why) {
    std::lock_guard lock(m_mutex);
    std::size_t& ofClient = m_clientSessions[client];
    std::size_t& ofAddress = m_addressSessions[address];
    if (m_sessionsPerClient > 0 && ofClient >= m_sessionsPerClient)
        why = "client '" + client + "' holds " + std::to_string(ofClient) +
              " sessions already, the most one client may hold at once; try again later";
    else if (m_sessionsPerAddress > 0 && ofAddress >= m_sessionsPerAddress)
        why = "the address " + address + " holds " + std::to_string(ofAddress) +
              " sessions already, the most one address may hold at once; try again later";
    if (!why.empty()) {
        // Entries at 0 are not kept: the maps hold the peers with sessions, no more.
        if (ofClient == 0)
            m_clientSessions.erase(client);
        if (ofAddress == 0)
            m_addressSessions.erase(address);
        return false;
    }
    ++ofClient;
    ++ofAddress;
    return true;
}

void CQdsSessionServer::GivePeerShare(const std::string& client, const std::string& address) {
    std::lock_guard lock(m_mutex);
    if (auto it = m_clientSessions.find(client); it != m_clientSessions.end() && --it->second == 0)
        m_clientSessions.erase(it);
    if (auto it = m_addressSessions.find(address);
        it != m_addressSessions.end() && --it->second == 0)
        m_addressSessions.erase(it);
}

void CQdsSessionServer::ResumeAcceptLocked() {
    if (m_acceptPaused && !m_stopping && m_waiting < m_maxHandshakes) {
        m_acceptPaused = false;
        asio::post(m_io, [this] { AcceptNext(); });
    }
}

void CQdsSessionServer::ReapWorkers(bool all) {
    std::list<Worker> finished;
    {
        std::unique_lock lock(m_mutex);
        if (all)
            m_changed.wait(lock, [this] { return m_running == 0; });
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
    const std::string address = ec ? std::string("unknown") : remote.address().to_string();
    report.peerAddress = ec ? address : address + ":" + std::to_string(remote.port());
    const QdsDeadline deadline{platform::clock::ScaledDeadline(m_handshakeTimeout)};
    std::unique_ptr<CQdsTlsChannel> channel;
    QdsStatus status =
        CQdsTlsChannel::Accept(m_tls, std::move(io), std::move(socket), deadline, channel);
    QdsFrame first;
    QdsAttachRequest attach;
    if (status.IsSuccess()) {
        // Its certificate is verified: no longer dropped to make room, though its attach is
        // still awaited within the handshake deadline.
        MarkVerified(jobId);
        report.clientName = channel->PeerName();
        CQdsFrameReader reader(*channel);
        status = reader.Next(deadline, first);
        if (status.IsSuccess() && first.header.kind != QdsFrameKind::Attach)
            status = QdsStatus::Error(QDS_E_PROTOCOL, std::string("the first frame was ") +
                                                          FrameKindName(first.header.kind) +
                                                          ", not an attach");
        if (status.IsSuccess())
            status = DecodeAttachRequest(first.payload, attach);
        // Its share of the frame budget is not held for the whole session.
        first.payload = std::string();
        first.share.reset();
    }
    if (!LeaveHandshakeStage(jobId))
        status = QdsStatus::Error(QDS_E_CONNECTION_LOST,
                                  "dropped from the handshake stage to make room for newer "
                                  "connections");
    if (status.IsError()) {
        report.reason = status.text;
        if (report.clientName.empty()) {
            // Before authentication: anyone can cause these, so they are folded.
            report.quiet = !m_refusals.Refused(jobId, report.peerAddress, status.text);
            return;
        }
        m_log.DebugLvl("CQdsSessionServer", 0, "Refused session %llu from [%s] (%s): %s",
                       static_cast<unsigned long long>(jobId), report.peerAddress.c_str(),
                       report.clientName.c_str(), status.text.c_str());
        return;
    }
    report.library = attach.library;
    report.entry = attach.entry;
    const QdsSessionHandler* handler = FindHandler(first.header.type, attach.library, attach.entry);
    // A verified session takes its slot here (a refused attach needs none), and gives it back
    // however the session ends.
    bool holdsSlot = false;
    struct SlotReturn {
        CQdsSessionServer* server;
        bool& held;
        ~SlotReturn() {
            if (!held)
                return;
            std::lock_guard lock(server->m_mutex);
            --server->m_active;
            server->m_changed.notify_all();
        }
    } slotReturn{this, holdsSlot};
    // The peer's share of the sessions is counted from here (a waiting session counts too), and
    // given back however the session ends.
    const std::string client = QdsPeerNameKey(report.clientName);
    bool holdsShare = false;
    struct ShareReturn {
        CQdsSessionServer* server;
        const std::string& client;
        const std::string& address;
        bool& held;
        ~ShareReturn() {
            if (held)
                server->GivePeerShare(client, address);
        }
    } shareReturn{this, client, address, holdsShare};
    QdsFrameHeader answer;
    answer.kind = QdsFrameKind::Status;
    if (handler != nullptr) {
        std::string why;
        holdsShare = TakePeerShare(client, address, why);
        if (!holdsShare) {
            report.reason = why;
            answer.type = static_cast<uint32_t>(QDS_E_RESOURCES);
            WriteFrame(*channel, answer, why, false, deadline);
            m_limitRefusals.Refused(jobId, report.peerAddress, why, report.clientName);
            channel->Shutdown(QdsDeadline{
                platform::clock::ScaledDeadline(std::chrono::milliseconds(kQdsCloseMs))});
            return;
        }
        holdsSlot = TakeSessionSlot();
        if (!holdsSlot) {
            report.reason = "the server is stopping";
            return;
        }
    }
    if (handler == nullptr) {
        report.reason = "no handler for [" + attach.library + "]/[" + attach.entry + "]";
        answer.type = static_cast<uint32_t>(QDS_E_ATTACH_REFUSED);
        WriteFrame(*channel, answer, report.reason, false, deadline);
        m_log.DebugLvl("CQdsSessionServer", 0, "Refused session %llu from [%s] (%s): %s",
                       static_cast<unsigned long long>(jobId), report.peerAddress.c_str(),
                       report.clientName.c_str(), report.reason.c_str());
        channel->Shutdown(
            QdsDeadline{platform::clock::ScaledDeadline(std::chrono::milliseconds(kQdsCloseMs))});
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
