// upd-host cache-compare against upd-peer serve playing a remote cache over mutual TLS, on SQLite
// and (when a server is up) PostgreSQL. The remote cache is a generated cache mutated by the
// generator; what the command prints as to receive and to delete must be what Python's own walk
// and byte comparison of the two folders finds; the remote cache tells the session's end as a
// normal one. Bad input ends with one line and exit 1.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/OutputText.h"
#include "tests/support/PreparedHome.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

using namespace testsupport;

namespace {

namespace fs = std::filesystem;

enum class Engine { SQLite, PostgreSQL };

std::string PgConnection() {
    const char* pg = std::getenv("UPD_TEST_PG");
    return pg != nullptr ? pg : "";
}

// A small cache of releases 15 and 16 (one service pack), enough files for a mutation.
std::vector<std::string> SampleArgs(const std::string& root) {
    return {UPD_SAMPLECACHE_BIN,
            "--root",
            root,
            "--kind",
            "15",
            "--kind",
            "16",
            "--os",
            "1,16",
            "--sp",
            "10",
            "--updates",
            "1",
            "--files",
            "1",
            "--file-size",
            "16",
            "--sp-updates",
            "1"};
}

// Python's view of what the remote cache lacks (or holds with other bytes) and what it holds in
// excess, one "send|..." or "delete|..." line per file, keyed as the command groups its lines:
// release|feature release|list|name for media ("-" no feature release), and
// release|-|os|loose update|name for the loose updates of the older layout.
const char* const kIndependentDiff = R"PY(
import filecmp, os, sys
def files(root):
    out = {}
    for folder, _, names in os.walk(root):
        for name in names:
            path = os.path.join(folder, name)
            out[os.path.relpath(path, root)] = path
    return out
central, remote = files(sys.argv[1]), files(sys.argv[2])
def key(path):
    parts = path.split(os.sep)
    if parts[0] == 'QDMedia':
        return '%s|%s|media|%s' % (parts[1], parts[2], '/'.join(parts[4:]))
    assert parts[0] == 'QDUpdates' and parts[3] == 'Updates', path
    return '%s|-|%s|loose update|%s' % (parts[1], parts[2], '/'.join(parts[4:]))
send = [p for p in central if p not in remote or not filecmp.cmp(central[p], remote[p], False)]
delete = [p for p in remote if p not in central]
for p in send: print('send|' + key(p))
for p in delete: print('delete|' + key(p))
)PY";

// The same keys from the command's output: group lines "  release R [F], os O, LIST (n):" and
// file lines "    NAME" below "would receive:" or "would delete:".
std::multiset<std::string> PrintedKeys(const std::string& output) {
    std::multiset<std::string> keys;
    std::istringstream lines(output);
    std::string side, group;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("would receive:", 0) == 0) {
            side = "send";
        } else if (line.rfind("would delete:", 0) == 0) {
            side = "delete";
        } else if (line.rfind("  release ", 0) == 0) {
            std::istringstream words(line.substr(10));
            std::string release, feature = "-", os, list;
            words >> release;
            if (release.back() != ',')
                words >> feature;
            else
                release.pop_back();
            if (feature.back() == ',')
                feature.pop_back();
            std::string word;
            words >> word >> os;  // "os" NAME,
            os.pop_back();
            std::getline(words, list);
            list = list.substr(1, list.find(" (") - 1);
            group = list == "media" ? release + "|" + feature + "|media|"
                                    : release + "|" + feature + "|" + os + "|" + list + "|";
        } else if (line.rfind("    ", 0) == 0 && !side.empty()) {
            keys.insert(side + "|" + group + line.substr(4));
        }
    }
    return keys;
}

std::multiset<std::string> Lines(const std::string& text) {
    std::multiset<std::string> out;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty())
            out.insert(line);
    return out;
}

class CacheCompareTest : public testing::TestWithParam<Engine> {
  protected:
    void SetUp() override {
        if (GetParam() == Engine::PostgreSQL && PgConnection().empty())
            GTEST_SKIP() << "no PostgreSQL server (UPD_TEST_PG)";
        m_dir = std::make_unique<TempDir>();
        m_recipe = {"cache-compare",
                    {{"client", "add", "cache-16", "--release", "16", "--cert"},
                     {"client", "add", "plain-15", "--release", "15"},
                     {"client", "add", "gone-15", "--release", "15"}},
                    GetParam() == Engine::PostgreSQL ? PgConnection() : "",
                    true,
                    {{"agent", "add", "gone-15", "--cache-path", "/srv/updates/gone-15"}}};
        m_copy = CopyPreparedHome(UPD_HOST_BIN, m_recipe, Home());
        ASSERT_EQ(m_copy.failure, "");
    }
    void TearDown() override {
        if (m_peer)
            m_peer->Stop(SIGKILL);
        m_peer.reset();
        DropCopiedDatabase(m_recipe, m_copy);
        m_dir.reset();
    }
    std::string Home() const { return (m_dir->path() / "home").string(); }
    std::string Central() const { return Home() + "/SoftwareCache"; }
    std::string Remote() const { return (m_dir->path() / "remote").string(); }

    // The two caches, the remote one mutated, made while the peer starts serving the remote one
    // and its agent is registered: each sanitized program takes a second or more to start.
    void StartRemoteCache() {
        fs::create_directories(Remote());
        const fs::path portFile = m_dir->path() / "peer.port";
        m_peer = std::make_unique<ChildProcess>(std::vector<std::string>{
            UPD_PEER_BIN, "serve", "--certs", Home() + "/certs/clients/cache-16", "--root",
            (m_dir->path() / "pushed").string(), "--cache-root", Remote(), "--cache-home",
            (m_dir->path() / "remote-home").string(), "--port-file", portFile.string()});
        auto mutated = SampleArgs(Remote());
        mutated.insert(mutated.end(), {"--mutate", "5"});
        const auto made = RunCommands({SampleArgs(Central()),
                                       mutated,
                                       {UPD_HOST_BIN, "agent", "add", "cache-16", "--cache-path",
                                        Remote(), "--home", Home()}});
        for (const auto& r : made) ASSERT_EQ(r.exitCode, 0) << r.output;
        ASSERT_TRUE(WaitFor([&] { return !ReadFile(portFile).empty(); })) << m_peer->Output();
        m_port = Trimmed(ReadFile(portFile));
    }
    std::vector<std::string> Compare(const std::string& name, const std::string& port) {
        return {UPD_HOST_BIN, "cache-compare",    name, "--home", Home(),
                "--peer",     "127.0.0.1:" + port};
    }

    std::unique_ptr<TempDir> m_dir;
    std::unique_ptr<ChildProcess> m_peer;
    std::string m_port;
    HomeRecipe m_recipe;
    CopiedHome m_copy;
};

TEST_P(CacheCompareTest, PrintsWhatTheRemoteCacheWouldReceiveAndDelete) {
    ASSERT_NO_FATAL_FAILURE(StartRemoteCache());
    const std::string stamp = (m_dir->path() / "stamp").string();
    WriteFile(stamp, "");
    const std::string dumpBefore =
        GetParam() == Engine::SQLite
            ? RunCommand({"sqlite3", Home() + "/updatepatches.db", ".dump"}).output
            : "";

    const auto runs = RunCommands(
        {Compare("cache-16", m_port), {"python3", "-c", kIndependentDiff, Central(), Remote()}});
    const auto& compared = runs[0];
    ASSERT_EQ(compared.exitCode, 0) << compared.output << m_peer->Output();
    const auto& python = runs[1];
    ASSERT_EQ(python.exitCode, 0) << python.output;
    const std::multiset<std::string> expected = Lines(python.output);
    EXPECT_EQ(PrintedKeys(compared.output), expected) << compared.output << python.output;
    // The generator removed, changed and added two files each.
    EXPECT_EQ(expected.size(), 6u) << python.output;
    std::size_t sends = 0;
    for (const auto& line : expected) sends += line.rfind("send|", 0) == 0 ? 1 : 0;
    // The remote cache counted the same comparison itself.
    const std::string summary = "would receive " + std::to_string(sends) + " and delete " +
                                std::to_string(expected.size() - sends) +
                                " file(s); the remote cache counted " + std::to_string(sends) +
                                " and " + std::to_string(expected.size() - sends);
    EXPECT_NE(compared.output.find(summary), std::string::npos) << compared.output;
    // The remote cache's address reads as HOST:PORT, never in the internal form that names the
    // client between them.
    EXPECT_NE(compared.output.find(") at 127.0.0.1:" + m_port + "\n"), std::string::npos)
        << compared.output;
    EXPECT_EQ(compared.output.find("*cache-16*"), std::string::npos) << compared.output;
    // What it counted, in agent baseline's and agent sync's words, right after that line: the
    // generated service pack's folder of release 16 and release 15, each with the OS folders
    // generated (1 and 16).
    const auto spFolder = RunShell("cd '" + Central() + "' && ls -d QDMedia/*/SP10_*");
    ASSERT_EQ(spFolder.exitCode, 0) << spFolder.output;
    const std::string sp = fs::path(Trimmed(spFolder.output)).filename().string();
    EXPECT_NE(
        compared.output.find(") at 127.0.0.1:" + m_port + "\ncache-16: counted release 16 " + sp +
                             " OS 1,16\ncache-16: counted release 15 OS 1,16\nwould receive: "),
        std::string::npos)
        << compared.output;

    // The remote cache's account of the session: the central server closed it after its one
    // request, which is how it ends a conversation; nothing else the network layer said.
    EXPECT_TRUE(WaitFor([&] {
        const std::string output = m_peer->Output();
        const std::size_t at = output.find("peer: session 1: ended by '");
        return at != std::string::npos &&
               output.find("', who closed the session after 1 message(s)\n", at) !=
                   std::string::npos;
    })) << m_peer->Output();
    EXPECT_EQ(m_peer->Output().find("closed the connection while"), std::string::npos)
        << m_peer->Output();

    // Read-only: no file of either cache is newer, no row changed.
    const auto newer =
        RunShell("find '" + Central() + "' '" + Remote() + "' -newer '" + stamp + "' | wc -l");
    EXPECT_EQ(Trimmed(newer.output), "0") << newer.output;
    if (GetParam() == Engine::SQLite) {
        EXPECT_EQ(RunCommand({"sqlite3", Home() + "/updatepatches.db", ".dump"}).output,
                  dumpBefore);
    }
}

// Bad input: a command line (exit 2), a client that is unknown, holds no remote cache, or whose
// remote cache does not answer (exit 1), each said in one line; the last is followed by where the
// log is, which holds how the connection failed.
TEST_P(CacheCompareTest, RefusesBadInputInOneLine) {
    const auto runs = RunCommands(
        {{UPD_HOST_BIN, "cache-compare", "--help"},
         {UPD_HOST_BIN, "cache-compare", "cache-16", "--home", Home(), "--peer", "127.0.0.1"},
         Compare("nosuch", "1"),
         Compare("plain-15", "1"),
         Compare("gone-15", "1")});
    EXPECT_EQ(runs[0].exitCode, 0) << runs[0].output;
    EXPECT_NE(runs[0].output.find("--peer"), std::string::npos) << runs[0].output;
    // The reason is one line; where the connection failed was logged, so the log's path follows
    // that one (and only that one).
    const std::string log = "cache-compare: log: " + Home() + "/Log Files/upd-host.log\n";
    const struct {
        int exitCode;
        std::string reason;
        std::string after;
    } expected[] = {{2, "cache-compare: --peer takes HOST:PORT, not '127.0.0.1'", ""},
                    {1, "cache-compare: no client named 'nosuch'", ""},
                    {1, "cache-compare: client 'plain-15' holds no remote cache", ""},
                    {1,
                     "cache-compare: no answer from the remote cache of 'gone-15' at 127.0.0.1:1: "
                     "Failed to connect",
                     log}};
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const auto& r = runs[i + 1];
        EXPECT_EQ(r.exitCode, expected[i].exitCode) << r.output;
        EXPECT_EQ(r.output.rfind(expected[i].reason, 0), 0u) << r.output;
        const std::size_t end = r.output.find('\n');
        ASSERT_NE(end, std::string::npos) << r.output;
        EXPECT_EQ(r.output.substr(end + 1), expected[i].after) << r.output;
    }
}

// A remote cache that accepts the session and then stays silent: the command ends at its deadline
// with one line naming the peer, instead of waiting for the exchange's own hours.
TEST_P(CacheCompareTest, ASilentRemoteCacheMeetsTheDeadline) {
    fs::create_directories(Remote());
    const fs::path portFile = m_dir->path() / "peer.port";
    // Without --cache-root the peer answers no cache request: it reads it and waits.
    m_peer = std::make_unique<ChildProcess>(std::vector<std::string>{
        UPD_PEER_BIN, "serve", "--certs", Home() + "/certs/clients/cache-16", "--root",
        (m_dir->path() / "pushed").string(), "--port-file", portFile.string()});
    const auto made = RunCommands(
        {SampleArgs(Central()),
         {UPD_HOST_BIN, "agent", "add", "cache-16", "--cache-path", Remote(), "--home", Home()}});
    for (const auto& r : made) ASSERT_EQ(r.exitCode, 0) << r.output;
    ASSERT_TRUE(WaitFor([&] { return !ReadFile(portFile).empty(); })) << m_peer->Output();
    m_port = Trimmed(ReadFile(portFile));
    auto argv = Compare("cache-16", m_port);
    argv.insert(argv.end(), {"--timeout", "2"});
    const auto r = RunCommand(argv);
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_EQ(r.output,
              "cache-compare: no answer from the remote cache of 'cache-16' at 127.0.0.1:" +
                  m_port + " within 2 s (--timeout)\n");
    EXPECT_TRUE(WaitFor([&] {
        return m_peer->Output().find("no scripted reply") != std::string::npos;
    })) << m_peer->Output();
}

INSTANTIATE_TEST_SUITE_P(Engines, CacheCompareTest,
                         testing::Values(Engine::SQLite, Engine::PostgreSQL),
                         [](const testing::TestParamInfo<Engine>& info) {
                             return info.param == Engine::SQLite ? "SQLite" : "PostgreSQL";
                         });

}  // namespace
