// The loose updates listed for a content-delivery download, on generated loose-updates folders:
// the records against what the shell finds in the folder (names sorted by sort(1) in the C locale,
// checksums of the updates' executables computed by Python's zlib), the service pack's folder from
// the first hotfix on, pre-release updates passed over, and the failure and empty cases.
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "platform/log/LogCapture.h"
#include "platform/version/SPVersion.h"
#include "src/cache/QDUpdateCache.h"
#include "src/shared/catalog/OSTypeLookups.h"
#include "tests/cache/CacheTestSupport.h"
#include "tests/support/Process.h"

namespace {

using UpdatePatches::BinaryV11;

constexpr int kOsId = 3;

struct Record {
    std::string name, checksum, os, path;
    bool operator==(const Record&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Record& r) {
    return out << "{" << r.name << " " << r.checksum << " " << r.os << " " << r.path << "}";
}

std::vector<Record> Records(const std::vector<BinaryV11>& media) {
    std::vector<Record> records;
    for (const BinaryV11& m : media)
        records.push_back({m.GetStringOr(BinaryV11::kName), m.GetStringOr(BinaryV11::kChecksum),
                           m.GetStringOr(BinaryV11::kOSText), m.GetStringOr(BinaryV11::kPath)});
    return records;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        if (!line.empty())
            lines.push_back(line);
    return lines;
}

// A loose-updates folder written by the generator with the i-th update's name marked by the i-th
// mark (the generator writes the names in listing order: same prefix, rising four-digit ids).
std::string WriteLooseUpdates(const std::string& root, const std::vector<std::string>& marks) {
    samplecache::SampleOptions options;
    options.root = root;
    options.kinds = {"16"};
    options.osIds = {kOsId};
    options.spVersions = {10};
    options.updatesPerOS = static_cast<int>(marks.size());
    options.filesPerUpdate = 1;
    options.cuPacks = 0;
    options.looseUpdateMarks = marks;
    samplecache::SampleManifest manifest;
    std::string error;
    EXPECT_TRUE(samplecache::GenerateSampleCache(options, manifest, error)) << error;
    for (const samplecache::ManifestUnit& unit : manifest.units) {
        if (unit.kind == "update") {
            return root + "/" + unit.path.substr(0, unit.path.rfind('/'));
        }
    }
    ADD_FAILURE() << "no loose update written";
    return std::string();
}

// What a folder should give: its update folders in C-locale order (the listing order), pre-release
// ones left out, each with the checksum of its executable as Python's zlib computes it over the
// bytes the generator defines for it ("<name>.exe" and a line break; decimal for a Windows OS),
// "0" when the folder has no updatesChecksum.txt, the OS id as text, a hotfix and everything listed
// after it in the service pack's folder.
std::vector<Record> ExpectedRecords(const std::string& folder, const std::string& spFolder) {
    const auto found = testsupport::RunShell(
        "cd '" + folder +
        "' && for d in */; do d=${d%/}; case $d in *PreRelease*) continue;; esac; "
        "if [ -f \"$d/updatesChecksum.txt\" ]; then echo \"$d\"; else echo \"$d -\"; fi; "
        "done | LC_ALL=C sort | python3 -c 'import sys, zlib\n"
        "for line in sys.stdin:\n"
        "    name, *missing = line.split()\n"
        "    print(name, 0 if missing else zlib.crc32((name + \".exe\\n\").encode()))'");
    EXPECT_EQ(found.exitCode, 0) << found.output;
    std::vector<Record> expected;
    bool fromHotfixOn = false;
    for (const std::string& line : Lines(found.output)) {
        const std::string name = line.substr(0, line.find(' '));
        const std::string checksum = line.substr(line.find(' ') + 1);
        fromHotfixOn = fromHotfixOn || name.find("-HotFix-") != std::string::npos;
        expected.push_back({name + ".exe", checksum, std::to_string(kOsId),
                            std::string(GetOSNameFromId(kOsId)) +
                                (fromHotfixOn ? "/" + spFolder + "/Updates/" : "/Updates/") + name +
                                ".exe"});
    }
    return expected;
}

class ContentDeliveryLooseUpdatesTest : public cachetest::CacheTest {
  protected:
    void SetUp() override {
        // Written in this order: plain, hotfix, plain, a pre-release hotfix, plain.
        m_folder = WriteLooseUpdates(Cache(), {"", "-HotFix-1", "", "-HotFix-2_PreRelease", ""});
        ASSERT_FALSE(m_folder.empty());
    }

    std::vector<Record> Expected(const std::string& spFolder) {
        return ExpectedRecords(m_folder, spFolder);
    }

    std::string m_folder;  // the generated loose-updates folder
};

TEST_F(ContentDeliveryLooseUpdatesTest, RecordsFollowTheListing) {
    QDUpdateCache cache(31, false);
    std::vector<int> packages;
    _SPVersion sp("SP10");
    std::vector<BinaryV11> media;
    platform::log::LogCapture log(1);
    ASSERT_TRUE(cache.GetLooseUpdatesForAkamaiDownload(m_folder, kOsId, 0, packages, sp, &media));
    const std::vector<Record> expected = Expected("SP10");
    ASSERT_EQ(expected.size(), 4u);
    EXPECT_EQ(Records(media), expected);
    EXPECT_TRUE(log.Contains("Skipping friendly update ["));
    EXPECT_TRUE(log.Contains("-HotFix-2_PreRelease] for Akamai download"));
}

// Which records get the service pack's folder, by the marks of the listed updates: from the first
// hotfix on; a pre-release update gives no record and does not count as that hotfix.
TEST_F(ContentDeliveryLooseUpdatesTest, ServicePackFolderFromTheFirstHotfixOn) {
    struct Case {
        std::vector<std::string> marks;
        std::vector<bool> inServicePack;  // per record, in order
    };
    const Case cases[] = {
        {{"", "-HotFix-1", ""}, {false, true, true}},
        {{"", "-HotFix-2_PreRelease", "", "-HotFix-1", ""}, {false, false, true, true}},
        {{"-HotFix-1", "", ""}, {true, true, true}},
        {{"", "", ""}, {false, false, false}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "case " << n);
        const std::string folder =
            WriteLooseUpdates(m_dir.str() + "/case" + std::to_string(n++), c.marks);
        QDUpdateCache cache(34, false);
        std::vector<int> packages;
        _SPVersion sp("SP10");
        std::vector<BinaryV11> media;
        ASSERT_TRUE(cache.GetLooseUpdatesForAkamaiDownload(folder, kOsId, 0, packages, sp, &media));
        std::vector<bool> inServicePack;
        for (const Record& r : Records(media)) {
            inServicePack.push_back(r.path.find("/SP10/Updates/") != std::string::npos);
        }
        EXPECT_EQ(inServicePack, c.inServicePack);
        EXPECT_EQ(Records(media), ExpectedRecords(folder, "SP10"));
    }
}

TEST_F(ContentDeliveryLooseUpdatesTest, MissingChecksumFileGivesZero) {
    const auto first =
        testsupport::RunShell("cd '" + m_folder + "' && ls | LC_ALL=C sort | head -n 1");
    const std::string update = Lines(first.output).at(0);
    ASSERT_EQ(::unlink((m_folder + "/" + update + "/updatesChecksum.txt").c_str()), 0);
    QDUpdateCache cache(32, false);
    std::vector<int> packages;
    _SPVersion sp("SP10");
    std::vector<BinaryV11> media;
    ASSERT_TRUE(cache.GetLooseUpdatesForAkamaiDownload(m_folder, kOsId, 0, packages, sp, &media));
    const std::vector<Record> records = Records(media);
    EXPECT_EQ(records, Expected("SP10"));
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records.front().name, update + ".exe");
    EXPECT_EQ(records.front().checksum, "0");
}

TEST_F(ContentDeliveryLooseUpdatesTest, EmptyFailedAndUnknownCases) {
    QDUpdateCache cache(33, false);
    std::vector<int> packages;
    _SPVersion sp("SP10");
    // A folder that does not exist holds no update.
    std::vector<BinaryV11> media;
    EXPECT_TRUE(
        cache.GetLooseUpdatesForAkamaiDownload(m_folder + "/none", kOsId, 0, packages, sp, &media));
    EXPECT_TRUE(media.empty());

    // An install map that cannot be decoded fails the list, and nothing is appended.
    media.resize(1);
    const auto tampered = testsupport::RunShell(
        "cd '" + m_folder +
        "' && d=$(ls | head -n 1) && echo '<broken' > \"$d/Config/UpdateFileInstallMap.xml\"");
    ASSERT_EQ(tampered.exitCode, 0) << tampered.output;
    platform::log::LogCapture log(0);
    EXPECT_FALSE(cache.GetLooseUpdatesForAkamaiDownload(m_folder, kOsId, 0, packages, sp, &media));
    EXPECT_EQ(media.size(), 1u);
    EXPECT_TRUE(log.Contains("Failed to calculate applicable updates list"));

    // An OS id without a folder name and a missing list are refused.
    EXPECT_FALSE(cache.GetLooseUpdatesForAkamaiDownload(m_folder, 999, 0, packages, sp, &media));
    EXPECT_FALSE(cache.GetLooseUpdatesForAkamaiDownload(m_folder, kOsId, 0, packages, sp, nullptr));
    EXPECT_EQ(media.size(), 1u);
}

}  // namespace
