// A database home (on each engine) with the instance's TLS material, and upd-peer serve playing a
// client's update library and remote cache on loopback from a reply script. The update server
// under test runs in this process and reaches the peer through a real TLS session.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/log/LogCapture.h"
#include "platform/net/CQdNetwork.h"
#include "platform/settings/QDPI_Focus.h"
#include "tests/platform/db/support/DbTestEnv.h"
#include "tests/support/PreparedFolder.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

namespace remotetest {

namespace fs = std::filesystem;
using testsupport::ChildProcess;
using testsupport::ReadFile;
using testsupport::RunCommand;
using testsupport::RunShell;
using testsupport::WaitFor;
using testsupport::WriteFile;

// The certificates of one home made by upd-host init, with the clients peer-01 and client-07;
// made once per build of upd-host (init and issue take seconds each on a busy machine) and copied
// by every test (tests/support/PreparedFolder.h).
inline const fs::path& CertificateStore() {
    static const fs::path store = testsupport::PreparedFolder(
        "server-remote-certs", {UPD_HOST_BIN}, [](const fs::path& ready) -> std::string {
            const fs::path home = ready / "making" / "home";
            std::string failed;
            auto record = [&](const testsupport::CommandResult& r) {
                if (r.exitCode != 0)
                    failed += r.output;
            };
            record(RunCommand({UPD_HOST_BIN, "init", "--home", home.string()}));
            if (!failed.empty())
                return failed;
            for (const auto& r : testsupport::RunCommands(
                     {{UPD_HOST_BIN, "cert", "issue", "peer-01", "--home", home.string()},
                      {UPD_HOST_BIN, "cert", "issue", "client-07", "--home", home.string()}}))
                record(r);
            if (!failed.empty())
                return failed;
            fs::rename(home / "certs", ready / "certs");
            fs::remove_all(ready / "making");
            return "";
        });
    return store;
}

// upd-peer serve in the background, its files named `name` in `dir` (the script as
// "<name>.txt", so that its @payloads are files of `dir`). The constructor only starts it and
// WaitReady waits until it listens: a sanitized peer takes seconds to start on a busy machine, so
// a test that needs several peers starts them side by side.
class PeerServer {
  public:
    PeerServer(const fs::path& dir, const std::string& name, const std::string& certs,
               const std::string& script, int idleSecs = 30)
        : m_portFile(dir / (name + ".port")),
          m_root(dir / (name + "-root")),
          m_record(dir / (name + "-received")) {
        WriteFile(dir / (name + ".txt"), script);
        fs::remove(m_portFile);  // a port file of an earlier peer must not be taken for ours
        m_child = std::make_unique<ChildProcess>(std::vector<std::string>{
            UPD_PEER_BIN, "serve", "--certs", certs, "--root", m_root.string(), "--script",
            (dir / (name + ".txt")).string(), "--port-file", m_portFile.string(), "--idle",
            std::to_string(idleSecs), "--record", m_record.string()});
    }
    void WaitReady() {
        EXPECT_TRUE(WaitFor([&] { return !ReadFile(m_portFile).empty(); })) << m_child->Output();
        m_port = ReadFile(m_portFile);
        m_port.erase(m_port.find_last_not_of(" \n") + 1);
    }
    // Nothing of the peer's own end is checked: a kill spares the seconds a sanitized program
    // takes to end.
    ~PeerServer() { m_child->Stop(SIGKILL); }
    const std::string& Port() const { return m_port; }
    const fs::path& Root() const { return m_root; }
    const fs::path& Record() const { return m_record; }
    std::string Output() const { return m_child->Output(); }
    // Whether a message of that kind and type arrived ("XDR", "0x3C000015").
    bool Received(const std::string& kind, const std::string& type) const {
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(m_record, ec))
            if (entry.path().filename().string().find("-" + kind + "-" + type) != std::string::npos)
                return true;
        return false;
    }

  private:
    fs::path m_portFile;
    fs::path m_root;
    fs::path m_record;
    std::unique_ptr<ChildProcess> m_child;
    std::string m_port;
};

// The bytes each snippet packs into xdrlib's packer p (helper t(s) packs an optional text).
inline std::vector<std::string> PythonXdr(const std::vector<std::string>& snippets) {
    std::string code =
        "import sys, xdrlib\n"
        "def t(p, s):\n"
        "    if s is None:\n"
        "        p.pack_bool(False)\n"
        "    else:\n"
        "        p.pack_bool(True); p.pack_string(s)\n";
    for (const std::string& snippet : snippets)
        code += "p = xdrlib.Packer()\n" + snippet + "\nprint(p.get_buffer().hex())\n";
    auto r = RunCommand({"python3", "-W", "ignore", "-c", code});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    std::vector<std::string> packed;
    std::size_t start = 0;
    while (start < r.output.size()) {
        std::size_t end = r.output.find('\n', start);
        if (end == std::string::npos)
            end = r.output.size();
        const std::string hex = r.output.substr(start, end - start);
        std::string bytes;
        for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
            bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
        packed.push_back(bytes);
        start = end + 1;
    }
    packed.resize(snippets.size());
    return packed;
}

class RemotePeerTest : public dbtest::DbEngineTest {
  protected:
    void SetUp() override {
        DbEngineTest::SetUp();
        SeedFixture();
        fs::copy(CertificateStore() / "certs", home().path() / "certs",
                 fs::copy_options::recursive);
        fs::create_directories(home().path() / "Log Files");
        QDPI_Focus::setFocus("hv");
    }
    void TearDown() override {
        m_peer.reset();
        m_peers.clear();
        QDPI_Focus::setFocus(nullptr);
        DbEngineTest::TearDown();
    }
    fs::path Dir() const { return home().path() / "work"; }
    void StartPeer(const std::string& script, int idleSecs = 30) {
        fs::create_directories(Dir());
        m_peer = std::make_unique<PeerServer>(Dir(), "peer", PeerCerts(), script, idleSecs);
        m_peer->WaitReady();
    }
    // One peer per script, started side by side; they live until the test ends.
    void StartPeers(const std::vector<std::string>& scripts) {
        fs::create_directories(Dir());
        for (std::size_t i = 0; i < scripts.size(); ++i)
            m_peers.push_back(std::make_unique<PeerServer>(Dir(), "peer" + std::to_string(i),
                                                           PeerCerts(), scripts[i]));
        for (auto& peer : m_peers) peer->WaitReady();
    }
    std::string PeerCerts() const {
        return (CertificateStore() / "certs" / "clients" / "peer-01").string();
    }
    // The peer as a mangled host name, with the client name its certificate carries.
    std::string PeerHost(const std::string& client = "peer-01") const {
        return HostOf(*m_peer, client);
    }
    static std::string HostOf(const PeerServer& peer, const std::string& client = "peer-01") {
        return "127.0.0.1*" + client + "*" + peer.Port();
    }
    // A payload file for the script.
    std::string Payload(const std::string& name, const std::string& bytes) {
        WriteFile(Dir() / name, bytes);
        return "@" + name;
    }

    std::unique_ptr<PeerServer> m_peer;
    std::vector<std::unique_ptr<PeerServer>> m_peers;
    platform::log::LogCapture m_log{10};
};

}  // namespace remotetest
