// host cert issue NAME: a certificate of the instance CA for a client, ready to hand over.
#include <boost/program_options.hpp>

#include <iostream>

#include "host/Commands.h"
#include "host/HomeLayout.h"
#include "platform/net/tls/CQdsCertificateAuthority.h"
#include "platform/net/tls/QdsCertificateFiles.h"
#include "platform/net/tls/QdsPeerName.h"

namespace po = boost::program_options;

namespace host {
namespace {

// The steps run from the command line over the name and the home to the CA, so nothing is written
// before the request has passed. Status 2 refuses the request itself; status 1 means that loading
// the CA or issuing failed.
int Issue(const std::vector<std::string>& args) {
    po::options_description opts(
        "upd-host cert issue NAME: issue a client certificate of the instance CA\n"
        "writes ca.crt, identity.crt and identity.key (mode 0600) into the output folder");
    std::string homeArg;
    std::string outArg;
    std::string name;
    opts.add_options()("help,h", "show this help")("home", po::value(&homeArg),
                                                   "the home folder (default: $UPD_HOME)")(
        "out", po::value(&outArg), "output folder (default: <home>/certs/clients/NAME)")(
        "force", "replace a certificate issued before")("name", po::value(&name), "client name");
    po::positional_options_description positional;
    positional.add("name", 1);
    po::variables_map vm;
    try {
        po::store(po::command_line_parser(args).options(opts).positional(positional).run(), vm);
        po::notify(vm);
    } catch (const po::error& e) {
        std::cerr << "cert: " << e.what() << "\n" << opts;
        return 2;
    }
    if (vm.count("help")) {
        std::cout << opts;
        return 0;
    }
    // A NAME left out is no parse error and reaches this test as an empty string. The test comes
    // before the name is used as a folder name further down.
    if (!platform::net::IsValidQdsPeerName(name)) {
        std::cerr << "cert: '" << name
                  << "' is not a valid client name (1 to 64 letters, digits, '.', '_' or '-')\n";
        return 2;
    }
    auto home = ResolveHome(homeArg);
    if (!home || !std::filesystem::exists(home->certFolder() / platform::net::kQdsCaKeyFile)) {
        std::cerr << "cert: no instance CA (run 'upd-host init --home DIR' first)\n";
        return 2;
    }
    // An --out folder is resolved against the current folder, so the path printed at the end is
    // complete.
    const std::filesystem::path out =
        outArg.empty() ? home->certFolder() / platform::net::kQdsIssuedFolder / name
                       : std::filesystem::absolute(outArg);
    std::unique_ptr<platform::net::CQdsCertificateAuthority> ca;
    platform::net::QdsStatus status =
        platform::net::CQdsCertificateAuthority::Load(home->certFolder(), ca);
    // Load fills ca, so it is used only after success. A failure of either step keeps its text in
    // status for the one message below.
    if (status.IsSuccess())
        status = ca->IssueIdentity(name, out, vm.count("force") > 0);
    if (status.IsError()) {
        std::cerr << "cert: " << status.text << "\n";
        return 1;
    }
    std::cout << "cert: issued '" << name << "' into " << out.string() << "\n";
    return 0;
}

}  // namespace

int RunCert(const std::vector<std::string>& args) {
    if (!args.empty() && args[0] == "issue")
        return Issue(std::vector<std::string>(args.begin() + 1, args.end()));
    // The choice of stream also decides the result: help that was asked for goes to standard
    // output with status 0, while a missing or unknown subcommand gets the same text on standard
    // error and status 2.
    std::ostream& out =
        (!args.empty() && (args[0] == "--help" || args[0] == "-h")) ? std::cout : std::cerr;
    out << "usage: upd-host cert issue NAME [--home DIR] [--out DIR] [--force]\n"
           "  issue    issue a client certificate of the instance CA (--home, see --help)\n";
    return &out == &std::cout ? 0 : 2;
}

}  // namespace host
