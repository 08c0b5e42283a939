// What a received message costs once decoded counts against the process's frame budget: an XML
// message's tag is checked before its body is decoded, what one message may list is bounded, the
// decoding's memory is reserved (and refused when the budget is spent, except for small
// messages), and the decoded message stays counted until the session's next receive.
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <string>

#include "platform/msg/UpdateMessages.h"
#include "platform/net/QdsSessionLimits.h"
#include "platform/net/frame/CQdsFrameBudget.h"
#include "platform/net/frame/QdsControlIds.h"
#include "platform/net/frame/QdsErrorCodes.h"
#include "tests/platform/net/SessionFixture.h"

using namespace platform::net;

namespace {

// A FilesForOS message listing `items` package ids, in the XML text form.
std::string LongList(std::size_t items) {
    std::string xml = "<FilesForOS osId=\"3\"><packageIds>";
    for (std::size_t i = 0; i < items; ++i) xml += "<i v=\"1\"/>";
    return xml + "</packageIds></FilesForOS>";
}

// What the server's handler saw of each message it received, in order.
struct Seen {
    long code = 0;
    std::string text;
    std::size_t budgetInUse = 0;  // while the decoded message was held
};

class DecodedBudget : public nettest::SessionFixture {
  protected:
    DecodedBudget() : m_before(CQdsFrameBudget::Process().Limit()) {}
    ~DecodedBudget() override {
        StopServer();
        CQdsFrameBudget::Process().SetLimit(m_before);
    }

    // The handler receives `count` XML messages, notes each outcome, and answers each with an
    // empty XDR message so that the client knows it was taken. After the last it waits for the
    // client's end of conversation, noting the budget in use once the last message is let go.
    void Serve(int count) {
        m_server->RegisterHandler(
            nettest::kLibrary, nettest::kEntry, [this, count](CQdNetwork* session, uint64_t) {
                std::vector<Seen> seen;
                for (int i = 0; i < count; ++i) {
                    CNMessageBase* message = nullptr;
                    const CZuError e = session->ReceiveXMLMessage(&message, 30);
                    std::unique_ptr<CNMessageBase> held(message);
                    seen.push_back(
                        {e.GetErrorCode(), e.GetErrorText(), CQdsFrameBudget::Process().InUse()});
                    if (!session->IsConnectionGood())
                        break;
                    session->SendRawMessage(qdsDataFormatXDR, 1, "", 10);
                }
                uint32_t type = 0;
                session->ReceiveRawMessage(nullptr, &type, nullptr, nullptr, 30);
                m_after = CQdsFrameBudget::Process().InUse();
                m_seen.set_value(seen);
                return session->ReplyDisconnect(-1).IsSuccess();
            });
        StartServer();
    }
    // Sends the XML messages (deflated) on one session, each answered before the next.
    void Send(const std::vector<std::pair<uint32_t, std::string>>& messages) {
        auto session = Attach();
        ASSERT_TRUE(m_lastAttach.IsSuccess()) << m_lastAttach.GetErrorText();
        session->SetDataCompression(true);
        for (const auto& [tag, text] : messages) {
            ASSERT_TRUE(session->SendRawMessage(qdsDataFormatXML, tag, text, 30).IsSuccess());
            uint32_t type = 0;
            if (session->ReceiveRawMessage(nullptr, &type, nullptr, nullptr, 30).IsError())
                break;  // the server ended the session
        }
        session->Disconnect(30);
    }

    std::size_t m_before;
    std::promise<std::vector<Seen>> m_seen;
    std::size_t m_after = 0;
};

const uint32_t kFilesForOS = UpdatePatches::FilesForOS().getTagID();

TEST_F(DecodedBudget, TagsAreCheckedFirstAndListsAreBounded) {
    Serve(4);
    Send({{0x17FFFF01, LongList(10)},                               // a tag of no class
          {UpdatePatches::FilesForRel().getTagID(), LongList(10)},  // another class's tag
          {kFilesForOS, LongList(kQdsMaxListItems + 1)},
          {kFilesForOS, LongList(3)}});
    auto future = m_seen.get_future();
    ASSERT_EQ(future.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    const std::vector<Seen> seen = future.get();
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].code, QDS_E_ENCODING);
    EXPECT_NE(seen[0].text.find("0x17FFFF01 refused unread: no message class has that tag"),
              std::string::npos)
        << seen[0].text;
    EXPECT_EQ(seen[1].code, QDS_E_ENCODING);
    EXPECT_NE(seen[1].text.find("wrong message class"), std::string::npos) << seen[1].text;
    EXPECT_EQ(seen[2].code, QDS_E_RESOURCES);
    EXPECT_NE(seen[2].text.find("document too large"), std::string::npos) << seen[2].text;
    EXPECT_EQ(seen[3].code, 0) << seen[3].text;
}

// A decoded message holds its share while the handler holds it and gives it back at the next
// receive; with the budget spent, a large message is refused while a small one gets through.
TEST_F(DecodedBudget, DecodedMessagesHoldTheirShare) {
    // Room for the first message's text and parsed tree (1 MB and 13 MB), not the second's.
    CQdsFrameBudget::Process().SetLimit(20 * 1024 * 1024);
    Serve(3);
    Send({{kFilesForOS, LongList(100000)},  // 800 KB once decoded
          {kFilesForOS, LongList(190000)},
          {kFilesForOS, LongList(3)}});
    auto future = m_seen.get_future();
    ASSERT_EQ(future.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    const std::vector<Seen> seen = future.get();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].code, 0) << seen[0].text;
    EXPECT_GE(seen[0].budgetInUse, 100000u * sizeof(std::int64_t));
    EXPECT_EQ(seen[1].code, QDS_E_RESOURCES) << seen[1].text;
    EXPECT_EQ(seen[2].code, 0) << seen[2].text;
    EXPECT_EQ(m_after, 0u);  // the last message was let go at the receive after it
}

}  // namespace
