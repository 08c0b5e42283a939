// The peer program and the host program over real TLS on loopback: the home's CA made by
// upd-host init signs every certificate; messages are made by Python's xdrlib as an independent
// encoder; pushed trees are compared with diff -r.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "platform/base/InstanceHome.h"
#include "platform/msg/classes/CNSessionMessages.h"
#include "platform/msg/classes/UpdatePatchesCacheOp.h"
#include "platform/net/CQdNetwork.h"
#include "platform/net/frame/QdsControlIds.h"
#include "platform/net/frame/QdsEntryNames.h"
#include "platform/net/frame/QdsErrorCodes.h"
#include "platform/xdr/QDSPRecords.h"
#include "platform/xdr/qdsDatabuf_v2.h"
#include "tests/support/OtherUser.h"
#include "tests/support/PreparedFolder.h"
#include "tests/support/PreparedHome.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"
#include "tests/support/TreePaths.h"

using namespace platform::net;
using testsupport::ChildProcess;
using testsupport::ReadFile;
using testsupport::RunCommand;
using testsupport::RunShell;
using testsupport::TempDir;
using testsupport::WaitFor;
using testsupport::WriteFile;

namespace {

// Cuts trailing spaces and newlines only, so leading blanks stay. For "4711 \n" the last other
// character is at index 3 and the erase starts at 4. When nothing else is in the text, npos + 1
// wraps to 0 and the whole string goes.
std::string Trim(std::string s) {
    s.erase(s.find_last_not_of(" \n") + 1);
    return s;
}

namespace fs = std::filesystem;

// The certificates of two homes, each with its own CA: "home" with the clients peer-01 and
// client-07, "other-home" with a client-07 of its own. upd-host init and cert issue take seconds
// each on a busy machine, so the first test that needs them makes them, once per build of
// upd-host (tests/support/PreparedFolder.h); every test copies them.
const fs::path& CertificateStore() {
    // A function-local static, so the folder is looked up or made on the first call in this
    // process and later calls return the same path.
    static const fs::path store = testsupport::PreparedFolder(
        "peer-program-certs", {UPD_HOST_BIN}, [](const fs::path& ready) -> std::string {
            // The homes are built one level down because init leaves more in them than
            // certificates; only the certs folders are moved up into the finished store.
            const fs::path making = ready / "making";
            // Joins the output of the commands that exited non-zero, so that the text returned to
            // PreparedFolder tells what went wrong.
            auto failure = [](const std::vector<testsupport::CommandResult>& results) {
                std::string text;
                for (const auto& r : results)
                    if (r.exitCode != 0)
                        text += r.output;
                return text;
            };
            // The two homes side by side, then the three certificates side by side.
            std::string failed = failure(testsupport::RunCommands(
                {{UPD_HOST_BIN, "init", "--home", (making / "home").string()},
                 {UPD_HOST_BIN, "init", "--home", (making / "other-home").string()}}));
            if (!failed.empty())
                return failed;
            // This batch may start only after the first has ended: cert issue signs with the CA
            // that init made in the same home.
            failed = failure(testsupport::RunCommands(
                {{UPD_HOST_BIN, "cert", "issue", "peer-01", "--home", (making / "home").string()},
                 {UPD_HOST_BIN, "cert", "issue", "client-07", "--home", (making / "home").string()},
                 {UPD_HOST_BIN, "cert", "issue", "client-07", "--home",
                  (making / "other-home").string()}}));
            if (!failed.empty())
                return failed;
            // The certs level disappears here: making/home/certs becomes ready/home, and Home's
            // constructor copies that back under a certs folder. Both paths lie below ready, so
            // the rename stays within one file system.
            for (const char* home : {"home", "other-home"})
                fs::rename(making / home / "certs", ready / home);
            fs::remove_all(making);
            return "";
        });
    return store;
}

// An instance home with the certificates of CertificateStore(); an initialised one is instead a
// whole home as upd-host init and cert issue make it (its own CA, settings and database, the
// clients peer-01 and client-07), copied from one made once (tests/support/PreparedHome.h).
class Home {
  public:
    // Without initialised, the name picks both the folder inside dir and the CA to copy, so it
    // must be "home" or "other-home"; for another name fs::copy throws because the store has no
    // such folder. With initialised, the name is only the folder's name.
    explicit Home(const TempDir& dir, const std::string& name = "home", bool initialised = false)
        : m_root(dir / name) {
        if (initialised) {
            const auto copy = testsupport::CopyPreparedHome(
                UPD_HOST_BIN,
                {"peer-program",
                 {{"cert", "issue", "peer-01"}, {"cert", "issue", "client-07"}},
                 "",
                 true},
                m_root);
            EXPECT_EQ(copy.failure, "");
            // A prepared home brings certificates of its own CA; copying the store's over them
            // would mix two CAs in one home.
            return;
        }
        // The root has to exist first, since a recursive fs::copy creates the target folder itself
        // but not its missing parents.
        fs::create_directories(m_root);
        fs::copy(CertificateStore() / name, m_root / "certs", fs::copy_options::recursive);
    }
    // The certificate folder of a client the store issued.
    std::string Issue(const std::string& client) {
        // Issues nothing: it only finds the folder made earlier. An unknown client fails the test
        // here, and the path is returned all the same, as an EXPECT does not leave the function.
        const fs::path folder = m_root / "certs" / "clients" / client;
        EXPECT_TRUE(fs::exists(folder)) << folder;
        return folder.string();
    }
    const fs::path& Root() const { return m_root; }

  private:
    fs::path m_root;
};

// upd-peer serve in the background, with its port.
class PeerServer {
  public:
    // Returns once the peer has written its port, so a test can attach straight after
    // construction. The script is written before the child starts because the child gets its path
    // on the command line.
    PeerServer(const TempDir& dir, const std::string& certs, const std::string& script)
        : m_portFile(dir / "peer.port"), m_root(dir / "peer-root") {
        WriteFile(dir / "script.txt", script);
        m_child = std::make_unique<ChildProcess>(std::vector<std::string>{
            UPD_PEER_BIN, "serve", "--certs", certs, "--root", m_root.string(), "--script",
            (dir / "script.txt").string(), "--port-file", m_portFile.string(), "--idle", "30",
            "--record", (dir / "received").string()});
        // A non-empty port file is the sign that the peer is up. If it does not come in time, the
        // failure shows the child's output and the constructor still goes on, so m_port may be
        // empty.
        EXPECT_TRUE(WaitFor([&] { return !ReadFile(m_portFile).empty(); })) << m_child->Output();
        m_port = Trim(ReadFile(m_portFile));
    }
    std::string Port() const { return m_port; }
    const std::filesystem::path& Root() const { return m_root; }
    // Ends the peer with SIGTERM, expects exit code 0 and returns its output. The tests search
    // that output only after the stop, when the peer can add no more lines.
    std::string Stop() {
        EXPECT_EQ(m_child->Stop(SIGTERM), 0) << m_child->Output();
        return m_child->Output();
    }

  private:
    std::filesystem::path m_portFile;
    std::filesystem::path m_root;
    // Held by pointer because the child is started in the constructor's body, after the script is
    // on disk, and not in the initialiser list.
    std::unique_ptr<ChildProcess> m_child;
    std::string m_port;
};

// The bytes each snippet packs into xdrlib's packer p, all in one Python run.
std::vector<std::string> PythonBytes(const std::vector<std::string>& snippets) {
    // Each snippet gets a fresh packer and prints one line of hex, so line n of the output belongs
    // to snippet n. Hex keeps zero bytes and newlines in the packed data from disturbing the split
    // into lines.
    std::string code = "import sys, xdrlib\n";
    for (const std::string& snippet : snippets)
        code += "p = xdrlib.Packer()\n" + snippet + "\nprint(p.get_buffer().hex())\n";
    // The -W ignore silences Python's warnings, such as the deprecation warning for xdrlib; each
    // line of the output is read as hex below.
    auto r = RunCommand({"python3", "-W", "ignore", "-c", code});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    std::vector<std::string> packed;
    std::istringstream lines(r.output);
    for (std::string hex; std::getline(lines, hex);) {
        std::string bytes;
        // Two digits make one byte. The string client-host packs to 16 bytes: the length 0000000b,
        // 11 characters and one zero byte to reach a multiple of four, so its line has 32 digits.
        for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
            bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
        packed.push_back(bytes);
    }
    EXPECT_EQ(packed.size(), snippets.size()) << r.output;
    // Keeps the callers' fixed indexes valid when Python failed or printed too few lines; the
    // missing entries are then empty and the test has already failed above.
    packed.resize(snippets.size());
    return packed;
}

// Takes one session through a raw XDR exchange, an XML exchange, a tree of file pushes, one
// refused push and an orderly end, then checks the peer's own account of it. The steps share the
// session, so each also shows that the one before left it usable.
TEST(PeerProgram, MessagesAndPushesBetweenTheHomeAndThePeer) {
    TempDir dir;
    Home home(dir);
    const std::vector<std::string> packed =
        PythonBytes({"p.pack_string(b'client-host')", "p.pack_string(b''); p.pack_uint(0)"});
    const std::string& request = packed[0];
    const std::string& reply = packed[1];
    // The script names @reply.bin without a folder; the file lies beside script.txt in the same
    // directory.
    WriteFile(dir / "reply.bin", reply);
    PeerServer peer(
        dir, home.Issue("peer-01"),
        "# what a client's update library answers\n"
        "on xdr 0x3C000003 reply xdr 0x3C000002 @reply.bin\n"
        "on xml 0x17DAD49C reply xml 0x177FBF92 \"<ReleasesSupportedResp n=\\\"2\\\"/>\"\n"
        "on any * ignore\n");

    // The library's side: a session made the way the update server makes it, reading the
    // home's certificates.
    platform::base::SetInstanceHome(home.Root());
    // The nothrow form returns null when memory runs out, which the next line turns into a test
    // failure instead of an exception.
    std::unique_ptr<CQdNetwork> session(new (std::nothrow) CQdNetwork());
    ASSERT_TRUE(session);
    qdsExecuteRemoteDllType attach;
    std::snprintf(attach.libraryName, sizeof attach.libraryName, "%s", kQdsClientLibrary);
    std::snprintf(attach.entryName, sizeof attach.entryName, "%s", kQdsClientEntry);
    // Address, expected peer name and port, separated by stars. The name matches the certificate
    // the peer serves with, and GetRemoteClientName is checked against it below.
    const std::string host = "127.0.0.1*peer-01*" + peer.Port();
    // Starts as true so that the check for false after the attach proves the call wrote the flag.
    bool timedOut = true;
    CZuError e = session->Attach_RemoteDLL(host.c_str(), &attach, "central", 30, &timedOut);
    ASSERT_TRUE(e.IsSuccess()) << e.GetErrorText();
    EXPECT_FALSE(timedOut);
    EXPECT_EQ(session->GetRemoteClientName(), "peer-01");
    session->SetSubSystemId(0x3C000000);

    ASSERT_TRUE(session->SendRawMessage(qdsDataFormatXDR, 0x3C000003, request, -1).IsSuccess());
    qdsDataFormat format = qdsDataFormatNone;
    uint32_t type = 0;
    std::string payload;
    ASSERT_TRUE(session->ReceiveRawMessage(&format, &type, &payload, nullptr, 300).IsSuccess());
    EXPECT_EQ(type, 0x3C000002u);
    // Compared byte for byte with what Python packed, so the payload must pass through the script,
    // the peer and the session unchanged.
    EXPECT_EQ(payload, reply);

    ASSERT_TRUE(session->SendRawMessage(qdsDataFormatXML, 0x17DAD49C, "<q/>", -1).IsSuccess());
    ASSERT_TRUE(session->ReceiveRawMessage(&format, &type, &payload, nullptr, 300).IsSuccess());
    EXPECT_EQ(format, qdsDataFormatXML);
    EXPECT_EQ(type, 0x177FBF92u);
    EXPECT_EQ(payload, "<ReleasesSupportedResp n=\"2\"/>");

    // A tree pushed file by file arrives whole; "../x" does not leave the peer's root.
    WriteFile(dir / "tree" / "Updates" / "Linux" / "SP1" / "a.bin", std::string(3000000, 'a'));
    WriteFile(dir / "tree" / "Updates" / "readme.txt", "read me\n");
    // A file of no bytes has to arrive too, beside one of 3,000,000 bytes and a short one, at
    // different depths of the tree.
    WriteFile(dir / "tree" / "Config" / "empty", "");
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir / "tree")) {
        if (!entry.is_regular_file())
            continue;
        // For tree/Updates/Linux/SP1/a.bin the name is a.bin, the target folder is
        // cache/Updates/Linux/SP1, and the local folder goes to PutFileRequest as its first
        // argument. The target is relative to the peer's root.
        qdsFilexferRequest push;
        std::snprintf(push.fileName, sizeof push.fileName, "%s", entry.path().filename().c_str());
        std::snprintf(push.destFolder, sizeof push.destFolder, "cache/%s",
                      entry.path().parent_path().lexically_relative(dir / "tree").c_str());
        push.fileKind = 1;
        push.transferMode = 1;
        session->SetSubSystemId(0x3C000000);
        e = session->PutFileRequest(entry.path().parent_path().c_str(), &push, 600, &timedOut);
        ASSERT_TRUE(e.IsSuccess()) << e.GetErrorText();
    }
    auto diff =
        RunCommand({"diff", "-r", (dir / "tree").string(), (peer.Root() / "cache").string()});
    // diff -r exits with 0 only when both trees hold the same names and the same bytes, so a
    // missing, extra or damaged file shows here.
    EXPECT_EQ(diff.exitCode, 0) << diff.output;
    // The source readme.txt does exist, so the refusal cannot come from a missing local file.
    qdsFilexferRequest escape;
    std::snprintf(escape.fileName, sizeof escape.fileName, "%s", "readme.txt");
    std::snprintf(escape.destFolder, sizeof escape.destFolder, "%s", "../x");
    e = session->PutFileRequest((dir / "tree" / "Updates").c_str(), &escape, 600, &timedOut);
    EXPECT_EQ(e.GetErrorCode(), QDS_E_FILE_REFUSED) << e.GetErrorText();
    // The peer's root is dir/peer-root, so a push that followed "../x" would have created dir/x.
    EXPECT_FALSE(std::filesystem::exists(dir / "x"));
    // The refusal ends that push, not the session; the disconnect below still needs a working
    // connection.
    EXPECT_TRUE(session->IsConnectionGood());

    ASSERT_TRUE(session->Disconnect(30).IsSuccess());
    session.reset();
    // The home is set through a free function and not per session, and its folder goes away with
    // dir. It is cleared once the session is gone, so that a later test does not start with it.
    platform::base::SetInstanceHome({});
    const std::string output = peer.Stop();
    EXPECT_NE(output.find("attached to sLNPATCHUPDATECLIENT/sLPUPDATEPATCHES"), std::string::npos)
        << output;
    EXPECT_NE(output.find("received XDR 0x3C000003"), std::string::npos) << output;
    EXPECT_NE(output.find("replied XML 0x177FBF92"), std::string::npos) << output;
    EXPECT_NE(output.find("stored file cache/Updates/Linux/SP1/a.bin"), std::string::npos)
        << output;
    EXPECT_NE(output.find("refused file push"), std::string::npos) << output;
    EXPECT_NE(output.find("end of conversation, answered"), std::string::npos) << output;
}

// Attaches by port number, with no library or entry name, which the peer reports as an attach to
// the session port. The script's star accepts whatever XML tag the request carries.
TEST(PeerProgram, PortAttachAnswersTheRemoteRequestWithCannedOutput) {
    TempDir dir;
    Home home(dir);
    PeerServer peer(
        dir, home.Issue("peer-01"),
        "on xml * reply xml 0x098F89D8 \"<exec code=\\\"0\\\">REALPLAT_ID=linux</exec>\"\n");
    platform::base::SetInstanceHome(home.Root());
    CQdNetwork session;
    bool timedOut = false;
    // The port arrives as text; std::stoi throws on an empty one, which ends the test if the peer
    // never wrote its port.
    const uint16_t port = static_cast<uint16_t>(std::stoi(peer.Port()));
    CZuError e =
        session.Attach_RemotePort("127.0.0.1", CSessionPort(port, port), "central", 120, &timedOut);
    ASSERT_TRUE(e.IsSuccess()) << e.GetErrorText();
    ASSERT_TRUE(session.SendRawMessage(qdsDataFormatXML, 0x09ABCDEF, "<run cmd=\"detect\"/>", -1)
                    .IsSuccess());
    std::string out;
    uint32_t tag = 0;
    ASSERT_TRUE(session.ReceiveRawMessage(nullptr, &tag, &out, nullptr, -1).IsSuccess());
    EXPECT_EQ(tag, 0x098F89D8u);
    EXPECT_NE(out.find("REALPLAT_ID=linux"), std::string::npos);
    EXPECT_TRUE(session.Disconnect(120).IsSuccess());
    platform::base::SetInstanceHome({});
    EXPECT_NE(peer.Stop().find("attached to the session port"), std::string::npos);
}

// Runs the Python XDR tool from the source tree and returns its output. One test uses it in both
// directions, to encode the peer's reply and to decode what the peer recorded, so the C++ coder is
// not checked against itself.
std::string QdspTool(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"python3",
                                  std::string(UPD_SOURCE_DIR) + "/tests/platform/xdr/qdsp_xdr.py"};
    argv.insert(argv.end(), args.begin(), args.end());
    auto r = RunCommand(argv);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return r.output;
}

// The instance home must be set before this is called. A failed attach is only recorded and the
// session is returned anyway, so the caller checks IsConnected before going on.
std::unique_ptr<CQdNetwork> AttachToPeer(const std::string& port) {
    std::unique_ptr<CQdNetwork> session(new (std::nothrow) CQdNetwork());
    qdsExecuteRemoteDllType attach;
    std::snprintf(attach.libraryName, sizeof attach.libraryName, "%s", kQdsClientLibrary);
    std::snprintf(attach.entryName, sizeof attach.entryName, "%s", kQdsClientEntry);
    bool timedOut = false;
    // The short form of the host string: address and port with a colon, and no peer name.
    const std::string host = "127.0.0.1:" + port;
    CZuError e = session->Attach_RemoteDLL(host.c_str(), &attach, "central", 30, &timedOut);
    EXPECT_TRUE(e.IsSuccess()) << e.GetErrorText();
    return session;
}

// Sends a typed XDR record and then an XML message object over one session, and checks the answers
// field by field. The peer's recording is decoded at the end to check the bytes that went out.
TEST(PeerProgram, XdrRecordsAndXmlMessagesRoundTrip) {
    TempDir dir;
    Home home(dir);
    QdspTool({"encode", "0x3C000002", R"({"errorText": "stored", "status": 100})",
              (dir / "rsp.bin").string()});
    PeerServer peer(dir, home.Issue("peer-01"),
                    "on xdr 0x3C000003 reply xdr 0x3C000002 @rsp.bin\n"
                    "on xml * reply xml 0x17BD7318 \"<GenericResponse errorCode=\\\"5\\\" "
                    "errorStr=\\\"done\\\"/>\"\n");
    platform::base::SetInstanceHome(home.Root());
    auto session = AttachToPeer(peer.Port());
    ASSERT_TRUE(session->IsConnected());
    session->SetSubSystemId(0x3C000000);

    // The send buffer as the update server prepares it: external storage, the record in place.
    std::vector<char> storage(65489, '\0');
    qdsDatabuf_v2 send;
    // 0xFFD0 is 65488, one less than the 65489 bytes of storage. The vector is declared before
    // send, so it outlives the buffer that points into it.
    send.AttachExternal(storage.data(), 0xFFD0, storage.size());
    // Must come before the record is filled in, or it would wipe the name pointer set below.
    send.ZeroFill();
    // The record takes the address of this text, so the array has to live until the message is
    // sent.
    char hostName[] = "client-host";
    send.Record<QDSP_RemoteSPInfoReq>()->remoteHostName = hostName;
    bool timedOut = true;
    ASSERT_TRUE(session->SendXDRMessage(0x3C000003, &send, 0, -1, &timedOut).IsSuccess());
    EXPECT_FALSE(timedOut);

    qdsDatabuf_v2 receive;
    unsigned long type = 0x3C000002;
    qdsHostProtocolHeader header;
    CZuError e = session->ReceiveXDRMessage(&type, &receive, &header, 0, 300, &timedOut);
    ASSERT_TRUE(e.IsSuccess()) << e.GetErrorText();
    EXPECT_EQ(type, 0x3C000002ul);
    EXPECT_EQ(header.messageType, 0x3C000002u);
    const auto* rsp = receive.Record<QDSP_RemoteSPUpdateRsp>();
    ASSERT_NE(rsp, nullptr);
    ASSERT_NE(rsp->errorText, nullptr);
    EXPECT_STREQ(rsp->errorText, "stored");
    EXPECT_EQ(rsp->status, 100);
    // Comes after the last look at rsp and its errorText, which belong to the received message.
    session->FreeXDRMessage(type, &receive);

    // An XML message on the same session; the reply is a message object the caller owns.
    UpdatePatches::GenericResponse request;
    request.SetInt(2, 0);
    ASSERT_TRUE(session->SendXMLMessage(&request, 0, -1).IsSuccess());
    CNMessageBase* reply = nullptr;
    e = session->ReceiveXMLMessage(&type, &reply, nullptr, 0, 300, &timedOut);
    ASSERT_TRUE(e.IsSuccess()) << e.GetErrorText();
    // Takes ownership before the checks, so the reply is deleted whichever way the test ends.
    std::unique_ptr<CNMessageBase> owned(reply);
    EXPECT_EQ(reply->getTagID(), 0x17BD7318u);
    // Field 2 is the script's errorCode of 5 and field 3 its errorStr; the fallback of -1 would
    // show a missing field.
    EXPECT_EQ(reply->GetIntOr(2, -1), 5);
    EXPECT_EQ(reply->GetStringOr(3), "done");
    ASSERT_TRUE(session->Disconnect(30).IsSuccess());
    session.reset();
    platform::base::SetInstanceHome({});
    peer.Stop();

    // What the peer received, read by an independent XDR reader.
    std::string recorded;
    // Picks the recording by the message type in its file name. The peer has been stopped by now,
    // so it is no longer writing there.
    for (const auto& f : std::filesystem::directory_iterator(dir / "received"))
        if (f.path().filename().string().find("XDR-0x3C000003") != std::string::npos)
            recorded = f.path().string();
    ASSERT_FALSE(recorded.empty());
    EXPECT_NE(
        QdspTool({"decode", "0x3C000003", recorded}).find(R"("remoteHostName":"client-host")"),
        std::string::npos);
}

// Sends a typed execution request and expects the script's exit code and output back, with the
// peer stating that it ran nothing.
TEST(PeerProgram, RemoteExecutionIsAnsweredWithCannedOutputOnly) {
    TempDir dir;
    Home home(dir);
    PeerServer peer(dir, home.Issue("peer-01"),
                    "on exec reply 0 \"REALPLAT_ID=linux-x86_64 PACKPLAT_ID=other\\n\" \"\"\n");
    platform::base::SetInstanceHome(home.Root());
    CQdNetwork session;
    bool timedOut = false;
    const auto port = static_cast<uint16_t>(std::stoi(peer.Port()));
    ASSERT_TRUE(
        session.Attach_RemotePort("127.0.0.1", CSessionPort(port, port), "central", 120, &timedOut)
            .IsSuccess());
    CNSession::qdsRemoteExecRequest request;
    request.SetString(CNSession::qdsRemoteExecRequest::kCommand, "/opt/client/tmp/detect");
    // The peer's log joins this list to the command, which gives the [/opt/client/tmp/detect
    // -pfinfo] looked for below.
    request.SetStringList(CNSession::qdsRemoteExecRequest::kArguments, {"-pfinfo"});
    request.SetInt(CNSession::qdsRemoteExecRequest::kExecFlags, 1);
    ASSERT_TRUE(session.SendXMLMessage(&request, 0, -1, &timedOut).IsSuccess());
    CNMessageBase* reply = nullptr;
    ASSERT_TRUE(session.ReceiveXMLMessage(nullptr, &reply, nullptr, 0, -1, &timedOut).IsSuccess());
    std::unique_ptr<CNMessageBase> owned(reply);
    EXPECT_EQ(reply->getTagID(), 0x098F89D8u);
    EXPECT_EQ(reply->GetIntOr(CNSession::qdsRemoteExecReply::kExitCode, -1), 0);
    // The script holds a backslash and an n, and the reply carries a real newline: the peer
    // resolves the escape.
    EXPECT_EQ(reply->GetStringOr(CNSession::qdsRemoteExecReply::kStdOut),
              "REALPLAT_ID=linux-x86_64 PACKPLAT_ID=other\n");
    EXPECT_TRUE(session.Disconnect(120).IsSuccess());
    platform::base::SetInstanceHome({});
    const std::string out = peer.Stop();
    EXPECT_NE(out.find("remote execution of [/opt/client/tmp/detect -pfinfo] answered with canned "
                       "output; nothing was run"),
              std::string::npos)
        << out;
    EXPECT_FALSE(std::filesystem::exists("/opt/client/tmp/detect"));
}

// Runs the real host program against four peers at once and checks three views of the result: the
// peers' exit codes, the host's output and its log files.
TEST(PeerProgram, HostServesNamedClientsAndRefusesStrangers) {
    TempDir dir;
    // Initialised, because the host needs a whole home with settings and database to serve; the
    // stranger's home below only has to supply certificates.
    Home home(dir, "home", true);
    Home otherHome(dir, "other-home");
    const std::string client = home.Issue("client-07");
    const std::string stranger = otherHome.Issue("client-07");  // same name, another CA
    ChildProcess server({UPD_HOST_BIN, "serve", "--home", home.Root().string()});
    const auto portFile = home.Root() / "run" / "serve.port";
    ASSERT_TRUE(WaitFor([&] { return !ReadFile(portFile).empty(); })) << server.Output();
    const std::string port = Trim(ReadFile(portFile));

    // Four sessions at once: a stranger, a record the session decodes (a remote-copy answer)
    // that no request of the host carries, an abort, and a ping.
    const auto sessions = testsupport::RunCommands(
        {{UPD_PEER_BIN, "ping", "--certs", stranger, "--port", port},
         {UPD_PEER_BIN, "send", "--certs", client, "--port", port, "--xdr", "0x3C000016",
          "--payload", "hex:00000000"},
         {UPD_PEER_BIN, "send", "--certs", client, "--port", port, "--end", "abort"},
         {UPD_PEER_BIN, "ping", "--certs", client, "--port", port}});
    // The results are read in the order of the commands above, whichever session finished first.
    const auto& refused = sessions[0];
    EXPECT_NE(refused.exitCode, 0) << refused.output;
    const auto& unknown = sessions[1];
    EXPECT_EQ(unknown.exitCode, 0) << unknown.output;  // the host ends it; the peer sees an end
    const auto& abort = sessions[2];
    EXPECT_EQ(abort.exitCode, 0) << abort.output;
    const auto& ping = sessions[3];
    EXPECT_EQ(ping.exitCode, 0) << ping.output;
    EXPECT_NE(ping.output.find("as 'client-07'"), std::string::npos) << ping.output;

    // Stopped before the output and logs are read, so that the closing line is there. Its count of
    // 4 takes in the refused stranger as well as the three sessions of client-07.
    EXPECT_EQ(server.Stop(SIGTERM), 0) << server.Output();
    const std::string out = server.Output();
    EXPECT_NE(out.find("(no valid certificate): refused"), std::string::npos) << out;
    EXPECT_NE(out.find("(client client-07) for updatepatches/RemoteSPUpdateMessageHandler: served"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("serve: stopped after 4 sessions"), std::string::npos) << out;
    const std::string log = ReadFile(home.Root() / "Log Files" / "upd-host.log");
    EXPECT_NE(log.find("Refused session"), std::string::npos) << log;
    // The update library's request entry logs what it served in the update server's log.
    const std::string served = ReadFile(home.Root() / "Log Files" / "UpdatePatches.log");
    EXPECT_NE(served.find("Got an unknown message type <3c000016>"), std::string::npos) << served;
    EXPECT_NE(served.find("Received ABORT message from client <127.0.0.1:"), std::string::npos)
        << served;
}

// A certificate folder the peer's user may not read is told as such, with who is kept out and by
// what, never as a missing file: a folder of mode 0700 on the way (a home of another user), or a
// CA file of mode 0600. Root runs the peer as "nobody"; the copy of the peer it runs lies where
// that user may reach it.
TEST(PeerProgram, CertificatesThisUserMayNotReadAreToldAsSuch) {
    // Switching to another user takes root, and the harmless --help call shows whether runuser can
    // be started at all.
    if (::geteuid() != 0 || RunCommand({"runuser", "--help"}).exitCode != 0)
        GTEST_SKIP() << "needs root and runuser to run as another user";
    TempDir dir;
    TempDir programs;
    Home home(dir);
    const std::string certs = home.Issue("peer-01");
    // Opens the way to the certificates for other users, so that what each case closes is the only
    // obstacle. The capital X adds the execute bit to folders and to files that already have one,
    // not to plain files.
    ASSERT_EQ(RunShell("chmod 0755 '" + programs.str() + "' && chmod -R a+rX '" + dir.str() + "'")
                  .exitCode,
              0);
    const testsupport::OtherUserCommand peer =
        testsupport::CopyForOtherUser(programs / "bin", UPD_PEER_BIN);
    ASSERT_EQ(peer.failure, "");
    // Asked of the system because the number of nobody differs between machines, and the expected
    // message contains it.
    const std::string uid = Trim(RunShell("id -u nobody").output);
    ASSERT_FALSE(uid.empty());
    const std::string ca = certs + "/ca.crt";
    const std::string who = ca + " cannot be read by user nobody (uid " + uid + "): ";
    const struct {
        const char* closed;  // what is made unreadable: chmod's arguments
        std::string said;
    } cases[] = {
        {"0700 folder", who + certs + " belongs to root:root (mode 0700) and does not let it in"},
        {"0600 file", who + "it belongs to root:root (mode 0600)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.closed);
        // The text of a case has two parts: its first four characters are the mode, and the word
        // folder picks the target. "0700 folder" closes the certificate folder, "0600 file" closes
        // ca.crt inside it.
        const bool folder = std::string(c.closed).find("folder") != std::string::npos;
        // The first chmod undoes the previous case. Without it the folder would still be 0700 in
        // the second round and the message would name the folder instead of the file.
        ASSERT_EQ(RunShell("chmod -R a+rX '" + certs + "' && chmod " +
                           std::string(c.closed).substr(0, 4) + " '" + (folder ? certs : ca) + "'")
                      .exitCode,
                  0);
        std::vector<std::string> argv = peer.command;
        // Nothing has to listen on port 1, since the ping is expected to stop at the certificates.
        argv.insert(argv.end(), {"ping", "--certs", certs, "--port", "1"});
        const auto r = RunCommand(argv);
        EXPECT_EQ(r.exitCode, 1) << r.output;
        // The whole output is compared, so an additional line, such as a report of a missing file,
        // would fail the test too.
        EXPECT_EQ(r.output, "ping: " + c.said + "\n");
    }
}

}  // namespace
