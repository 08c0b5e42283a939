// The appliance OS patch files a cache lists for a remote cache's request, on a generated cache:
// the three families with checksums checked against zlib, one Unix computation for several Unix
// entries, the remote cache's own mini configuration, listed files the cache lacks left out, and
// hostile names and configurations failing the request.
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "platform/log/LogCapture.h"
#include "src/cache/QDUpdateCache.h"
#include "src/cache/requests/AppliancePatchesInCache.h"
#include "tests/cache/CacheTestSupport.h"
#include "tests/support/TempDir.h"
#include "tools/samplecache/SampleWriter.h"

namespace fs = std::filesystem;
using UpdatePatches::ApplianceFilesInfo;
using UpdatePatches::File;
using UpdatePatches::QDApplianceMainOSType;
using UpdatePatches::QDApplianceOSInfo;
using UpdatePatches::QDApplianceOSInfoList;

namespace {

using tNameToChecksum = std::map<std::string, std::string>;

// The standard CRC-32 of a file in decimal, by zlib.
std::string Crc(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const uLong crc = crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(bytes.data()),
                            static_cast<uInt>(bytes.size()));
    return std::to_string(crc);
}

class AppliancePatchesInCacheTest : public cachetest::CacheTest {
  protected:
    void SetUp() override {
        samplecache::SampleOptions o;
        o.kinds = {"appliance"};
        o.osIds = {3, 16};
        Generate(o);
        m_unixOS = samplecache::OSName(16);
    }

    fs::path Appliance() const { return fs::path(Cache()) / "QDAppliance"; }

    static QDApplianceOSInfo Entry(const std::string& name, int type) {
        QDApplianceOSInfo entry;
        entry.SetString(QDApplianceOSInfo::kName, name);
        entry.SetInt(QDApplianceOSInfo::kType, type);
        return entry;
    }

    // The whole request with no releases and these appliance OSes; the result by family, name to
    // checksum.
    bool Request(const std::vector<QDApplianceOSInfo>& entries, const std::string& remote,
                 std::map<int, tNameToChecksum>& result) {
        QDUpdateCache cache(5, true);
        QDApplianceOSInfoList list;
        list.SetObjectList(QDApplianceOSInfoList::kOSInfoList, entries);
        std::vector<UpdatePatches::FilesForRel> requested, output;
        std::vector<UpdatePatches::PackageDesc> packages;
        std::map<QDApplianceMainOSType, ApplianceFilesInfo> appliance;
        const bool ok =
            cache.GetCacheFilesFromXML(Cache(), &requested, nullptr, &packages, &output, remote, "",
                                       nullptr, false, "", &appliance, &list, "");
        for (const auto& [type, info] : appliance) {
            std::vector<File> files;
            info.GetObjectList(ApplianceFilesInfo::kFiles, files);
            for (const File& file : files)
                result[type][file.GetStringOr(File::kName)] = file.GetStringOr(File::kChecksum);
        }
        return ok;
    }

    tNameToChecksum ExpectedUnix(const std::string& config, const std::string& archive) {
        tNameToChecksum expected;
        for (const char* name : {"Base", "FileSystemCore", "FileSystem", "MediaAgent"}) {
            const std::string relative = "Unix/" + m_unixOS + "/" + name + ".rpm";
            expected["QDAppliance\\Unix\\" + m_unixOS + "\\" + name + ".rpm"] =
                Crc(Appliance() / relative);
        }
        expected["QDAppliance\\" + config] = Crc(Appliance() / config);
        expected["QDAppliance\\Unix\\" + archive] = Crc(Appliance() / "Unix" / archive);
        return expected;
    }

    std::string m_unixOS;
};

TEST_F(AppliancePatchesInCacheTest, ThreeFamiliesWithTheirChecksums) {
    platform::log::LogCapture log(2);
    std::map<int, tNameToChecksum> result;
    ASSERT_TRUE(Request({Entry("Windows Server 2019", 2), Entry("SQL Server 2019", 1),
                         Entry(m_unixOS, 0), Entry("another-unix", 0)},
                        "rc1", result));
    tNameToChecksum windows;
    for (const char* name : {"Base", "FileSystemCore", "FileSystem", "MediaAgent"})
        windows[std::string("QDAppliance/Windows/") + name + ".msi"] =
            Crc(Appliance() / "Windows" / (std::string(name) + ".msi"));
    const std::string config = Crc(Appliance() / "QDApplianceConfig_Windows.xml");
    windows["QDAppliance/QDApplianceConfig_Windows.xml"] = config;
    EXPECT_EQ(result[2], windows);
    // Sent as the configuration writes it: its own separators, its own checksum text.
    EXPECT_EQ(result[1], (tNameToChecksum{{"QDAppliance/MSSQL\\SQLServerPatch.msp",
                                           Crc(Appliance() / "MSSQL" / "SQLServerPatch.msp")},
                                          {"QDAppliance/QDApplianceConfig_Windows.xml", config}}));
    // The first Unix package's checksum is hexadecimal in the configuration, decimal here.
    EXPECT_EQ(result[0], ExpectedUnix("QDApplianceConfig_Unix.xml", "repodata.tar"));
    EXPECT_TRUE(log.Contains("Skipping calculating of unsupported Appliance OS type [0]"));
    // The edition no entry names is not listed.
    for (const auto& [type, files] : result)
        for (const auto& [name, checksum] : files)
            EXPECT_EQ(name.find("2022"), std::string::npos) << name;
}

TEST_F(AppliancePatchesInCacheTest, TheRemoteCachesMiniConfigurationAndWhatTheCacheHolds) {
    const std::string own = "QDApplianceMiniConfig_rc1_-_repoA.xml";
    const std::string text =
        "<UnixQDApplianceOSPatches><unixOSList><QDApplianceUnixOSInfo osName=\"" + m_unixOS +
        "\"><files><BinaryV11 path=\"Unix/" + m_unixOS + "/Base.rpm\" checksum=\"0x" +
        [&] {
            std::stringstream hex;
            hex << std::hex << std::stoul(Crc(Appliance() / "Unix" / m_unixOS / "Base.rpm"));
            return hex.str();
        }() +
        "\"/><BinaryV11 path=\"Unix\\" + m_unixOS +
        "\\Missing.rpm\" checksum=\"1\"/></files></QDApplianceUnixOSInfo></unixOSList>"
        "</UnixQDApplianceOSPatches>";
    std::ofstream(Appliance() / own) << text;
    std::ofstream(Appliance() / "QDApplianceMiniConfig_rc2_-_repoB.xml") << text;
    std::ofstream(Appliance() / "Unix" / "repoA.tar") << "repository A";

    std::map<int, tNameToChecksum> mine;
    ASSERT_TRUE(Request({Entry(m_unixOS, 0)}, "rc1", mine));
    EXPECT_EQ(mine[0],
              (tNameToChecksum{
                  {"QDAppliance\\Unix\\" + m_unixOS + "\\Base.rpm",
                   Crc(Appliance() / "Unix" / m_unixOS / "Base.rpm")},
                  {"QDAppliance\\" + own, Crc(Appliance() / own)},
                  {"QDAppliance\\Unix\\repoA.tar", Crc(Appliance() / "Unix" / "repoA.tar")},
              }));

    // Another remote cache's mini configuration is not used: rc3 gets the fixed one, less a
    // package the cache lacks.
    tNameToChecksum expected = ExpectedUnix("QDApplianceConfig_Unix.xml", "repodata.tar");
    expected.erase("QDAppliance\\Unix\\" + m_unixOS + "\\MediaAgent.rpm");
    fs::remove(Appliance() / "Unix" / m_unixOS / "MediaAgent.rpm");
    std::map<int, tNameToChecksum> other;
    ASSERT_TRUE(Request({Entry(m_unixOS, 0)}, "rc3", other));
    EXPECT_EQ(other[0], expected);

    // A name may hold the separator: the file of "rc3_-_east" is that cache's, never rc3's.
    const std::string east = "QDApplianceMiniConfig_rc3_-_east_-_repoE.xml";
    std::ofstream(Appliance() / east) << text;
    std::ofstream(Appliance() / "Unix" / "repoE.tar") << "repository E";
    std::map<int, tNameToChecksum> again;
    ASSERT_TRUE(Request({Entry(m_unixOS, 0)}, "rc3", again));
    EXPECT_EQ(again[0], expected);
    std::map<int, tNameToChecksum> itsOwn;
    ASSERT_TRUE(Request({Entry(m_unixOS, 0)}, "rc3_-_east", itsOwn));
    EXPECT_EQ(itsOwn[0],
              (tNameToChecksum{
                  {"QDAppliance\\Unix\\" + m_unixOS + "\\Base.rpm",
                   Crc(Appliance() / "Unix" / m_unixOS / "Base.rpm")},
                  {"QDAppliance\\" + east, Crc(Appliance() / east)},
                  {"QDAppliance\\Unix\\repoE.tar", Crc(Appliance() / "Unix" / "repoE.tar")},
              }));
}

// A Unix configuration's checksum is decimal text or hexadecimal with "0x"; a leading zero is
// still decimal. A checksum that is no such number fails the Unix list rather than send a
// made-up one, with which the remote cache would hold or fetch again a file that never matches.
TEST_F(AppliancePatchesInCacheTest, UnixChecksumsAreDecimalOrHexadecimalAndNothingElse) {
    struct Case {
        const char* text;
        const char* sent;  // nullptr: the request fails
    };
    const Case cases[] = {
        {"31", "31"},
        {"0x1F", "31"},
        {"0X1f", "31"},
        {"010", "10"},
        {"18446744073709551615", "18446744073709551615"},
        {"abc", nullptr},
        {"12abc", nullptr},
        {"", nullptr},
        {"-1", nullptr},
        {"0x", nullptr},
        {"18446744073709551616", nullptr},
    };
    const std::string base = "Unix/" + m_unixOS + "/Base.rpm";
    std::ofstream(Appliance() / "Unix" / "repoC.tar") << "repository C";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::ofstream(Appliance() / "QDApplianceMiniConfig_rc5_-_repoC.xml", std::ios::trunc)
            << "<UnixQDApplianceOSPatches><unixOSList><QDApplianceUnixOSInfo osName=\"" + m_unixOS +
                   "\"><files><BinaryV11 path=\"" + base + "\" checksum=\"" + c.text +
                   "\"/></files></QDApplianceUnixOSInfo></unixOSList></UnixQDApplianceOSPatches>";
        std::map<int, tNameToChecksum> result;
        const bool ok = Request({Entry(m_unixOS, 0)}, "rc5", result);
        EXPECT_EQ(ok, c.sent != nullptr);
        if (ok) {
            EXPECT_EQ(result[0]["QDAppliance\\Unix\\" + m_unixOS + "\\Base.rpm"], c.sent);
        }
    }
}

TEST_F(AppliancePatchesInCacheTest, HostileNamesAndConfigurationsFailTheRequest) {
    std::map<int, tNameToChecksum> result;
    for (const char* name : {"../rc1", "rc/1", "..", "rc\\1"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(Request({Entry(m_unixOS, 0)}, name, result));
    }
    // A Windows configuration naming a file outside the appliance folder.
    const fs::path config = Appliance() / "QDApplianceConfig_Windows.xml";
    std::stringstream text;
    text << std::ifstream(config).rdbuf();
    std::string content = text.str();
    content.replace(content.find("path=\"Windows/Base.msi\""), 23, "path=\"../../etc/passwd\"");
    std::ofstream(config, std::ios::trunc) << content;
    result.clear();
    EXPECT_FALSE(Request({Entry("Windows Server 2019", 2)}, "rc1", result));
    EXPECT_TRUE(result.empty());
    // An appliance folder without files is no failure and lists nothing.
    fs::remove_all(Appliance());
    fs::create_directories(Appliance());
    EXPECT_TRUE(Request({Entry("Windows Server 2019", 2)}, "rc1", result));
    EXPECT_TRUE(result.empty());
}

}  // namespace
