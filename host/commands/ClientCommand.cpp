// host client add NAME: registers a client of the instance in the suite's client tables (its
// row, its binary set, the packages installed on it) and, when asked, issues its certificate.
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "cli/HomeLayout.h"
#include "cli/HostOptions.h"
#include "host/commands/Commands.h"
#include "host/home/CatalogueChecks.h"
#include "platform/base/PrintableText.h"
#include "platform/base/ReleaseLayout.h"
#include "platform/net/tls/CQdsCertificateAuthority.h"
#include "platform/net/tls/QdsCertificateFiles.h"
#include "platform/net/tls/QdsPeerName.h"
#include "platform/suite/clients/ClientRegistration.h"

namespace host {
namespace {

// The ids of a comma-separated list of positive numbers; false when an entry is not one.
bool ParseIds(const std::string& text, std::vector<int>& ids) {
    // Walks the text from comma to comma and skips empty pieces: '1,,702' gives 1 and 702, and an
    // empty text gives no ids and still succeeds. Repeated ids are kept. On false, ids may already
    // hold the entries before the bad one, so the caller must not use it.
    std::size_t start = 0;
    // The bound includes the end of the text: after the comma of '1,' start equals the size, and
    // that last pass sees an empty piece and stops.
    while (start <= text.size()) {
        const auto comma = text.find(',', start);
        const std::string piece =
            text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (!piece.empty()) {
            // Only digits pass, so a sign or a space is refused, as in '1, 702'. At most nine
            // digits keeps the value at 999999999 or below, which fits an int, so atoi cannot
            // overflow.
            if (piece.find_first_not_of("0123456789") != std::string::npos || piece.size() > 9)
                return false;
            const int id = std::atoi(piece.c_str());
            // Zero gets past the digit check, also when written '000', and is refused here.
            if (id <= 0)
                return false;
            ids.push_back(id);
        }
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return true;
}

// Registers one client and, with --cert, issues its certificate afterwards. Checks that need only
// the arguments come first, then those against the catalogue, then the writes.
int Add(const std::vector<std::string>& args) {
    HostOptions opts("client",
                     "upd-host client add NAME: register a client of the instance (its name is "
                     "the name its certificate carries)");
    std::string name;
    std::string hostName;
    std::string osName;
    std::string packages;
    std::string installDir;
    // Keeps this value when --release is absent. The help text below spells the default out as a
    // number, so the two have to be kept in step.
    long long release = platform::base::kCurrentRelease;
    // The option starts at 1, so a 0 handed on to the registration means that no binary set was
    // given.
    long long binarySet = 0;
    opts.Home()
        .Number("release", &release, 1, 1000, "the client's release id (default 16)")
        .Text("os", &osName, "the client's operating system name, one the catalogue holds")
        .Flag("add-os", "add the --os name to the operating-system catalogue when it is new")
        .Number("binary-set", &binarySet, 1, 1000000, "the client's binary set id")
        .Text("host", &hostName, "the client's network host name (default: NAME)")
        .Text("packages", &packages,
              "comma-separated SIM package ids installed on the client (e.g. 1,702)")
        .Text("install-dir", &installDir,
              "where the suite is installed on the client (an uninstall's input file goes below "
              "it)")
        .Flag("add-packages",
              "when the client is registered already, record --packages as installed on it")
        .Flag("cert", "also issue the client's certificate into <home>/certs/clients/NAME")
        .Argument("name", &name, "client name");
    if (auto exit = opts.Parse(args))
        return *exit;
    // The name is checked before the home is opened because it later serves as the client's name,
    // the name in its certificate and a folder name.
    if (!platform::net::IsValidQdsPeerName(name))
        return opts.Fail("'" + name +
                         "' is not a valid client name (1 to 64 letters, digits, '.', '_' or '-')");
    std::vector<int> packageIds;
    if (!ParseIds(packages, packageIds))
        return opts.Fail("--packages takes positive package ids separated by commas");
    if (opts.Has("add-os") && osName.empty())
        return opts.Fail("--add-os needs --os NAME");
    HomeLayout home;
    if (auto exit = opts.OpenHome(HomeUse::ReadWrite, &home))
        return *exit;
    // Values the system could not use are refused before anything is written.
    std::optional<std::string> refused = WhyNotAKnownRelease(static_cast<int>(release));
    // Each check gives a reason to refuse or nothing, and the first reason found is the one
    // reported. With --add-os the name may be new to the catalogue, so this check is left out.
    if (!refused && !osName.empty() && !opts.Has("add-os"))
        refused = WhyNotAKnownOperatingSystem(osName, "--add-os");
    if (!refused)
        refused = WhyNotKnownPackages(packageIds);
    if (refused)
        return opts.Fail(*refused, 1);
    ClientRegistration request;
    request.name = name;
    // Stays empty when --host is absent; no default is filled in here.
    request.hostName = hostName;
    request.osName = osName;
    // The option ranges end at 1000 for the release and 1000000 for the binary set, so both casts
    // to int keep the value.
    request.releaseId = static_cast<int>(release);
    request.binarySetId = static_cast<int>(binarySet);
    request.packageIds = packageIds;
    request.installDirectory = installDir;
    int id = 0;
    std::string error;
    request.addPackagesToExisting = opts.Has("add-packages");
    const int rc = RegisterClient(request, &id, &error);
    // Status 1 is a success only together with --add-packages, where it stands for a client that
    // was registered already. Without that flag it ends in the error branch like any other nonzero
    // status. The number printed is that of the ids given, so '1,1' counts as two.
    if (rc == 1 && request.addPackagesToExisting) {
        std::cout << "client: '" << name << "' is client " << id << "; recorded "
                  << packageIds.size() << " package(s)\n";
    } else if (rc != 0) {
        return opts.Fail(error, 1);
    } else {
        std::cout << "client: registered '" << name << "' as client " << id << " (release "
                  << release << ", " << packageIds.size() << " package(s))\n";
    }

    // Comes after the registration, which is not undone when this part fails. The error therefore
    // says that the client is registered, and 'cert issue NAME' can issue the certificate later.
    if (opts.Has("cert")) {
        std::unique_ptr<platform::net::CQdsCertificateAuthority> ca;
        platform::net::QdsStatus status =
            platform::net::CQdsCertificateAuthority::Load(home.certFolder(), ca);
        const auto out = home.certFolder() / platform::net::kQdsIssuedFolder / name;
        // The last argument is the one 'cert issue' sets from --force; here it is fixed to false,
        // so this command does not ask for an earlier certificate to be replaced.
        if (status.IsSuccess())
            status = ca->IssueIdentity(name, out, false);
        if (status.IsError())
            return opts.Fail(
                "the client is registered but its certificate was not issued: " + status.text, 1);
        std::cout << "client: issued the certificate of '" << name << "' into " << out.string()
                  << "\n";
    }
    return 0;
}

}  // namespace

// Sends the arguments after the subcommand word to its handler and returns the handler's exit
// status unchanged. Add lives in this file; the other handlers are declared in Commands.h.
int RunClient(const std::vector<std::string>& args) {
    if (!args.empty() && args[0] == "add")
        return Add(std::vector<std::string>(args.begin() + 1, args.end()));
    if (!args.empty() && args[0] == "address")
        return RunClientAddress(std::vector<std::string>(args.begin() + 1, args.end()));
    if (!args.empty() && args[0] == "appliance")
        return RunClientAppliance(std::vector<std::string>(args.begin() + 1, args.end()));
    if (!args.empty() && args[0] == "show")
        return RunClientShow(std::vector<std::string>(args.begin() + 1, args.end()));
    // Matches only as the first word: 'client add --help' has already gone to Add, whose own
    // option parser deals with it.
    if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
        std::cout
            << "usage: upd-host client add NAME [--home DIR] [--release ID] [--os NAME] "
               "[--add-os]\n"
               "                          [--binary-set ID] [--host NAME] [--packages IDS] "
               "[--add-packages] "
               "[--cert]\n"
               "       upd-host client address NAME --host H [--port P|default] [--home DIR]\n"
               "       upd-host client appliance NAME --os EDITION [--type windows|sql|unix] "
               "[--home DIR]\n"
               "       upd-host client show NAME [--home DIR]\n"
               "  add      register a client of the instance (see 'upd-host client add "
               "--help')\n"
               "  address  where the central server reaches the client's session service\n"
               "  appliance  record an appliance operating system the client runs\n"
               "  show     print the console text of a client's updates\n";
        return 0;
    }
    // Reached with no arguments or an unknown first word; the message goes to the error stream and
    // the exit status is 2, as for 'cert'.
    std::cerr << "client: "
              << (args.empty()
                      ? std::string("no subcommand given")
                      : "unknown subcommand '" + platform::base::PrintableText(args[0]) + "'")
              << " (see 'upd-host client --help')\n";
    return 2;
}

}  // namespace host
