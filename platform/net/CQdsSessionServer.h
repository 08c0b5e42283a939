// Accepts sessions on a listening address and serves each on a worker thread through the handler
// registered for what the session attaches to. A worker serves one session at a time; once done it
// waits a while (kQdsIdleWorkerSecs) for the next connection before it ends, so that a run of short
// sessions (a report each) does not start and end a thread for every one of them. A process with
// a session server keeps the memory policy of QdsSessionMemory.h.
//
// Every accepted connection first passes the handshake stage: it must complete the TLS handshake
// with a certificate of the instance CA and send its attach within the handshake time-out (10
// seconds by default, nominal, scaled by the platform clock). Only then does it take one of the
// session slots; the handler registered under the attach's library and entry names (or the port
// handler, for attaches to the session service itself) gets the attached session and the
// session's job id. A connection that fails any of this is refused with a logged reason; the
// others are served on. After the handler returns, the session is closed.
//
// The handshake stage is bounded, so that whoever reaches the port cannot keep valid clients out
// by opening connections and sending nothing: at most SetHandshakeLimits' `maxHandshakes`
// connections handshake at once, at most `perAddress` of them from one address. A new connection
// beyond either limit makes room by dropping the oldest unverified handshake (of its address, or
// overall) once that one has had its grace time (3 seconds by default) without presenting a
// verified certificate (defaults: 256 handshakes, 64 from one address): a
// valid client completes its handshake in milliseconds, an idle one waits for its deadline, and a
// burst of valid clients is not cut short. While every handshake in a full stage is within its
// grace time, accepting waits (connections stay in the listen queue) until the oldest has had it.
// Verified connections waiting for a session slot are never dropped; when they alone fill the
// stage, accepting pauses until one of them gets its slot.
//
// The session slots are shared out as well, so that one peer cannot hold them all: with
// SetPeerSessionLimits, at most `perClient` sessions (served or waiting for a slot) carry one
// certificate name (names compared without regard to case, as client names are everywhere) and
// at most `perAddress` come from one address. A verified connection beyond either limit is
// refused at once with QDS_E_RESOURCES and the reason, never queued: queued, it would still hold
// a thread and a place in the handshake stage. Such refusals are logged as the ones before
// authentication are, a few whole per interval and the rest counted.
//
// Handlers are registered before Listen. Run serves until Stop is called (from any thread), then
// waits for the sessions in flight to end. A Stop that comes before Run (or before Listen) holds:
// Run then returns at once, so an owner may hand Stop to a signal thread as soon as the server
// exists.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "platform/base/CZuError.h"
#include "platform/base/Export.h"
#include "platform/base/PosixIo.h"
#include "platform/log/EvDebug.h"
#include "platform/net/CQdsRefusalLog.h"

class CQdNetwork;

namespace platform::net {

class CQdsTlsContext;

// Serves one attached session; true when the conversation went as it should. A handler runs on
// the session's worker thread and may run on several threads at once.
using QdsSessionHandler = std::function<bool(CQdNetwork* session, uint64_t jobId)>;

// What became of one accepted connection, for the owner's own report.
struct QdsSessionReport {
    uint64_t jobId = 0;
    std::string peerAddress;  // "address:port"
    std::string clientName;   // from the peer's certificate; empty when refused before
    std::string library;      // what it attached to
    std::string entry;
    bool served = false;  // a handler ran
    bool handlerResult = false;
    std::string reason;  // why it was refused, or the handler's outcome
    // A refusal before authentication that the log folded into a count (CQdsRefusalLog.h);
    // owners that print reports should fold it too.
    bool quiet = false;
};

class CQdsSessionServer {
  public:
    UPD_EXPORT explicit CQdsSessionServer(std::shared_ptr<CQdsTlsContext> tls);
    UPD_EXPORT ~CQdsSessionServer();  // stops and waits for the sessions in flight
    CQdsSessionServer(const CQdsSessionServer&) = delete;
    CQdsSessionServer& operator=(const CQdsSessionServer&) = delete;

    // The handler for attaches to `library`/`entry` (names compared exactly).
    UPD_EXPORT void RegisterHandler(const std::string& library, const std::string& entry,
                                    QdsSessionHandler handler);
    // The handler for attaches to the session service (Attach_RemotePort).
    UPD_EXPORT void RegisterPortHandler(QdsSessionHandler handler);
    // Called once per accepted connection when it is done with (from its worker thread).
    UPD_EXPORT void SetReportCallback(std::function<void(const QdsSessionReport&)> callback);
    // At most this many sessions at once; further verified connections wait for a slot.
    UPD_EXPORT void SetMaxSessions(std::size_t maxSessions);
    // Sessions one certificate name and one address may hold at once (see above); 0: no limit,
    // which is the default.
    UPD_EXPORT void SetPeerSessionLimits(std::size_t perClient, std::size_t perAddress);
    // The handshake stage (see above): connections handshaking at once, of them from one
    // address, and the time (nominal) a connection has for its handshake and attach.
    void SetHandshakeLimits(std::size_t maxHandshakes, std::size_t perAddress,
                            std::chrono::milliseconds timeout,
                            std::chrono::milliseconds grace = std::chrono::seconds(3));

    // Listens on `address` (a literal address) and `port` (0: any free port).
    UPD_EXPORT CZuError Listen(const std::string& address, uint16_t port);
    uint16_t Port() const { return m_port; }

    UPD_EXPORT void Run();
    UPD_EXPORT void Stop();

    // Connections accepted so far.
    uint64_t AcceptedCount() const { return m_accepted.load(); }

  private:
    struct Worker {
        std::thread thread;
        bool done = false;
    };
    // An accepted connection waiting for a worker to serve it.
    struct Task {
        uint64_t jobId = 0;
        std::unique_ptr<boost::asio::io_context> io;
        boost::asio::ip::tcp::socket socket;
    };
    // A connection in the handshake stage that has not proved itself yet. `dropFd` is a
    // duplicate of its socket's descriptor: shutting it down ends the handshake at once from
    // another thread, and it stays valid however the worker closes its own descriptor.
    struct Pending {
        uint64_t jobId = 0;
        std::string address;
        platform::base::UniqueFd dropFd;
        std::chrono::steady_clock::time_point since;  // when it was accepted
        bool verified = false;                        // its certificate passed; never dropped
    };

    void AcceptNext();
    void StartWorker(std::unique_ptr<boost::asio::io_context> io,
                     boost::asio::ip::tcp::socket socket);
    // A worker's life: serves the queued connections one after the other, and ends when none
    // came for kIdleWorkerSecs or the server stops with none left.
    void WorkerLoop(std::list<Worker>::iterator self);
    void Serve(std::unique_ptr<boost::asio::io_context> io, boost::asio::ip::tcp::socket socket,
               uint64_t jobId, QdsSessionReport& report);
    // The oldest pending handshake whose certificate is not verified yet (m_mutex held).
    std::list<Pending>::iterator OldestDroppableLocked();
    // Marks a pending handshake as verified.
    void MarkVerified(uint64_t jobId);
    // Whether a pending handshake had its grace time (m_mutex held).
    bool PastGraceLocked(const Pending& pending) const;
    // Makes room in the handshake stage for a connection from `address` (m_mutex held).
    void MakeRoomLocked(const std::string& address);
    // Drops a pending handshake (m_mutex held).
    void DropLocked(std::list<Pending>::iterator it);
    // Ends the connection's handshake stage: false when it was dropped meanwhile.
    bool LeaveHandshakeStage(uint64_t jobId);
    // Waits for a session slot; false when the server stops first.
    bool TakeSessionSlot();
    // Counts a session against its peer's limits; false, with the reason, when either is full.
    bool TakePeerShare(const std::string& client, const std::string& address, std::string& why);
    void GivePeerShare(const std::string& client, const std::string& address);
    // Resumes accepting when it was paused and the stage has room (m_mutex held).
    void ResumeAcceptLocked();
    const QdsSessionHandler* FindHandler(uint32_t attachKind, const std::string& library,
                                         const std::string& entry) const;
    void ReapWorkers(bool all);

    std::shared_ptr<CQdsTlsContext> m_tls;
    boost::asio::io_context m_io;
    boost::asio::ip::tcp::acceptor m_acceptor;
    uint16_t m_port = 0;
    std::map<std::pair<std::string, std::string>, QdsSessionHandler> m_handlers;
    QdsSessionHandler m_portHandler;
    std::function<void(const QdsSessionReport&)> m_report;
    std::size_t m_maxSessions = 256;
    std::size_t m_maxHandshakes = 256;
    std::size_t m_perAddress = 64;
    std::size_t m_sessionsPerClient = 0;   // 0: no limit
    std::size_t m_sessionsPerAddress = 0;  // 0: no limit
    std::chrono::milliseconds m_handshakeTimeout;
    std::chrono::milliseconds m_handshakeGrace{3000};

    std::mutex m_mutex;  // guards the members below
    std::condition_variable m_changed;
    std::list<Worker> m_workers;
    std::size_t m_running = 0;  // worker threads
    std::size_t m_idle = 0;     // workers waiting for a connection
    std::deque<Task> m_tasks;   // connections accepted, not yet taken by a worker
    std::condition_variable m_taskReady;
    std::list<Pending> m_pending;  // unverified handshakes, oldest first
    std::size_t m_waiting = 0;     // verified connections waiting for a session slot
    std::size_t m_active = 0;      // sessions holding a slot
    // Sessions holding or awaiting a slot, by certificate name (lower case) and by address.
    std::map<std::string, std::size_t> m_clientSessions;
    std::map<std::string, std::size_t> m_addressSessions;
    bool m_acceptPaused = false;
    bool m_stopping = false;

    std::atomic<uint64_t> m_accepted{0};
    EvDebug m_log;
    CQdsRefusalLog m_refusals;
    CQdsRefusalLog m_limitRefusals;  // of peers over their share of the sessions
};

}  // namespace platform::net
