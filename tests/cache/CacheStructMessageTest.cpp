// The binary record of a cache listing, checked byte for byte against Python's xdrlib in both
// directions (tests/platform/xdr/qdsp_xdr.py reads and writes the records independently).
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/log/LogCapture.h"
#include "platform/xdr/QDSPCodec.h"
#include "platform/xdr/QDSPRecords.h"
#include "src/cache/QDUpdateCache.h"
#include "tests/cache/CacheTestSupport.h"
#include "tests/support/Process.h"
#include "tests/support/TreePaths.h"

namespace {

using cachetest::CacheTest;

// Turns a cache listing into the QDSP record and back, with Python's xdrlib as an independent
// judge of the bytes. CacheStruct_Message fills the record and QDSP_EncodeRecord makes bytes that
// a Python program prints; the other way, a script writes the bytes, QDSP_DecodeRecord reads them
// and Message_CacheStruct fills the listing. A record filled from a listing is freed with
// FreeCacheMessage, a decoded one with QDSP_FreeRecord. Further tests change a valid record until
// it is refused, and pass a generated cache through both conversions without encoding it.
const std::string kScript = std::string(UPD_SOURCE_DIR) + "/tests/platform/xdr/qdsp_xdr.py";

// Prints one line per carried OS record of a 0x3C000018 reply that qdsp_xdr.py reads with xdrlib
// (every byte must belong to the record): "<rel> <os> <sp> <valid> add=<names> spu=<names>
// ini=<name:pkgs:space:flag>".
const char* kSummary = R"(
import os, sys, warnings
warnings.filterwarnings("ignore", category=DeprecationWarning)
sys.path.insert(0, os.path.dirname(sys.argv[1]))
import qdsp_xdr, xdrlib
u = xdrlib.Unpacker(open(sys.argv[2], "rb").read())
rec = qdsp_xdr.unpack(u, "GetRemoteCacheInfoRsp")["cache"]
u.done()
for r in rec["releases"]:
    print("release", r["releaseId"], "need", ",".join(map(str, r["needOS"])))
    for o in r["os"]:
        if o["osId"] == 0 and not o["additional"]: continue
        ini = ";".join("%s:%s:%s:%d:%d" % (i["name"], i["packages"], i["requiredUpdates"],
                       i["spaceRequired"], i["isSPUpdate"]) for i in o["ini"])
        print(r["releaseId"], o["osId"], o["spText"], o["spValid"],
              "add=" + ",".join(a["name"] for a in o["additional"]),
              "spu=" + ",".join(a["name"] for a in o["spUpdates"]), "ini=" + ini)
)";

class CacheStructMessage : public CacheTest {
  protected:
    CacheStructMessage() { cachetest::SetReleases({16, 15, 14}); }

    // A listing of the three positions 16, 15, 14 with contents in all of them.
    UpdatesAtCache Listing() {
        UpdatesAtCache listing;
        m_cache.InitCacheInfo(&listing);
        // Releases 16 and 15 get contents on purpose: with blank entries the test could not show
        // that the conversion leaves those positions out.
        for (int i = 0; i < 3; ++i) {
            listing.m_updatesForVersion[i].m_releaseId = 16 - i;
            listing.m_updatesForVersion[i].m_needOSIds = {1, 3, 9};
            listing.m_updatesForVersion[i].m_updatesForOS[3].m_osId = 3;
            listing.m_updatesForVersion[i].m_updatesForOS[3].m_additionalUpdates = {"winx64_a_1"};
        }
        UpdatesForOS& win = listing.m_updatesForVersion[2].m_updatesForOS[1];
        win.m_osId = 1;
        // The letter is part of the version: "SP10a" crosses as the text "10a", without the
        // prefix.
        win.m_spVersion = _SPVersion("SP10a");
        win.m_spValid = false;
        win.m_spUpdates = {"win_s_1", "win_s_2"};
        win.m_additionalUpdates = {"win_a_1"};
        INIInfoForPatch ini;
        ini.PatchName = "win_s_1";
        ini.Packages = "Base,";
        ini.Requires = "None";
        // Larger than 4294967295, so a 32-bit field anywhere on the way would change the printed
        // number.
        ini.SpaceReqd = 5000000000ULL;
        ini.IsSPUpdate = true;
        ini.TransactionID = "77";  // does not cross
        win.m_iniInfo = {ini};
        UpdatesForOS& linux = listing.m_updatesForVersion[2].m_updatesForOS[9];
        linux.m_osId = 9;  // no service pack, yet service-pack updates
        linux.m_spUpdates = {"linux_s_1"};
        return listing;
    }

    std::string File(const std::string& name) const { return m_dir.str() + "/" + name; }

    QDUpdateCache m_cache{3, false};
};

TEST_F(CacheStructMessage, ListingBytesReadByXdrlib) {
    UpdatesAtCache listing = Listing();
    // Starts as zeros, so the parts that the conversion leaves alone have counts of 0 and null
    // pointers when the record is encoded and freed.
    QDSP_GetRemoteCacheInfoRsp reply{};
    ASSERT_TRUE(m_cache.CacheStruct_Message(&listing, &reply.cache));
    // Only the position of release 14 is filled.
    EXPECT_EQ(reply.cache.releases[0].releaseId, 0);
    EXPECT_EQ(reply.cache.releases[1].releaseId, 0);
    EXPECT_EQ(reply.cache.releases[0].os[3].additional, nullptr);
    std::vector<std::uint8_t> bytes;
    // Encoding comes before the free call, because it follows the pointers held in the record.
    ASSERT_EQ(QDSP_EncodeRecord(QDSP_MSG_GET_REMOTE_CACHE_INFO_RSP, &reply, bytes), QDSPStatus::Ok);
    ASSERT_TRUE(m_cache.FreeCacheMessage(&reply.cache));
    ASSERT_TRUE(m_cache.FreeCacheMessage(&reply.cache));  // twice frees nothing
    {
        // The inner block closes the stream, which writes out the buffered bytes before Python
        // opens the file.
        std::ofstream out(File("record.bin"), std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
    }
    // With -c, sys.argv[1] is the first argument after the program: the script path, whose folder
    // is put on the import path. The record file is sys.argv[2].
    const auto result =
        testsupport::RunCommand({"python3", "-c", kSummary, kScript, File("record.bin")});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    // Releases 16 and 15 were filled but print as 0 with no needs. In the line of OS 1, the 0
    // after 10a is the cleared valid flag, and 5000000000 came through whole. OS 3 and 9 have no
    // service pack, so their text prints as None, which does not keep linux_s_1 from crossing.
    EXPECT_EQ(result.output,
              "release 0 need \n"
              "release 0 need \n"
              "release 14 need 1,3,9\n"
              "14 1 10a 0 add=win_a_1 spu=win_s_1,win_s_2 ini=win_s_1:Base,:None:5000000000:1\n"
              "14 3 None 0 add=winx64_a_1 spu= ini=\n"
              "14 9 None 0 add= spu=linux_s_1 ini=\n");
}

TEST_F(CacheStructMessage, XdrlibBytesReadIntoListing) {
    // The arguments sp, add and ini are pasted in as JSON, so the caller supplies the quotes, or
    // null for no service pack. Each entry also carries the update s1, which shows that updates
    // arrive with or without a service-pack text.
    auto os = [](int id, const char* sp, int valid, const char* add, const char* ini) {
        return std::string("{\"osId\":") + std::to_string(id) + ",\"spText\":" + sp +
               ",\"spValid\":" + std::to_string(valid) + ",\"additional\":[" + add +
               "],\"spUpdates\":[{\"name\":\"s1\"}],\"ini\":[" + ini + "]}";
    };
    // Makes 14 OS entries: the given one at index 0 and 13 with OS id 0 behind it.
    auto release = [&](int id, const std::string& first) {
        std::string text = "{\"releaseId\":" + std::to_string(id) + ",\"os\":[" + first;
        for (int j = 1; j < 14; ++j) {
            text += "," + os(0, "null", 1, "", "");
        }
        return text + "],\"needOS\":[1,16]}";
    };
    const std::string ini =
        "{\"name\":\"n\",\"packages\":\"p,\",\"rebootPackages\":\"r\",\"requiredUpdates\":null,"
        "\"obsoletes\":\"o\",\"aliasName\":\"a\",\"spaceRequired\":12,\"isSPUpdate\":1}";
    // The release under test stands between two with id 0, so a mix-up of positions would show.
    auto encode = [&](const std::string& first) {
        const std::string json =
            "{\"cachePath\":\"/c\",\"userName\":null,\"password\":null,"
            "\"cache\":{\"releases\":[" +
            release(0, os(0, "null", 1, "", "")) + "," + release(13, first) + "," +
            release(0, os(0, "null", 1, "", "")) + "]},\"status\":0,\"errorText\":null}";
        const auto r = testsupport::RunCommand(
            {"python3", kScript, "encode", "0x3C000018", json, File("in.bin")});
        EXPECT_EQ(r.exitCode, 0) << r.output;
        std::ifstream in(File("in.bin"), std::ios::binary);
        // The default-made second iterator marks the end of the stream, so the whole file is read,
        // zero bytes included.
        return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
    };
    // Every OS record names OS id 0 here except the first, which stands at index 0.
    const std::vector<std::uint8_t> bytes =
        encode(os(1, "\"12b\"", 0, "{\"name\":\"win_a_1\"},{\"name\":\"win_a_2\"}", ini.c_str()));
    QDSP_GetRemoteCacheInfoRsp reply{};
    ASSERT_EQ(
        QDSP_DecodeRecord(QDSP_MSG_GET_REMOTE_CACHE_INFO_RSP, bytes.data(), bytes.size(), &reply),
        QDSPStatus::Ok);
    UpdatesAtCache listing;
    ASSERT_TRUE(m_cache.Message_CacheStruct(&reply.cache, &listing));
    // Freed before the listing is looked at, so the assertions below read texts that the listing
    // owns and not memory of the record.
    QDSP_FreeRecord(QDSP_MSG_GET_REMOTE_CACHE_INFO_RSP, &reply);
    EXPECT_EQ(listing.m_updatesForVersion[0].m_releaseId, 0);
    const UpdatesForVersion& r = listing.m_updatesForVersion[1];
    ASSERT_EQ(r.m_releaseId, 13);
    EXPECT_EQ(r.m_needOSIds, (std::vector<int32_t>{1, 16}));
    // An entry keeps the position it had in the record: OS id 1 stands at index 0 and is not moved
    // to index 1.
    const UpdatesForOS& e = r.m_updatesForOS[0];
    EXPECT_EQ(e.m_osId, 1);
    EXPECT_EQ(e.m_spVersion.ToStr(false), "12b");
    EXPECT_FALSE(e.m_spValid);
    EXPECT_EQ(e.m_additionalUpdates, (std::vector<std::string>{"win_a_1", "win_a_2"}));
    EXPECT_EQ(e.m_spUpdates, (std::vector<std::string>{"s1"}));
    ASSERT_EQ(e.m_iniInfo.size(), 1u);
    EXPECT_EQ(e.m_iniInfo[0].PatchName, "n");
    // A null text in the record becomes an empty string in the listing.
    EXPECT_EQ(e.m_iniInfo[0].Requires, "");
    EXPECT_EQ(e.m_iniInfo[0].RebootPackages, "r");
    EXPECT_EQ(e.m_iniInfo[0].SpaceReqd, 12u);
    EXPECT_TRUE(e.m_iniInfo[0].IsSPUpdate);
    // Without a service-pack text the entry keeps the reset version, its updates all the same.
    const UpdatesForOS& none = r.m_updatesForOS[1];
    EXPECT_EQ(none.m_spVersion.getMajorNum(), -1);
    EXPECT_TRUE(none.m_spValid);
    EXPECT_EQ(none.m_spUpdates, (std::vector<std::string>{"s1"}));
}

// A single value out of bounds refuses the whole record. The checks cover text length, release and
// OS ids, counts against their arrays, and missing names.
TEST_F(CacheStructMessage, BoundsOfAReceivedRecord) {
    struct Case {
        const char* what;
        // A plain function pointer takes lambdas without captures, so the values they need are
        // static; these also outlive the record that points to them.
        void (*mutate)(QDSP_UpdatesAtCache&);
    };
    static char longText[] = "1234567890123";  // 13 characters: the longest accepted
    static char tooLong[] = "12345678901234";
    static QDSP_UpdateName nullName{nullptr};
    const Case cases[] = {
        {"service-pack text of 14 characters",
         [](QDSP_UpdatesAtCache& r) { r.releases[0].os[1].spText = tooLong; }},
        {"release id above 14", [](QDSP_UpdatesAtCache& r) { r.releases[0].releaseId = 15; }},
        {"negative release id", [](QDSP_UpdatesAtCache& r) { r.releases[2].releaseId = -1; }},
        {"count without array",
         [](QDSP_UpdatesAtCache& r) { r.releases[0].os[2].spUpdateCount = 3; }},
        {"count above maximum",
         [](QDSP_UpdatesAtCache& r) {
             // The pointer is non-null so that the count alone causes the refusal. It does not
             // lead to that many ids, so the count has to be checked before the array is read.
             r.releases[0].needOSCount = QDSP_MAX_ENTRIES + 1;
             r.releases[0].needOS = reinterpret_cast<std::int32_t*>(&r);
         }},
        {"missing name",
         [](QDSP_UpdatesAtCache& r) {
             r.releases[0].os[1].additionalCount = 1;
             r.releases[0].os[1].additional = &nullName;
         }},
        // OS ids name folders and OS names on the receiving side: only ids of the OS table.
        {"OS id outside the OS table",
         [](QDSP_UpdatesAtCache& r) { r.releases[0].os[6].osId = 40; }},
        {"negative OS id", [](QDSP_UpdatesAtCache& r) { r.releases[0].os[3].osId = -3; }},
        {"need-OS id outside the OS table",
         [](QDSP_UpdatesAtCache& r) {
             // 1 is a valid id and 35 is not, so a check that looked at the first element alone
             // would let the list pass.
             static std::int32_t needs[] = {1, 35};
             r.releases[0].needOSCount = 2;
             r.releases[0].needOS = needs;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QDSP_UpdatesAtCache record{};
        record.releases[0].releaseId = 12;
        record.releases[0].os[1].spText = longText;
        UpdatesAtCache listing;
        // The unchanged record, with its text at the limit of 13 characters, is accepted first.
        // That ties the refusal below to the one change made, and it leaves release 12 in the
        // listing.
        ASSERT_TRUE(m_cache.Message_CacheStruct(&record, &listing));
        EXPECT_EQ(listing.m_updatesForVersion[0].m_releaseId, 12);  // accepted
        c.mutate(record);
        platform::log::LogCapture log;
        EXPECT_FALSE(m_cache.Message_CacheStruct(&record, &listing));
        EXPECT_TRUE(log.Contains("Refusing the cache listing received"));
        // It was 12 after the first call. The 0 shows that a refused record clears the listing, so
        // old contents cannot be taken for the new ones.
        EXPECT_EQ(listing.m_updatesForVersion[0].m_releaseId, 0);
        EXPECT_TRUE(m_cache.IsCacheEmpty(&listing));
    }
}

TEST_F(CacheStructMessage, GeneratedCacheRoundTrip) {
    samplecache::SampleOptions o;
    o.kinds = {"14"};
    o.osIds = {1, 9};
    Generate(o);
    UpdatesAtCache listing;
    ASSERT_TRUE(
        m_cache.GetAllUpadtesFromCache(CacheProp{Cache(), "", "", false, "", ""}, &listing, false));
    // Comes after the listing is read, as the records belong to the updates named in it. Without
    // this step the loop over the records below would have nothing to compare.
    ASSERT_TRUE(m_cache.GetINIInfo(&listing, Cache()));
    QDSP_UpdatesAtCache record{};
    ASSERT_TRUE(m_cache.CacheStruct_Message(&listing, &record));
    UpdatesAtCache back;
    ASSERT_TRUE(m_cache.Message_CacheStruct(&record, &back));
    m_cache.FreeCacheMessage(&record);
    for (int os : {1, 9}) {
        const UpdatesForOS& a = listing.m_updatesForVersion[2].m_updatesForOS[os];
        const UpdatesForOS& b = back.m_updatesForVersion[2].m_updatesForOS[os];
        // Compared as text, the form in which the version crosses.
        EXPECT_EQ(a.m_spVersion.ToStr(false), b.m_spVersion.ToStr(false));
        EXPECT_EQ(a.m_spUpdates, b.m_spUpdates);
        EXPECT_EQ(a.m_additionalUpdates, b.m_additionalUpdates);
        // Stops the test on unequal sizes, because the loop uses one index for both lists.
        ASSERT_EQ(a.m_iniInfo.size(), b.m_iniInfo.size());
        for (size_t i = 0; i < a.m_iniInfo.size(); ++i) {
            EXPECT_EQ(a.m_iniInfo[i].Packages, b.m_iniInfo[i].Packages);
            EXPECT_EQ(a.m_iniInfo[i].AliasName, b.m_iniInfo[i].AliasName);
            EXPECT_EQ(b.m_iniInfo[i].TransactionID, "");
        }
    }
}

}  // namespace
