// An in-process session server on loopback with certificates of a test CA, for session tests.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/CQdNetwork.h"
#include "platform/net/CQdsSessionServer.h"
#include "tests/platform/net/TestCertificates.h"
#include "tests/support/TempDir.h"

namespace nettest {

inline const char* kLibrary = "sLNPATCHUPDATECLIENT";
inline const char* kEntry = "sLPUPDATEPATCHES";

class SessionFixture : public ::testing::Test {
  protected:
    SessionFixture() : m_certs(m_dir.path()) {
        m_serverTls = m_certs.Context("central");
        m_clientTls = m_certs.Context("client-01");
        m_server = std::make_unique<platform::net::CQdsSessionServer>(m_serverTls);
        m_server->SetReportCallback([this](const platform::net::QdsSessionReport& r) {
            std::lock_guard lock(m_mutex);
            m_reports.push_back(r);
        });
    }
    ~SessionFixture() override { StopServer(); }

    void StartServer() {
        ASSERT_TRUE(m_server->Listen("127.0.0.1", 0).IsSuccess());
        m_thread = std::thread([this] { m_server->Run(); });
    }
    void StopServer() {
        if (m_thread.joinable()) {
            m_server->Stop();
            m_thread.join();
        }
    }
    std::string Host() const { return "127.0.0.1:" + std::to_string(m_server->Port()); }

    // A session attached to the library entry of the test handler.
    std::unique_ptr<CQdNetwork> Attach(
        std::shared_ptr<platform::net::CQdsTlsContext> tls = nullptr) {
        auto session = std::make_unique<CQdNetwork>(tls ? tls : m_clientTls);
        qdsExecuteRemoteDllType request;
        std::snprintf(request.libraryName, sizeof request.libraryName, "%s", kLibrary);
        std::snprintf(request.entryName, sizeof request.entryName, "%s", kEntry);
        bool timedOut = true;
        CZuError result =
            session->Attach_RemoteDLL(Host().c_str(), &request, "test-machine", 30, &timedOut);
        EXPECT_FALSE(timedOut);
        std::lock_guard lock(m_mutex);  // clients may attach from several threads
        m_lastAttach = result;
        return session;
    }

    std::vector<platform::net::QdsSessionReport> Reports() {
        std::lock_guard lock(m_mutex);
        return m_reports;
    }

    testsupport::TempDir m_dir;
    TestCertificates m_certs;
    std::shared_ptr<platform::net::CQdsTlsContext> m_serverTls;
    std::shared_ptr<platform::net::CQdsTlsContext> m_clientTls;
    std::unique_ptr<platform::net::CQdsSessionServer> m_server;
    std::thread m_thread;
    CZuError m_lastAttach;  // of the last Attach; read it only from the thread that attached
    std::mutex m_mutex;
    std::vector<platform::net::QdsSessionReport> m_reports;
};

}  // namespace nettest
