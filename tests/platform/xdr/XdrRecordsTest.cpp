// QDSP records against Python's xdrlib: encoded here and read there (and written back), written
// there and read here; null versus empty texts; short, oversized and malformed input.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "platform/log/LogCapture.h"
#include "platform/xdr/QDSPCodec.h"
#include "platform/xdr/QDSPFilters.h"
#include "platform/xdr/qdsDatabuf_v2.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"
#include "tests/support/TreePaths.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The path starts from the source directory given at build time, so the script is found whatever
// directory the test runs in.
const std::string kScript = std::string(UPD_SOURCE_DIR) + "/tests/platform/xdr/qdsp_xdr.py";

// The text is ten characters and a terminator, so it fits the buffer of 16.
std::string Hex(std::uint32_t type) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", type);
    return text;
}

// One request to Python's xdrlib and its answer (see qdsp_xdr.py batch).
struct PyRequest {
    const char* op;        // "decode", "encode" or "roundtrip"
    std::uint32_t type;    // the message id
    std::string argument;  // the bytes (decode, roundtrip) or the JSON text (encode)
};
struct PyAnswer {
    // The value -1 remains when no answer line arrived for a request, so a check for 0 fails
    // instead of passing on an empty answer.
    int status = -1;  // 0; 3 when xdrlib wrote other bytes back; 2 when it could not read them
    Bytes bytes;      // encode: the record written; roundtrip: the JSON written again
    std::string json;
};

// The high four bits come first, so the byte 0xE9 becomes "e9"; BytesOfHex reads the pairs in the
// same order.
std::string HexOf(const Bytes& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (std::uint8_t b : bytes) {
        hex.push_back(digits[b >> 4]);
        hex.push_back(digits[b & 15]);
    }
    return hex;
}

Bytes BytesOfHex(const std::string& hex) {
    Bytes bytes;
    // The bound i + 1 takes whole pairs only: a last single digit is dropped, and an empty string
    // gives no bytes.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

// Every request in one Python run: starting Python takes seconds on a busy machine.
std::vector<PyAnswer> Py(const std::vector<PyRequest>& requests) {
    testsupport::TempDir dir;
    std::string lines;
    // One request takes one line, so an argument must not contain a line break. The argument comes
    // last because JSON text may contain spaces.
    for (const PyRequest& r : requests)
        lines += std::string(r.op) + " " + Hex(r.type) + " " + r.argument + "\n";
    testsupport::WriteFile(dir / "requests.txt", lines);
    // Python can print a deprecation warning for xdrlib. It is silenced because each line of the
    // output is parsed as an answer.
    auto result = testsupport::RunCommand({"python3", "-W", "ignore::DeprecationWarning", kScript,
                                           "batch", (dir / "requests.txt").string()});
    EXPECT_EQ(result.exitCode, 0) << result.output;
    std::vector<PyAnswer> answers;
    std::istringstream in(result.output);
    for (std::string line; std::getline(in, line);) {
        PyAnswer a;
        // Only the first two spaces separate fields; everything after the second is JSON and is
        // kept whole, spaces included.
        const std::size_t first = line.find(' ');
        const std::size_t second = line.find(' ', first + 1);
        if (first == std::string::npos || second == std::string::npos) {
            ADD_FAILURE() << "unexpected answer: " << line;
            // A skipped line moves the later answers up by one place. The count check below then
            // fails as well, since answers are matched to requests by position alone.
            continue;
        }
        a.status = std::atoi(line.substr(0, first).c_str());
        const std::string hex = line.substr(first + 1, second - first - 1);
        // A single "-" stands for no bytes and must not reach the hex conversion, which works on
        // pairs of digits.
        if (hex != "-")
            a.bytes = BytesOfHex(hex);
        a.json = line.substr(second + 1);
        answers.push_back(std::move(a));
    }
    EXPECT_EQ(answers.size(), requests.size()) << result.output;
    // The check above does not stop the function, so the list is brought to the expected length.
    // Callers can then index it by request, and a missing answer has status -1.
    answers.resize(requests.size());
    return answers;
}

// xdrlib's reading of the bytes as JSON, and that JSON written again by xdrlib.
PyAnswer PyRoundTrip(std::uint32_t type, const Bytes& bytes) {
    return Py({{"roundtrip", type, HexOf(bytes)}})[0];
}

// EXPECT is used because the ASSERT macros return without a value and cannot stand in a function
// that returns one. After a failed encode the test goes on with whatever the vector holds.
Bytes Encode(std::uint32_t type, const void* record) {
    Bytes bytes;
    EXPECT_EQ(QDSP_EncodeRecord(type, record, bytes), QDSPStatus::Ok);
    return bytes;
}

// A record decoded here, freed when the holder goes.
template <class T>
struct Decoded {
    // The order of these members matters, because they are initialised as declared: the record
    // must be zeroed before the initialiser of status decodes into it. With status first, record{}
    // would wipe the decoded pointers.
    std::uint32_t type;
    T record{};
    int status;
    Decoded(std::uint32_t t, const Bytes& bytes)
        : type(t), status(QDSP_DecodeRecord(t, bytes.data(), bytes.size(), &record)) {}
    // This also runs after a failed decode, so QDSP_FreeRecord must cope with a record that was
    // only zeroed or was cleared on failure.
    ~Decoded() { QDSP_FreeRecord(type, &record); }
};

// The record fields are plain char pointers, while the tests fill them with literals. A record
// filled this way may be encoded but must never be given to QDSP_FreeRecord, as a literal cannot
// be freed.
char* Text(const char* value) {
    return const_cast<char*>(value);
}

}  // namespace

TEST(XdrRecords, PatchLevelReportMatchesXdrlibBothWays) {
    // The second entry has an empty name and a null text, because the two are different on the
    // wire and must stay different after decoding.
    QDSP_PlatformPatchInfo packages[2] = {
        {Text("12"), Text("ServicePack:14;AdditionalUpdates:A(1),B(2)")},
        {Text(""), nullptr},
    };
    QDSP_RemoteSPUpdateReq80 report{};
    report.jobId = -5;
    report.jobStatus = 0x44000040;
    report.localText = nullptr;
    report.clientHost = Text("");
    // The byte 0xE9 is outside ASCII. Python shows it as the code point U+00E9, and it must come
    // back as the same single byte, not as a two-byte UTF-8 sequence.
    report.clientName = Text("client\xE9");
    report.packageCount = 2;
    report.packages = packages;
    // The largest 64-bit value shows a loss anywhere on the way, such as a signed conversion or a
    // cut to 32 bits.
    report.unused11 = UINT64_MAX;
    Bytes bytes = Encode(QDSP_MSG_REMOTE_SP_UPDATE_REQ, &report);

    const PyAnswer py = PyRoundTrip(QDSP_MSG_REMOTE_SP_UPDATE_REQ, bytes);
    EXPECT_EQ(py.status, 0) << py.json;
    // The whole JSON text is compared, so key order and spacing count. The package count has no
    // key of its own; it shows as the length of the list. The status 0x44000040 appears in decimal
    // as 1140850752.
    EXPECT_EQ(py.json,
              "{\"clientHost\":\"\",\"clientName\":\"client\\u00e9\",\"jobId\":-5,\"jobStatus\":"
              "1140850752,\"localText\":null,\"localValue\":0,\"packages\":[{\"package\":\"12\","
              "\"updateString\":\"ServicePack:14;AdditionalUpdates:A(1),B(2)\"},{\"package\":\"\","
              "\"updateString\":null}],\"unused10\":0,\"unused11\":18446744073709551615,"
              "\"unused3\":0}");
    EXPECT_EQ(py.bytes, bytes);

    // The bytes decoded here are the ones xdrlib wrote, which completes the direction from Python
    // to this codec.
    Decoded<QDSP_RemoteSPUpdateReq80> back(QDSP_MSG_REMOTE_SP_UPDATE_REQ, py.bytes);
    ASSERT_EQ(back.status, QDSPStatus::Ok);
    EXPECT_EQ(back.record.jobId, -5);
    EXPECT_EQ(back.record.localText, nullptr);
    ASSERT_NE(back.record.clientHost, nullptr);
    EXPECT_STREQ(back.record.clientHost, "");
    EXPECT_STREQ(back.record.clientName, "client\xE9");
    ASSERT_EQ(back.record.packageCount, 2u);
    EXPECT_STREQ(back.record.packages[0].updateString, packages[0].updateString);
    EXPECT_STREQ(back.record.packages[1].package, "");
    EXPECT_EQ(back.record.packages[1].updateString, nullptr);
    EXPECT_EQ(back.record.unused11, UINT64_MAX);
}

TEST(XdrRecords, EveryRecordTypeRoundTripsThroughXdrlib) {
    const std::uint32_t types[] = {
        QDSP_MSG_REMOTE_SP_UPDATE_RSP,      QDSP_MSG_REMOTE_SP_INFO_REQ,
        QDSP_MSG_CHECK_SPACE_REQ,           QDSP_MSG_CHECK_SPACE_RSP,
        QDSP_MSG_REMOTE_CACHE_REQ,          QDSP_MSG_REMOTE_CACHE_RSP,
        QDSP_MSG_REMOTE_SP_UPDATE_REQ,      QDSP_MSG_UA_REMOTE_UPDATE_REQ,
        QDSP_MSG_UA_REMOTE_UPDATE_RSP,      QDSP_MSG_REMOTE_COPY_REQ,
        QDSP_MSG_REMOTE_COPY_RSP,           QDSP_MSG_GET_REMOTE_CACHE_INFO_REQ,
        QDSP_MSG_GET_REMOTE_CACHE_INFO_RSP, QDSP_MSG_INSTALLED_PACKAGES_REQ,
        QDSP_MSG_INSTALLED_PACKAGES_RSP,    QDSP_MSG_SYNC_REMOTE_CACHE_REQ,
        QDSP_MSG_SYNC_REMOTE_CACHE_RSP,
    };
    std::vector<PyRequest> requests;
    std::vector<Bytes> encoded;
    for (std::uint32_t type : types) {
        const QDSPRecordInfo* info = QDSP_FindRecord(type);
        ASSERT_NE(info, nullptr) << Hex(type);
        // The size comes from the record table, so one loop serves all the types without naming
        // their structs. Zero bytes stand for null texts, zero counts and zero numbers.
        std::vector<std::uint8_t> zero(info->size, 0);
        encoded.push_back(Encode(type, zero.data()));
        requests.push_back({"roundtrip", type, HexOf(encoded.back())});
    }
    const std::vector<PyAnswer> answers = Py(requests);
    for (std::size_t i = 0; i < std::size(types); ++i) {
        const std::uint32_t type = types[i];
        const QDSPRecordInfo* info = QDSP_FindRecord(type);
        const Bytes& bytes = encoded[i];
        EXPECT_EQ(answers[i].status, 0) << info->name << " " << answers[i].json;
        EXPECT_EQ(answers[i].bytes, bytes) << info->name;
        std::vector<std::uint8_t> record(info->size, 0xAB);
        std::memset(record.data(), 0, record.size());
        ASSERT_EQ(QDSP_DecodeRecord(type, bytes.data(), bytes.size(), record.data()), 0);
        // Encoding the decoded record again must give the same bytes, which would expose a field
        // that decoding drops or puts in the wrong place.
        EXPECT_EQ(Encode(type, record.data()), bytes) << info->name;
        // The vector releases only the memory of the struct itself; anything decoding allocated
        // for its pointers has to be freed first.
        QDSP_FreeRecord(type, record.data());
    }
}

TEST(XdrRecords, CacheListingAndAgentRequestMatchXdrlib) {
    QDSP_UpdateName names[2] = {{Text("U1")}, {Text("")}};
    // Null and empty texts are mixed in neighbouring fields, and 123456789012 does not fit in 32
    // bits, so a narrowed size would show.
    QDSP_INIInfoForPatch ini{Text("U1"), Text("a,b,"), nullptr,         Text("None"),
                             Text(""),   nullptr,      123456789012ULL, 1};
    std::int32_t needOS[3] = {1, 3, 7};
    QDSP_GetRemoteCacheInfoRsp reply{};
    reply.cachePath = Text("/cache");
    reply.password = nullptr;
    reply.userName = Text("");
    // Only the third release and its fourth system are filled. The other slots stay zero, so data
    // written under a wrong index would be noticed.
    QDSP_UpdatesForVersion& release = reply.cache.releases[2];
    release.releaseId = 14;
    release.needOSCount = 3;
    release.needOS = needOS;
    release.os[3].osId = 3;
    release.os[3].spText = Text("24a");
    release.os[3].spValid = 1;
    release.os[3].additionalCount = 2;
    // Both lists point at the same array, one with two entries and one with a single entry. That
    // works because encoding only reads, and the count decides how far.
    release.os[3].additional = names;
    release.os[3].spUpdateCount = 1;
    release.os[3].spUpdates = names;
    release.os[3].iniCount = 1;
    release.os[3].ini = &ini;
    reply.status = 1;
    reply.errorText = Text("Failed to read UpdateAgent Info");
    const Bytes bytes = Encode(QDSP_MSG_GET_REMOTE_CACHE_INFO_RSP, &reply);

    QDSP_PatchInfo patches[3] = {{1, Text("p1")}, {0, Text("p2")}, {255, nullptr}};
    QDSP_UARemoteUpdateReq request{};
    request.texts[0] = Text("t2");
    request.texts[6] = nullptr;  // text 7 empty: null
    request.texts[9] = Text("");
    request.patchCount = 3;
    request.patches = patches;
    request.jobId = 77;
    request.mode = 1;
    const Bytes requestBytes = Encode(QDSP_MSG_UA_REMOTE_UPDATE_REQ, &request);

    // Both records go in one batch, so Python starts once; py[0] is the cache reply and py[1] the
    // agent request.
    const std::vector<PyAnswer> py =
        Py({{"roundtrip", QDSP_MSG_GET_REMOTE_CACHE_INFO_RSP, HexOf(bytes)},
            {"roundtrip", QDSP_MSG_UA_REMOTE_UPDATE_REQ, HexOf(requestBytes)}});
    ASSERT_EQ(py[0].status, 0) << py[0].json;
    EXPECT_NE(py[0].json.find("\"needOS\":[1,3,7]"), std::string::npos);
    EXPECT_NE(py[0].json.find("\"spaceRequired\":123456789012"), std::string::npos);
    EXPECT_NE(py[0].json.find("\"rebootPackages\":null"), std::string::npos);
    EXPECT_EQ(py[0].bytes, bytes);
    Decoded<QDSP_GetRemoteCacheInfoRsp> back(QDSP_MSG_GET_REMOTE_CACHE_INFO_RSP, bytes);
    ASSERT_EQ(back.status, 0);
    EXPECT_EQ(back.record.password, nullptr);
    EXPECT_STREQ(back.record.userName, "");
    EXPECT_STREQ(back.record.cache.releases[2].os[3].ini[0].packages, "a,b,");
    EXPECT_EQ(back.record.cache.releases[2].os[3].ini[0].aliasName, nullptr);
    // A release that was never filled has a count of zero, and its list must decode to null, not
    // to an empty allocation.
    EXPECT_EQ(back.record.cache.releases[0].needOS, nullptr);

    ASSERT_EQ(py[1].status, 0) << py[1].json;
    EXPECT_NE(py[1].json.find("\"texts\":[\"t2\",null,null,null,null,null,null,null,null,\"\"]"),
              std::string::npos)
        << py[1].json;
    EXPECT_EQ(py[1].bytes, requestBytes);
}

TEST(XdrRecords, ShortOversizedAndMalformedInputFailsCleanly) {
    QDSP_PlatformPatchInfo package{Text("pkg"), Text("upd")};
    QDSP_RemoteSPUpdateReq80 report{};
    report.clientName = Text("c");
    report.packageCount = 1;
    report.packages = &package;
    Bytes good = Encode(QDSP_MSG_REMOTE_SP_UPDATE_REQ, &report);
    // Every truncation fails, and nothing is left allocated (ASan checks).
    for (size_t length = 0; length < good.size(); ++length) {
        Bytes cut(good.begin(), good.begin() + static_cast<long>(length));
        Decoded<QDSP_RemoteSPUpdateReq80> d(QDSP_MSG_REMOTE_SP_UPDATE_REQ, cut);
        EXPECT_EQ(d.status, QDSPStatus::Malformed) << length;
        // After a failure the pointers must be null again even if they had been set before the cut
        // was reached; the holder's destructor still passes this record to QDSP_FreeRecord.
        EXPECT_EQ(d.record.packages, nullptr);
        EXPECT_EQ(d.record.clientName, nullptr);
    }
    struct Case {
        const char* what;
        Bytes bytes;
    };
    // Made by xdrlib: a report without packages, and a host name holding a NUL character.
    const std::vector<PyAnswer> py =
        Py({{"encode", QDSP_MSG_REMOTE_SP_UPDATE_REQ,
             "{\"jobId\":1,\"jobStatus\":2,\"unused3\":0,\"localValue\":0,\"localText\":null,"
             "\"clientHost\":null,\"clientName\":\"c\",\"packages\":[],\"unused10\":0,"
             "\"unused11\":0}"},
            {"encode", QDSP_MSG_REMOTE_SP_INFO_REQ, "{\"remoteHostName\":\"a\\u0000b\"}"}});
    const Bytes& huge = py[0].bytes;
    // The edits below write up to offset 39, so a shorter record must stop the test here.
    ASSERT_GT(huge.size(), 40u);
    // Four ints, two null texts and the text "c" (boolean, length, one padded word): the package
    // count sits at offset 36.
    Bytes oversized = huge;
    oversized[36] = 0x7F;  // count 0x7F000000 with 12 bytes left
    Bytes aboveMax = huge;
    std::uint32_t count = QDSP_MAX_ENTRIES + 1;
    for (int i = 0; i < 4; ++i) {
        // XDR numbers are big-endian: the top byte goes to offset 36 with a shift of 24, and the
        // lowest to offset 39 with a shift of 0.
        aboveMax[static_cast<size_t>(36 + i)] = static_cast<std::uint8_t>(count >> (24 - 8 * i));
    }
    Bytes badBool = huge;
    // The four ints fill offsets 0 to 15, so this boolean is the word at 16. Its value is in the
    // last byte, and XDR allows only 0 and 1.
    badBool[16 + 3] = 2;  // localText's boolean is 2
    Bytes longText = huge;
    // Two null texts take offsets 16 to 23 and the boolean of clientName takes 24 to 27, so its
    // length is the word at 28.
    longText[28 + 3] = 0xFF;  // clientName length 0xFF with far fewer bytes left
    Bytes trailing = good;
    // One whole zero word is added, so the size stays a multiple of four and the record before it
    // is complete. The decoder must still insist on using up the input.
    trailing.insert(trailing.end(), {0, 0, 0, 0});
    const Bytes& nulInText = py[1].bytes;
    const Case cases[] = {
        {"count above the bytes", oversized},
        {"count above the maximum", aboveMax},
        {"boolean 2", badBool},
        {"text above the bytes", longText},
        {"trailing bytes", trailing},
    };
    for (const Case& c : cases) {
        // Each case has its own capture, so the message of an earlier case cannot satisfy the
        // check.
        platform::log::LogCapture capture;
        Decoded<QDSP_RemoteSPUpdateReq80> d(QDSP_MSG_REMOTE_SP_UPDATE_REQ, c.bytes);
        EXPECT_EQ(d.status, QDSPStatus::Malformed) << c.what;
        EXPECT_TRUE(capture.Contains("Malformed QDSP_RemoteSPUpdateReq80")) << c.what;
    }
    // The text has three characters on the wire, but as a C string it would end after "a". It is
    // refused, since the rest would be lost without notice.
    Decoded<QDSP_RemoteSPInfoReq> nul(QDSP_MSG_REMOTE_SP_INFO_REQ, nulInText);
    EXPECT_EQ(nul.status, QDSPStatus::Malformed);
    // This call does not use the holder, because report points at literals and a local package,
    // which must not be freed.
    EXPECT_EQ(QDSP_DecodeRecord(0x3C0000FF, good.data(), good.size(), &report),
              QDSPStatus::UnknownType);
}

TEST(XdrRecords, EncodingRefusesWhatCannotBeRead) {
    QDSP_RemoteSPUpdateReq80 report{};
    // The count promises two packages while the pointer is null; encoding must refuse this before
    // it reads an element.
    report.packageCount = 2;  // count without elements
    Bytes bytes;
    EXPECT_EQ(QDSP_EncodeRecord(QDSP_MSG_REMOTE_SP_UPDATE_REQ, &report, bytes),
              QDSPStatus::Unencodable);
    // One character above the limit is refused, and the text further down with exactly the limit
    // is accepted, which fixes the boundary from both sides.
    std::string big(QDSP_MAX_TEXT + 1, 'x');
    QDSP_RemoteSPInfoReq info{big.data()};
    EXPECT_EQ(QDSP_EncodeRecord(QDSP_MSG_REMOTE_SP_INFO_REQ, &info, bytes),
              QDSPStatus::Unencodable);
    std::string large(QDSP_MAX_TEXT, 'y');  // needs the buffer to grow
    info.remoteHostName = large.data();
    ASSERT_EQ(QDSP_EncodeRecord(QDSP_MSG_REMOTE_SP_INFO_REQ, &info, bytes), QDSPStatus::Ok);
    // The 8 bytes are the boolean and the length, four each; the text adds no padding. The exact
    // size also shows that the two refused attempts left nothing in the reused vector.
    EXPECT_EQ(bytes.size(), 8 + large.size());
}

TEST(QdsDatabuf, ExternalStorageIsNeverFreedAndValidLengthIsClamped) {
    // The server's send buffer: 65489 bytes of memory declared with a capacity of 65488.
    std::vector<std::uint8_t> memory(65489, 0xEE);
    {
        qdsDatabuf_v2 buffer;
        // The valid length passed in is one more than the capacity, and it is cut down to 65488.
        buffer.AttachExternal(memory.data(), 65488, 65489);
        EXPECT_FALSE(buffer.OwnsStorage());
        EXPECT_EQ(buffer.GetValidLength(), 65488u);
        buffer.ZeroFill();
        EXPECT_EQ(memory[65487], 0);
        // The last byte lies outside the declared capacity and serves as a marker: ZeroFill must
        // clear offset 65487 and stop there.
        EXPECT_EQ(memory[65488], 0xEE);
        auto* rsp = buffer.Record<QDSP_RemoteSPUpdateRsp>();
        ASSERT_NE(rsp, nullptr);
        rsp->errorText = Text("Null receive data buffer");
        rsp->status = 1;
        Bytes bytes;
        ASSERT_EQ(buffer.EncodeRecord(QDSP_MSG_REMOTE_SP_UPDATE_RSP, bytes), 0);
        // Decoding into the attached storage: the record's texts belong to the buffer now.
        ASSERT_EQ(buffer.DecodeRecord(QDSP_MSG_REMOTE_SP_UPDATE_RSP, bytes.data(), bytes.size()),
                  0);
        // Decoding must reuse the attached memory and not switch to storage of its own, so the
        // data pointer stays the same.
        EXPECT_EQ(buffer.GetData(), memory.data());
        EXPECT_STREQ(buffer.Record<QDSP_RemoteSPUpdateRsp>()->errorText,
                     "Null receive data buffer");
    }  // destruction frees the decoded text, not the vector's memory (ASan would report it)
    EXPECT_EQ(memory[65488], 0xEE);

    qdsDatabuf_v2 receive;  // not prepared: decoding makes its own storage
    const Bytes bytes =
        Py({{"encode", QDSP_MSG_CHECK_SPACE_RSP, "{\"status\":0,\"availableKB\":4096}"}})[0].bytes;
    ASSERT_EQ(receive.DecodeRecord(QDSP_MSG_CHECK_SPACE_RSP, bytes.data(), bytes.size()), 0);
    EXPECT_TRUE(receive.OwnsStorage());
    // The valid length is the size of the decoded struct in memory, not the number of bytes
    // received.
    EXPECT_EQ(receive.GetValidLength(), sizeof(QDSP_CheckSpaceRsp));
    EXPECT_EQ(receive.Record<QDSP_CheckSpaceRsp>()->availableKB, 4096u);
    // Three bytes are fewer than one XDR word, so decoding fails, and the buffer must then no
    // longer report the type of the record it held before.
    EXPECT_NE(receive.DecodeRecord(QDSP_MSG_CHECK_SPACE_RSP, bytes.data(), 3), 0);
    EXPECT_EQ(receive.GetRecordType(), 0u);
    receive.Release();
    EXPECT_EQ(receive.GetData(), nullptr);
}
