// The instance CA and the host's own certificate, below <home>/certs. The CA signs the
// certificates of the host and of every client (upd-host cert issue); its key stays here.
#include <filesystem>

#include "host/init/InitSteps.h"
#include "platform/net/tls/CQdsCertificateAuthority.h"
#include "platform/net/tls/QdsCertificateFiles.h"
#include "platform/net/tls/QdsPeerName.h"

namespace host {
namespace {

// The error_code overload keeps a failed lookup, such as in an unreadable folder, from throwing;
// it counts as a missing file.
bool Exists(const std::filesystem::path& file) {
    std::error_code ec;
    return std::filesystem::exists(file, ec);
}

}  // namespace

bool InitCertificates(const InitContext& ctx) {
    const auto folder = ctx.home.certFolder();
    if (!Exists(folder / platform::net::kQdsCaKeyFile)) {
        // A CA certificate without its key can sign nothing more, and a new CA would not vouch for
        // what the old one signed, so the step stops here.
        if (Exists(folder / platform::net::kQdsCaCertFile)) {
            ctx.err << "init: " << (folder / platform::net::kQdsCaCertFile).string()
                    << " exists without its key; move it away to make a new CA\n";
            return false;
        }
        const platform::net::QdsStatus made =
            platform::net::CQdsCertificateAuthority::Create(folder, "updatepatches instance CA");
        if (made.IsError()) {
            ctx.err << "init: cannot make the instance CA: " << made.text << "\n";
            return false;
        }
        ctx.out << "init: instance CA made in " << folder.string() << "\n";
    }
    // Only a complete pair ends the step; one file without the other leads to a new identity.
    if (Exists(folder / platform::net::kQdsIdentityCertFile) &&
        Exists(folder / platform::net::kQdsIdentityKeyFile))
        return true;
    std::unique_ptr<platform::net::CQdsCertificateAuthority> ca;
    // Create returns only a status, so a CA made just above is read back from the folder like an
    // older one. IssueIdentity runs only after a successful Load, and the one check below reports
    // either failure.
    platform::net::QdsStatus status = platform::net::CQdsCertificateAuthority::Load(folder, ca);
    if (status.IsSuccess())
        status = ca->IssueIdentity(platform::net::DefaultQdsHostName(), folder, true);
    if (status.IsError()) {
        ctx.err << "init: cannot make the host certificate: " << status.text << "\n";
        return false;
    }
    ctx.out << "init: host certificate for '" << platform::net::DefaultQdsHostName() << "' made\n";
    return true;
}

}  // namespace host
