// The fuzz target's body run over seed frames and their damaged forms in every build, so the
// checks it makes hold without a fuzzing run.
#include <gtest/gtest.h>

#include <random>

#include "platform/net/frame/CQdsFrameReader.h"
#include "platform/net/frame/QdsPayloads.h"
#include "tests/platform/net/FrameFuzzBody.h"

using namespace platform::net;

namespace {

std::string Frame(QdsFrameKind kind, uint32_t type, const std::string& payload, bool deflate) {
    nettest::MemoryStream out;
    QdsFrameHeader h;
    h.kind = kind;
    h.type = type;
    WriteFrame(out, h, payload, deflate, QdsDeadline::In(std::chrono::seconds(1)));
    return out.Output();
}

// Each seed is a whole byte stream. The second joins begin, data and end frames so that the reader
// must find where one stops and the next starts, and its folder a/../b puts a parent component in
// the path.
std::vector<std::string> Seeds() {
    QdsAttachRequest attach{"sLNPATCHUPDATECLIENT", "sLPUPDATEPATCHES", "m", 0, 1, 2};
    QdsFileBegin begin{"a/../b", "f", 3, 1, 1, 0644, "u", 9};
    return {
        Frame(QdsFrameKind::Attach, QDS_ATTACH_LIBRARY, EncodeAttachRequest(attach), false),
        Frame(QdsFrameKind::File, QDS_FILE_BEGIN, EncodeFileBegin(begin), false) +
            Frame(QdsFrameKind::File, QDS_FILE_DATA, "abc", false) +
            Frame(QdsFrameKind::File, QDS_FILE_END, EncodeFileEnd({3, 0}), false),
        Frame(QdsFrameKind::XDR, 0x09000103, EncodeAbortStatus(7), false),
        Frame(QdsFrameKind::XML, 0x17124CE4, std::string(5000, 'x'), true),
    };
}

TEST(FrameFuzzBody, SurvivesSeedsAndDamagedSeeds) {
    // The constant seed makes every run damage the same bytes, so a failure can be repeated.
    std::mt19937 random(7);
    for (const std::string& seed : Seeds()) {
        nettest::FuzzFrames(reinterpret_cast<const uint8_t*>(seed.data()), seed.size());
        for (int round = 0; round < 500; ++round) {
            std::string damaged = seed;
            const int flips = 1 + static_cast<int>(random() % 4);
            // Overwrites one to four positions; a position may be drawn twice or get its old value
            // back.
            for (int f = 0; f < flips; ++f)
                damaged[random() % damaged.size()] = static_cast<char>(random());
            // About one input in three is also cut to between 0 and size - 1 bytes, which ends it
            // inside a header or payload or leaves it empty.
            if (random() % 3 == 0)
                damaged.resize(random() % damaged.size());
            nettest::FuzzFrames(reinterpret_cast<const uint8_t*>(damaged.data()), damaged.size());
        }
    }
    // A failed check in the body traps and ends the process, so getting here is the result.
    SUCCEED();
}

}  // namespace
