// upd-peer serve --cache-root as a remote cache under a hostile peer and a careless request: it
// takes orders only from the central server's certificate, never writes through a link inside the
// cache, refuses a source that is no cache (or the root "/") and a target that is the cache root,
// and walks a release listed many times once. Requests are sent by upd-peer send as XML texts
// written here; replies are read back with Python's XML parser; folders are compared with diff.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "src/shared/cachelayout/IncompleteSideMarker.h"
#include "tests/support/PreparedHome.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

using namespace testsupport;

namespace {

namespace fs = std::filesystem;

constexpr const char* kCacheOpReqTag = "0x17A9F8BB";
constexpr int kSyncCacheNew = 6;
constexpr int kGetCacheBaselineNew = 8;
// The release of the generated cache's media (QDMedia/11.0.0).
constexpr int kRelease = 16;

// Per reply file: a line "errorCode filesSent filesDeleted entriesHeld", then a line with the
// errorStr, as Python's parser reads a CacheSyncRsp.
const char* const kReadReplies = R"PY(
import sys, base64, xml.etree.ElementTree as ET
for name in sys.argv[1:]:
    r = ET.parse(name).getroot()
    assert r.tag == 'CacheSyncRsp', r.tag
    text = r.get('errorStr')
    if text is None and r.get('errorStr.b64') is not None:
        text = base64.b64decode(r.get('errorStr.b64')).decode()
    held = r.find('validSides')
    print(r.get('errorCode'), r.get('filesSent'), r.get('filesDeleted'),
          0 if held is None else len(list(held)))
    print((text or '').replace('\n', ' '))
)PY";

struct Reply {
    std::string code;  // "errorCode filesSent filesDeleted entriesHeld"
    std::string text;
};

class RemoteCacheRole : public testing::Test {
  protected:
    void SetUp() override {
        const auto copy = CopyPreparedHome(
            UPD_HOST_BIN,
            {"remote-cache-role", {{"cert", "issue", "cache-a"}, {"cert", "issue", "plain"}}},
            m_dir / "home");
        ASSERT_EQ(copy.failure, "");
        fs::create_directories(Remote());
        // The peer starts while the caches are made (a sanitized program takes a second or more
        // to start). Its default central server is the name 'upd-host init' gives a host on this
        // machine: that of the certificate in the home's own folder.
        const std::string portFile = (m_dir / "peer.port").string();
        m_peer = std::make_unique<ChildProcess>(std::vector<std::string>{
            UPD_PEER_BIN, "serve", "--certs", Certs("cache-a"), "--root",
            (m_dir / "pushed").string(), "--cache-root", Remote(), "--cache-home",
            (m_dir / "remote-home").string(), "--port-file", portFile});
        auto mutated = SampleArgs(Remote());
        mutated.insert(mutated.end(), {"--mutate", "3"});
        for (const auto& r : RunCommands({SampleArgs(Central()), mutated}))
            ASSERT_EQ(r.exitCode, 0) << r.output;
        ASSERT_TRUE(WaitFor([&] { return !ReadFile(portFile).empty(); })) << m_peer->Output();
        m_port = ReadFile(portFile);
        m_port.erase(m_port.find_last_not_of(" \n") + 1);
    }
    static std::vector<std::string> SampleArgs(const std::string& root) {
        return {UPD_SAMPLECACHE_BIN,
                "--root",
                root,
                "--seed",
                "7",
                "--kind",
                "16",
                "--sp",
                "10",
                "--os",
                "3",
                "--updates",
                "1",
                "--sp-updates",
                "1",
                "--files",
                "1",
                "--file-size",
                "32"};
    }

    std::string Home() const { return (m_dir / "home").string(); }
    std::string Central() const { return (m_dir / "central").string(); }
    std::string Remote() const { return (m_dir / "remote").string(); }
    // The certificate folder of a client; the host's own identity without a name.
    std::string Certs(const std::string& client = {}) const {
        return client.empty() ? Home() + "/certs" : Home() + "/certs/clients/" + client;
    }
    // The feature-release folder of the generated release ("SP10_<transaction>_R1").
    std::string FeatureRelease() const {
        for (const auto& entry : fs::directory_iterator(fs::path(Central()) / "QDMedia/11.0.0"))
            return entry.path().filename().string();
        return {};
    }

    // A request of `opCode` for the remote root, from the central cache `source`, with the
    // release entries `entries` (XML of FilesForRel elements), attributes of the request
    // (`extra`) and of its source (`info`).
    static std::string Request(int opCode, const std::string& root, const std::string& source,
                               const std::string& entries, const std::string& extra = {},
                               const std::string& info = {}) {
        return "<CacheOpReq opCode=\"" + std::to_string(opCode) + "\"" + extra +
               "><remClientInfo><RemClientInfo cachePath=\"" + root +
               "\"/></remClientInfo><remoteCacheInfo><RemoteCacheInfo hvCachePath=\"" + source +
               "\"" + info + "/></remoteCacheInfo><filesForRel>" + entries +
               "</filesForRel></CacheOpReq>";
    }
    static std::string Release(int releaseId = kRelease, const std::string& folder = {}) {
        return "<FilesForRel relId=\"" + std::to_string(releaseId) + "\"" +
               (folder.empty() ? "" : " spFolderName=\"" + folder + "\"") + "/>";
    }

    // Sends the requests side by side, each with the certificate folder beside it; the replies
    // in the same order.
    std::vector<Reply> SendAll(const std::vector<std::pair<std::string, std::string>>& requests) {
        std::vector<std::vector<std::string>> sends;
        std::vector<std::string> read = {"python3", "-S", "-c", kReadReplies};
        for (const auto& [certs, request] : requests) {
            const std::string file = (m_dir / ("request-" + std::to_string(++m_sent))).string();
            WriteFile(file, request);
            read.push_back(file + ".reply");
            sends.push_back({UPD_PEER_BIN, "send", "--certs", certs, "--port", m_port, "--library",
                             "sLNPATCHUPDATECLIENT", "--entry", "sLPUPDATEPATCHES", "--timeout",
                             "60", "--xml", kCacheOpReqTag, "--payload", "@" + file, "--wait-reply",
                             "--reply-out", read.back()});
        }
        for (const auto& sent : RunCommands(sends))
            EXPECT_EQ(sent.exitCode, 0) << sent.output << m_peer->Output();
        const auto parsed = RunCommand(read);
        EXPECT_EQ(parsed.exitCode, 0) << parsed.output;
        std::vector<Reply> replies;
        std::istringstream lines(parsed.output);
        for (Reply r; std::getline(lines, r.code) && std::getline(lines, r.text);)
            replies.push_back(r);
        EXPECT_EQ(replies.size(), requests.size()) << parsed.output;
        replies.resize(requests.size());
        return replies;
    }
    Reply Send(const std::string& certs, const std::string& request) {
        return SendAll({{certs, request}}).front();
    }
    // What `diff -r` says of the central cache's release against the remote's ("" when equal).
    std::string DiffRelease() {
        const std::string relative = "/QDMedia/11.0.0";
        return RunCommand({"diff", "-r", Central() + relative, Remote() + relative}).output;
    }
    // Everything below the remote root, with types and sizes, as find lists it.
    std::string Listing() {
        return RunShell("cd '" + Remote() + "' && find . -printf '%y %s %p\\n' | sort").output;
    }

    TempDir m_dir;
    std::unique_ptr<ChildProcess> m_peer;
    std::string m_port;
    int m_sent = 0;
};

// A plain client's certificate reaches the remote cache's port, but its orders are refused and
// nothing changes; the central server's own are carried out, and a second run finds nothing to do.
TEST_F(RemoteCacheRole, TakesOrdersOnlyFromTheCentralServer) {
    const std::string request = Request(kSyncCacheNew, Remote(), Central(), Release());
    const std::string before = Listing();
    ASSERT_NE(DiffRelease(), "");  // the remote cache was mutated

    // The older releases' request is refused the same way, at the same time.
    ChildProcess legacy({UPD_PEER_BIN, "send", "--certs", Certs("plain"), "--port", m_port,
                         "--library", "sLNPATCHUPDATECLIENT", "--entry", "sLPUPDATEPATCHES",
                         "--timeout", "60", "--xdr", "0x3C000010", "--payload", "hex:00000002",
                         "--wait-reply"});
    const Reply refused = Send(Certs("plain"), request);
    EXPECT_EQ(refused.code.substr(0, 2), "1 ") << refused.code;
    EXPECT_NE(refused.text.find("only from the central server"), std::string::npos) << refused.text;
    EXPECT_NE(refused.text.find("not from 'plain'"), std::string::npos) << refused.text;
    EXPECT_EQ(legacy.Wait(), 0) << legacy.Output();
    EXPECT_NE(m_peer->Output().find("refused a remote cache request: this remote cache takes"),
              std::string::npos)
        << m_peer->Output();
    EXPECT_EQ(Listing(), before);

    const Reply synced = Send(Certs(), request);
    EXPECT_EQ(synced.code.substr(0, 2), "0 ") << synced.code << " " << synced.text;
    EXPECT_EQ(DiffRelease(), "");
    const Reply again = Send(Certs(), request);
    EXPECT_EQ(again.code, "0 0 0 0") << again.text;
}

// Links inside the cache are replaced or refused, never written through: a file link where the
// central cache has a file, and a folder link where it has a folder. The files they point at
// outside the cache keep their bytes.
TEST_F(RemoteCacheRole, NeverWritesThroughALink) {
    const fs::path outside = m_dir / "outside";
    fs::create_directories(outside / "folder");
    WriteFile(outside / "victim", "keep me\n");
    const std::string sp = "QDMedia/11.0.0/" + FeatureRelease();
    const fs::path config = fs::path(Remote()) / sp / "Windows" / "version.txt";
    ASSERT_TRUE(fs::exists(fs::path(Central()) / sp / "Windows" / "version.txt")) << sp;
    fs::remove(config);
    fs::create_symlink(outside / "victim", config);

    const std::string request = Request(kSyncCacheNew, Remote(), Central(), Release());
    const Reply synced = Send(Certs(), request);
    EXPECT_EQ(synced.code.substr(0, 2), "0 ") << synced.text;
    EXPECT_EQ(ReadFile(outside / "victim"), "keep me\n");
    EXPECT_FALSE(fs::is_symlink(config));
    EXPECT_EQ(DiffRelease(), "");

    // A folder of the cache replaced by a link to a folder outside: refused, nothing written
    // there.
    const fs::path payload = fs::path(Remote()) / sp / "Windows" / "BinaryPayload";
    fs::remove_all(payload);
    fs::create_symlink(outside / "folder", payload);
    const Reply refused = Send(Certs(), request);
    EXPECT_EQ(refused.code.substr(0, 2), "1 ") << refused.text;
    EXPECT_NE(refused.text.find("cannot make the folder"), std::string::npos) << refused.text;
    EXPECT_NE(refused.text.find("without following a link"), std::string::npos) << refused.text;
    EXPECT_TRUE(fs::is_empty(outside / "folder"));
    EXPECT_EQ(ReadFile(outside / "victim"), "keep me\n");
}

// A side of the central cache that a download left incomplete holds the download's mark in its OS
// folder (written as the download writes it). A baseline and a sync of the whole release (a
// request that names no OS) count and send every file of the release but the mark: the remote
// cache then holds what the central cache holds, without the mark.
TEST_F(RemoteCacheRole, TheMarkOfAnIncompleteSideIsNeitherCountedNorSent) {
    const fs::path side =
        fs::path(Central()) / "QDMedia/11.0.0" / FeatureRelease() / "Windows" / "BinaryPayload";
    ASSERT_EQ(upd::cachelayout::MarkSideIncomplete(Central(), side.string()), 0);
    ASSERT_TRUE(fs::exists(side / ".download-incomplete"));

    const Reply counted =
        Send(Certs(), Request(kGetCacheBaselineNew, Remote(), Central(), Release()));
    EXPECT_EQ(counted.code.substr(0, 2), "0 ") << counted.text;
    const Reply synced = Send(Certs(), Request(kSyncCacheNew, Remote(), Central(), Release()));
    EXPECT_EQ(synced.code.substr(0, 2), "0 ") << synced.text;
    // The baseline counted what the sync sent and deleted, the mark not among them.
    std::istringstream baseline(counted.code), sync(synced.code);
    std::string code, sentCounted, deletedCounted, sent, deleted;
    baseline >> code >> sentCounted >> deletedCounted;
    sync >> code >> sent >> deleted;
    EXPECT_EQ(sentCounted + " " + deletedCounted, sent + " " + deleted);
    EXPECT_EQ(RunShell("find '" + Remote() + "' -name .download-incomplete").output, "");
    const std::string relative = "/QDMedia/11.0.0";
    EXPECT_EQ(RunCommand({"diff", "-r", "-x", ".download-incomplete", Central() + relative,
                          Remote() + relative})
                  .output,
              "");
    const Reply again = Send(Certs(), Request(kSyncCacheNew, Remote(), Central(), Release()));
    EXPECT_EQ(again.code, "0 0 0 0") << again.text;
}

// A source that holds no cache ("/" among them), a release the central cache does not hold and
// an additional-media target that is (or overlaps) the cache would each empty part of the remote
// cache: refused, with the reason, and nothing changes.
TEST_F(RemoteCacheRole, RefusesSourcesAndTargetsThatWouldEmptyTheCache) {
    const fs::path empty = m_dir / "empty";
    fs::create_directories(empty);
    const fs::path media = m_dir / "media";
    fs::create_directories(media);
    WriteFile(media / "tool.bin", "x");
    const std::string before = Listing();
    const std::string additional =
        " hvAdditionalMediaPath=\"" + media.string() + "\" rcAdditionalMediaPath=\"" + Remote();
    struct Case {
        std::string request;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {Request(kSyncCacheNew, Remote(), "/", Release()), "is not a software cache"},
        {Request(kSyncCacheNew, Remote(), empty.string(), Release()), "is not a software cache"},
        // Release 15 lives in QDUpdates, which the central cache (release 16 only) lacks.
        {Request(kSyncCacheNew, Remote(), Central(), Release(15)), "holds no folder"},
        {Request(kSyncCacheNew, Remote(), Central(), Release(), " additionalMedia=\"1\"",
                 additional + "\""),
         "is this cache's root"},
        {Request(kSyncCacheNew, Remote(), Central(), Release(), " additionalMedia=\"1\"",
                 additional + "/QDMedia\""),
         "overlap"},
    };
    std::vector<std::pair<std::string, std::string>> requests;
    for (const Case& c : cases) requests.emplace_back(Certs(), c.request);
    const auto replies = SendAll(requests);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(replies[i].code.substr(0, 2), "1 ") << cases[i].request << "\n"
                                                      << replies[i].text;
        EXPECT_NE(replies[i].text.find(cases[i].reason), std::string::npos)
            << cases[i].request << "\n"
            << replies[i].text;
    }
    EXPECT_EQ(Listing(), before);
}

// A checksum request listing one release 256 times is answered as one entry; a request listing
// more entries than one may is refused with the reason, whether they repeat one release (257 or
// 1,000 times) or are distinct, and nothing changes.
TEST_F(RemoteCacheRole, WalksARepeatedReleaseOnceAndBoundsTheList) {
    const std::string entry = Release(kRelease, FeatureRelease());
    auto copies = [&](int count) {
        std::string entries;
        for (int i = 0; i < count; ++i) entries += entry;
        return entries;
    };
    std::string distinct;
    for (int i = 0; i < 300; ++i) distinct += Release(1000 + i);
    const std::string before = Listing();
    const auto replies =
        SendAll({{Certs(), Request(kGetCacheBaselineNew, Remote(), Central(), copies(256))},
                 {Certs(), Request(kSyncCacheNew, Remote(), Central(), copies(257))},
                 {Certs(), Request(kSyncCacheNew, Remote(), Central(), copies(1000))},
                 {Certs(), Request(kGetCacheBaselineNew, Remote(), Central(), distinct)}});
    EXPECT_EQ(replies[0].code.substr(0, 2), "0 ") << replies[0].text;
    EXPECT_EQ(replies[0].code.substr(replies[0].code.rfind(' ')), " 1") << replies[0].code;
    const char* const refused[] = {"257 release entries, more than the 256",
                                   "1000 release entries, more than the 256",
                                   "300 release entries, more than the 256"};
    for (std::size_t i = 1; i < replies.size(); ++i) {
        EXPECT_EQ(replies[i].code.substr(0, 2), "1 ") << replies[i].text;
        EXPECT_NE(replies[i].text.find(refused[i - 1]), std::string::npos) << replies[i].text;
    }
    EXPECT_EQ(Listing(), before);
}

// A sync request whose release entry names only OSes this remote cache does not know (an id of 0
// or below, past the last OS, or the largest 32-bit one), or one such beside a known OS, is
// refused with the reason rather than answered as done with nothing sent; nothing changes.
TEST_F(RemoteCacheRole, RefusesASyncOfOSesItDoesNotKnow) {
    auto naming = [&](const std::vector<std::string>& ids) {
        std::string oses;
        for (const std::string& id : ids) oses += "<FilesForOS osId=\"" + id + "\"/>";
        return Request(kSyncCacheNew, Remote(), Central(),
                       "<FilesForRel relId=\"" + std::to_string(kRelease) + "\" spFolderName=\"" +
                           FeatureRelease() + "\"><filesForOS>" + oses +
                           "</filesForOS></FilesForRel>");
    };
    const std::vector<std::vector<std::string>> cases = {
        {"0"}, {"-1"}, {"35"}, {"99"}, {"2147483647"}, {"0", "-1", "35", "99"}, {"3", "99"}};
    const std::string before = Listing();
    std::vector<std::pair<std::string, std::string>> requests;
    for (const auto& ids : cases) requests.emplace_back(Certs(), naming(ids));
    const auto replies = SendAll(requests);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const std::string unknown = cases[i].front() == "3" ? "99" : cases[i].front();
        EXPECT_EQ(replies[i].code.substr(0, 2), "1 ") << unknown << ": " << replies[i].text;
        EXPECT_NE(replies[i].text.find("release 16 names OS id " + unknown +
                                       ", which this remote cache does not know"),
                  std::string::npos)
            << replies[i].text;
    }
    EXPECT_EQ(Listing(), before);
}

}  // namespace
