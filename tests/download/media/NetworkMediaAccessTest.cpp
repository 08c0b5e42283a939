// The network media access against real servers on loopback (Python's http.server over ssl with
// a test authority, and pyftpdlib): which URLs a remote path may name, fetches and sizes over
// HTTPS, HTTP and FTP checked against the served bytes, the statuses of a missing file and of a
// server error, size limits, refused certificates, a log-in refused, a transfer that stalls, and
// the transfer settings read from the settings file.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "platform/base/InstanceHome.h"
#include "platform/log/LogCapture.h"
#include "platform/settings/QDPlatformInfo.h"
#include "platform/settings/SettingsNames.h"
#include "platform/suite/media/CNetworkMediaAccess.h"
#include "tests/download/support/SiteServer.h"
#include "tests/support/Process.h"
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
// each time, and the server's request log shows what was asked: a continued copy asks for the
// rest from the kept length. An FTP server that accepts the restart offset but sends the whole
// file, declaring no length, cannot be told from one that sends the rest: the copy is fetched
// whole again rather than trusted.
TEST_F(NetworkMediaAccessTest, ResumesAPartialCopy) {
    std::string content;
    for (int i = 0; i < 5000; ++i) content += static_cast<char>('a' + i % 26);
    testsupport::WriteFile(m_root + "/media/letters.bin", content);
    const std::string partial = content.substr(0, 1234);
    const std::string longer = content + "tail";
    using Asked = std::vector<std::string>;  // the ranges of the server's request log, in order
    const struct {
        std::string server;   // "https", "http", "ftp", "ftp-ignoring-rest"
        std::string partial;  // what the partial copy holds first ("-" : no copy)
        uint64_t kept;
        Asked asked;
    } cases[] = {
        {"https", partial, 1234, {"bytes=1234-"}},
        {"https", "-", 0, {"-"}},
        {"https", content, 0, {"bytes=5000-", "-"}},
        {"https", longer, 0, {"bytes=5004-", "-"}},
        {"http", partial, 1234, {"bytes=1234-"}},
        {"http", "-", 0, {"-"}},
        {"http", content, 0, {"bytes=5000-", "-"}},
        {"http", longer, 0, {"bytes=5004-", "-"}},
        {"ftp", partial, 1234, {"bytes=1234-"}},
        {"ftp", "-", 0, {"-"}},
        // A complete copy is taken as done: nothing is fetched.
        {"ftp", content, 5000, {}},
        // The source declares the file shorter than the copy: fetched whole at once.
        {"ftp", longer, 0, {"-"}},
        {"ftp-ignoring-rest", partial, 0, {"bytes=1234-", "-"}},
        {"ftp-ignoring-rest", "-", 0, {"-"}},
    };
    // One server of each kind, started when its first case comes; each case reads the lines it
    // added to the request log.
    const std::string requests = (m_home / "requests.log").string();
    std::map<std::string, std::unique_ptr<downloadtest::SiteServer>> servers;
    std::string skipped;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.server + " " + std::to_string(c.partial.size()));
        const bool ftp = c.server.starts_with("ftp");
        const std::string protocol = ftp ? "ftp" : c.server;
        if (const std::string why = downloadtest::SiteServer::Unavailable(protocol); !why.empty()) {
            skipped += protocol + ": " + why + "; ";
            continue;
        }
        std::unique_ptr<downloadtest::SiteServer>& server = servers[c.server];
        if (server == nullptr) {
            downloadtest::SiteServer::Options options;
            options.protocol = protocol;
            options.requestLog = requests;
            options.ftpIgnoreRest = options.ftpNoSize = c.server == "ftp-ignoring-rest";
            server = Serve(options);
        }
        fs::remove(requests);
        CMediaConfiguration download;
        if (ftp)
            download.Reset("", server->Address(), "updates", "secret", true);
        else
            download.Reset(protocol == "https" ? ePROTOCOL_HTTPS : ePROTOCOL_HTTP, "",
                           server->Address(), true, false);
        CNetworkMediaAccess access(download, CMediaConfiguration(), Transfers());
        fs::remove_all(m_home / "fetched");
        if (c.partial != "-")
            testsupport::WriteFile(Local("letters.partial"), c.partial);
        uint64_t size = 0;
        uint64_t kept = 99;
        EXPECT_EQ(access.ResumeFile("media/letters.bin", Local("letters.partial"), UINT64_MAX, size,
                                    kept),
                  0u)
            << server->Output();
        EXPECT_EQ(kept, c.kept);
        EXPECT_EQ(size, content.size());
        EXPECT_EQ(testsupport::ReadFile(Local("letters.partial")), content);
        Asked asked;
        if (fs::exists(requests)) {
            std::istringstream lines(testsupport::ReadFile(requests));
            for (std::string line; std::getline(lines, line);) {
                EXPECT_TRUE(line.starts_with("/media/letters.bin ")) << line;
                asked.push_back(line.substr(line.rfind(' ') + 1));
            }
        }
        EXPECT_EQ(asked, c.asked);
    }
    if (!skipped.empty())
        GTEST_SKIP() << skipped;
}

// The test server answers byte ranges as HTTP says (RFC 9110): one range, from-to, from-on or
// the last N bytes, with 206 and exactly those bytes; 416 for a range that names no byte of the
// file; any other Range value ignored, the whole file served with 200. Checked with the curl
// program, which sends the header as given.
TEST_F(NetworkMediaAccessTest, TheTestServerAnswersByteRanges) {
    std::string content;
    for (int i = 0; i < 5000; ++i) content += static_cast<char>('A' + i % 26);
    testsupport::WriteFile(m_root + "/media/letters.bin", content);
    downloadtest::SiteServer::Options options;
    options.protocol = "http";
    auto server = Serve(options);
    const struct {
        const char* range;
        int status;
        size_t from, to;  // the bytes answered, `to` exclusive
    } cases[] = {
        {"bytes=0-", 206, 0, 5000},      {"bytes=1234-", 206, 1234, 5000},
        {"bytes=10-19", 206, 10, 20},    {"bytes=4990-6000", 206, 4990, 5000},
        {"bytes=-100", 206, 4900, 5000}, {"bytes=-6000", 206, 0, 5000},
        {"bytes=5000-", 416, 0, 0},      {"bytes=-0", 416, 0, 0},
        {"bytes=20-10", 200, 0, 5000},   {"bytes=-", 200, 0, 5000},
        {"bytes=1-2,4-5", 200, 0, 5000}, {"items=0-1", 200, 0, 5000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.range);
        const std::string body = (m_home / "body").string();
        fs::remove(body);
        const auto r = testsupport::RunCommand(
            {"curl", "-s", "-o", body, "-w", "%{http_code}", "-H", std::string("Range: ") + c.range,
             "http://" + server->Address() + "/media/letters.bin"});
        ASSERT_EQ(r.exitCode, 0) << r.output;
        EXPECT_EQ(r.output, std::to_string(c.status));
        EXPECT_EQ(testsupport::ReadFile(body), content.substr(c.from, c.to - c.from));
    }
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
    EXPECT_EQ(defaults.lowSpeedBytesPerSec, 1024u);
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
    ASSERT_EQ(QDPlatformInfo::setNumber(names::kUpdateFlagsSection,
                                        names::kDownloadLowSpeedBytesPerSecValue, 100),
              1);
    const tNetworkTransferSettings read = tNetworkTransferSettings::FromSettings();
    EXPECT_EQ(read.proxy, "http://proxy.example:3128");
    EXPECT_EQ(read.caFile, "/etc/x.pem");
    EXPECT_EQ(read.transferTimeoutMs, tNetworkTransferSettings::kDefaultTransferTimeoutMs)
        << "0 keeps a deadline";
    EXPECT_EQ(read.stallTimeoutMs, 2500u);
    EXPECT_EQ(read.lowSpeedBytesPerSec, 100u);

    // Values the field cannot hold, 0 and texts that are no number keep the default, logged.
    for (const char* text : {"4294967296", "-5", "0", "ten"}) {
        SCOPED_TRACE(text);
        ASSERT_EQ(QDPlatformInfo::setString(names::kUpdateFlagsSection,
                                            names::kDownloadStallTimeoutMsValue, text),
                  1);
        EXPECT_EQ(tNetworkTransferSettings::FromSettings().stallTimeoutMs,
                  tNetworkTransferSettings::kDefaultStallTimeoutMs);
        EXPECT_TRUE(m_log.Contains(std::string("Setting [UpdateFlags\\nDownloadStallTimeoutMs] "
                                               "value [") +
                                   text + "] is not a number from [1] to [4294967295]"));
    }

    // A proxy that does not answer: the transfer fails instead of going around it.
    auto server = Serve({});
    tNetworkTransferSettings viaProxy = Transfers();
    viaProxy.proxy = "http://127.0.0.1:9";
    EXPECT_EQ(Https(server->Address(), false, viaProxy)->Connect(), PATCH_STATUS_FAILED);
}

// The longest stall time the setting can hold is a stall time of that length, not of a second: a
// source that trickles (ten bytes a second, far below the speed floor) for three seconds is not
// cut off under it.
TEST_F(NetworkMediaAccessTest, TheLongestStallTimeIsNoShortOne) {
    namespace names = platform::settings;
    testsupport::WriteFile(m_root + "/media/trickle.bin", std::string(30, 't'));
    downloadtest::SiteServer::Options options;
    options.trickle = {"trickle"};
    auto server = Serve(options);
    ASSERT_EQ(QDPlatformInfo::setString(names::kUpdateFlagsSection,
                                        names::kDownloadStallTimeoutMsValue, "4294967295"),
              1);
    tNetworkTransferSettings transfers = tNetworkTransferSettings::FromSettings();
    ASSERT_EQ(transfers.stallTimeoutMs, UINT32_MAX);
    transfers.caFile = s_trusted.caFile;
    auto access = Https(server->Address(), false, transfers);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(access->GetFile("media/trickle.bin", Local("trickle.bin"), 0), PATCH_STATUS_OK)
        << server->Output();
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2500));
    EXPECT_EQ(testsupport::ReadFile(Local("trickle.bin")), std::string(30, 't'));
    EXPECT_EQ(m_log.Count("stalled or passed its deadline"), 0u);
}

}  // namespace
