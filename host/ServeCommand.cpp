// host serve: listens on a loopback address and serves each accepted session on a worker thread
// until SIGTERM or SIGINT, then stops accepting and waits for the sessions in flight.
#include <boost/asio.hpp>
#include <boost/program_options.hpp>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <thread>

#include "host/Commands.h"
#include "host/HomeLayout.h"

namespace asio = boost::asio;
namespace po = boost::program_options;
using asio::ip::tcp;

namespace host {
namespace {

constexpr const char* kGreeting = "UPD host ready\n";

void ServeSession(tcp::socket socket) {
    boost::system::error_code ec;
    const auto peer = socket.remote_endpoint(ec);
    asio::write(socket, asio::buffer(kGreeting, std::char_traits<char>::length(kGreeting)), ec);
    std::cout << "serve: session from " << peer << (ec ? " failed: " + ec.message() : " answered")
              << std::endl;
}

}  // namespace

int RunServe(const std::vector<std::string>& args) {
    po::options_description opts("upd-host serve: serve network sessions until SIGTERM");
    std::string homeArg;
    std::string address = "127.0.0.1";
    unsigned short port = 0;
    opts.add_options()("help,h", "show this help")(
        "home", po::value(&homeArg), "the home folder (default: $UPD_HOME)")(
        "address", po::value(&address), "address to listen on (default 127.0.0.1)")(
        "port", po::value(&port), "port to listen on (default: any free port)");
    po::variables_map vm;
    try {
        po::store(po::command_line_parser(args).options(opts).run(), vm);
        po::notify(vm);
    } catch (const po::error& e) {
        std::cerr << "serve: " << e.what() << "\n" << opts;
        return 2;
    }
    if (vm.count("help")) {
        std::cout << opts;
        return 0;
    }
    auto home = ResolveHome(homeArg);
    if (!home || !std::filesystem::exists(home->readyMarker())) {
        std::cerr << "serve: no instance home (run 'upd-host init --home DIR' first)\n";
        return 2;
    }

    asio::io_context io;
    tcp::acceptor acceptor(io);
    boost::system::error_code ec;
    const tcp::endpoint endpoint(asio::ip::make_address(address, ec), port);
    if (ec) {
        std::cerr << "serve: bad address " << address << "\n";
        return 2;
    }
    acceptor.open(endpoint.protocol(), ec);
    if (!ec) acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec) acceptor.bind(endpoint, ec);
    if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
        std::cerr << "serve: cannot listen on " << address << ":" << port << ": " << ec.message()
                  << "\n";
        return 1;
    }
    const auto bound = acceptor.local_endpoint();
    {
        // Lets scripts and tests find the port when the system chose it.
        std::ofstream portFile(home->runFolder() / "serve.port");
        portFile << bound.port() << "\n";
    }
    std::cout << "serve: listening on " << bound << std::endl;

    std::vector<std::jthread> sessions;
    std::function<void()> acceptNext = [&] {
        acceptor.async_accept([&](boost::system::error_code aec, tcp::socket socket) {
            if (aec) return;  // the acceptor was closed
            sessions.emplace_back(ServeSession, std::move(socket));
            acceptNext();
        });
    };
    acceptNext();

    asio::signal_set signals(io, SIGTERM, SIGINT);
    signals.async_wait([&](boost::system::error_code, int sig) {
        std::cout << "serve: signal " << sig << ", stopping" << std::endl;
        acceptor.close();
    });
    io.run();
    sessions.clear();  // joins the sessions still in flight
    std::error_code removeError;
    std::filesystem::remove(home->runFolder() / "serve.port", removeError);
    std::cout << "serve: stopped" << std::endl;
    return 0;
}

}  // namespace host
