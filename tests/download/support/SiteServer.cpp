#include "tests/download/support/SiteServer.h"

#include <signal.h>

#include <filesystem>

namespace downloadtest {

namespace {

// The system's Python: pyftpdlib is installed for it, not for another python3 on PATH.
constexpr const char* kPython = "/usr/bin/python3";

bool Run(const std::vector<std::string>& argv, std::string& error) {
    const testsupport::CommandResult result = testsupport::RunCommand(argv);
    if (result.exitCode != 0)
        error += result.output;
    return result.exitCode == 0;
}

}  // namespace

namespace {

// A key and a certificate for `names` (subjectAltName text) signed by the CA.
bool MakeServerCertificate(const std::string& stem, const std::string& names,
                           const std::string& caFile, const std::string& caKey,
                           std::string& certFile, std::string& keyFile, std::string& error) {
    keyFile = stem + ".key";
    certFile = stem + ".pem";
    const std::string request = stem + ".csr";
    const std::string extensions = stem + ".ext";
    testsupport::WriteFile(extensions, "subjectAltName=" + names +
                                           "\nbasicConstraints=CA:FALSE\n"
                                           "extendedKeyUsage=serverAuth\n");
    return Run({"openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                "-nodes", "-keyout", keyFile, "-out", request, "-subj", "/CN=download test"},
               error) &&
           Run({"openssl", "x509", "-req", "-in", request, "-CA", caFile, "-CAkey", caKey,
                "-CAcreateserial", "-out", certFile, "-days", "2", "-extfile", extensions},
               error);
}

}  // namespace

bool MakeTestCertificates(const std::string& folder, const std::string& caName,
                          TestCertificates& out, std::string& error) {
    std::filesystem::create_directories(folder);
    const std::string caKey = folder + "/ca.key";
    out.caFile = folder + "/ca.pem";
    return Run({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", caKey, "-out", out.caFile,
                "-days", "2", "-subj", "/CN=" + caName},
               error) &&
           MakeServerCertificate(folder + "/server", "IP:127.0.0.1,DNS:localhost", out.caFile,
                                 caKey, out.certFile, out.keyFile, error) &&
           MakeServerCertificate(folder + "/elsewhere", "DNS:elsewhere.example", out.caFile, caKey,
                                 out.otherNameCertFile, out.otherNameKeyFile, error);
}

SiteServer::SiteServer(Options options) {
    const std::string portFile = (m_dir / "port").string();
    std::vector<std::string> argv = {
        kPython,      UPD_SITE_SERVER_SCRIPT, "--root",      options.root,
        "--protocol", options.protocol,       "--port-file", portFile};
    if (options.protocol == "https") {
        argv.insert(argv.end(), {"--cert", options.certificates.certFile, "--key",
                                 options.certificates.keyFile});
    }
    if (options.protocol == "ftp")
        argv.insert(argv.end(), {"--user", options.user, "--password", options.password});
    for (const std::string& status : options.statuses)
        argv.insert(argv.end(), {"--status", status});
    for (const std::string& stall : options.stalls) argv.insert(argv.end(), {"--stall", stall});
    m_child = std::make_unique<testsupport::ChildProcess>(argv);
    testsupport::WaitFor([&] { return std::filesystem::exists(portFile) || !m_child->Running(); });
    const std::string port = testsupport::ReadFile(portFile);
    m_port = port.empty() ? 0 : std::stoi(port);
}

SiteServer::~SiteServer() {
    if (m_child != nullptr && m_child->Running())
        m_child->Stop(SIGTERM, std::chrono::seconds(10));
}

std::string SiteServer::Address() const {
    return "127.0.0.1:" + std::to_string(m_port);
}

std::string SiteServer::Output() const {
    return m_child == nullptr ? std::string() : m_child->Output();
}

}  // namespace downloadtest
