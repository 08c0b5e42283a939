// host cert issue NAME: a certificate of the instance CA for a client, ready to hand over.
#include <iostream>

#include "cli/HomeLayout.h"
#include "cli/HostOptions.h"
#include "host/commands/Commands.h"
#include "platform/base/PrintableText.h"
#include "platform/net/tls/CQdsCertificateAuthority.h"
#include "platform/net/tls/QdsCertificateFiles.h"
#include "platform/net/tls/QdsPeerName.h"

namespace host {
namespace {

// Issues and revokes client certificates with the certificate authority kept in the instance's
// home. RunCert picks the subcommand from the first argument and passes the rest on. Issue and
// Revoke then keep the same order: parse the options, check the client name, open the home, load
// the authority from its certificate folder, and only then act. The authority's work is reported
// through a status whose text becomes the error message with exit status 1.
int Issue(const std::vector<std::string>& args) {
    HostOptions opts("cert",
                     "upd-host cert issue NAME: issue a client certificate of the instance CA\n"
                     "writes ca.crt, identity.crt and identity.key (mode 0600) into the output "
                     "folder");
    std::string outArg;
    std::string name;
    opts.Home()
        .Text("out", &outArg, "output folder (default: <home>/certs/clients/NAME)")
        .Flag("force", "replace a certificate issued before")
        .Argument("name", &name, "client name");
    if (auto exit = opts.Parse(args))
        return *exit;
    if (!platform::net::IsValidQdsPeerName(name)) {
        std::cerr << "cert: '" << name
                  << "' is not a valid client name (1 to 64 letters, digits, '.', '_' or '-')\n";
        return 2;
    }
    HomeLayout layout;
    if (auto exit = opts.OpenHome(HomeUse::ReadWrite, &layout, false))
        return *exit;
    const HomeLayout* home = &layout;
    // The key file is looked for before Load so that a home without an authority gets the hint to
    // run init instead of a general load error.
    if (!std::filesystem::exists(home->certFolder() / platform::net::kQdsCaKeyFile))
        return opts.Fail("no instance CA (run 'upd-host init --home DIR' first)");
    std::unique_ptr<platform::net::CQdsCertificateAuthority> ca;
    platform::net::QdsStatus status =
        platform::net::CQdsCertificateAuthority::Load(home->certFolder(), ca);
    // Names compare without case: a client's certificate goes to the folder its name already has
    // in any case.
    std::filesystem::path out;
    // ca may be used only after a successful Load. IssueIdentity overwrites the status, so the
    // single check below covers a failure of either step.
    if (status.IsSuccess()) {
        // A relative --out counts from the current directory: run in /srv, '--out web' gives
        // /srv/web, and the success message shows that full path.
        out = outArg.empty() ? ca->IdentityFolder(name) : std::filesystem::absolute(outArg);
        status = ca->IssueIdentity(name, out, opts.Has("force"));
    }
    if (status.IsError()) {
        std::cerr << "cert: " << status.text << "\n";
        return 1;
    }
    std::cout << "cert: issued '" << name << "' into " << out.string() << "\n";
    return 0;
}

int Revoke(const std::vector<std::string>& args) {
    HostOptions opts("cert",
                     "upd-host cert revoke NAME: revoke every certificate issued for a client; a "
                     "running server refuses them from its next handshake on");
    std::string name;
    opts.Home().Argument("name", &name, "client name");
    if (auto exit = opts.Parse(args))
        return *exit;
    if (!platform::net::IsValidQdsPeerName(name))
        return opts.Fail("'" + name +
                         "' is not a valid client name (1 to 64 letters, digits, '.', '_' or '-')");
    HomeLayout home;
    if (auto exit = opts.OpenHome(HomeUse::ReadWrite, &home, false))
        return *exit;
    // There is no separate look for the key file here as in Issue; a failed Load is told in its
    // own words.
    std::unique_ptr<platform::net::CQdsCertificateAuthority> ca;
    platform::net::QdsStatus status =
        platform::net::CQdsCertificateAuthority::Load(home.certFolder(), ca);
    // Starts at zero because Revoke reports the number of certificates through it.
    std::size_t count = 0;
    if (status.IsSuccess())
        status = ca->Revoke(name, &count);
    if (status.IsError())
        return opts.Fail(status.text, 1);
    // Finding nothing to revoke counts as success with its own message, so scripts can repeat the
    // command.
    if (count == 0) {
        std::cout << "cert: no certificate of '" << name << "' left to revoke\n";
        return 0;
    }
    std::cout << "cert: revoked " << count << " certificate(s) of '" << name << "'\n";
    return 0;
}

}  // namespace

// Every look at args[0] is guarded by the empty check, so a bare 'cert' falls through to the error
// at the end.
int RunCert(const std::vector<std::string>& args) {
    using platform::base::PrintableText;
    if (!args.empty() && args[0] == "issue")
        return Issue(std::vector<std::string>(args.begin() + 1, args.end()));
    if (!args.empty() && args[0] == "revoke")
        return Revoke(std::vector<std::string>(args.begin() + 1, args.end()));
    if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
        std::cout << "usage: upd-host cert issue NAME [--home DIR] [--out DIR] [--force]\n"
                     "       upd-host cert revoke NAME [--home DIR]\n"
                     "  issue    issue a client certificate of the instance CA (--home, see "
                     "--help)\n"
                     "  revoke   revoke every certificate issued for a client\n";
        return 0;
    }
    // The unknown word is raw user input, so it goes through PrintableText before it reaches the
    // terminal.
    std::cerr << "cert: "
              << (args.empty() ? std::string("no subcommand given")
                               : "unknown subcommand '" + PrintableText(args[0]) + "'")
              << " (see 'upd-host cert --help')\n";
    return 2;
}

}  // namespace host
