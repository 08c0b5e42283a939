// A real server for the download tests: site_server.py under the system's Python (the first of
// /usr/bin/python3 and python3 on PATH that has what the protocol needs: pyftpdlib for FTP),
// serving a folder on loopback over HTTP, HTTPS or FTP, started by the test and stopped when the
// object goes. And the certificates an HTTPS server presents: a test CA and a server certificate it
// signs for 127.0.0.1, made with the openssl command.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

namespace downloadtest {

// A CA and a server certificate (for IP 127.0.0.1 and localhost) signed by it, in PEM files; and
// a second one the CA signed for another name only (elsewhere.example).
struct TestCertificates {
    std::string caFile;
    std::string certFile;
    std::string keyFile;
    std::string otherNameCertFile;
    std::string otherNameKeyFile;
};

// Puts them below `folder` with a CA of the given common name (a set per name, made once a day and
// shared by the tests); false when openssl failed (`error` holds its output).
bool MakeTestCertificates(const std::string& folder, const std::string& caName,
                          TestCertificates& out, std::string& error);

class SiteServer {
  public:
    struct Options {
        std::string protocol = "https";  // "http", "https" or "ftp"
        std::string root;                // the folder served
        TestCertificates certificates;   // for https
        std::string user = "updates";    // for ftp
        std::string password = "secret";
        std::vector<std::string> statuses;  // "CODE:TEXT"
        std::vector<std::string> stalls;    // path texts
        std::vector<std::string> slow;      // path texts: half the file, then nothing
        // A hostile source (path texts): the file and then filler without end, declaring no
        // length; 64 times the file's length declared and sent; one byte a tenth of a second.
        std::vector<std::string> endless;
        std::vector<std::string> longer;
        std::vector<std::string> trickle;
        // "CODE:TEXT": a GET (not a HEAD) whose path holds TEXT is answered with the status, so
        // that a file the source tells the size of cannot be fetched.
        std::vector<std::string> getStatuses;
        // "TEXT:BYTES": a HEAD whose path holds TEXT tells that length, whatever the file's.
        std::vector<std::string> headSizes;
        // "TEXT:FILE": an HTTP GET whose path holds TEXT waits until FILE exists, then is served
        // (the first of them whose TEXT the path holds).
        std::vector<std::string> holds;
        std::string requestLog;      // a file that receives each GET's path and range
        bool ftpIgnoreRest = false;  // FTP: a restart offset is accepted, the whole file sent
        bool ftpNoSize = false;      // FTP: SIZE is not answered (no length is declared)
    };

    // Why no server of the protocol can run here (no interpreter has its modules); empty when one
    // can. Tests skip on a non-empty answer, and only then.
    static std::string Unavailable(const std::string& protocol);

    // Starts the server and waits until it listens; Running() tells whether it does.
    explicit SiteServer(Options options);
    ~SiteServer();
    SiteServer(const SiteServer&) = delete;
    SiteServer& operator=(const SiteServer&) = delete;

    bool Running() const { return m_port > 0; }
    int Port() const { return m_port; }
    // "127.0.0.1:<port>".
    std::string Address() const;
    std::string Output() const;
    // The server's process id (-1 when none started): benches read its CPU time.
    int Pid() const { return m_child == nullptr ? -1 : m_child->pid(); }

  private:
    testsupport::TempDir m_dir;
    std::unique_ptr<testsupport::ChildProcess> m_child;
    int m_port = 0;
};

}  // namespace downloadtest
