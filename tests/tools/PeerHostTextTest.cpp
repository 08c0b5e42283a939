// What upd-peer prints of the host's texts: a text of several lines is printed line by line, each
// line after the prefix of the text it belongs to, and its other control characters stay escaped.
// The host is played by upd-peer serve answering from a script, which also plays the client a
// remote cache (upd-peer serve over a cache folder) passes an install on to; the replies are
// encoded by Python's xdrlib (an encoder independent of the peer's reader).
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/PreparedHome.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"
#include "tests/support/TreePaths.h"

using namespace testsupport;

namespace {

namespace fs = std::filesystem;

// The host's text: two lines ended by a carriage return and line feed, the second with an escape
// sequence that would clear a terminal.
constexpr const char* kHostText = "[703] : first line\\r\\nsecond line\\u001b[2J";
// The same text as an XML attribute in base64, as the library's XML form carries control
// characters.
constexpr const char* kHostTextBase64 = "WzcwM10gOiBmaXJzdCBsaW5lDQpzZWNvbmQgbGluZRtbMko=";
// The second line as the peer prints it: the escape character shown, not sent.
constexpr const char* kSecondLine = "second line\\x1b[2J";
// Python's writer of the records.
const char* const kEncoder = testsupport::SourceTreePath("tests/platform/xdr/qdsp_xdr.py");

class PeerHostText : public testing::Test {
  protected:
    void SetUp() override {
        const auto copy = CopyPreparedHome(UPD_HOST_BIN,
                                           {"peer-host-text",
                                            {{"cert", "issue", "host-side"},
                                             {"cert", "issue", "client-a"},
                                             {"cert", "issue", "cache-side"}}},
                                           m_dir / "home");
        ASSERT_EQ(copy.failure, "");
        // The report's reply, the reply to a remote cache's sync request and a client's reply to
        // an install of updates, each with the text.
        const auto record = [](const char* textField) {
            return std::string("{\"") + textField + "\": \"" + kHostText + "\", \"status\": 1}";
        };
        for (const auto& encoded :
             RunCommands({{"python3", kEncoder, "encode", "0x3C000002", record("errorText"),
                           (m_dir / "reply.bin").string()},
                          {"python3", kEncoder, "encode", "0x3C00001C", record("text"),
                           (m_dir / "sync-reply.bin").string()},
                          {"python3", kEncoder, "encode", "0x3C000014", record("errorText"),
                           (m_dir / "install-reply.bin").string()}}))
            ASSERT_EQ(encoded.exitCode, 0) << encoded.output;
        WriteFile(
            m_dir / "script.txt",
            std::string("on xdr 0x3C000012 reply xdr 0x3C000002 @reply.bin\n"
                        "on xdr 0x3C00001B reply xdr 0x3C00001C @sync-reply.bin\n"
                        "on xdr 0x3C000013 reply xdr 0x3C000014 @install-reply.bin\n"
                        "on xml * reply xml 0x17BD7318 \"<GenericResponse errorCode=\\\"5\\\" "
                        "errorStr.b64=\\\"") +
                kHostTextBase64 + "\\\"/>\"\n");
        const std::string portFile = (m_dir / "host.port").string();
        m_host = std::make_unique<ChildProcess>(
            std::vector<std::string>{UPD_PEER_BIN, "serve", "--certs", Certs("host-side"), "--root",
                                     (m_dir / "pushed").string(), "--script",
                                     (m_dir / "script.txt").string(), "--port-file", portFile});
        ASSERT_TRUE(WaitFor([&] { return !ReadFile(portFile).empty(); })) << m_host->Output();
        m_port = ReadFile(portFile);
        m_port.erase(m_port.find_last_not_of(" \n") + 1);
    }
    void TearDown() override {
        for (auto* peer : {&m_cache, &m_host})
            if (*peer)
                (*peer)->Stop(SIGTERM);
    }
    std::string Certs(const std::string& name) const {
        return (m_dir / "home" / "certs" / "clients" / name).string();
    }
    // upd-peer COMMAND against the scripted host, as client-a.
    CommandResult Peer(const std::string& command, const std::vector<std::string>& words) {
        std::vector<std::string> argv{UPD_PEER_BIN, command,
                                      "--certs",    Certs("client-a"),
                                      "--port",     m_port,
                                      "--library",  "sLNPATCHUPDATECLIENT",
                                      "--entry",    "sLPUPDATEPATCHES",
                                      "--timeout",  "60"};
        argv.insert(argv.end(), words.begin(), words.end());
        return RunCommand(argv);
    }
    // No line end, carriage return or escape character of the host's text reaches the output,
    // neither as it is nor escaped.
    static void ExpectNoRawOrEscapedLineEnds(const std::string& output) {
        EXPECT_EQ(output.find("\\x0a"), std::string::npos) << output;
        EXPECT_EQ(output.find("\\x0d"), std::string::npos) << output;
        EXPECT_EQ(output.find('\r'), std::string::npos) << output;
        EXPECT_EQ(output.find('\x1b'), std::string::npos) << output;
    }

    TempDir m_dir;
    std::unique_ptr<ChildProcess> m_host;
    std::unique_ptr<ChildProcess> m_cache;
    std::string m_port;
};

TEST_F(PeerHostText, AReportsReplyIsPrintedLineByLine) {
    WriteFile(m_dir / "level.report",
              "client client-a\npackage 702 ServicePack:5\npackage 703 ServicePack:5\n");
    const auto r = Peer("report", {(m_dir / "level.report").string()});
    EXPECT_EQ(r.exitCode, 1) << r.output;
    ExpectNoRawOrEscapedLineEnds(r.output);
    EXPECT_NE(r.output.find("report: reply status 1 (some packages not stored)\n"
                            "report: error text: [703] : first line\n"
                            "report: error text: " +
                            std::string(kSecondLine) +
                            "\n"
                            "report: stored: 702\n"
                            "report: not stored: 703: [703] : first line\n"
                            "report: " +
                            kSecondLine + "\n"),
              std::string::npos)
        << r.output;
    // The refusal that ends the command stays one line, its escape character shown.
    EXPECT_NE(r.output.find("report: the host did not store package(s) 703: [703] : first line "
                            "second line\\x1b[2J\n"),
              std::string::npos)
        << r.output;
}

TEST_F(PeerHostText, AnAnswersTextFieldIsPrintedLineByLine) {
    const auto r = Peer("ask", {"GenericResponse"});
    EXPECT_EQ(r.exitCode, 1) << r.output;
    ExpectNoRawOrEscapedLineEnds(r.output);
    EXPECT_NE(r.output.find(
                  "  errorStr=[703] : first line\n  errorStr=" + std::string(kSecondLine) + "\n"),
              std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("ask: refused: "), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("error 5: [703] : first line second line\\x1b[2J\n"), std::string::npos)
        << r.output;
}

TEST_F(PeerHostText, ARemoteCacheRequestsReplyIsPrintedLineByLine) {
    const auto r = Peer("cache-request", {"sync"});
    EXPECT_EQ(r.exitCode, 1) << r.output;
    ExpectNoRawOrEscapedLineEnds(r.output);
    EXPECT_NE(r.output.find("cache-request: reply 0x3C00001C status 1\n"
                            "cache-request: text: [703] : first line\n"
                            "cache-request: text: " +
                            std::string(kSecondLine) + "\n"),
              std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("cache-request: the host refused the request (status 1): [703] : "
                            "first line second line\\x1b[2J\n"),
              std::string::npos)
        << r.output;
}

// A host's text with a lone byte 0x9B (a terminal that reads bytes takes it for the control
// sequence introducer), a right-to-left override (U+202E) and a left-to-right isolate (U+2066)
// with what ends them, the invisible marks U+200F and U+061C, the line and paragraph separators
// U+2028 and U+2029, a zero-width space U+200B and a byte order mark U+FEFF: each is printed
// escaped, the text around them as it is.
TEST_F(PeerHostText, RawC1BytesAndBidirectionalControlsArePrintedEscaped) {
    // "[703] : raw \x9b31m csi, \u202eoverride\u202c, \u2066isolate\u2069, \u200fmark\u061c,
    // \u2028line\u2029, \u200bzero\ufeff", the 0x9B a byte of its own.
    WriteFile(m_dir / "c1-script.txt",
              "on xml * reply xml 0x17BD7318 \"<GenericResponse errorCode=\\\"5\\\" "
              "errorStr.b64=\\\"WzcwM10gOiByYXcgmzMxbSBjc2ksIOKArm92ZXJyaWRl4oCsLCDigaZp"
              "c29sYXRl4oGpLCDigI9tYXJr2JwsIOKAqGxpbmXigKksIOKAi3plcm/vu78=\\\"/>\"\n");
    const std::string portFile = (m_dir / "c1.port").string();
    m_cache = std::make_unique<ChildProcess>(
        std::vector<std::string>{UPD_PEER_BIN, "serve", "--certs", Certs("host-side"), "--root",
                                 (m_dir / "pushed-c1").string(), "--script",
                                 (m_dir / "c1-script.txt").string(), "--port-file", portFile});
    ASSERT_TRUE(WaitFor([&] { return !ReadFile(portFile).empty(); })) << m_cache->Output();
    m_port = ReadFile(portFile);
    m_port.erase(m_port.find_last_not_of(" \n") + 1);
    const auto r = Peer("ask", {"GenericResponse"});
    EXPECT_EQ(r.exitCode, 1) << r.output;
    const std::string printed =
        "[703] : raw \\x9b31m csi, \\xe2\\x80\\xaeoverride\\xe2\\x80\\xac, "
        "\\xe2\\x81\\xa6isolate\\xe2\\x81\\xa9, \\xe2\\x80\\x8fmark\\xd8\\x9c, "
        "\\xe2\\x80\\xa8line\\xe2\\x80\\xa9, \\xe2\\x80\\x8bzero\\xef\\xbb\\xbf";
    EXPECT_NE(r.output.find("  errorStr=" + printed + "\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("error 5: " + printed + "\n"), std::string::npos) << r.output;
    for (const char* raw :
         {"\x9b", "\xe2\x80\xae", "\xe2\x80\xac", "\xe2\x81\xa6", "\xe2\x81\xa9", "\xe2\x80\x8f",
          "\xd8\x9c", "\xe2\x80\xa8", "\xe2\x80\xa9", "\xe2\x80\x8b", "\xef\xbb\xbf"})
        EXPECT_EQ(r.output.find(raw), std::string::npos) << r.output;
}

// The serving peer's console holds its own lines only: an attach it refuses (to an entry it has no
// handler for), which the network layer logs, is told in the peer's words, and no line of the
// library's log reaches the console.
TEST_F(PeerHostText, TheServingPeerPrintsItsOwnLinesOnly) {
    const std::vector<std::string> ping{UPD_PEER_BIN,      "ping",   "--certs",
                                        Certs("client-a"), "--port", m_port};
    auto answered = ping;
    answered.insert(answered.end(),
                    {"--library", "sLNPATCHUPDATECLIENT", "--entry", "sLPUPDATEPATCHES"});
    const auto runs = RunCommands({ping, answered});
    EXPECT_EQ(runs[0].exitCode, 1) << runs[0].output;
    EXPECT_EQ(runs[1].exitCode, 0) << runs[1].output;
    ASSERT_EQ(m_host->Stop(SIGTERM), 0) << m_host->Output();
    const std::string output = m_host->Output();
    EXPECT_NE(output.find("peer: refused a connection from 127.0.0.1:"), std::string::npos)
        << output;
    EXPECT_NE(output.find(": end of conversation, answered\n"), std::string::npos) << output;
    // A line of the library's log: "pid tid date time jobid function text".
    static const std::regex logLine(
        R"((^|\n)\d+ \d+ \d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} -?\d+ )");
    EXPECT_FALSE(std::regex_search(output, logLine)) << output;
}

// A remote cache passes an install of updates on to its client (the scripted host) and prints the
// client's text line by line, as it prints a host's.
TEST_F(PeerHostText, AClientsTextPassedBackByARemoteCacheIsPrintedLineByLine) {
    const std::string portFile = (m_dir / "cache.port").string();
    std::filesystem::create_directories(m_dir / "remote");
    m_cache = std::make_unique<ChildProcess>(std::vector<std::string>{
        UPD_PEER_BIN, "serve", "--certs", Certs("cache-side"), "--root",
        (m_dir / "pushed-cache").string(), "--cache-root", (m_dir / "remote").string(),
        "--cache-home", (m_dir / "remote-home").string(), "--central", "client-a", "--port-file",
        portFile});
    // The central server's request: job 7, update 21 on host-side at the scripted host's port.
    const auto encoded = RunCommand(
        {"python3", kEncoder, "encode", "0x3C000013",
         "{\"texts\": [\"host-side\", \"127.0.0.1*host-side*" + m_port +
             "\", null, null, null, null, null, null, null, null], \"flag1\": 0, \"patches\": "
             "[{\"flag\": 1, \"name\": \"21\"}], \"flag2\": 0, \"flag3\": 0, \"jobId\": 7, "
             "\"mode\": 1, \"value4\": 0, \"value5\": 0}",
         (m_dir / "install.bin").string()});
    ASSERT_EQ(encoded.exitCode, 0) << encoded.output;
    ASSERT_TRUE(WaitFor([&] { return !ReadFile(portFile).empty(); })) << m_cache->Output();
    std::string cachePort = ReadFile(portFile);
    cachePort.erase(cachePort.find_last_not_of(" \n") + 1);
    const auto sent = RunCommand(
        {UPD_PEER_BIN, "send", "--certs", Certs("client-a"), "--port", cachePort, "--library",
         "sLNPATCHUPDATECLIENT", "--entry", "sLPUPDATEPATCHES", "--xdr", "0x3C000013", "--payload",
         "@" + (m_dir / "install.bin").string(), "--wait-reply", "--timeout", "60"});
    EXPECT_EQ(sent.exitCode, 0) << sent.output << m_cache->Output() << m_host->Output();
    // Once the cache printed what it passed on, up to the client's text's last line: the
    // outcome's line, then the text line by line after the session's prefix.
    ASSERT_TRUE(WaitFor([&] {
        const std::string output = m_cache->Output();
        const std::size_t passed = output.find("job 7: install passed on to host-side");
        return passed != std::string::npos && output.find(kSecondLine, passed) != std::string::npos;
    })) << m_cache->Output();
    const std::string outcome = "job 7: install passed on to host-side: status 1\n";
    const std::string output = m_cache->Output();
    const std::size_t at = output.find("job 7: install passed on to host-side");
    const std::size_t lineStart = output.rfind('\n', at) + 1;  // npos + 1 is 0
    const std::string prefix = output.substr(lineStart, at - lineStart);
    EXPECT_EQ(prefix.rfind("peer: session ", 0), 0u) << output;
    EXPECT_NE(
        output.find(prefix + outcome + prefix + "job 7: text from host-side: [703] : first line\n" +
                    prefix + "job 7: text from host-side: " + kSecondLine + "\n"),
        std::string::npos)
        << output;
    ExpectNoRawOrEscapedLineEnds(m_cache->Output());
}

}  // namespace
