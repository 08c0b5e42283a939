// The frame header, the session's own payloads and the frame reader, on memory streams. Header
// bytes are checked against Python's struct module as an independent encoder.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <random>
#include <string>

#include "platform/net/frame/CQdsFrameReader.h"
#include "platform/net/frame/QdsCrc32.h"
#include "platform/net/frame/QdsDeflate.h"
#include "platform/net/frame/QdsErrorCodes.h"
#include "platform/net/frame/QdsFrame.h"
#include "platform/net/frame/QdsPayloads.h"
#include "tests/platform/net/MemoryStream.h"
#include "tests/support/Process.h"

using namespace platform::net;
using nettest::MemoryStream;

namespace {

QdsDeadline Soon() {
    return QdsDeadline::In(std::chrono::seconds(5));
}

std::string Header(const QdsFrameHeader& h) {
    unsigned char raw[kQdsFrameHeaderSize];
    EncodeFrameHeader(h, raw);
    return std::string(reinterpret_cast<char*>(raw), sizeof raw);
}

// `size` zero bytes deflated as one stream, fed from one small buffer: the frame-cap bomb is
// built without holding its 64 MiB of plain text, which on a busy machine cost seconds of faults.
std::string DeflatedZeros(std::size_t size) {
    // The EXPECT does not leave the function. If the set-up fails, deflate reports a stream error
    // and the loop below ends on that.
    z_stream zs{};
    EXPECT_EQ(deflateInit(&zs, Z_BEST_SPEED), Z_OK);
    const std::string zeros(1 << 20, '\0');
    std::string out;
    char chunk[64 * 1024];
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
        // Refills only once zlib has used up the last input. `size` counts the bytes not yet
        // handed over: 64 MiB + 1 goes in as 64 takes of 1 MiB and one of a single byte.
        if (zs.avail_in == 0 && size > 0) {
            const std::size_t take = std::min(size, zeros.size());
            // The cast is there because zlib declares its input pointer without const; deflate
            // only reads from it.
            zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
            zs.avail_in = static_cast<uInt>(take);
            size -= take;
        }
        zs.next_out = reinterpret_cast<Bytef*>(chunk);
        zs.avail_out = sizeof chunk;
        // `size` reaches 0 in the same pass that hands over the last bytes, so Z_FINISH covers
        // them too. It is then repeated with fresh output space until zlib reports the end of the
        // stream.
        rc = deflate(&zs, size == 0 ? Z_FINISH : Z_NO_FLUSH);
        // A stream error makes no progress, so without this exit the loop would never reach
        // Z_STREAM_END.
        if (rc == Z_STREAM_ERROR)
            break;
        out.append(chunk, sizeof chunk - zs.avail_out);
    }
    deflateEnd(&zs);
    return out;
}

// Builds the 20 header bytes by hand, big-endian, so that tests can make headers with values the
// enum and the encoder would not give. The eight zero bytes are subsystem and type. Exactly four
// magic bytes are taken, so a magic of NULs works too; a length of 10 becomes 00 00 00 0A.
std::string RawHeader(const char* magic, uint16_t kind, uint16_t flags, uint32_t length) {
    std::string h(magic, 4);
    h += std::string{char(kind >> 8), char(kind), char(flags >> 8), char(flags)};
    h += std::string(8, '\0');
    h += std::string{char(length >> 24), char(length >> 16), char(length >> 8), char(length)};
    return h;
}

// Returns the bytes the real writer puts on the wire. The subsystem is fixed, and other tests rely
// on its value: one reads it back, another compares these bytes with appended frames.
std::string Frame(QdsFrameKind kind, uint32_t type, const std::string& payload,
                  bool deflate = false) {
    MemoryStream out;
    QdsFrameHeader h;
    h.kind = kind;
    h.subsystem = 0x3C000000;
    h.type = type;
    EXPECT_TRUE(WriteFrame(out, h, payload, deflate, Soon()).IsSuccess());
    return out.Output();
}

TEST(FrameHeader, BytesMatchPythonStruct) {
    QdsFrameHeader h;
    h.kind = QdsFrameKind::XML;
    h.flags = QDS_FRAME_FLAG_DEFLATED;
    h.subsystem = 0x3C000000;
    h.type = 0x17124CE4;
    h.length = 123456;
    std::string hex;
    // The unsigned loop variable matters: a negative char would widen to an int and print as eight
    // digits, overflowing the two digits there is room for.
    for (unsigned char c : Header(h)) {
        char two[3];
        std::snprintf(two, sizeof two, "%02x", c);
        hex += two;
    }
    // The format packs 4 + 2 + 2 + 4 + 4 + 4 = 20 bytes without padding. Writing to stdout
    // directly adds no newline, so the output can be compared as it is. The test needs python3 on
    // the machine.
    auto r = testsupport::RunCommand(
        {"python3", "-c",
         "import struct,sys; sys.stdout.write(struct.pack('>4sHHIII', b'QDS1', 2, 1, 0x3C000000, "
         "0x17124CE4, 123456).hex())"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(hex, r.output);

    // Having matched an independent encoder, the bytes must also decode to the same fields; a
    // round trip alone would miss an error made alike in both directions.
    QdsFrameHeader back;
    unsigned char raw[kQdsFrameHeaderSize];
    EncodeFrameHeader(h, raw);
    ASSERT_TRUE(DecodeFrameHeader(raw, back).IsSuccess());
    EXPECT_EQ(back.kind, h.kind);
    EXPECT_EQ(back.flags, h.flags);
    EXPECT_EQ(back.subsystem, h.subsystem);
    EXPECT_EQ(back.type, h.type);
    EXPECT_EQ(back.length, h.length);
}

TEST(FrameHeader, RefusesBadHeaders) {
    // The cases sit on both sides of each limit: kinds 1 and 5 pass while 0 and 6 fail, flag 1
    // passes while 2 fails, and a length equal to the cap passes while one more fails.
    struct Case {
        std::string raw;
        bool ok;
        const char* reason;
    } cases[] = {
        {RawHeader("QDS1", 1, 0, 0), true, ""},
        {RawHeader("QDS1", 5, 1, kQdsMaxFramePayload), true, ""},
        {RawHeader("QDS2", 1, 0, 0), false, "bad frame magic"},
        {RawHeader("\0\0\0\0", 1, 0, 0), false, "bad frame magic"},
        {RawHeader("QDS1", 0, 0, 0), false, "unknown frame kind 0"},
        {RawHeader("QDS1", 6, 0, 0), false, "unknown frame kind 6"},
        {RawHeader("QDS1", 0xFFFF, 0, 0), false, "unknown frame kind"},
        {RawHeader("QDS1", 1, 2, 0), false, "unknown frame flags"},
        {RawHeader("QDS1", 1, 0, kQdsMaxFramePayload + 1), false, "above the cap"},
        {RawHeader("QDS1", 2, 0, 0xFFFFFFFF), false, "above the cap"},
    };
    for (const auto& c : cases) {
        QdsFrameHeader h;
        QdsStatus s = DecodeFrameHeader(reinterpret_cast<const unsigned char*>(c.raw.data()), h);
        EXPECT_EQ(s.IsSuccess(), c.ok) << c.reason;
        if (!c.ok) {
            EXPECT_EQ(s.code, QDS_E_PROTOCOL);
            // Matching the text shows that the header was refused for the intended reason, since
            // all refusals share one code.
            EXPECT_NE(s.text.find(c.reason), std::string::npos) << s.text;
        }
    }
}

TEST(FramePayloads, RoundTripAndRefuseDamage) {
    QdsAttachRequest attach{"sLNPATCHUPDATECLIENT", "sLPUPDATEPATCHES", "central", 7, 8400, 8402};
    QdsAttachRequest attachBack;
    const std::string a = EncodeAttachRequest(attach);
    ASSERT_TRUE(DecodeAttachRequest(a, attachBack).IsSuccess());
    EXPECT_EQ(attachBack.library, attach.library);
    EXPECT_EQ(attachBack.entry, attach.entry);
    EXPECT_EQ(attachBack.machine, attach.machine);
    EXPECT_EQ(attachBack.port, 8400);
    EXPECT_EQ(attachBack.altPort, 8402);

    QdsFileBegin begin{"cache/SP1", "update.tar", 1234, 2, 1, 0755, "user", 99};
    QdsFileBegin beginBack;
    const std::string b = EncodeFileBegin(begin);
    ASSERT_TRUE(DecodeFileBegin(b, beginBack).IsSuccess());
    EXPECT_EQ(beginBack.destFolder, begin.destFolder);
    EXPECT_EQ(beginBack.fileName, begin.fileName);
    EXPECT_EQ(beginBack.size, 1234u);
    EXPECT_EQ(beginBack.jobId, 99u);

    // Every truncation and a trailing byte are refused, never read past the end.
    for (std::size_t n = 0; n < a.size(); ++n)
        EXPECT_TRUE(DecodeAttachRequest(a.substr(0, n), attachBack).IsError()) << n;
    // Stops short of the full length, because the whole encoding is valid. Starting at 0 covers
    // the empty payload.
    for (std::size_t n = 0; n < b.size(); ++n)
        EXPECT_TRUE(DecodeFileBegin(b.substr(0, n), beginBack).IsError()) << n;
    // A decoder must use up the payload exactly, so one byte left over is an error.
    EXPECT_TRUE(DecodeAttachRequest(a + "x", attachBack).IsError());
    EXPECT_TRUE(DecodeFileBegin(b + "x", beginBack).IsError());

    // The encoder does not enforce the name limit, so it can produce the over-long name that the
    // decoder has to refuse, here one character past the maximum.
    QdsAttachRequest longName;
    longName.library = std::string(kQdsMaxAttachName + 1, 'L');
    EXPECT_TRUE(DecodeAttachRequest(EncodeAttachRequest(longName), attachBack).IsError());
    // The explicit length keeps the embedded NUL; built from the literal alone the string would be
    // just "a".
    QdsAttachRequest nul;
    nul.entry = std::string("a\0b", 3);
    EXPECT_TRUE(DecodeAttachRequest(EncodeAttachRequest(nul), attachBack).IsError());

    uint32_t status = 1;
    EXPECT_TRUE(DecodeAbortStatus(EncodeAbortStatus(0x44000191), status).IsSuccess());
    EXPECT_EQ(status, 0x44000191u);
    // An empty abort payload is valid and means status 0. The variable still holds the previous
    // status, so this also shows that the decoder writes the zero. Three bytes are neither form
    // and are refused.
    EXPECT_TRUE(DecodeAbortStatus("", status).IsSuccess());
    EXPECT_EQ(status, 0u);
    EXPECT_TRUE(DecodeAbortStatus("abc", status).IsError());
}

TEST(FrameReader, PeekLeavesTheFrameForTheNextRead) {
    MemoryStream in(Frame(QdsFrameKind::XML, 0x17124CE4, "<a/>") +
                    Frame(QdsFrameKind::XDR, 0x3C000012, "xdr-bytes"));
    CQdsFrameReader reader(in);
    const QdsFrame* peeked = nullptr;
    ASSERT_TRUE(reader.Peek(Soon(), &peeked).IsSuccess());
    EXPECT_EQ(peeked->header.kind, QdsFrameKind::XML);
    ASSERT_TRUE(reader.Peek(Soon(), &peeked).IsSuccess());  // still the same frame
    EXPECT_EQ(peeked->header.type, 0x17124CE4u);
    QdsFrame frame;
    // Hands over the frame that was peeked twice; had either peek consumed it, the XDR frame would
    // come out here.
    ASSERT_TRUE(reader.Next(Soon(), frame).IsSuccess());
    EXPECT_EQ(frame.payload, "<a/>");
    ASSERT_TRUE(reader.Next(Soon(), frame).IsSuccess());
    EXPECT_EQ(frame.header.kind, QdsFrameKind::XDR);
    EXPECT_EQ(frame.header.subsystem, 0x3C000000u);
    EXPECT_EQ(frame.payload, "xdr-bytes");
    // Even an end of input that falls exactly between two frames is reported as a lost connection,
    // not as success with an empty frame.
    QdsStatus end = reader.Next(Soon(), frame);
    EXPECT_EQ(end.code, QDS_E_CONNECTION_LOST);
}

// `size` bytes drawn from a four-letter alphabet: a payload that packs to about a quarter of its
// size, so a large one spans several of the pieces a packed payload is received in.
std::string FourLetters(std::size_t size) {
    // The seed is constant so that the packed size, which other tests depend on, stays the same
    // from run to run.
    std::mt19937 random(7);
    std::string out(size, 'a');
    // The index runs from 0 to 3 and so never picks the literal's terminating NUL. Four equally
    // likely letters carry 2 bits each out of 8, hence the quarter.
    for (auto& c : out) c = "acgt"[random() % 4];
    return out;
}

// The payload deflated by zlib itself at its default level: another encoder than the writer's.
std::string ZlibPacked(const std::string& plain) {
    // compressBound gives the worst case, so the buffer cannot be too small. `size` goes in as the
    // capacity and comes back as the bytes used, to which the string is then cut.
    uLongf size = compressBound(static_cast<uLong>(plain.size()));
    std::string out(size, '\0');
    EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                        reinterpret_cast<const Bytef*>(plain.data()),
                        static_cast<uLong>(plain.size()), Z_DEFAULT_COMPRESSION),
              Z_OK);
    out.resize(size);
    return out;
}

// The length always matches the bytes given and their content is not looked at, so a damaged
// stream gets past the framing and is first noticed when it is inflated.
std::string PackedFrame(const std::string& packed) {
    return RawHeader("QDS1", 1, QDS_FRAME_FLAG_DEFLATED, static_cast<uint32_t>(packed.size())) +
           packed;
}

TEST(FrameReader, DeflatedPayloadsArriveInflated) {
    const std::string small(200000, 'z');
    // 1.5 MiB of letters packs to roughly 384 KiB.
    const std::string large = FourLetters(3 * 512 * 1024);
    const std::string packedLarge = ZlibPacked(large);
    // Guards the test itself: if the piece size grew past this, the "several pieces" cases would
    // pass without testing what they name.
    ASSERT_GT(packedLarge.size(), kQdsStreamPiece);  // more than one piece
    struct Case {
        const char* what;
        std::string wire;
        std::string payload;  // empty: refused as corrupt
    } cases[] = {
        {"written, one piece", Frame(QdsFrameKind::XDR, 1, small, true), small},
        {"written, several pieces", Frame(QdsFrameKind::XDR, 1, large, true), large},
        {"zlib's, several pieces", PackedFrame(packedLarge), large},
        {"junk after the stream", PackedFrame(packedLarge + "junk"), ""},
        {"stream cut short", PackedFrame(packedLarge.substr(0, packedLarge.size() - 1)), ""},
    };
    for (const auto& c : cases) {
        MemoryStream in(c.wire);
        CQdsFrameReader reader(in);
        QdsFrame frame;
        const QdsStatus status = reader.Next(Soon(), frame);
        // Junk and a missing last byte are both corruption here, not a truncated frame, because
        // the header's length agrees with what was sent.
        if (c.payload.empty()) {
            EXPECT_EQ(status.code, QDS_E_PROTOCOL) << c.what << ": " << status.text;
            EXPECT_NE(status.text.find("corrupt deflated payload"), std::string::npos)
                << c.what << ": " << status.text;
            // Output inflated before the fault was found must not stay behind in the frame.
            EXPECT_TRUE(frame.payload.empty()) << c.what;
            continue;
        }
        ASSERT_TRUE(status.IsSuccess()) << c.what << ": " << status.text;
        // Shows that the frame really travelled packed, header included; otherwise the writer's
        // cases could pass without any inflating.
        EXPECT_LT(c.wire.size(), c.payload.size()) << c.what;
        EXPECT_TRUE(frame.payload == c.payload) << c.what;
        // The reader rewrites the header to describe the inflated payload: the flag is cleared and
        // the length is the plain size, so a caller need not know how the frame was sent.
        EXPECT_EQ(frame.header.flags, 0) << c.what;
        EXPECT_EQ(frame.header.length, c.payload.size()) << c.what;
    }
}

// The writer deflates a payload only when that makes it smaller, and what it sends inflates with
// zlib itself to the payload.
TEST(FrameWriter, DeflatesOnlyWhatGetsSmaller) {
    // Random bytes have no redundancy, so deflating them gains nothing and the writer should fall
    // back to sending them plain.
    std::string noise(300000, '\0');
    std::mt19937 random(3);
    for (auto& c : noise) c = static_cast<char>(random());
    const std::string letters = FourLetters(1024 * 1024);
    // The cast gives both pointers the same type, which the braced list needs: `noise` is not
    // const and `letters` is.
    for (const std::string* payload : {static_cast<const std::string*>(&noise), &letters}) {
        const std::string wire = Frame(QdsFrameKind::XDR, 1, *payload, true);
        QdsFrameHeader header;
        ASSERT_TRUE(DecodeFrameHeader(reinterpret_cast<const unsigned char*>(wire.data()), header)
                        .IsSuccess());
        const std::string sent = wire.substr(kQdsFrameHeaderSize);
        if (payload == &noise) {
            EXPECT_EQ(header.flags, 0);
            EXPECT_TRUE(sent == noise);
            continue;
        }
        ASSERT_EQ(header.flags, QDS_FRAME_FLAG_DEFLATED);
        // Must hold the room available before the call. It is exactly the expected size, so a
        // stream that inflated to more would fail with a buffer error.
        uLongf size = static_cast<uLongf>(letters.size());
        std::string back(size, '\0');
        ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(back.data()), &size,
                             reinterpret_cast<const Bytef*>(sent.data()),
                             static_cast<uLong>(sent.size())),
                  Z_OK);
        back.resize(size);
        EXPECT_TRUE(back == letters);
    }
}

TEST(FrameReader, RefusesBrokenInput) {
    // One byte over the cap once inflated, yet tiny when packed. Its header therefore passes the
    // length check, and only a limit kept while inflating can stop it.
    const std::string packedBomb = DeflatedZeros(kQdsMaxFramePayload + 1);
    ASSERT_FALSE(packedBomb.empty());
    std::string bomb =
        RawHeader("QDS1", 1, QDS_FRAME_FLAG_DEFLATED, static_cast<uint32_t>(packedBomb.size())) +
        packedBomb;
    // All five announced bytes are present, so the fault lies in the data alone. A zlib stream's
    // first two bytes must form a multiple of 31; "he" is 0x6865 = 26725, which leaves 3.
    std::string corrupt = RawHeader("QDS1", 1, QDS_FRAME_FLAG_DEFLATED, 5) + "hello";
    // The two short inputs share a code but differ in text: three bytes of a 20-byte header are an
    // end of input, while five of ten payload bytes are a truncated frame.
    struct Case {
        std::string wire;
        long code;
        const char* reason;
    } cases[] = {
        {"QDS", QDS_E_CONNECTION_LOST, "end of input"},
        {RawHeader("XXXX", 1, 0, 0), QDS_E_PROTOCOL, "bad frame magic"},
        {RawHeader("QDS1", 9, 0, 0), QDS_E_PROTOCOL, "unknown frame kind"},
        {RawHeader("QDS1", 1, 0, kQdsMaxFramePayload + 1), QDS_E_PROTOCOL, "cap"},
        {RawHeader("QDS1", 1, 0, 10) + "short", QDS_E_CONNECTION_LOST, "truncated frame"},
        {bomb, QDS_E_PROTOCOL, "beyond the frame cap"},
        {corrupt, QDS_E_PROTOCOL, "corrupt deflated payload"},
    };
    for (const auto& c : cases) {
        MemoryStream in(c.wire);
        CQdsFrameReader reader(in);
        QdsFrame frame;
        QdsStatus s = reader.Next(Soon(), frame);
        EXPECT_EQ(s.code, c.code) << c.reason << ": " << s.text;
        EXPECT_NE(s.text.find(c.reason), std::string::npos) << s.text;
    }
}

TEST(FrameReader, StreamedPayloadsArriveInPiecesAndOtherFramesWhole) {
    // Two full pieces and five bytes over, hence the three pieces expected below.
    std::string big(2 * kQdsStreamPiece + 5, '\0');
    // i * 7 alone would repeat every 256 bytes. Adding i / 251 shifts the pattern as it goes, so
    // pieces lost, repeated or swapped show up in the comparison.
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + i / 251);
    const std::string packed(300000, 'p');
    MemoryStream in(Frame(QdsFrameKind::File, QDS_FILE_DATA, big) +
                    Frame(QdsFrameKind::File, QDS_FILE_DATA, "") +
                    Frame(QdsFrameKind::File, QDS_FILE_DATA, packed, true) +
                    Frame(QdsFrameKind::File, QDS_FILE_END, "end") +
                    Frame(QdsFrameKind::File, QDS_FILE_DATA, "peeked"));
    CQdsFrameReader reader(in);
    struct Expect {
        QdsFrameKind kind;
        uint32_t type;
        std::string streamed;  // what the sink gathers
        std::size_t pieces;
        std::string payload;  // what the frame keeps
    } expected[] = {
        {QdsFrameKind::File, QDS_FILE_DATA, big, 3, ""},
        {QdsFrameKind::File, QDS_FILE_DATA, "", 0, ""},
        {QdsFrameKind::File, QDS_FILE_DATA, packed, 1, ""},  // inflated, then handed on whole
        {QdsFrameKind::File, QDS_FILE_END, "", 0, "end"},
        {QdsFrameKind::File, QDS_FILE_DATA, "peeked", 1, ""},  // read ahead by a peek
    };
    for (const auto& e : expected) {
        // The peek makes the reader hold the whole frame before it is asked to stream it. The
        // payload must still go to the sink and not stay in the frame.
        if (e.streamed == "peeked") {
            const QdsFrame* ahead = nullptr;
            ASSERT_TRUE(reader.Peek(Soon(), &ahead).IsSuccess());
        }
        std::string gathered;
        std::size_t pieces = 0;
        QdsFrame frame;
        // Only frames of this kind and type are streamed. The FILE_END frame differs in type, so
        // it arrives whole in `frame` and the sink gets nothing.
        ASSERT_TRUE(reader
                        .NextStreamed(
                            Soon(), QdsFrameKind::File, QDS_FILE_DATA,
                            [&](std::string_view piece) {
                                // A deflated payload is handed on in one go after inflating, so a
                                // piece may be as large as `packed` even where that exceeds the
                                // stream piece.
                                EXPECT_LE(piece.size(), std::max(kQdsStreamPiece, packed.size()));
                                gathered.append(piece);
                                // Empty pieces are not counted, so the empty data frame passes
                                // whether or not the sink is called for it.
                                pieces += piece.empty() ? 0 : 1;
                            },
                            frame)
                        .IsSuccess());
        EXPECT_EQ(frame.header.type, e.type);
        EXPECT_TRUE(gathered == e.streamed) << "type " << e.type << ", " << gathered.size();
        EXPECT_EQ(pieces, e.pieces);
        EXPECT_EQ(frame.payload, e.payload);
    }
}

TEST(FrameReader, StreamedPayloadCutShortIsATruncatedFrame) {
    const std::string wire = Frame(QdsFrameKind::File, QDS_FILE_DATA, std::string(400000, 'x'));
    // Drops the last payload byte while the header still announces 400000.
    MemoryStream in(wire.substr(0, wire.size() - 1));
    CQdsFrameReader reader(in);
    std::size_t received = 0;
    QdsFrame frame;
    QdsStatus s = reader.NextStreamed(
        Soon(), QdsFrameKind::File, QDS_FILE_DATA,
        [&](std::string_view piece) { received += piece.size(); }, frame);
    EXPECT_EQ(s.code, QDS_E_CONNECTION_LOST);
    EXPECT_NE(s.text.find("truncated frame"), std::string::npos) << s.text;
    // Pieces delivered before the error are not taken back, so a sink may already have acted on
    // part of a frame that then fails. The figure holds for piece sizes from 200000 to 399999,
    // where 399999 bytes contain exactly one whole piece.
    EXPECT_EQ(received, kQdsStreamPiece);  // the whole pieces only
}

TEST(FrameWriter, AppendedFramesReadBackLikeWrittenOnes) {
    QdsFrameHeader h;
    h.kind = QdsFrameKind::File;
    h.subsystem = 0x3C000000;
    h.type = QDS_FILE_BEGIN;
    std::string out;
    ASSERT_TRUE(AppendFrame(out, h, "begin").IsSuccess());
    h.type = QDS_FILE_DATA;
    // Only the header is appended here. The caller promises four bytes and must add exactly that
    // many, or the reader would take the next frame's start from the wrong place.
    ASSERT_TRUE(AppendFrameHeader(out, h, 4).IsSuccess());
    out += "data";
    EXPECT_EQ(out, Frame(QdsFrameKind::File, QDS_FILE_BEGIN, "begin") +
                       Frame(QdsFrameKind::File, QDS_FILE_DATA, "data"));
    // The cap is checked on the announced length alone, before any payload exists.
    EXPECT_EQ(AppendFrameHeader(out, h, kQdsMaxFramePayload + 1).code, QDS_E_ARGUMENT);
}

// The pushes' checksum against zlib's: every length around the folding sizes, every alignment,
// any starting value, and a checksum built up from uneven parts.
TEST(Crc32, MatchesZlib) {
    std::mt19937 random(7);
    std::string data(70000, '\0');
    for (auto& c : data) c = static_cast<char>(random());
    // Takes the start value, offset and length in the order the checks use them, so both checksums
    // cover the same range of `data`.
    const auto zlib = [&](uint32_t crc, std::size_t at, std::size_t n) {
        return static_cast<uint32_t>(
            crc32(crc, reinterpret_cast<const Bytef*>(data.data() + at), static_cast<uInt>(n)));
    };
    for (std::size_t n = 0; n <= 300; ++n)
        for (std::size_t at : {0, 1, 3, 8, 15}) {
            // Every third length starts from 0, as a new checksum does; the others start from a
            // random value, as when an earlier part has already been summed.
            const uint32_t start = n % 3 == 0 ? 0 : static_cast<uint32_t>(random());
            ASSERT_EQ(QdsCrc32(start, data.data() + at, n), zlib(start, at, n))
                << n << " bytes at " << at;
        }
    // Around the sizes where the folding changes width (64 bytes, 256, and four lanes at once).
    for (std::size_t n : {511, 512, 513, 527, 528, 575, 576, 767, 768, 1023, 1024, 1040, 4099})
        for (std::size_t at : {0, 1, 3, 8, 15}) {
            const uint32_t start = static_cast<uint32_t>(random());
            ASSERT_EQ(QdsCrc32(start, data.data() + at, n), zlib(start, at, n))
                << n << " bytes at " << at;
        }
    EXPECT_EQ(QdsCrc32(0, data.data(), data.size()), zlib(0, 0, data.size()));
    uint32_t pieces = 0;
    // The parts are 1, 4, 13, 40 and so on, each three times the last plus one, with `at` moved by
    // the old n before n grows. Ten parts reach offset 44281; the eleventh would be 88573 long and
    // is cut to the remaining 25719.
    for (std::size_t at = 0, n = 1; at < data.size(); at += n, n = n * 3 + 1)
        pieces = QdsCrc32(pieces, data.data() + at, std::min(n, data.size() - at));
    EXPECT_EQ(pieces, zlib(0, 0, data.size()));
    EXPECT_EQ(QdsCrc32(0, "123456789", 9), 0xCBF43926u);  // the standard check value
}

TEST(FrameWriter, RefusesPayloadAboveTheCap) {
    MemoryStream out;
    QdsFrameHeader h;
    const std::string big(kQdsMaxFramePayload + 1, 'x');
    // The size is checked before anything is written. A header sent ahead of the refusal would
    // leave the peer waiting for a payload that never comes, so the stream must stay empty.
    EXPECT_EQ(WriteFrame(out, h, big, false, Soon()).code, QDS_E_ARGUMENT);
    EXPECT_TRUE(out.Output().empty());
}

}  // namespace
