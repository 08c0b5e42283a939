// The remote attach and the outbound XDR exchange against upd-peer serve over real TLS on
// loopback; replies are packed by Python's xdrlib.
#include <sys/stat.h>

#include "platform/base/InstanceHome.h"
#include "platform/clock/Clock.h"
#include "platform/settings/QDPlatformInfo.h"
#include "platform/xdr/QDSPRecords.h"
#include "src/server/QDPatchesUpdateDBServer.h"
#include "src/server/remote/XdrReplyDump.h"
#include "tests/server/remote/RemotePeerFixture.h"

namespace remotetest {
namespace {

// A port on loopback where nothing listens: bound, then closed.
std::string ClosedPort() {
    // Binding to port 0 makes the kernel pick a free port, and getsockname tells which one it was.
    // Nothing holds the port after the close, so the number is good only for a prompt use in which
    // a connect must be refused.
    auto r = RunCommand({"python3", "-c",
                         "import socket\ns = socket.socket()\ns.bind(('127.0.0.1', 0))\n"
                         "print(s.getsockname()[1])\ns.close()"});
    std::string port = r.output;
    // Cuts the newline that print adds, since the port becomes the last field of a host name. For
    // blank output find_last_not_of gives npos, npos + 1 wraps to 0, and the port ends up empty.
    port.erase(port.find_last_not_of(" \n") + 1);
    return port;
}

using RemoteAttachTest = RemotePeerTest;
UPD_DB_ENGINES(RemoteAttachTest);

// Both ends must agree that the session outlives the probe: the server still holds a connected
// network object after isClientReachable has returned, and the peer has printed the attach.
TEST_P(RemoteAttachTest, ReachableClientStaysAttached) {
    StartPeer("on any * ignore\n");
    CQDPatchesUpdateDBServer server("central", 1, PeerHost().c_str(), 1, nullptr, 5, 0, false);
    ASSERT_TRUE(server.isClientReachable(false)) << server.GetNetwork();
    EXPECT_TRUE(m_log.Contains("Starting dll connect in DBServer remoteHostName = " + PeerHost()));
    ASSERT_NE(server.GetNetwork(), nullptr);
    EXPECT_TRUE(server.GetNetwork()->IsConnected());
    // The peer is another process whose output arrives in its own time, so the text is polled for
    // instead of being read once.
    EXPECT_TRUE(WaitFor([&] {
        return m_peer->Output().find("attached to sLNPATCHUPDATECLIENT/sLPUPDATEPATCHES") !=
               std::string::npos;
    })) << m_peer->Output();
}

// An empty remote name and an empty local name are refused with the same error, through two
// different entry points.
TEST_P(RemoteAttachTest, EmptyHostNamesMakeNoAttach) {
    CQDPatchesUpdateDBServer server("central", 1, "", 1, nullptr, 5, 0, false);
    EXPECT_FALSE(server.isClientReachable(false));
    CZuString error;
    server.GetErrorMsg(error);
    EXPECT_EQ(error.str(), "Null arguments passed");
    // The refusal has to come before any attach begins. This check stands ahead of the second
    // server because both write to the same captured log.
    EXPECT_FALSE(m_log.Contains("Starting dll connect"));
    // The names are swapped here: the remote host is usable and only the local name is empty.
    CQDPatchesUpdateDBServer noLocal("", 1, "127.0.0.1", 1, nullptr, 5, 0, false);
    EXPECT_FALSE(noLocal.getSPInfoFromRemoteClient());
    noLocal.GetErrorMsg(error);
    EXPECT_EQ(error.str(), "Null arguments passed");
}

TEST_P(RemoteAttachTest, PeerWithAnotherIdentityIsRefused) {
    StartPeer("on any * ignore\n");
    // Only the middle field of the host name differs from the peer's certificate. Address and port
    // are right, so the TCP connection can be made and the identity alone is left to fail.
    CQDPatchesUpdateDBServer server("central", 1, PeerHost("client-07").c_str(), 1, nullptr, 5, 0,
                                    false);
    EXPECT_FALSE(server.isClientReachable(false));
    CZuString error;
    server.GetErrorMsg(error);
    EXPECT_NE(error.str().find("Failed to connect to the remote machine Error"), std::string::npos)
        << error;
    // The message has to name both sides, the identity found and the one asked for, so that a
    // wrong host entry can be told from a dead machine.
    EXPECT_NE(error.str().find("is client [peer-01], not [client-07]"), std::string::npos) << error;
}

// Six attempts with five pauses of 60 s (scaled to 60 ms); with an alternate platform type each
// attempt attaches twice.
TEST_P(RemoteAttachTest, RetriesCountAttemptsOnTheScaledClock) {
    // Unscaled, five pauses of 60 s would cost five minutes a case and twenty for the four cases;
    // scaled they cost about 0.3 s a case.
    platform::clock::ScopedTimeScale scale(0.001);
    // A closed loopback port refuses a connection at once, so the time of a case goes into the
    // pauses and not into waiting for an attach to time out.
    const std::string host = "127.0.0.1*peer-01*" + ClosedPort();
    struct Case {
        int platformType;
        int altPlatformType;
        bool connectWithRetry;
        // How often the second attach is logged over the whole case: once in each of the six
        // attempts, or not at all.
        size_t secondAttaches;
    } cases[] = {
        {1, 2, false, 6},  // a different alternate type: a second attach in every attempt
        {4, 0, true, 0},   // retry servers take alternate type 4, equal to the platform type
        {1, 0, true, 6},   // alternate 4 against platform type 1
        {1, 0, false, 0},  // no alternate type
    };
    for (const Case& c : cases) {
        // The cases share one captured log. Without clearing it the second case would count 12
        // attempts instead of 6.
        m_log.Clear();
        CQDPatchesUpdateDBServer server("central", 1, host.c_str(), c.platformType, nullptr, 5,
                                        c.altPlatformType, c.connectWithRetry);
        // The argument true is enough to ask for retries: the first and last cases leave
        // connectWithRetry false and still expect six attempts. What connectWithRetry changes in
        // this table is the alternate type used when none is given.
        EXPECT_FALSE(server.isClientReachable(true));
        EXPECT_EQ(m_log.Count("Connecting to client [" + host + "]...Attempt"), 6u);
        // Attempts are numbered from 1, so the last of six carries the number 6.
        EXPECT_TRUE(m_log.Contains("...Attempt6"));
        EXPECT_EQ(m_log.Count("Trying to connect again with different platform type"),
                  c.secondAttaches);
        CZuString error;
        server.GetErrorMsg(error);
        // rfind with position 0 can match only at the start, which makes this a prefix test. The
        // system's own error text follows and is left open.
        EXPECT_EQ(error.str().rfind("Failed to connect to the remote machine ", 0), 0u) << error;
    }
}

// Here the retry is asked for by the last constructor argument while isClientReachable gets false,
// the reverse of the first case in the table above.
TEST_P(RemoteAttachTest, RetryStopsAtTheFirstSuccess) {
    StartPeer("on any * ignore\n");
    // A TLS handshake on a busy machine may take a while: the attach itself may wait 6 s here.
    ASSERT_EQ(QDPlatformInfo::setNumber("UpdateFlags", "nConnectRetryTimeOutInMin", 10), 1);
    // 10 minutes are 600 s, and 0.01 of that is the 6 s named above. The factor 0.001 of the
    // previous test would leave the handshake only 0.6 s.
    platform::clock::ScopedTimeScale scale(0.01);
    CQDPatchesUpdateDBServer server("central", 1, PeerHost().c_str(), 1, nullptr, 5, 0, true);
    EXPECT_TRUE(server.isClientReachable(false));
    EXPECT_EQ(m_log.Count("...Attempt"), 1u);
}

TEST_P(RemoteAttachTest, ConfiguredAttachTimeoutIsLogged) {
    ASSERT_EQ(QDPlatformInfo::setNumber("UpdateFlags", "nRemClientConnectTimeOutInMin", 3), 1);
    // No time scale is needed: the closed port refuses at once, so the three minutes are logged
    // but not waited for.
    CQDPatchesUpdateDBServer server("central", 1, ("127.0.0.1*peer-01*" + ClosedPort()).c_str(), 1,
                                    nullptr, 5, 0, false);
    EXPECT_FALSE(server.isClientReachable(false));
    EXPECT_TRUE(m_log.Contains("Configured remote client connection timeout 3 Min"));
    // A quiet attach still announces itself when the log is at level 8 or above.
    ASSERT_GE(server.getEventLog().GetDebugLevel(), 8);
    EXPECT_FALSE(server.dllConnect(true));
    // One announcement comes from isClientReachable and the second from the quiet dllConnect; a
    // count of 1 would mean that the quiet attach left no trace.
    EXPECT_EQ(m_log.Count("Starting dll connect in DBServer"), 2u);
}

using RemoteXdrTest = RemotePeerTest;
UPD_DB_ENGINES(RemoteXdrTest);

// Two peers answer the same request with the same reply type and differ only in the payload, so
// the opposite results come from what the reply says and not from the exchange itself.
TEST_P(RemoteXdrTest, PatchLevelQuestionIsAnsweredByStatus) {
    // The first reply is an absent text and status 0, two XDR words or 8 bytes. The second is a
    // present text and status 1: flag 4, length 4, 14 characters padded to 16, status 4, together
    // 28 bytes.
    const auto packed =
        PythonXdr({"t(p, None); p.pack_int(0)", "t(p, b'no patch level'); p.pack_int(1)"});
    // Payload writes its file while the arguments are evaluated, so both files exist before a peer
    // starts and reads its script.
    StartPeers(
        {"on xdr 0x3C000003 reply xdr 0x3C000002 " + Payload("ok.bin", packed[0]) + "\n",
         "on xdr 0x3C000003 reply xdr 0x3C000002 " + Payload("failed.bin", packed[1]) + "\n"});
    // StartPeers fills m_peers and leaves m_peer null, so PeerHost, which dereferences m_peer,
    // cannot be used here.
    const std::string host = HostOf(*m_peers[0]);
    CQDPatchesUpdateDBServer server("central", 1, host.c_str(), 1, nullptr, 5, 0, false);
    EXPECT_TRUE(server.getSPInfoFromRemoteClient());
    EXPECT_TRUE(m_peers[0]->Received("XDR", "0x3C000003"));
    // The request carries the remote host name, as xdrlib reads it back.
    std::string request;
    // The peer records each message in a file whose name holds the type. The search must run
    // before the second exchange below, which sends the same type again and would leave two
    // candidates.
    for (const auto& entry : fs::directory_iterator(m_peers[0]->Record()))
        if (entry.path().filename().string().find("0x3C000003") != std::string::npos)
            request = ReadFile(entry.path());
    // The request travels as hex because its zero bytes would end a command line argument early.
    // The script expects a presence flag and then the string, the same layout that t packs for an
    // optional text.
    auto check = RunCommand({"python3", "-W", "ignore", "-c",
                             "import sys, xdrlib\nu = xdrlib.Unpacker(bytes.fromhex(sys.argv[1]))\n"
                             "assert u.unpack_bool()\nprint(u.unpack_string().decode())",
                             [&] {
                                 std::string hex;
                                 char b[3];
                                 // The bytes must be unsigned: a negative char 0x80 would widen to
                                 // ffffff80, and the three-byte buffer would keep its first two
                                 // digits, ff, instead of 80.
                                 for (unsigned char c : request) {
                                     std::snprintf(b, sizeof b, "%02x", c);
                                     hex += b;
                                 }
                                 return hex;
                             }()});
    EXPECT_EQ(check.output, host + "\n") << check.output;
    // A second exchange on the attached session does not attach again.
    server.SetMessageTypes(QDSP_MSG_REMOTE_SP_INFO_REQ, QDSP_MSG_REMOTE_SP_UPDATE_RSP);
    EXPECT_TRUE(server.networkOperations(0, 0));
    // Still one attach after two exchanges, so networkOperations used the session that
    // getSPInfoFromRemoteClient had opened.
    EXPECT_EQ(m_log.Count("Starting dll connect in DBServer"), 1u);

    CQDPatchesUpdateDBServer failing("central", 1, HostOf(*m_peers[1]).c_str(), 1, nullptr, 5, 0,
                                     false);
    EXPECT_FALSE(failing.getSPInfoFromRemoteClient());
}

TEST_P(RemoteXdrTest, ReplyOfAnotherTypeFails) {
    // The payload is a well-formed space reply, status and figure, so the type is the only thing
    // wrong with the answer.
    const auto packed = PythonXdr({"p.pack_int(0); p.pack_uhyper(100)"});
    StartPeer("on xdr 0x3C000003 reply xdr 0x3C00000A " + Payload("space.bin", packed[0]) + "\n");
    CQDPatchesUpdateDBServer server("central", 1, PeerHost().c_str(), 1, nullptr, 5, 0, false);
    EXPECT_FALSE(server.getSPInfoFromRemoteClient());
    CZuString error;
    server.GetErrorMsg(error);
    // The message gives the types in decimal: 1006632970 is 0x3C00000A, the type the script sends,
    // and 1006632962 is 0x3C000002, the type that was expected.
    EXPECT_EQ(error.str(), "Received message 1006632970 in place of the expected 1006632962");
}

TEST_P(RemoteXdrTest, SpaceCheckRefusalLogsTheFigures) {
    // Each reply is a status and the free space in KB. Against the 2048 KB asked for below they
    // stand for space unknown (1, 0), too little (1, 512) and enough (0, 4096).
    const auto packed =
        PythonXdr({"p.pack_int(1); p.pack_uhyper(0)", "p.pack_int(1); p.pack_uhyper(512)",
                   "p.pack_int(0); p.pack_uhyper(4096)"});
    StartPeers(
        {"on xdr 0x3C000009 reply xdr 0x3C00000A " + Payload("unknown.bin", packed[0]) + "\n",
         "on xdr 0x3C000009 reply xdr 0x3C00000A " + Payload("little.bin", packed[1]) + "\n",
         "on xdr 0x3C000009 reply xdr 0x3C00000A " + Payload("enough.bin", packed[2]) + "\n"});
    {
        const std::string host = HostOf(*m_peers[0]);
        CQDPatchesUpdateDBServer server("central", 1, host.c_str(), 1, nullptr, 5, 0, false);
        EXPECT_FALSE(server.CheckSpaceBeforeCopy("/cache", 2048, false, 0, 0, false));
        EXPECT_TRUE(m_log.Contains("Unable to determine available space on [" + host + "]"));
        EXPECT_TRUE(m_log.Contains("The network call is failed for Client id [0]"));
    }
    {
        CQDPatchesUpdateDBServer server("central", 1, HostOf(*m_peers[1]).c_str(), 1, nullptr, 5, 0,
                                        false);
        // The status is 1 as in the block before; the figure 512 instead of 0 is what changes the
        // logged reason from undetermined space to too little.
        EXPECT_FALSE(server.CheckSpaceBeforeCopy("/cache", 2048, false, 0, 0, false));
        EXPECT_TRUE(
            m_log.Contains("Not enough space available on [/cache], required space [2048] "
                           "KB, available space [512] KB"));
    }
    CQDPatchesUpdateDBServer server("central", 1, HostOf(*m_peers[2]).c_str(), 1, nullptr, 5, 0,
                                    false);
    EXPECT_TRUE(server.CheckSpaceBeforeCopy("/cache", 2048, false, 0, 0, false));
    EXPECT_TRUE(m_log.Contains("Client id [0] got status code [0]"));
}

// The peer never answers and ends the session when it has been idle a second: the exchange fails
// as a lost connection, and with a job and a client the job manager hears of it.
TEST_P(RemoteXdrTest, PeerClosingEarlyFailsTheExchangeAndReports) {
    StartPeer("on any * ignore\n", 1);
    CQDPatchesUpdateDBServer server("central", 1, PeerHost().c_str(), 1, nullptr, 77, 0, false);
    // The exchange is put together by hand here: send buffer, request record, attach names,
    // message types, network, and only then networkOperations.
    ASSERT_TRUE(server.setupSendData());
    // The record is given a pointer into this string, so it has to be a named variable that lives
    // until the exchange is over; a temporary would leave the pointer dangling.
    std::string host = PeerHost();
    server.GetSendDatabuf().Record<QDSP_RemoteSPInfoReq>()->remoteHostName = host.data();
    server.SetRemoteAttachNames();
    server.SetMessageTypes(QDSP_MSG_REMOTE_SP_INFO_REQ, QDSP_MSG_REMOTE_SP_UPDATE_RSP);
    ASSERT_TRUE(server.ReplaceOwnedNetwork());
    EXPECT_FALSE(server.networkOperations(77, 5));
    EXPECT_TRUE(m_log.Contains("Connection to remote machine lost"));
    EXPECT_TRUE(m_log.Contains("Failed in send/receive messages."));
    // Either trace will do as proof of the report: the event number, or the line of a status
    // update that went through.
    EXPECT_TRUE(m_log.Contains("evMsg [1140851182]") ||
                m_log.Contains("set successfully in JMZulmarinUpdateStatus"));
}

TEST_P(RemoteXdrTest, AttachFailureIsReportedOnlyWithIds) {
    CQDPatchesUpdateDBServer server("central", 1, ("127.0.0.1*peer-01*" + ClosedPort()).c_str(), 1,
                                    nullptr, 77, 0, false);
    ASSERT_TRUE(server.ReplaceOwnedNetwork());
    server.SetMessageTypes(QDSP_MSG_REMOTE_SP_INFO_REQ, QDSP_MSG_REMOTE_SP_UPDATE_RSP);
    // A job without a client must fail without a report. The log is not cleared between the two
    // calls, so the absence has to be checked before the second call, which does report.
    EXPECT_FALSE(server.networkOperations(77, 0));
    EXPECT_FALSE(m_log.Contains("evMsg [1140850799]"));
    EXPECT_FALSE(server.networkOperations(77, 5));
    EXPECT_TRUE(m_log.Contains("evMsg [1140850799]"));
}

// A remote cache's listing reply is kept as a file only when the debug switch asks, in the log
// folder, readable by the owner alone; a link planted in its place is replaced, not followed.
TEST_P(RemoteXdrTest, ListingReplyCopyOnlyOnRequest) {
    // The reply is 1052 bytes: 20 for the status and the text, then three groups of 344, each made
    // of a leading word, 14 entries of 24 bytes and a closing word.
    const auto packed = PythonXdr(
        {"p.pack_int(0); t(p, b'listed')\n"
         "for r in range(3):\n"
         "    p.pack_int(0)\n"
         "    for o in range(14):\n"
         "        p.pack_int(o); t(p, None); p.pack_int(0); p.pack_uint(0); p.pack_uint(0); "
         "p.pack_uint(0)\n"
         "    p.pack_uint(0)"});
    StartPeer("on xdr 0x3C000010 reply xdr 0x3C000011 " + Payload("listing.bin", packed[0]) + "\n");
    // Both runs below use this one exchange, so the debug switch is the only setting that differs
    // between them. It checks with EXPECT because gtest's ASSERT macros cannot be used in a
    // function that returns a value.
    auto listing = [&](CQDPatchesUpdateDBServer& server) {
        EXPECT_TRUE(server.setupSendData());
        auto* request = server.GetSendDatabuf().Record<QDSP_RemoteCacheReq>();
        // Static because the request record keeps the pointer and belongs to the server, which
        // lives on after the lambda has returned.
        static char path[] = "/cache";
        request->cachePath = path;
        server.SetRemoteAttachNames();
        server.SetMessageTypes(QDSP_MSG_REMOTE_CACHE_REQ, QDSP_MSG_REMOTE_CACHE_RSP);
        EXPECT_TRUE(server.ReplaceOwnedNetwork());
        return server.networkOperations(0, 0);
    };
    const fs::path dump = upd::server::remote::XdrReplyDumpPath();
    ASSERT_EQ(dump, home().path() / "Log Files" / "xdr_server.txt");
    {
        CQDPatchesUpdateDBServer server("central", 1, PeerHost().c_str(), 1, nullptr, 5, 0, false);
        EXPECT_TRUE(listing(server));
        EXPECT_TRUE(m_log.Contains("Got remote cache details successfully ..."));
        EXPECT_TRUE(m_log.Contains("listed"));
        EXPECT_FALSE(fs::exists(dump));
        // On a POSIX system this is an ordinary relative name with a backslash in it, so the check
        // looks in the test's working directory.
        EXPECT_FALSE(fs::exists("C:\\xdr_server.txt"));
    }
    ASSERT_EQ(QDPlatformInfo::setNumber("UpdateFlags", "nDumpRemoteCacheReply", 1), 1);
    const fs::path victim = home().path() / "victim.txt";
    WriteFile(victim, "keep");
    // The link sits at the dump's path and points to the victim. create_symlink throws if
    // something is already there, so it also depends on the first run having left no file.
    fs::create_symlink(victim, dump);
    {
        CQDPatchesUpdateDBServer server("central", 1, PeerHost().c_str(), 1, nullptr, 5, 0, false);
        EXPECT_TRUE(listing(server));
    }
    // Had the dump been written through the link, the reply would now stand here in place of
    // "keep".
    EXPECT_EQ(ReadFile(victim), "keep");
    // is_symlink looks at the entry itself. ReadFile and stat below would follow a link, so this
    // has to hold before their results say anything about the dump.
    ASSERT_FALSE(fs::is_symlink(dump));
    EXPECT_EQ(ReadFile(dump), packed[0]);
    struct stat info {};
    ASSERT_EQ(stat(dump.c_str(), &info), 0);
    // The mask drops the file type bits: a regular file's 0100600 becomes 0600.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

}  // namespace
}  // namespace remotetest
