// Accepts sessions on a listening address and serves each on a worker thread of its own through
// the handler registered for what the session attaches to.
//
// Every accepted connection must complete the TLS handshake with a certificate of the instance
// CA and send its attach within 30 seconds (nominal, scaled by the platform clock); the handler
// registered under the attach's library and entry names (or the port handler, for attaches to
// the session service itself) then gets the attached session and the session's job id. A
// connection that fails any of this is refused with a logged reason; the others are served on.
// After the handler returns, the session is closed.
//
// Handlers are registered before Listen. Run serves until Stop is called (from any thread), then
// waits for the sessions in flight to end.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <atomic>
#include <condition_variable>
#include <cstdint>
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
#include "platform/log/EvDebug.h"

class CQdNetwork;

namespace qds {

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
};

class UPD_EXPORT CQdsSessionServer {
  public:
    explicit CQdsSessionServer(std::shared_ptr<CQdsTlsContext> tls);
    ~CQdsSessionServer();  // stops and waits for the sessions in flight
    CQdsSessionServer(const CQdsSessionServer&) = delete;
    CQdsSessionServer& operator=(const CQdsSessionServer&) = delete;

    // The handler for attaches to `library`/`entry` (names compared exactly).
    void RegisterHandler(const std::string& library, const std::string& entry,
                         QdsSessionHandler handler);
    // The handler for attaches to the session service (Attach_RemotePort).
    void RegisterPortHandler(QdsSessionHandler handler);
    // Called once per accepted connection when it is done with (from its worker thread).
    void SetReportCallback(std::function<void(const QdsSessionReport&)> callback);
    // At most this many sessions at once; further connections wait in the listen queue.
    void SetMaxSessions(std::size_t maxSessions);

    // Listens on `address` (a literal address) and `port` (0: any free port).
    CZuError Listen(const std::string& address, uint16_t port);
    uint16_t Port() const { return m_port; }

    void Run();
    void Stop();

    // Connections accepted so far.
    uint64_t AcceptedCount() const { return m_accepted.load(); }

  private:
    struct Worker {
        std::thread thread;
        bool done = false;
    };

    void AcceptNext();
    void StartWorker(std::unique_ptr<boost::asio::io_context> io,
                     boost::asio::ip::tcp::socket socket);
    void Serve(std::unique_ptr<boost::asio::io_context> io, boost::asio::ip::tcp::socket socket,
               uint64_t jobId, QdsSessionReport& report);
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

    std::mutex m_mutex;  // guards the members below
    std::condition_variable m_changed;
    std::list<Worker> m_workers;
    std::size_t m_active = 0;
    bool m_acceptPaused = false;
    bool m_stopping = false;

    std::atomic<uint64_t> m_accepted{0};
    EvDebug m_log;
};

}  // namespace qds
