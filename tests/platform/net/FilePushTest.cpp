// File pushes over a session: a tree arrives equal to its source (checked with diff -r), and
// pushes that would leave the receiver's root are refused without ending the session.
#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <random>
#include <thread>

#include "platform/log/LogCapture.h"
#include "platform/net/frame/CQdsFrameReader.h"
#include "platform/net/frame/QdsControlIds.h"
#include "platform/net/frame/QdsErrorCodes.h"
#include "tests/platform/net/RawPeer.h"
#include "tests/platform/net/SessionFixture.h"
#include "tests/support/Process.h"

using namespace platform::net;
using nettest::kEntry;
using nettest::kLibrary;
using testsupport::RunCommand;
using testsupport::WriteFile;

namespace {

// Pushes files from an attached client into one server handler whose receiving root is
// m_dir/receiver. Because that root sits one level below m_dir, a push that climbed out through
// "../name" would show up as m_dir/name, where the tests can look for it. The handler goes on
// after a refused push and ends on the client's disconnect message or a failed read. Push() is the
// client's side of one push and returns the receiver's verdict or a local error.
class FilePush : public nettest::SessionFixture {
  protected:
    // The root exists and the handler is registered before StartServer(), so no session can find
    // either of them missing.
    void SetUp() override {
        m_root = m_dir / "receiver";
        std::filesystem::create_directories(m_root);
        // Stores pushes until the conversation ends.
        m_server->RegisterHandler(kLibrary, kEntry, [this](CQdNetwork* s, uint64_t) {
            for (;;) {
                qdsDataFormat format = qdsDataFormatNone;
                bool timedOut = false;
                // Peeking tells a file push from an ordinary message without taking it off the
                // session, so the matching receive call can follow. A lost connection surfaces
                // here too, as an error that ends the handler.
                if (s->PeekDataFormat(format, 30, &timedOut).IsError())
                    return false;
                if (format == qdsDataFormatFile) {
                    // The status of the push is not looked at: a refusal must not end the loop,
                    // and once the connection is gone the next peek fails and ends it.
                    s->ReceiveFilePush(m_root, 30);
                    continue;
                }
                uint32_t type = 0;
                if (s->ReceiveRawMessage(nullptr, &type, nullptr, nullptr, 30).IsError())
                    return false;
                // A message of another type is read and dropped, and the loop waits for the next
                // one.
                if (type == QDS_MSG_DISCONNECT)
                    return s->ReplyDisconnect(-1).IsSuccess();
            }
        });
        StartServer();
    }

    // Sends srcFolder/name to destFolder below the receiver's root and hands the outcome back
    // unjudged, so that tests can expect refusals as well as successes. Names longer than the
    // request's fixed fields are cut by snprintf.
    CZuError Push(CQdNetwork& session, const std::filesystem::path& srcFolder,
                  const std::string& name, const std::string& destFolder) {
        qdsFilexferRequest request;
        std::snprintf(request.fileName, sizeof request.fileName, "%s", name.c_str());
        std::snprintf(request.destFolder, sizeof request.destFolder, "%s", destFolder.c_str());
        request.fileKind = 1;
        request.transferMode = 1;
        request.jobId = 42;
        // Starts as true so that the check below proves the call cleared it, for refused pushes as
        // well as accepted ones.
        bool timedOut = true;
        CZuError e = session.PutFileRequest(srcFolder.c_str(), &request, 600, &timedOut);
        EXPECT_FALSE(timedOut);
        return e;
    }

    std::filesystem::path m_root;
};

// The same seed gives the same bytes on every run, so a failure can be repeated.
std::string RandomBytes(std::size_t n, unsigned seed) {
    std::mt19937 random(seed);
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(random());
    return s;
}

// Pushes one tree twice, plain and deflated, into two folders of the root, and compares each copy
// with the source. The sizes sit on the edges of a chunk: empty, just below, exactly one, one byte
// over, and several with a remainder.
TEST_F(FilePush, PushedTreeEqualsItsSource) {
    const auto src = m_dir / "source";
    const std::size_t sizes[] = {
        0, 1, 4095, kQdsFileChunk, kQdsFileChunk + 1, 3 * kQdsFileChunk + 17};
    unsigned seed = 1;
    // Files of a chunk and more in two folders only: the tree goes twice.
    for (const char* folder : {"", "Updates", "Updates/Linux/SP12", "Config", "deep/a/b/c/d"})
        for (std::size_t size : sizes)
            if (size < kQdsFileChunk || *folder == '\0' || std::string(folder) == "Config")
                WriteFile(src / folder / ("file" + std::to_string(size) + ".bin"),
                          RandomBytes(size, seed++));
    // A name with spaces has to arrive as one name, both in the push and in the comparison.
    WriteFile(src / "Updates" / "name with spaces.txt", "spaces survive\n");

    // Plain data frames go to the file piece by piece as they arrive; deflated ones whole.
    for (const bool deflate : {false, true}) {
        const std::string copy = deflate ? "deflated" : "plain";
        auto session = Attach();
        ASSERT_TRUE(m_lastAttach.IsSuccess());
        session->SetDataCompression(deflate);
        int pushed = 0;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(src)) {
            if (!entry.is_regular_file())
                continue;
            // A file directly in the source folder has the relative path ".", which is left out so
            // that its destination is "plain" and not "plain/."; a file in Config goes to
            // "plain/Config".
            const auto relative = entry.path().parent_path().lexically_relative(src);
            const std::string dest = copy + (relative == "." ? "" : "/" + relative.string());
            CZuError e =
                Push(*session, entry.path().parent_path(), entry.path().filename().string(), dest);
            ASSERT_TRUE(e.IsSuccess()) << entry.path() << ": " << e.GetErrorText();
            ++pushed;
        }
        // The root folder and Config hold all 6 sizes, the three other folders only the 3 below a
        // chunk, and one file has spaces in its name: 6 + 6 + 3 * 3 + 1 = 22. Change this figure
        // along with the sizes or folders above; it keeps an empty walk from passing.
        EXPECT_EQ(pushed, 22);
        ASSERT_TRUE(session->Disconnect(10).IsSuccess());
        // diff -r also reports files found on one side only, so anything left over by the receiver
        // fails the test as a missing file would.
        auto diff = RunCommand({"diff", "-r", src.string(), (m_root / copy).string()});
        EXPECT_EQ(diff.exitCode, 0) << copy << ": " << diff.output;
    }
}

// Queued pushes arrive like single ones; a refusal among them is reported once, naming its
// file, and the session goes on: single pushes and the end of the conversation after queued
// ones take the answers still to come first.
TEST_F(FilePush, QueuedPushesArriveAndARefusalNamesItsFile) {
    const auto src = m_dir / "queued-source";
    // File i holds i bytes, so f0 is empty and the others differ in length, while f7 spans two
    // chunks and puts a longer transfer in the middle of the queue.
    for (int i = 0; i < 40; ++i)
        WriteFile(src / ("f" + std::to_string(i)), RandomBytes(i == 7 ? kQdsFileChunk * 2 : i, i));
    auto session = Attach();
    ASSERT_TRUE(m_lastAttach.IsSuccess());
    // Queues file f<i> without demanding success: the error it returns may belong to a file queued
    // earlier, so the caller must go by the name in the text and not by i.
    const auto queue = [&](int i, const std::string& dest) {
        qdsFilexferRequest request;
        std::snprintf(request.fileName, sizeof request.fileName, "f%d", i);
        std::snprintf(request.destFolder, sizeof request.destFolder, "%s", dest.c_str());
        bool timedOut = true;
        CZuError e = session->QueueFileRequest(src.c_str(), &request, 60, &timedOut);
        EXPECT_FALSE(timedOut);
        return e;
    };
    bool timedOut = true;
    for (int i = 0; i < 40; ++i) ASSERT_TRUE(queue(i, "queued").IsSuccess()) << i;
    ASSERT_TRUE(session->FinishFileRequests(60, &timedOut).IsSuccess());
    EXPECT_FALSE(timedOut);
    auto diff = RunCommand({"diff", "-r", src.string(), (m_root / "queued").string()});
    EXPECT_EQ(diff.exitCode, 0) << diff.output;

    // The answer for f5 may come back from any later queue call or only from FinishFileRequests(),
    // depending on timing. Both places are collected, and exactly one refusal must turn up between
    // them.
    std::vector<std::string> refusals;
    for (int i = 0; i < 40; ++i) {
        CZuError e = queue(i, i == 5 ? "../escape" : "again");
        if (e.IsError())
            refusals.push_back(e.GetErrorText());
    }
    CZuError last = session->FinishFileRequests(60, &timedOut);
    if (last.IsError())
        refusals.push_back(last.GetErrorText());
    ASSERT_EQ(refusals.size(), 1u);
    EXPECT_NE(refusals[0].find("refused [f5]"), std::string::npos) << refusals[0];
    EXPECT_TRUE(session->IsConnectionGood());
    // From m_dir/receiver, "../escape" would lead to m_dir/escape.
    EXPECT_FALSE(std::filesystem::exists(m_dir / "escape"));

    // Mixes the two ways of pushing with no FinishFileRequests() call: the single push of f3 comes
    // while answers for f0 to f2 may be outstanding, and the disconnect while the one for f4 may
    // be.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(queue(i, "mixed").IsSuccess());
    ASSERT_TRUE(Push(*session, src, "f3", "mixed").IsSuccess());
    ASSERT_TRUE(queue(4, "mixed").IsSuccess());
    ASSERT_TRUE(session->Disconnect(10).IsSuccess());
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(std::filesystem::exists(m_root / "mixed" / ("f" + std::to_string(i)))) << i;
}

// What a push carries is checked whatever way it arrives: a damaged or short push is refused
// and leaves nothing, and a connection lost in the middle of a file leaves nothing either.
TEST_F(FilePush, DamagedShortAndCutPushesLeaveNothing) {
    // Two pieces and a bit, so that a fault in the second piece comes after earlier data could
    // already have been written to the file.
    const std::string data = RandomBytes(kQdsStreamPiece * 2 + 100, 9);
    const auto crc = static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
    std::string damaged = data;
    // Flips one bit and keeps the length, so only the CRC can give the damage away.
    damaged[kQdsStreamPiece + 3] ^= 0x20;
    // Builds a whole push as bytes: begin, a single data frame, end. The announced size, the data
    // and the end record are given separately so that they can contradict each other.
    const auto frames = [](const std::string& name, uint64_t size, const std::string& bytes,
                           QdsFileEnd end) {
        QdsFrameHeader h;
        h.kind = QdsFrameKind::File;
        h.type = QDS_FILE_BEGIN;
        std::string out;
        AppendFrame(out, h, EncodeFileBegin(QdsFileBegin{"raw", name, size, 1, 1, 0644, "", 0}));
        h.type = QDS_FILE_DATA;
        AppendFrame(out, h, bytes);
        h.type = QDS_FILE_END;
        AppendFrame(out, h, EncodeFileEnd(end));
        return out;
    };
    struct Case {
        const char* name;
        std::string wire;
        const char* reason;  // of the refusal; empty when the push is accepted
    } cases[] = {
        {"intact", frames("intact", data.size(), data, {data.size(), crc}), ""},
        {"damaged", frames("damaged", data.size(), damaged, {data.size(), crc}), "damaged"},
        {"short", frames("short", data.size() + 1, data, {data.size(), crc}), "incomplete"},
        {"long", frames("long", data.size() - 1, data, {data.size(), crc}), "more data"},
    };
    // A raw peer writes the frames itself and can therefore send contradictory ones. All cases
    // share its connection, so each refusal must leave the stream in step for the push that
    // follows.
    nettest::RawPeer peer(m_clientTls, m_server->Port());
    ASSERT_TRUE(peer.Attach(kLibrary, kEntry));
    CQdsFrameReader reader(*peer.Channel());
    for (const auto& c : cases) {
        ASSERT_TRUE(peer.Write(c.wire).IsSuccess()) << c.name;
        QdsFrame answer;
        // One status frame is read per push; an extra answer would be taken for that of the next
        // case.
        ASSERT_TRUE(reader.Next(nettest::RawPeer::Soon(), answer).IsSuccess()) << c.name;
        EXPECT_EQ(answer.header.kind, QdsFrameKind::Status);
        const bool accepted = *c.reason == '\0';
        EXPECT_EQ(answer.header.type == 0, accepted) << c.name << ": " << answer.payload;
        // For the accepted case the reason is empty, which find() locates at 0, so this check then
        // holds for whatever the payload says.
        EXPECT_NE(answer.payload.find(c.reason), std::string::npos) << answer.payload;
        EXPECT_EQ(std::filesystem::exists(m_root / "raw" / c.name), accepted) << c.name;
    }
    EXPECT_EQ(testsupport::ReadFile(m_root / "raw" / "intact"), data);

    // Cut in the middle of the data: the receiver ends the session and drops the file.
    const std::string whole = frames("cut", data.size(), data, {data.size(), crc});
    // Stops a little past the first piece of data, with the rest and the end frame never sent.
    ASSERT_TRUE(peer.Write(whole.substr(0, kQdsStreamPiece + 500)).IsSuccess());
    peer.Channel()->Close();
    // The receiver notices the closed connection on its own time, so its report is polled for, up
    // to 500 times 10 ms, before the folder is listed.
    for (int i = 0; i < 500 && Reports().empty(); ++i)  // the session's end is reported
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_FALSE(Reports().empty());
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(m_root / "raw"))
        left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    // Comparing the whole listing also catches a partial file left under some other name.
    EXPECT_EQ(left, std::vector<std::string>({"intact"}));
}

// The first three cases are refused by the receiver for their folder. The last two fail with other
// codes, for a source that cannot be read and a name that is not plain. After each one the same
// session must still be usable, which the accepted push at the end confirms.
TEST_F(FilePush, PushesLeavingTheRootAreRefusedAndTheSessionGoesOn) {
    platform::log::LogCapture log;
    WriteFile(m_dir / "src" / "x", "must not escape");
    auto session = Attach();
    ASSERT_TRUE(m_lastAttach.IsSuccess());
    struct Case {
        std::string folder;
        std::string name;
        long code;
        const char* reason;
    } cases[] = {
        {"../x", "x", QDS_E_FILE_REFUSED, "leaves the root"},
        {"a/../../x", "x", QDS_E_FILE_REFUSED, "leaves the root"},
        {"/tmp", "x", QDS_E_FILE_REFUSED, "outside the receiving root"},
        {"ok", "missing-file", QDS_E_LOCAL_FILE, "cannot read"},
        {"ok", "../x", QDS_E_ARGUMENT, "plain file name"},
    };
    for (const auto& c : cases) {
        CZuError e = Push(*session, m_dir / "src", c.name, c.folder);
        EXPECT_EQ(e.GetErrorCode(), c.code) << c.folder << ": " << e.GetErrorText();
        EXPECT_NE(e.GetErrorText().find(c.reason), std::string::npos) << e.GetErrorText();
        EXPECT_TRUE(session->IsConnectionGood()) << c.folder;
    }
    // An absolute destination is accepted when it lies inside the root.
    EXPECT_TRUE(Push(*session, m_dir / "src", "x", (m_root / "inside").string()).IsSuccess());
    EXPECT_TRUE(session->Disconnect(10).IsSuccess());
    EXPECT_FALSE(std::filesystem::exists(m_dir / "x"));
    // Some other program may own a /tmp/x, so its mere existence is no failure; only this test's
    // content is.
    EXPECT_FALSE(std::filesystem::exists("/tmp/x") &&
                 testsupport::ReadFile("/tmp/x") == "must not escape");
    EXPECT_EQ(testsupport::ReadFile(m_root / "inside" / "x"), "must not escape");
    EXPECT_TRUE(log.Contains("Refused a file push from [client-01]"));
}

// A push carrying a user name and password must store its file like a plain one without the
// password reaching the log. The capture is set up before the attach so that it covers the session
// from start to end.
TEST_F(FilePush, ImpersonatedPushKeepsThePasswordHere) {
    platform::log::LogCapture log(10);
    WriteFile(m_dir / "src" / "answer.cfg", "key=value\n");
    auto session = Attach();
    qdsFilexferRequest80 request;
    std::snprintf(request.fileName, sizeof request.fileName, "%s", "answer.cfg");
    std::snprintf(request.destFolder, sizeof request.destFolder, "%s", "cfg");
    std::snprintf(request.userName, sizeof request.userName, "%s", "someone");
    std::snprintf(request.password, sizeof request.password, "%s", "Secret-Pass-123");
    request.transferMode = 1;
    bool timedOut = true;
    ASSERT_TRUE(
        session->PutFileRequestImpersonate((m_dir / "src").c_str(), &request, 600, &timedOut)
            .IsSuccess());
    EXPECT_FALSE(timedOut);
    EXPECT_TRUE(session->Disconnect(10).IsSuccess());
    EXPECT_EQ(testsupport::ReadFile(m_root / "cfg" / "answer.cfg"), "key=value\n");
    EXPECT_FALSE(log.Contains("Secret-Pass-123"));
}

}  // namespace
