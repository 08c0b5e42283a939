#include "tests/download/support/SiteServer.h"

#include <signal.h>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <filesystem>
#include <map>
#include <mutex>
#include <vector>

#include "tests/support/PreparedFolder.h"

namespace downloadtest {

namespace {

// The interpreters tried, in order: the system's Python first, since the distribution's
// python3-pyftpdlib is installed for it and a python3 found first on PATH (a pyenv shim, a virtual
// environment) may well lack it.
const std::vector<std::string>& Interpreters() {
    static const std::vector<std::string> list = {"/usr/bin/python3", "python3"};
    return list;
}

bool Imports(const std::string& python, const std::string& modules) {
    return testsupport::RunCommand({python, "-c", "import " + modules}).exitCode == 0;
}

// The first interpreter that has what the protocol needs; empty when none has. Asked once per
// protocol and process.
std::string PythonFor(const std::string& protocol) {
    static std::map<std::string, std::string> found;
    static std::mutex lock;
    std::lock_guard<std::mutex> guard(lock);
    if (auto known = found.find(protocol); known != found.end())
        return known->second;
    const std::string modules = protocol == "ftp" ? "pyftpdlib" : "ssl, http.server";
    std::string python;
    for (const std::string& candidate : Interpreters()) {
        if (Imports(candidate, modules)) {
            python = candidate;
            break;
        }
    }
    return found.emplace(protocol, python).first->second;
}

bool Run(const std::vector<std::string>& argv, std::string& error) {
    const testsupport::CommandResult result = testsupport::RunCommand(argv);
    if (result.exitCode != 0)
        error += result.output;
    return result.exitCode == 0;
}

}  // namespace

namespace {

// The commands that make a key and a certificate for `names` (subjectAltName text) signed by the
// CA: a key with its request, then the signature. Each certificate has a serial number of its own
// (-set_serial): the CA's serial file would be shared by certificates signed side by side.
std::vector<std::vector<std::string>> ServerCertificateCommands(
    const std::string& certFile, const std::string& keyFile, const std::string& names,
    const std::string& caFile, const std::string& caKey, long serial) {
    const std::string request = certFile + ".csr";
    const std::string extensions = certFile + ".ext";
    testsupport::WriteFile(extensions, "subjectAltName=" + names +
                                           "\nbasicConstraints=CA:FALSE\n"
                                           "extendedKeyUsage=serverAuth\n");
    return {
        {"openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
         "-keyout", keyFile, "-out", request, "-subj", "/CN=download test"},
        {"openssl", "x509", "-req", "-in", request, "-CA", caFile, "-CAkey", caKey, "-set_serial",
         std::to_string(serial), "-out", certFile, "-days", "2", "-extfile", extensions}};
}

// Runs the steps of each chain in order, the chains side by side (an openssl run costs a start
// of its own on a busy machine).
bool RunChains(const std::vector<std::vector<std::vector<std::string>>>& chains,
               std::string& error) {
    std::size_t longest = 0;
    for (const auto& chain : chains) longest = std::max(longest, chain.size());
    for (std::size_t step = 0; step < longest; ++step) {
        std::vector<std::vector<std::string>> argvs;
        for (const auto& chain : chains)
            if (step < chain.size())
                argvs.push_back(chain[step]);
        bool ok = true;
        for (const auto& result : testsupport::RunCommands(argvs)) {
            if (result.exitCode != 0) {
                error += result.output;
                ok = false;
            }
        }
        if (!ok)
            return false;
    }
    return true;
}

// Where the files of a set lie in `folder`.
TestCertificates CertificateFiles(const std::string& folder) {
    return {folder + "/ca.pem", folder + "/server.pem", folder + "/server.key",
            folder + "/elsewhere.pem", folder + "/elsewhere.key"};
}

// The CA, then the two certificates it signs, side by side.
bool MakeCertificatesIn(const std::string& folder, const std::string& caName, std::string& error) {
    const TestCertificates files = CertificateFiles(folder);
    const std::string caKey = folder + "/ca.key";
    return Run({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", caKey, "-out", files.caFile,
                "-days", "2", "-subj", "/CN=" + caName},
               error) &&
           RunChains(
               {ServerCertificateCommands(files.certFile, files.keyFile,
                                          "IP:127.0.0.1,DNS:localhost", files.caFile, caKey, 1),
                ServerCertificateCommands(files.otherNameCertFile, files.otherNameKeyFile,
                                          "DNS:elsewhere.example", files.caFile, caKey, 2)},
               error);
}

// The UTC day, as yyyymmdd.
std::string Today() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char day[16];
    std::strftime(day, sizeof day, "%Y%m%d", &utc);
    return day;
}

}  // namespace

// Five runs of openssl make a set, and most cases of the download and host tests want one: the
// set of each CA name is made once a day in the store of prepared folders (valid for two days
// from then) and copied into `folder`.
bool MakeTestCertificates(const std::string& folder, const std::string& caName,
                          TestCertificates& out, std::string& error) {
    std::string storeName = "certificates-" + Today() + "-";
    for (const char c : caName) storeName += std::isalnum(static_cast<unsigned char>(c)) ? c : '-';
    const std::filesystem::path made = testsupport::PreparedFolder(
        storeName, {}, [&](const std::filesystem::path& f) -> std::string {
            std::string failure;
            if (MakeCertificatesIn(f.string(), caName, failure))
                return "";
            return failure.empty() ? "openssl failed" : failure;
        });
    if (made.empty()) {
        error = "the certificates of " + caName + " could not be made";
        return false;
    }
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    std::filesystem::copy(made, folder,
                          std::filesystem::copy_options::recursive |
                              std::filesystem::copy_options::overwrite_existing,
                          ec);
    if (ec) {
        error = "cannot copy " + made.string() + " to " + folder + ": " + ec.message();
        return false;
    }
    out = CertificateFiles(folder);
    return true;
}

std::string SiteServer::Unavailable(const std::string& protocol) {
    if (!PythonFor(protocol).empty())
        return {};
    return protocol == "ftp"
               ? "no python3 here can import pyftpdlib (tried /usr/bin/python3 and python3 on "
                 "PATH); install python3-pyftpdlib (scripts/install-deps)"
               : "no python3 with ssl and http.server here (tried /usr/bin/python3 and python3 on "
                 "PATH)";
}

SiteServer::SiteServer(Options options) {
    const std::string portFile = (m_dir / "port").string();
    const std::string python = PythonFor(options.protocol);
    if (python.empty())
        return;
    std::vector<std::string> argv = {
        python,       UPD_SITE_SERVER_SCRIPT, "--root",      options.root,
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
    for (const std::string& slow : options.slow) argv.insert(argv.end(), {"--slow", slow});
    for (const std::string& text : options.endless) argv.insert(argv.end(), {"--endless", text});
    for (const std::string& text : options.longer) argv.insert(argv.end(), {"--long", text});
    for (const std::string& text : options.trickle) argv.insert(argv.end(), {"--trickle", text});
    for (const std::string& status : options.getStatuses)
        argv.insert(argv.end(), {"--get-status", status});
    for (const std::string& size : options.headSizes)
        argv.insert(argv.end(), {"--head-size", size});
    for (const std::string& hold : options.holds) argv.insert(argv.end(), {"--hold", hold});
    if (!options.requestLog.empty())
        argv.insert(argv.end(), {"--request-log", options.requestLog});
    if (options.ftpIgnoreRest)
        argv.push_back("--ftp-ignore-rest");
    if (options.ftpNoSize)
        argv.push_back("--ftp-no-size");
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
