// The content-delivery download tests' shared pieces: a seeded database with the catalogue
// loaded, the instance's TLS material, a managed-domain id, and upd-peer serve answering download
// requests and status queries from a download script over real TLS.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/log/LogCapture.h"
#include "platform/settings/QDPI_Focus.h"
#include "platform/settings/QDPlatformInfo.h"
#include "platform/settings/SettingsNames.h"
#include "tests/agents/AgentTestSupport.h"
#include "tests/server/remote/RemotePeerFixture.h"
#include "tests/support/Process.h"

namespace cdntest {

namespace fs = std::filesystem;
using platform::db::DBValue;

// upd-peer serve with a download script, keeping every message it receives.
class DownloadPeer {
  public:
    DownloadPeer(const fs::path& dir, const std::string& downloadScript)
        : m_portFile(dir / "peer.port"), m_record(dir / "received") {
        testsupport::WriteFile(dir / "download.txt", downloadScript);
        testsupport::WriteFile(dir / "script.txt", "");
        fs::remove(m_portFile);
        m_child = std::make_unique<testsupport::ChildProcess>(std::vector<std::string>{
            UPD_PEER_BIN, "serve", "--certs",
            (remotetest::CertificateStore() / "certs" / "clients" / "peer-01").string(), "--root",
            (dir / "root").string(), "--script", (dir / "script.txt").string(), "--port-file",
            m_portFile.string(), "--idle", "30", "--record", m_record.string(), "--download-script",
            (dir / "download.txt").string()});
    }
    ~DownloadPeer() { m_child->Stop(SIGKILL); }
    void WaitReady() {
        EXPECT_TRUE(testsupport::WaitFor([&] {
            return !testsupport::ReadFile(m_portFile).empty();
        })) << m_child->Output();
        m_port = testsupport::ReadFile(m_portFile);
        m_port.erase(m_port.find_last_not_of(" \n") + 1);
    }
    // The peer as a mangled host name with the client name of its certificate.
    std::string Host() const { return "127.0.0.1*peer-01*" + m_port; }
    std::string Output() const { return m_child->Output(); }
    // The payloads of the XML messages received with that tag, in the order they came.
    std::vector<std::string> Received(const std::string& tag) const {
        std::vector<std::pair<std::string, std::string>> found;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(m_record, ec)) {
            const std::string name = entry.path().filename().string();
            if (name.find("-XML-" + tag) != std::string::npos)
                found.emplace_back(name, testsupport::ReadFile(entry.path()));
        }
        // <session>-<number>-...: sessions are numbered in the order they were accepted.
        std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
            return std::stoull(a.first) < std::stoull(b.first);
        });
        std::vector<std::string> payloads;
        for (auto& f : found) payloads.push_back(std::move(f.second));
        return payloads;
    }

  private:
    fs::path m_portFile;
    fs::path m_record;
    std::unique_ptr<testsupport::ChildProcess> m_child;
    std::string m_port;
};

class ContentDeliveryTest : public agenttest::CatalogueTest {
  protected:
    static constexpr int kTrelloxId = 2;

    void SetUp() override {
        CatalogueTest::SetUp();
        if (HasFatalFailure())
            return;
        fs::copy(remotetest::CertificateStore() / "certs", home().path() / "certs",
                 fs::copy_options::recursive);
        fs::create_directories(home().path() / "Log Files");
        QDPI_Focus::setFocus("hv");
        ASSERT_EQ(QDPlatformInfo::setNumber(platform::settings::kBaseSection,
                                            platform::settings::kTrelloxIdValue, kTrelloxId),
                  1);
    }
    void TearDown() override {
        m_peer.reset();
        QDPI_Focus::setFocus(nullptr);
        CatalogueTest::TearDown();
    }
    fs::path Dir() const { return home().path() / "work"; }
    // Starts the peer and makes it the central server the poller asks.
    void StartPeer(const std::string& downloadScript) {
        fs::create_directories(Dir());
        m_peer = std::make_unique<DownloadPeer>(Dir(), downloadScript);
        m_peer->WaitReady();
        ASSERT_EQ(QDPlatformInfo::setString(platform::settings::kBaseSection,
                                            platform::settings::kHavrelHostNameMangledValue,
                                            m_peer->Host()),
                  1);
    }
    // The engine's own client's answer (sqlite3 or psql), without its final line break.
    std::string Cli(const std::string& sql) {
        std::string answer = CliQuery(sql);
        while (!answer.empty() && answer.back() == '\n') answer.pop_back();
        return answer;
    }

    std::unique_ptr<DownloadPeer> m_peer;
    platform::log::LogCapture m_log{10};
};

}  // namespace cdntest
