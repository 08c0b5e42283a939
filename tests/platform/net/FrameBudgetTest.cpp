// The memory of frames in flight is bounded over the whole process: a frame (raw or inflating)
// that would pass the budget fails, frames hold their share while they live, and everything is
// given back when they end.
#include "platform/net/frame/CQdsFrameBudget.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "platform/net/frame/CQdsFrameReader.h"
#include "platform/net/frame/QdsErrorCodes.h"
#include "tests/platform/net/MemoryStream.h"

using namespace platform::net;

namespace {

// A figure of /proc/self/status ("VmRSS", "VmHWM"), in bytes.
std::size_t StatusBytes(const std::string& field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field + ":", 0) == 0)
            return std::stoull(line.substr(field.size() + 1)) * 1024;
    return 0;
}

// Starts the process's peak resident memory (VmHWM) again from what it holds now.
bool ResetPeakResident() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.close();
    return static_cast<bool>(clear);
}

class FrameBudget : public ::testing::Test {
  protected:
    FrameBudget() : m_before(CQdsFrameBudget::Process().Limit()) {
        CQdsFrameBudget::Process().SetLimit(4 * 1024 * 1024);
    }
    ~FrameBudget() override { CQdsFrameBudget::Process().SetLimit(m_before); }

    // A frame as a peer sends it, its payload deflated when `deflate`.
    static std::string Wire(const std::string& payload, bool deflate) {
        nettest::MemoryStream out;
        QdsFrameHeader header;
        header.kind = QdsFrameKind::XDR;
        EXPECT_TRUE(
            WriteFrame(out, header, payload, deflate, QdsDeadline::In(std::chrono::seconds(5)))
                .IsSuccess());
        return out.Output();
    }
    static QdsStatus Read(const std::string& wire, QdsFrame& frame) {
        nettest::MemoryStream in(wire);
        CQdsFrameReader reader(in);
        return reader.Next(QdsDeadline::In(std::chrono::seconds(5)), frame);
    }

  private:
    std::size_t m_before;
};

TEST_F(FrameBudget, FramesHoldTheirShareAndGiveItBack) {
    ASSERT_EQ(CQdsFrameBudget::Process().InUse(), 0u);
    {
        QdsFrame first;
        ASSERT_TRUE(Read(Wire(std::string(3 * 1024 * 1024, 'a'), true), first).IsSuccess());
        EXPECT_EQ(first.payload.size(), 3u * 1024 * 1024);
        EXPECT_EQ(CQdsFrameBudget::Process().InUse(), first.payload.size());
        // While the first frame lives, a second of the same size does not fit.
        QdsFrame second;
        const QdsStatus raw = Read(Wire(std::string(3 * 1024 * 1024, 'b'), false), second);
        EXPECT_EQ(raw.code, QDS_E_RESOURCES) << raw.text;
        const QdsStatus inflated = Read(Wire(std::string(3 * 1024 * 1024, 'c'), true), second);
        EXPECT_EQ(inflated.code, QDS_E_RESOURCES) << inflated.text;
        EXPECT_TRUE(second.payload.empty());
        EXPECT_EQ(CQdsFrameBudget::Process().InUse(), first.payload.size());
    }
    EXPECT_EQ(CQdsFrameBudget::Process().InUse(), 0u);
    QdsFrame again;
    EXPECT_TRUE(Read(Wire(std::string(3 * 1024 * 1024, 'd'), true), again).IsSuccess());
}

// A small deflated frame that inflates beyond the budget fails; the budget is back afterwards.
TEST_F(FrameBudget, ABombBeyondTheBudgetFails) {
    const std::string wire = Wire(std::string(8 * 1024 * 1024, '\0'), true);
    ASSERT_LT(wire.size(), 64u * 1024);
    QdsFrame frame;
    const QdsStatus status = Read(wire, frame);
    EXPECT_EQ(status.code, QDS_E_RESOURCES) << status.text;
    EXPECT_EQ(CQdsFrameBudget::Process().InUse(), 0u);
}

// A deflated frame that inflates to more than the budget has left is refused before it inflates
// into memory: the process's peak stays where it was, though the budget had room for most of the
// frame.
TEST_F(FrameBudget, AFrameThatDoesNotFitIsRefusedBeforeItTakesItsMemory) {
    constexpr std::size_t kMiB = 1024 * 1024;
    CQdsFrameBudget::Process().SetLimit(64 * kMiB);
    QdsFrameShare rest;  // what other frames hold: 40 MiB are left
    ASSERT_TRUE(rest.Grow(24 * kMiB));
    const std::string wire = Wire(std::string(48 * kMiB, '\0'), true);
    ASSERT_LT(wire.size(), kMiB);
    ASSERT_TRUE(ResetPeakResident());
    const std::size_t before = StatusBytes("VmRSS");
    QdsFrame frame;
    const QdsStatus status = Read(wire, frame);
    EXPECT_EQ(status.code, QDS_E_RESOURCES) << status.text;
    EXPECT_LT(StatusBytes("VmHWM"), before + 8 * kMiB);
    EXPECT_EQ(CQdsFrameBudget::Process().InUse(), rest.Bytes());
}

// A budget held by large frames does not keep small ones out (an attach, a question): frames of
// at most kQdsSmallFrame bytes, received or inflated, are admitted and counted; larger ones are
// refused.
TEST_F(FrameBudget, SmallFramesGetInWhenTheBudgetIsSpent) {
    QdsFrame large;
    ASSERT_TRUE(Read(Wire(std::string(3 * 1024 * 1024, 'a'), true), large).IsSuccess());
    QdsFrameShare rest;  // what other frames hold of the budget
    rest.GrowUpTo(CQdsFrameBudget::Process().Limit());
    ASSERT_EQ(CQdsFrameBudget::Process().InUse(), CQdsFrameBudget::Process().Limit());
    struct Case {
        std::size_t size;
        bool deflate;
        bool admitted;
    };
    for (const Case& c : {Case{73, false, true}, Case{kQdsSmallFrame, false, true},
                          Case{kQdsSmallFrame, true, true}, Case{kQdsSmallFrame + 1, false, false},
                          Case{kQdsSmallFrame * 4, true, false}}) {
        QdsFrame small;
        const QdsStatus status = Read(Wire(std::string(c.size, 's'), c.deflate), small);
        EXPECT_EQ(status.IsSuccess(), c.admitted) << c.size << " " << c.deflate << status.text;
        if (c.admitted) {
            EXPECT_EQ(small.payload.size(), c.size);
            EXPECT_EQ(CQdsFrameBudget::Process().InUse(),
                      CQdsFrameBudget::Process().Limit() + c.size);
        } else {
            EXPECT_EQ(status.code, QDS_E_RESOURCES) << status.text;
        }
    }
    EXPECT_EQ(CQdsFrameBudget::Process().InUse(), CQdsFrameBudget::Process().Limit());
}

}  // namespace
