// The network media access against real servers on loopback (Python's http.server over ssl with
// a test authority, and pyftpdlib): which URLs a remote path may name, fetches and sizes over
// HTTPS, HTTP and FTP checked against the served bytes, the statuses of a missing file and of a
// server error, size limits, refused certificates, a log-in refused, a transfer that stalls, and
// the transfer settings read from the settings file.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "platform/base/InstanceHome.h"
#include "platform/log/LogCapture.h"
#include "platform/settings/QDPlatformInfo.h"
#include "platform/settings/SettingsNames.h"
#include "platform/suite/media/CNetworkMediaAccess.h"
#include "tests/download/support/SiteServer.h"
#include "tests/support/TempDir.h"

namespace {

using namespace nPatchDownload;
namespace fs = std::filesystem;

class NetworkMediaAccessTest : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        s_dir = new testsupport::TempDir;
        s_ok = downloadtest::MakeTestCertificates((*s_dir / "trusted").string(), "Media Test CA",
                                                  s_trusted, s_error) &&
               downloadtest::MakeTestCertificates((*s_dir / "other").string(), "Another CA",
                                                  s_other, s_error);
    }
    static void TearDownTestSuite() {
        delete s_dir;
        s_dir = nullptr;
    }

    void SetUp() override {
        ASSERT_TRUE(s_ok) << s_error;
        platform::base::SetInstanceHome(m_home.path());
        m_root = (m_home / "site").string();
        testsupport::WriteFile(m_root + "/lists/HotfixList.xml", "<HotfixList/>\n");
        testsupport::WriteFile(m_root + "/media/a b/file.bin", std::string(5000, 'x'));
        testsupport::WriteFile(m_root + "/media/broken.bin", "never served");
    }
    void TearDown() override { platform::base::SetInstanceHome({}); }

    tNetworkTransferSettings Transfers(uint32_t deadlineMs = 20000, uint32_t stallMs = 5000) {
        tNetworkTransferSettings settings;
        settings.caFile = s_trusted.caFile;
        settings.connectTimeoutMs = 5000;
        settings.transferTimeoutMs = deadlineMs;
        settings.stallTimeoutMs = stallMs;
        return settings;
    }

    std::unique_ptr<downloadtest::SiteServer> Serve(downloadtest::SiteServer::Options options) {
        options.root = m_root;
        if (options.certificates.certFile.empty())
            options.certificates = s_trusted;
        auto server = std::make_unique<downloadtest::SiteServer>(options);
        EXPECT_TRUE(server->Running()) << server->Output();
        return server;
    }

    // An access whose download source is the server and whose hotfix source is its "lists".
    std::unique_ptr<CNetworkMediaAccess> Https(const std::string& address, bool ignore = false,
                                               tNetworkTransferSettings transfers = {}) {
        if (transfers.caFile.empty())
            transfers = Transfers();
        CMediaConfiguration download;
        download.Reset(ePROTOCOL_HTTPS, "", address, true, ignore);
        CMediaConfiguration hotfix;
        hotfix.Reset(ePROTOCOL_HTTPS, "", "https://" + address + "/lists", true, ignore);
        return std::make_unique<CNetworkMediaAccess>(download, hotfix, transfers);
    }

    std::string Local(const std::string& name) { return (m_home / "fetched" / name).string(); }

    testsupport::TempDir m_home;
    std::string m_root;
    platform::log::LogCapture m_log{10};

    static testsupport::TempDir* s_dir;
    static downloadtest::TestCertificates s_trusted;
    static downloadtest::TestCertificates s_other;
    static std::string s_error;
    static bool s_ok;
};

testsupport::TempDir* NetworkMediaAccessTest::s_dir = nullptr;
downloadtest::TestCertificates NetworkMediaAccessTest::s_trusted;
downloadtest::TestCertificates NetworkMediaAccessTest::s_other;
std::string NetworkMediaAccessTest::s_error;
bool NetworkMediaAccessTest::s_ok = false;

// What a remote path may name: something below the download source or the hotfix source, never
// another host, another scheme, or a path that climbs out.
TEST_F(NetworkMediaAccessTest, RemotePathsStayBelowTheSources) {
    CMediaConfiguration download;
    download.Reset(ePROTOCOL_HTTPS, "", "user:pw@dl.example/site/", true, false);
    CMediaConfiguration hotfix;
    hotfix.Reset(ePROTOCOL_HTTPS, "", "HTTPS://lists.example/cfg", true, false);
    CNetworkMediaAccess access(download, hotfix, Transfers());
    struct Case {
        const char* remote;
        const char* url;  // empty: refused
    };
    const Case cases[] = {
        {"QDMedia/a b/x.xml", "https://dl.example/site/QDMedia/a%20b/x.xml"},
        {"dl.example/site/QDMedia/x", "https://dl.example/site/QDMedia/x"},
        {"/QDMedia//x", "https://dl.example/site/QDMedia/x"},
        {"WinX64\\V11B80\\Updates\\u.bin", "https://dl.example/site/WinX64/V11B80/Updates/u.bin"},
        {"https://lists.example/cfg/HotfixList.xml", "https://lists.example/cfg/HotfixList.xml"},
        {"Https://dl.example/site/a?b#c", "https://dl.example/site/a%3Fb%23c"},
        {"https://evil.example/x", ""},
        {"https://lists.example/cfgother/x", ""},
        {"ftp://dl.example/site/x", ""},
        {"http://dl.example/site/x", ""},
        {"../etc/passwd", ""},
        {"QDMedia/../../x", ""},
        {"a/./b", ""},
        {"WinX64\\..\\..\\x", ""},
        {"", ""},
        {"dl.example/site", ""},
        {"a\nb", ""},
    };
    for (const Case& c : cases) {
        std::string url;
        std::string why;
        bool ignore = true;
        const bool taken = access.ResolveUrl(c.remote, url, ignore, why);
        EXPECT_EQ(taken, std::string(c.url) != "") << c.remote << ": " << why;
        if (taken) {
            EXPECT_EQ(url, c.url) << c.remote;
            EXPECT_FALSE(ignore);
        }
    }
    EXPECT_EQ(access.GetSourceText(0), "https://dl.example/site");
}

// Fetches over each protocol give the served bytes; a size is told without fetching; a missing
// file and a file above its limit leave nothing behind.
TEST_F(NetworkMediaAccessTest, FetchesOverEveryProtocol) {
    std::string skipped;
    for (const std::string protocol : {"https", "http", "ftp"}) {
        SCOPED_TRACE(protocol);
        if (const std::string why = downloadtest::SiteServer::Unavailable(protocol); !why.empty()) {
            skipped += protocol + ": " + why + "; ";
            continue;
        }
        downloadtest::SiteServer::Options options;
        options.protocol = protocol;
        auto server = Serve(options);
        CMediaConfiguration download;
        CMediaConfiguration hotfix;
        if (protocol == "ftp") {
            download.Reset("", server->Address(), "updates", "secret", true);
        } else {
            const eProtocolType type = protocol == "https" ? ePROTOCOL_HTTPS : ePROTOCOL_HTTP;
            download.Reset(type, "", server->Address(), true, false);
        }
        CNetworkMediaAccess access(download, hotfix, Transfers());
        ASSERT_EQ(access.Connect(), 0u) << server->Output();
        fs::remove_all(m_home / "fetched");
        EXPECT_EQ(access.GetFile("media/a b/file.bin", Local("file.bin"), 0), 0u);
        EXPECT_EQ(testsupport::ReadFile(Local("file.bin")), std::string(5000, 'x'));
        EXPECT_EQ(
            access.DownloadFile(server->Address() + "/lists/HotfixList.xml", Local("list.xml")),
            0u);
        EXPECT_EQ(testsupport::ReadFile(Local("list.xml")), "<HotfixList/>\n");
        uint64_t size = 0;
        EXPECT_EQ(access.GetFileSize("media/a b/file.bin", size), 0u);
        EXPECT_EQ(size, 5000u);
        EXPECT_EQ(access.GetFileSize("media/none.bin", size), PATCH_STATUS_FILE_ERROR);
        EXPECT_EQ(access.GetFile("media/none.bin", Local("none.bin"), 0), PATCH_STATUS_FILE_ERROR);
        EXPECT_EQ(access.GetBoundedFile("media/a b/file.bin", Local("big.bin"), 4999),
                  PATCH_STATUS_FILE_ERROR);
        EXPECT_EQ(access.GetBoundedFile("media/a b/file.bin", Local("fits.bin"), 5000), 0u);
        EXPECT_EQ(access.GetFile("../site/media/a b/file.bin", Local("x.bin"), 0),
                  PATCH_STATUS_FAILED);
        std::set<std::string> left;
        for (const auto& entry : fs::directory_iterator(m_home / "fetched"))
            left.insert(entry.path().filename().string());
        EXPECT_EQ(left, (std::set<std::string>{"file.bin", "list.xml", "fits.bin"}));
    }
    if (!skipped.empty())
        GTEST_SKIP() << skipped;
}

// A partial copy is continued from its length (an HTTP range, an FTP restart offset); one that
// the source refuses to continue (as long as the file over HTTP, longer over either) is dropped
// and the file fetched whole; none at all fetches the whole file. The result is the file's bytes
// each time.
TEST_F(NetworkMediaAccessTest, ResumesAPartialCopy) {
    std::string content;
    for (int i = 0; i < 5000; ++i) content += static_cast<char>('a' + i % 26);
    testsupport::WriteFile(m_root + "/media/letters.bin", content);
    std::string skipped;
    for (const std::string protocol : {"https", "http", "ftp"}) {
        SCOPED_TRACE(protocol);
        if (const std::string why = downloadtest::SiteServer::Unavailable(protocol); !why.empty()) {
            skipped += protocol + ": " + why + "; ";
            continue;
        }
        downloadtest::SiteServer::Options options;
        options.protocol = protocol;
        auto server = Serve(options);
        CMediaConfiguration download;
        if (protocol == "ftp")
            download.Reset("", server->Address(), "updates", "secret", true);
        else
            download.Reset(protocol == "https" ? ePROTOCOL_HTTPS : ePROTOCOL_HTTP, "",
                           server->Address(), true, false);
        CNetworkMediaAccess access(download, CMediaConfiguration(), Transfers());
        ASSERT_EQ(access.Connect(), 0u) << server->Output();
        const struct {
            std::string partial;  // what the partial copy holds first ("-" : no copy)
            uint64_t kept;
        } cases[] = {
            {content.substr(0, 1234), 1234}, {"-", 0}, {content, 0}, {content + "tail", 0}};
        for (const auto& c : cases) {
            SCOPED_TRACE(c.partial.size());
            fs::remove_all(m_home / "fetched");
            if (c.partial != "-")
                testsupport::WriteFile(Local("letters.partial"), c.partial);
            uint64_t size = 0;
            uint64_t kept = 99;
            EXPECT_EQ(access.ResumeFile("media/letters.bin", Local("letters.partial"), size, kept),
                      0u)
                << server->Output();
            // An FTP server takes a complete copy as done; an HTTP server refuses its range.
            const bool complete = protocol == "ftp" && c.partial == content;
            EXPECT_EQ(kept, complete ? content.size() : c.kept);
            EXPECT_EQ(size, content.size());
            EXPECT_EQ(testsupport::ReadFile(Local("letters.partial")), content);
        }
    }
    if (!skipped.empty())
        GTEST_SKIP() << skipped;
}

TEST_F(NetworkMediaAccessTest, ServerErrorsAndRefusedLogIns) {
    downloadtest::SiteServer::Options options;
    options.statuses = {"500:broken", "403:forbidden"};
    auto server = Serve(options);
    auto access = Https(server->Address());
    ASSERT_EQ(access->Connect(), 0u);
    EXPECT_EQ(access->GetFile("media/broken.bin", Local("b"), 0), PATCH_STATUS_FAILED);
    EXPECT_TRUE(m_log.Contains("status [500]"));
    uint64_t size = 0;
    EXPECT_EQ(access->GetFileSize("media/forbidden.bin", size), PATCH_STATUS_FAILED);
    EXPECT_FALSE(fs::exists(Local("b")));

    if (const std::string why = downloadtest::SiteServer::Unavailable("ftp"); !why.empty())
        GTEST_SKIP() << why;
    downloadtest::SiteServer::Options ftp;
    ftp.protocol = "ftp";
    auto ftpServer = Serve(ftp);
    CMediaConfiguration wrong;
    wrong.Reset("", ftpServer->Address(), "updates", "not the password", true);
    CNetworkMediaAccess refused(wrong, CMediaConfiguration(), Transfers());
    EXPECT_EQ(refused.Connect(), PATCH_STATUS_FAILED);
    EXPECT_FALSE(m_log.Contains("not the password"));
}

// A certificate that no trusted authority signed is refused, unless the source's configuration
// ignores certificate errors (logged at level 0); a certificate for another name is refused too.
TEST_F(NetworkMediaAccessTest, CertificatesAreVerified) {
    downloadtest::SiteServer::Options options;
    options.certificates = s_other;
    auto server = Serve(options);
    EXPECT_EQ(Https(server->Address())->Connect(), PATCH_STATUS_FAILED);
    auto ignoring = Https(server->Address(), true);
    EXPECT_EQ(ignoring->Connect(), 0u);
    EXPECT_TRUE(
        m_log.Contains("Certificate errors are ignored for [https://" + server->Address() + "]"));
    EXPECT_EQ(ignoring->GetFile("media/a b/file.bin", Local("f"), 0), 0u);

    // A certificate of the trusted authority, but for another name.
    downloadtest::SiteServer::Options elsewhere;
    elsewhere.certificates = s_trusted;
    elsewhere.certificates.certFile = s_trusted.otherNameCertFile;
    elsewhere.certificates.keyFile = s_trusted.otherNameKeyFile;
    auto named = Serve(elsewhere);
    EXPECT_EQ(Https(named->Address())->Connect(), PATCH_STATUS_FAILED);
    EXPECT_EQ(Https(named->Address(), true)->Connect(), 0u);
}

// A server that sends headers and then nothing: cut off at the stall time, or at the deadline
// when that comes first.
TEST_F(NetworkMediaAccessTest, StalledTransfersAreCutOff) {
    downloadtest::SiteServer::Options options;
    options.stalls = {"stalled"};
    auto server = Serve(options);
    struct Case {
        uint32_t deadlineMs;
        uint32_t stallMs;
    };
    for (const Case& c : {Case{1500, 60000}, Case{60000, 1000}}) {
        auto access = Https(server->Address(), false, Transfers(c.deadlineMs, c.stallMs));
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(access->GetFile("media/stalled.bin", Local("s"), 0), PATCH_STATUS_FAILED);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));
        EXPECT_FALSE(fs::exists(Local("s")));
    }
    EXPECT_EQ(m_log.Count("stalled or passed its deadline"), 2u);
}

TEST_F(NetworkMediaAccessTest, TransferSettingsComeFromTheSettingsFile) {
    namespace names = platform::settings;
    const tNetworkTransferSettings defaults = tNetworkTransferSettings::FromSettings();
    EXPECT_EQ(defaults.connectTimeoutMs, tNetworkTransferSettings::kDefaultConnectTimeoutMs);
    EXPECT_EQ(defaults.transferTimeoutMs, tNetworkTransferSettings::kDefaultTransferTimeoutMs);
    EXPECT_EQ(defaults.stallTimeoutMs, tNetworkTransferSettings::kDefaultStallTimeoutMs);
    EXPECT_EQ(defaults.proxy, "");
    ASSERT_EQ(QDPlatformInfo::setString(names::kUpdateFlagsSection, names::kDownloadProxyValue,
                                        "http://proxy.example:3128"),
              1);
    ASSERT_EQ(QDPlatformInfo::setString(names::kUpdateFlagsSection, names::kDownloadCAFileValue,
                                        "/etc/x.pem"),
              1);
    ASSERT_EQ(QDPlatformInfo::setNumber(names::kUpdateFlagsSection,
                                        names::kDownloadTransferTimeoutMsValue, 0),
              1);
    ASSERT_EQ(QDPlatformInfo::setNumber(names::kUpdateFlagsSection,
                                        names::kDownloadStallTimeoutMsValue, 2500),
              1);
    const tNetworkTransferSettings read = tNetworkTransferSettings::FromSettings();
    EXPECT_EQ(read.proxy, "http://proxy.example:3128");
    EXPECT_EQ(read.caFile, "/etc/x.pem");
    EXPECT_EQ(read.transferTimeoutMs, tNetworkTransferSettings::kDefaultTransferTimeoutMs)
        << "0 keeps a deadline";
    EXPECT_EQ(read.stallTimeoutMs, 2500u);

    // A proxy that does not answer: the transfer fails instead of going around it.
    auto server = Serve({});
    tNetworkTransferSettings viaProxy = Transfers();
    viaProxy.proxy = "http://127.0.0.1:9";
    EXPECT_EQ(Https(server->Address(), false, viaProxy)->Connect(), PATCH_STATUS_FAILED);
}

}  // namespace
