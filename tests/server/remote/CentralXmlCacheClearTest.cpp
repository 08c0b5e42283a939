// The central server's request to drop its cached package and BinaryInfo XML lists, against
// upd-peer serve playing the central server's update service over real TLS: nothing to clear,
// the request answered, refused or not answered, the central server unreachable, and the send
// that does not wait for an answer.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "platform/clock/Clock.h"
#include "platform/msg/classes/UpdatePatchesCacheOp.h"
#include "platform/msg/classes/UpdatePatchesXmlCacheClear.h"
#include "platform/settings/QDPlatformInfo.h"
#include "platform/settings/SettingsNames.h"
#include "src/server/QDPatchesUpdateDBServer.h"
#include "tests/server/remote/RemotePeerFixture.h"

namespace remotetest {
namespace {

constexpr const char* kClearTag = "0x17C5C48B";
constexpr const char* kGenericResponseTag = "0x17BD7318";

// A loopback port on which nothing listens: bound, then released.
std::string ClosedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    EXPECT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    ::close(fd);
    return std::to_string(ntohs(addr.sin_port));
}

class CentralXmlCacheClearTest : public RemotePeerTest {
  protected:
    // The central server's mangled host name, as the settings give it.
    void CentralIs(const std::string& mangled) {
        ASSERT_NE(
            QDPlatformInfo::setString(platform::settings::kBaseSection,
                                      platform::settings::kHavrelHostNameMangledValue, mangled),
            0);
    }
    // The fields of the clear request the peer recorded, as Python's XML parser reads them:
    // "<element> packages=<v> binaryInfo=<v>" (attributes or child elements alike).
    std::string RecordedRequest() {
        std::string file;
        for (const auto& entry : fs::directory_iterator(m_peer->Record()))
            if (entry.path().filename().string().find(std::string("-XML-") + kClearTag) !=
                std::string::npos)
                file = entry.path().string();
        EXPECT_FALSE(file.empty());
        const auto r = RunCommand(
            {"python3", "-c",
             "import sys, xml.etree.ElementTree as E\n"
             "r = E.parse(sys.argv[1]).getroot()\n"
             "v = lambda n: r.get(n) if r.get(n) is not None else r.findtext(n)\n"
             "print(r.tag, 'packages=%s' % v('packages'), 'binaryInfo=%s' % v('binaryInfo'))\n",
             file});
        EXPECT_EQ(r.exitCode, 0) << r.output;
        return r.output;
    }
    std::unique_ptr<CQDPatchesUpdateDBServer> CentralServer(const std::string& host) {
        return std::make_unique<CQDPatchesUpdateDBServer>(host.c_str(), 1, host.c_str(), 1, nullptr,
                                                          41, 1, false);
    }
    CQDPatchesUpdateDBServer m_server{nullptr, 41, nullptr};
};
UPD_DB_ENGINES(CentralXmlCacheClearTest);

TEST_P(CentralXmlCacheClearTest, TheUpdateServiceDropsTheListsAsked) {
    StartPeer("");  // no rule: the peer answers as the central server's update service
    CentralIs(PeerHost());

    // Nothing to clear: nothing is sent.
    EXPECT_TRUE(m_server.ClearXMLCachedList(false, false));
    EXPECT_TRUE(m_log.Contains("No need to clear XML cache list."));
    EXPECT_FALSE(m_peer->Received("XML", kClearTag));

    EXPECT_TRUE(m_server.ClearXMLCachedList(true, false));
    EXPECT_TRUE(m_log.Contains("Send request to clear XML cache for [Packages ] XML files"));
    EXPECT_FALSE(m_log.Contains("Clear cache request failed"));
    EXPECT_EQ(RecordedRequest(), "ClearXMLCache packages=1 binaryInfo=0\n");
    EXPECT_TRUE(WaitFor([&] {
        return m_peer->Output().find("cached XML lists dropped: package XML\n") !=
               std::string::npos;
    })) << m_peer->Output();
}

TEST_P(CentralXmlCacheClearTest, ARefusalOrSilenceFails) {
    UpdatePatches::GenericResponse refusal;
    refusal.SetInt(UpdatePatches::GenericResponse::kErrorCode, 3);
    refusal.SetString(UpdatePatches::GenericResponse::kErrorStr, "cache busy");
    std::string text;
    ASSERT_EQ(refusal.serialize(text), 0);
    StartPeers({std::string("on xml ") + kClearTag + " reply xml " + kGenericResponseTag + " " +
                    Payload("refusal.xml", text) + "\n",
                std::string("on xml ") + kClearTag + " ignore\n"});
    CentralIs(HostOf(*m_peers[0]));
    EXPECT_FALSE(m_server.ClearXMLCachedList(false, true));
    EXPECT_TRUE(m_log.Contains("Send request to clear XML cache for [ BinaryInfo] XML files"));
    EXPECT_TRUE(m_log.Contains("Requested Operation on Client failed with error [ cache busy ]"));
    EXPECT_TRUE(m_log.Contains("Clear cache request failed"));

    // A central server that never answers: the wait ends at the receive time-out (1200 s, here
    // 1.2 s). The attach may take up to 6 s at this scale: a TLS handshake on a busy machine
    // takes a while.
    m_log.Clear();
    ASSERT_EQ(QDPlatformInfo::setNumber("UpdateFlags", "nRemClientConnectTimeOutInMin", 100), 1);
    platform::clock::ScopedTimeScale fast(0.001);
    CentralIs(HostOf(*m_peers[1]));
    EXPECT_FALSE(m_server.ClearXMLCachedList(true, true));
    EXPECT_TRUE(m_peers[1]->Received("XML", kClearTag));
    EXPECT_TRUE(m_log.Contains("Clear cache request failed"));
}

TEST_P(CentralXmlCacheClearTest, AnUnreachableCentralServerFails) {
    CentralIs("127.0.0.1*peer-01*" + ClosedPort());
    EXPECT_FALSE(m_server.ClearXMLCachedList(true, true));
    EXPECT_TRUE(m_log.Contains("Clear cache request failed"));

    // The send without answer tries again before it gives up.
    m_log.Clear();
    platform::clock::ScopedTimeScale fast(0.001);
    auto central = CentralServer("127.0.0.1*peer-01*" + ClosedPort());
    UpdatePatches::ClearXMLCache request;
    request.SetInt(UpdatePatches::ClearXMLCache::kPackages, 1);
    EXPECT_FALSE(central->SendClearCacheReq(request));
    EXPECT_TRUE(m_log.Contains("Failed to attach ,check if services are down on client"));
    EXPECT_TRUE(m_log.Contains("Attempt6"));
    EXPECT_EQ(central->GetNetwork(), nullptr);

    // Without a remote host no message can be prepared.
    auto nameless = CentralServer("");
    EXPECT_FALSE(nameless->SendClearCacheReq(request));
    EXPECT_TRUE(m_log.Contains("Failed to initialize messages."));
}

TEST_P(CentralXmlCacheClearTest, TheSendWaitsForNoAnswer) {
    StartPeer(std::string("on xml ") + kClearTag + " ignore\n");
    auto central = CentralServer(PeerHost());
    // A session the server owned already is replaced by the call's own, which goes with it.
    ASSERT_TRUE(central->ReplaceOwnedNetwork());
    UpdatePatches::ClearXMLCache request;
    request.SetInt(UpdatePatches::ClearXMLCache::kPackages, 0);
    request.SetInt(UpdatePatches::ClearXMLCache::kBinaryInfo, 1);
    EXPECT_TRUE(central->SendClearCacheReq(request));
    EXPECT_EQ(central->GetNetwork(), nullptr);
    EXPECT_EQ(RecordedRequest(), "ClearXMLCache packages=0 binaryInfo=1\n");
    EXPECT_TRUE(WaitFor([&] {
        return m_peer->Output().find("end of conversation, answered") != std::string::npos;
    })) << m_peer->Output();
    // The request stays the caller's.
    EXPECT_EQ(request.GetIntOr(UpdatePatches::ClearXMLCache::kBinaryInfo, -1), 1);
    EXPECT_EQ(central->GetXMLSendMessage(), nullptr);
}

}  // namespace
}  // namespace remotetest
