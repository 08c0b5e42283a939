// upd-peer: the other side of a session, for tests and the demo.
#include <boost/asio.hpp>
#include <boost/program_options.hpp>

#include <iostream>
#include <string>

namespace asio = boost::asio;
namespace po = boost::program_options;
using asio::ip::tcp;

namespace {

int RunPing(const std::vector<std::string>& args) {
    po::options_description opts("upd-peer ping: connect to the host and print its answer");
    std::string address = "127.0.0.1";
    unsigned short port = 0;
    opts.add_options()("help,h", "show this help")("address", po::value(&address),
                                                     "host address (default 127.0.0.1)")(
        "port", po::value(&port)->required(), "host port");
    po::variables_map vm;
    try {
        po::store(po::command_line_parser(args).options(opts).run(), vm);
        if (vm.count("help")) {
            std::cout << opts;
            return 0;
        }
        po::notify(vm);
    } catch (const po::error& e) {
        std::cerr << "ping: " << e.what() << "\n" << opts;
        return 2;
    }
    asio::io_context io;
    tcp::socket socket(io);
    boost::system::error_code ec;
    socket.connect(tcp::endpoint(asio::ip::make_address(address, ec), port), ec);
    if (ec) {
        std::cerr << "ping: cannot connect: " << ec.message() << "\n";
        return 1;
    }
    asio::streambuf answer;
    asio::read_until(socket, answer, '\n', ec);
    if (ec) {
        std::cerr << "ping: no answer: " << ec.message() << "\n";
        return 1;
    }
    std::cout << "ping: host answered: " << std::istream(&answer).rdbuf();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    const std::vector<std::string> args(argv + std::min(argc, 2), argv + argc);
    if (command == "ping") return RunPing(args);
    std::cerr << "usage: upd-peer <command> [options]\n"
                 "commands:\n"
                 "  ping     connect to the host and print its answer\n";
    return command == "--help" || command == "-h" ? 0 : 2;
}
