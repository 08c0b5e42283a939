// File pushes of the update server to upd-peer serve over real TLS: whole trees compared with
// diff -r and cmp, the filters of a remote-cache copy, links that are never followed, names that
// are refused rather than cut, and the completion notice.
#include <algorithm>
#include <list>

#include "platform/settings/QDPlatformInfo.h"
#include "platform/xdr/QDSPRecords.h"
#include "src/server/QDPatchesUpdateDBServer.h"
#include "src/shared/cachelayout/DownloadBookkeeping.h"
#include "tests/server/remote/RemotePeerFixture.h"

namespace remotetest {
namespace {

class RemotePushTest : public RemotePeerTest {
  protected:
    fs::path Source() const { return home().path() / "source"; }
    std::unique_ptr<CQDPatchesUpdateDBServer> Attached() {
        auto server = std::make_unique<CQDPatchesUpdateDBServer>("central", 1, PeerHost().c_str(),
                                                                 1, nullptr, 5, 0, false);
        EXPECT_TRUE(server->isClientReachable(false));
        return server;
    }
    static char* Text(std::string& s) { return s.data(); }
};
UPD_DB_ENGINES(RemotePushTest);

TEST_P(RemotePushTest, PackagesAndLooseFilesArriveWhole) {
    StartPeer("on any * ignore\n");
    WriteFile(Source() / "answer.ini", "[a]\nb=1\n");
    WriteFile(Source() / "tools" / "setup.EXE", std::string(70000, 'x'));
    WriteFile(Source() / "PkgA" / "Config" / "pkg.ini", "name=PkgA\n");
    WriteFile(Source() / "PkgA" / "bin" / "big.bin", std::string(5 * 1024 * 1024 + 17, 'b'));
    fs::create_directories(Source() / "PkgA" / "empty");
    WriteFile(Source() / "PkgB" / "readme", "");
    auto server = std::make_unique<CQDPatchesUpdateDBServer>("central", 1, PeerHost().c_str(), 1,
                                                             nullptr, 5, 0, false);
    std::string local = Source().string(), remote = "dest";
    EXPECT_TRUE(server->remoteCopyPkgs(Text(local), Text(remote), nullptr, nullptr,
                                       {"answer.ini", "tools\\setup.EXE"}, {"PkgA", "PkgB"},
                                       nullptr, nullptr, false));
    const fs::path dest = m_peer->Root() / "dest";
    for (const char* package : {"PkgA", "PkgB"}) {
        // Empty folders are not files: the push makes only the folders files lie in.
        auto diff = RunShell("diff -r " + (Source() / package).string() + " " +
                             (dest / package).string() + " | grep -v 'Only in .*: empty$'");
        EXPECT_EQ(diff.output, "") << package;
    }
    EXPECT_EQ(RunCommand({"cmp", (Source() / "PkgA/bin/big.bin").string(),
                          (dest / "PkgA/bin/big.bin").string()})
                  .exitCode,
              0);
    EXPECT_EQ(RunCommand({"cmp", (Source() / "tools/setup.EXE").string(),
                          (dest / "tools/setup.EXE").string()})
                  .exitCode,
              0);
    EXPECT_EQ(ReadFile(dest / "answer.ini"), "[a]\nb=1\n");
}

// With "useRsync" set and rsync allowed, and with the remote user's credentials, the files
// arrive whole as well; the password stays on this side: it is in no log and not in the peer's.
TEST_P(RemotePushTest, RsyncAndCredentialPushesArriveWhole) {
    StartPeer("on any * ignore\n");
    ASSERT_TRUE(QDPlatformInfo::setNumber("UpdateFlags", "useRsync", 1u));
    WriteFile(Source() / "answer.ini", "[a]\nb=1\n");
    WriteFile(Source() / "PkgA" / "Config" / "pkg.ini", "name=PkgA\n");
    WriteFile(Source() / "PkgA" / "bin" / "tool.exe", std::string(70000, 'e'));
    WriteFile(Source() / "PkgA" / "bin" / "big.bin", std::string(3 * 1024 * 1024 + 5, 'b'));
    std::string local = Source().string(), remote = "rsync", user = "cacheadmin";
    {
        auto server = std::make_unique<CQDPatchesUpdateDBServer>("central", 1, PeerHost().c_str(),
                                                                 1, nullptr, 5, 0, false);
        EXPECT_TRUE(server->remoteCopyPkgs(Text(local), Text(remote), nullptr, nullptr,
                                           {"answer.ini"}, {"PkgA"}, Text(user), nullptr, true));
    }
    EXPECT_TRUE(m_log.Contains("Using rsync for copy"));
    EXPECT_EQ(ReadFile(m_peer->Root() / "rsync" / "answer.ini"), "[a]\nb=1\n");
    EXPECT_EQ(RunShell("diff -r " + (Source() / "PkgA").string() + " " +
                       (m_peer->Root() / "rsync" / "PkgA").string())
                  .output,
              "");

    // Every file of the tree with the remote user's name and password.
    const std::string secret = "pw-7f3a9c-never-shown";
    std::string dest = "creds", password = secret, empty;
    {
        auto server = std::make_unique<CQDPatchesUpdateDBServer>("central", 1, PeerHost().c_str(),
                                                                 1, nullptr, 5, 0, false);
        EXPECT_TRUE(server->performRemoteCopy(Text(dest), Text(local), nullptr, nullptr, {},
                                              nullptr, true, Text(user), Text(password),
                                              Text(empty), false, true));
    }
    EXPECT_TRUE(m_log.Contains("Unix Username : cacheadmin"));
    auto diff =
        RunShell("diff -r " + Source().string() + " " + (m_peer->Root() / "creds").string());
    EXPECT_EQ(diff.output, "");
    const auto found = RunShell("grep -rl -- '" + secret + "' '" + home().str() + "/Log Files' '" +
                                m_peer->Root().parent_path().string() + "' 2>/dev/null");
    EXPECT_EQ(found.output, "");
    for (const std::string& line : m_log.Lines()) EXPECT_EQ(line.find(secret), std::string::npos);
    EXPECT_EQ(m_peer->Output().find(secret), std::string::npos);
}

TEST_P(RemotePushTest, LooseFileNamesThatLeaveTheirFolderAreRefused) {
    StartPeer("on any * ignore\n");
    WriteFile(home().path() / "secret.txt", "secret");
    WriteFile(Source() / "ok.txt", "ok");
    for (const std::string& name :
         std::vector<std::string>{"..\\secret.txt", "sub\\..", "a/..\\..\\secret.txt", "..",
                                  std::string(256, 's') + "\\ok.txt"}) {
        auto server = Attached();
        EXPECT_FALSE(
            server->CopylooseFiles(Source().c_str(), "dest", {name}, nullptr, nullptr, false))
            << name;
    }
    EXPECT_FALSE(fs::exists(m_peer->Root() / "secret.txt"));
    EXPECT_FALSE(fs::exists(m_peer->Root() / "dest"));
    // A destination outside the peer's root is refused by the peer.
    auto server = Attached();
    EXPECT_FALSE(server->CopylooseFiles(Source().c_str(), "../outside", {"ok.txt"}, nullptr,
                                        nullptr, false));
    EXPECT_FALSE(fs::exists(m_peer->Root().parent_path() / "outside"));
    CZuString error;
    server->GetErrorMsg(error);
    EXPECT_EQ(error.str().rfind("QDSession::putFile() returned error ", 0), 0u) << error;
}

TEST_P(RemotePushTest, EmptyListAndMissingFolder) {
    StartPeer("on any * ignore\n");
    fs::create_directories(Source());
    auto server = Attached();
    EXPECT_TRUE(server->CopylooseFiles(Source().c_str(), "dest", {}, nullptr, nullptr, false));
    EXPECT_FALSE(server->CopylooseFiles((Source() / "missing").c_str(), "dest", {"x"}, nullptr,
                                        nullptr, false));
    CZuString error;
    server->GetErrorMsg(error);
    EXPECT_EQ(error.str(), "Failed to open the dir " + (Source() / "missing").string());
    std::string root = Source().string(), dest = "dest";
    bool inside = false;
    EXPECT_TRUE(server->CopyAllPatchFiles(Text(root), Text(dest), nullptr, {}, inside, nullptr,
                                          false, nullptr, nullptr, nullptr, false, nullptr, 0,
                                          false, false));
}

// The filters of a copy of missing updates to a remote cache, with the completion notice.
TEST_P(RemotePushTest, RemoteCacheCopyPushesOnlyListedUpdates) {
    StartPeer("on xdr 0x3C000015 reply xdr 0x3C000016 hex:00000000\n");
    for (const char* file :
         {"Config/a.cfg", "Config/deep/b.cfg", "top.txt", "Updates/list.txt",
          "Updates/Linux/os.txt", "Updates/Linux/A/a.bin", "Updates/Linux/A/Config/c.ini",
          "Updates/Linux/A/UpdateFiles/u.rpm", "Updates/Linux/A/Other/o.bin",
          "Updates/Linux/A/Extra/e.bin", "Updates/Linux/B/linux-glibc2.3-x86_64/x.so",
          "Updates/Linux/C/c.bin", "Updates/Windows/w.dll"})
        WriteFile(Source() / file, std::string(file) + "\n");
    // A link to a folder outside the tree is never followed, nor one to a file.
    WriteFile(home().path() / "outside" / "leak.txt", "leak");
    fs::create_directory_symlink(home().path() / "outside", Source() / "Config" / "link");
    fs::create_symlink(home().path() / "outside" / "leak.txt", Source() / "Config" / "leak.txt");

    auto server = std::make_unique<CQDPatchesUpdateDBServer>("central", 1, PeerHost().c_str(), 1,
                                                             nullptr, 5, 0, false);
    PInfo a{1, strdup("a")}, b{1, strdup("B")};
    std::string dest = "cache", source = Source().string(), os = "linux", extra = "Extra";
    EXPECT_TRUE(server->performRemoteCopy(Text(dest), Text(source), nullptr, nullptr, {&a, &b},
                                          Text(os), false, nullptr, nullptr, Text(extra), true,
                                          false));
    free(a.name);
    free(b.name);
    auto listed =
        RunShell("cd " + (m_peer->Root() / "cache").string() + " && find . -type f | sort");
    EXPECT_EQ(listed.output,
              "./Config/a.cfg\n./Config/deep/b.cfg\n./Updates/Linux/A/Config/c.ini\n"
              "./Updates/Linux/A/Extra/e.bin\n./Updates/Linux/A/UpdateFiles/u.rpm\n"
              "./Updates/Linux/A/a.bin\n./Updates/Linux/B/linux-glibc2.3-x86_64/x.so\n"
              "./Updates/Linux/os.txt\n./Updates/list.txt\n./top.txt\n");
    EXPECT_TRUE(m_peer->Received("XDR", "0x3C000015"));
    EXPECT_TRUE(m_log.Contains("Skipping symbolic link"));
}

// A side whose download has not completed it holds the download's mark in its OS folder (written
// as the download writes it): a push of the side's files sends every file of the side and not the
// mark, which is no file of it.
TEST_P(RemotePushTest, TheMarkOfAnIncompleteSideIsNotPushed) {
    StartPeer("on any * ignore\n");
    const fs::path side = Source() / "SP10_4305_R2" / "Unix" / "linux-x8664";
    WriteFile(side / "Config" / "ServicePackConfig.ini", "[sp]\n");
    WriteFile(side / "Base" / "payload0.so", std::string(300, 'p'));
    ASSERT_EQ(upd::cachelayout::MarkSideIncomplete(Source().string(), side.string()), 0);
    ASSERT_TRUE(fs::exists(side / ".download-incomplete"));
    auto server = Attached();
    std::string root = Source().string(), dest = "dest";
    bool inside = false;
    EXPECT_TRUE(server->CopyAllPatchFiles(Text(root), Text(dest), nullptr, {}, inside, nullptr,
                                          true, nullptr, nullptr, nullptr, false, nullptr, 0, false,
                                          false));
    const auto pushed =
        RunShell("cd " + (m_peer->Root() / "dest").string() + " && find . -type f | sort");
    EXPECT_EQ(pushed.output,
              "./SP10_4305_R2/Unix/linux-x8664/Base/payload0.so\n"
              "./SP10_4305_R2/Unix/linux-x8664/Config/ServicePackConfig.ini\n");
}

// A download stopped while it fetched a file of the side keeps the file's partial copy beside its
// place ("<file>.partial") for the next run to resume: a push of the side's files sends every
// file of the side and not the partial copy, which is no file of it.
TEST_P(RemotePushTest, ADownloadsPartialCopyIsNotPushed) {
    StartPeer("on any * ignore\n");
    const fs::path side = Source() / "SP10_4305_R2" / "Unix" / "linux-x8664";
    WriteFile(side / "Config" / "ServicePackConfig.ini", "[sp]\n");
    WriteFile(side / "Base" / "payload0.so", std::string(300, 'p'));
    ASSERT_EQ(upd::cachelayout::MarkSideIncomplete(Source().string(), side.string()), 0);
    WriteFile(side / "Base" / ("payload1.so" + std::string(upd::cachelayout::kPartialCopySuffix)),
              std::string(100, 'q'));
    auto server = Attached();
    std::string root = Source().string(), dest = "dest";
    bool inside = false;
    EXPECT_TRUE(server->CopyAllPatchFiles(Text(root), Text(dest), nullptr, {}, inside, nullptr,
                                          true, nullptr, nullptr, nullptr, false, nullptr, 0, false,
                                          false));
    const auto pushed =
        RunShell("cd " + (m_peer->Root() / "dest").string() + " && find . -type f | sort");
    EXPECT_EQ(pushed.output,
              "./SP10_4305_R2/Unix/linux-x8664/Base/payload0.so\n"
              "./SP10_4305_R2/Unix/linux-x8664/Config/ServicePackConfig.ini\n");
}

TEST_P(RemotePushTest, TooLongNamesFailInsteadOfBeingCut) {
    StartPeer("on any * ignore\n");
    const std::string longName(200, 'n');
    fs::path deep = Source();
    for (int i = 0; i < 5; ++i) deep /= longName;  // beyond 1023 characters below the root
    WriteFile(deep / "f.txt", "f");
    auto server = Attached();
    std::string root = Source().string(), dest = "dest";
    bool inside = false;
    EXPECT_FALSE(server->CopyAllPatchFiles(Text(root), Text(dest), nullptr, {}, inside, nullptr,
                                           true, nullptr, nullptr, nullptr, false, nullptr, 0,
                                           false, false));
    CZuString error;
    server->GetErrorMsg(error);
    EXPECT_NE(error.str().find("is too long"), std::string::npos) << error;
    auto found = RunShell("find " + m_peer->Root().string() + " -type f");
    EXPECT_EQ(found.output, "");
}

// Many files go out without a round trip each: a tree of more files than the pushes kept in flight
// arrives whole, every file logged as transferred.
TEST_P(RemotePushTest, ManyFilesArriveWholeAndEachIsLogged) {
    StartPeer("on any * ignore\n");
    for (int i = 0; i < 120; ++i)
        WriteFile(Source() / "Pkg" / ("d" + std::to_string(i % 3)) / ("f" + std::to_string(i)),
                  std::string(static_cast<std::size_t>(i * 37), static_cast<char>('a' + i % 26)));
    auto server = Attached();
    std::string root = (Source() / "Pkg").string(), dest = "dest";
    bool inside = false;
    EXPECT_TRUE(server->CopyAllPatchFiles(Text(root), Text(dest), nullptr, {}, inside, nullptr,
                                          true, nullptr, nullptr, nullptr, false, nullptr, 0, false,
                                          false));
    EXPECT_EQ(RunCommand({"diff", "-r", root, (m_peer->Root() / "dest").string()}).output, "");
    int transferred = 0;
    for (const std::string& line : m_log.Lines())
        transferred += line.find("Transferred file [f") != std::string::npos ? 1 : 0;
    EXPECT_EQ(transferred, 120);
}

// The files the peer will refuse: a folder stands where the file would be stored.
class RefusedPushTest : public RemotePushTest {
  protected:
    // The log lines from the first that holds `text` on.
    std::vector<std::string> LinesFrom(const std::string& text) const {
        std::vector<std::string> lines = m_log.Lines();
        auto at = std::find_if(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.find(text) != std::string::npos;
        });
        return {at, lines.end()};
    }
    // The names logged as transferred, in log order.
    std::vector<std::string> Transferred() const {
        std::vector<std::string> names;
        for (const std::string& line : m_log.Lines()) {
            const auto at = line.find("Transferred file [");
            if (at != std::string::npos)
                names.push_back(line.substr(at + 18, line.find(']', at) - at - 18));
        }
        return names;
    }
};
UPD_DB_ENGINES(RefusedPushTest);

// A refusal arrives some files after the refused file was sent; it is still that file that the
// error names, and no file pushed after it is logged as transferred.
TEST_P(RefusedPushTest, LooseFileRefusalNamesItsFile) {
    StartPeer("on any * ignore\n");
    std::list<std::string> names;
    std::vector<std::string> before;
    for (int i = 0; i < 40; ++i) {
        const std::string name = "n" + std::to_string(i);
        WriteFile(Source() / name, name);
        names.push_back(name);
        if (i < 20)
            before.push_back(name);
    }
    fs::create_directories(m_peer->Root() / "dest" / "n20");
    auto server = Attached();
    EXPECT_FALSE(server->CopylooseFiles(Source().c_str(), "dest", names, nullptr, nullptr, false));
    CZuString error;
    server->GetErrorMsg(error);
    EXPECT_EQ(error.str().rfind("QDSession::putFile() returned error ", 0), 0u) << error;
    const auto failure = LinesFrom("QDSession::putFile() returned error");
    ASSERT_FALSE(failure.empty());
    EXPECT_NE(failure[0].find("while transferring file [n20] from source dir [" +
                              Source().string() + "] to dest dir[dest]"),
              std::string::npos)
        << failure[0];
    EXPECT_NE(failure[0].find("the peer refused [n20]"), std::string::npos) << failure[0];
    EXPECT_EQ(Transferred(), before);
}

TEST_P(RefusedPushTest, TreeRefusalNamesItsFile) {
    StartPeer("on any * ignore\n");
    for (int i = 0; i < 40; ++i) WriteFile(Source() / "Pkg" / ("f" + std::to_string(i)), "x");
    fs::create_directories(m_peer->Root() / "dest" / "f20");
    // The walk pushes a folder's files in byte-wise order of their names.
    std::vector<std::string> order;
    for (int i = 0; i < 40; ++i) order.push_back("f" + std::to_string(i));
    std::sort(order.begin(), order.end());
    const auto refused = std::find(order.begin(), order.end(), "f20");
    ASSERT_NE(refused, order.end());
    const std::vector<std::string> before(order.begin(), refused);
    auto server = Attached();
    std::string root = (Source() / "Pkg").string(), dest = "dest";
    bool inside = false;
    EXPECT_FALSE(server->CopyAllPatchFiles(Text(root), Text(dest), nullptr, {}, inside, nullptr,
                                           true, nullptr, nullptr, nullptr, false, nullptr, 0,
                                           false, false));
    CZuString error;
    server->GetErrorMsg(error);
    EXPECT_EQ(error.str().rfind("QDSession::putFile() [file f20 ] returned error ", 0), 0u)
        << error;
    const auto failure = LinesFrom("QDSession::putFile() [file f20 ] returned error");
    ASSERT_FALSE(failure.empty());
    for (const std::string& line : failure)
        EXPECT_EQ(line.find("Transferred file"), std::string::npos) << line;
    EXPECT_EQ(Transferred(), before);
}

}  // namespace
}  // namespace remotetest
