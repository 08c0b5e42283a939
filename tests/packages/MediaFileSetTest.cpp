// The media file set of a package selection, checked against an independent computation over the
// generated media (a Python script with its own XML parser) and against the files on disk.
#include <algorithm>
#include <memory>
#include <optional>
#include <set>
#include <sstream>

#include "platform/settings/QDPlatformInfo.h"
#include "platform/settings/SettingsNames.h"
#include "tests/packages/MediaFixture.h"
#include "tests/support/Process.h"

namespace packagestest {
namespace {

using UpdatePatches::BinaryV11;

std::vector<std::string> Paths(const std::vector<BinaryV11>& files) {
    std::vector<std::string> paths;
    for (const BinaryV11& f : files) {
        paths.push_back(f.GetStringOr(BinaryV11::kPath));
    }
    return paths;
}

// The independent file sets of several selections, in one run of the script.
// The independent file sets of selections given as the script's arguments ("4,8", "all",
// "8;oem=3", "6;ignore-skip").
std::vector<std::vector<std::string>> IndependentLists(const std::string& media, int bsId,
                                                       const std::string& oem,
                                                       const std::vector<std::string>& args) {
    std::string command = std::string("python3 ") + UPD_MEDIA_FILE_SET_SCRIPT + " '" + media +
                          "' " + std::to_string(bsId) + " " + oem;
    for (const std::string& arg : args) {
        command += " '" + arg + "'";
    }
    const testsupport::CommandResult r = testsupport::RunShell(command);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    std::vector<std::vector<std::string>> lists(1);
    std::istringstream in(r.output);
    for (std::string line; std::getline(in, line);) {
        if (line == "==") {
            lists.emplace_back();
        } else {
            lists.back().push_back(line);
        }
    }
    lists.pop_back();
    return lists;
}

std::vector<std::vector<std::string>> IndependentLists(
    const std::string& media, int bsId, const std::string& oem,
    const std::vector<std::vector<uint32_t>>& selections) {
    std::vector<std::string> args;
    for (const auto& selection : selections) {
        std::string arg;
        for (uint32_t id : selection) {
            arg += (arg.empty() ? "" : ",") + std::to_string(id);
        }
        args.push_back(arg.empty() ? std::string("all") : arg);
    }
    return IndependentLists(media, bsId, oem, args);
}

class MediaFileSet : public MediaTest {};

TEST_F(MediaFileSet, WindowsSelectionMatchesIndependentList) {
    const auto manifest = WriteMedia("media");
    // Table of selections: the diamond, the ThirdParty and OEM package, a SkipDownload package
    // and its dependent, a dependency on 1902, and all packages.
    const std::vector<std::vector<uint32_t>> selections = {{4}, {8}, {6}, {7}, {4, 8, 103}, {}};
    const auto expected = IndependentLists(manifest.windowsRoot, 3, "7", selections);
    ASSERT_EQ(expected.size(), selections.size());
    size_t index = 0;
    for (const auto& selection : selections) {
        QDPackageCache cache("", false, 0, true);
        cache.setDvdLocation(manifest.windowsRoot, true);
        ASSERT_TRUE(cache.ReadWinPackageDetails());
        cache.m_oemId = "7";
        std::vector<uint32_t> ids = selection;
        std::vector<BinaryV11> files;
        ASSERT_TRUE(cache.ComputeQDMediaForRemoteActivity(ids, 3, 0, files, nullptr))
            << "selection of " << selection.size();
        EXPECT_EQ(Paths(files), expected[index]) << "selection " << index;
        ++index;
    }
}

TEST_F(MediaFileSet, SelectionIsExtendedByTheClosureInAscendingOrder) {
    const auto manifest = WriteMedia("media");
    std::vector<uint32_t> ids = {4, 8};
    std::vector<BinaryV11> files;
    ASSERT_TRUE(ComputeQDMedia(manifest.windowsRoot, 3, 0, 0, ids, files, false));
    EXPECT_EQ(ids, (std::vector<uint32_t>{4, 8, 1, 2, 3}));
    // SkipDownload: the input id stays, contributes no files; 1902's binaries come through 7.
    ids = {5, 7};
    files.clear();
    ASSERT_TRUE(ComputeQDMedia(manifest.windowsRoot, 3, 0, 0, ids, files, false));
    EXPECT_EQ(ids, (std::vector<uint32_t>{5, 7, 1902}));
    const auto paths = Paths(files);
    EXPECT_EQ(std::count_if(paths.begin(), paths.end(),
                            [](const std::string& p) { return p.find("\\Docs\\") != p.npos; }),
              0);
    EXPECT_NE(std::find(paths.begin(), paths.end(), "Packages\\Legacy\\bin0.dll"), paths.end());
    // A selection of SkipDownload packages alone has no files: the computation says so.
    ids = {5};
    files.clear();
    EXPECT_FALSE(ComputeQDMedia(manifest.windowsRoot, 3, 0, 0, ids, files, false));
    EXPECT_EQ(ids, (std::vector<uint32_t>{5}));
}

// The two settings the file set reads. "UpdateFlags"/"nIgnoreSkipDownload" turns SkipDownload
// filtering off, but only on the central server (bit 0 of "Base"/"nPlatformType", set when the
// value is missing). "nCurrentOEMId" (unnamed section) names the OEM when the package cache has
// none; the cache keeps it, so a later call on it does not read the setting again; without an
// OEM id the OEM files are not filtered.
TEST_F(MediaFileSet, SkipDownloadAndOemSettings) {
    using platform::settings::kBaseSection;
    using platform::settings::kCurrentOEMIdValue;
    using platform::settings::kIgnoreSkipDownloadValue;
    using platform::settings::kPlatformTypeValue;
    using platform::settings::kProductSection;
    using platform::settings::kUpdateFlagsSection;
    const auto manifest = WriteMedia("media");
    // Tools (6) depends on Docs (5), which is marked SkipDownload; Database (8) reaches the OEM
    // files through ThirdParty 10001.
    const auto lists = IndependentLists(manifest.windowsRoot, 3, "7",
                                        {"6", "6;ignore-skip", "8;oem=-", "8;oem=3", "8;oem=7"});
    ASSERT_EQ(lists.size(), 5u);
    const auto& filtered = lists[0];
    const auto& unfiltered = lists[1];
    ASSERT_NE(filtered, unfiltered);
    ASSERT_NE(lists[2], lists[3]);
    ASSERT_NE(lists[3], lists[4]);
    auto fresh = [&](const std::string& oem) {
        auto cache = std::make_unique<QDPackageCache>("", false, 0, true);
        cache->setDvdLocation(manifest.windowsRoot, true);
        EXPECT_TRUE(cache->ReadWinPackageDetails());
        cache->m_oemId = oem;
        return cache;
    };
    auto compute = [](QDPackageCache& cache, std::vector<uint32_t>& ids) {
        std::vector<BinaryV11> files;
        EXPECT_TRUE(cache.ComputeQDMediaForRemoteActivity(ids, 3, 0, files, nullptr));
        return Paths(files);
    };

    struct SkipCase {
        std::optional<uint32_t> platformType;
        std::optional<uint32_t> ignoreSkip;
        bool filtering;
    };
    const SkipCase skipCases[] = {{std::nullopt, std::nullopt, true},
                                  {std::nullopt, 1, false},
                                  {1, 0, true},
                                  {2, 1, true},
                                  {3, 5, false}};
    for (const SkipCase& c : skipCases) {
        SCOPED_TRACE(::testing::Message() << "type " << c.platformType.value_or(99) << " ignore "
                                          << c.ignoreSkip.value_or(99));
        QDPlatformInfo::deleteField(kBaseSection, kPlatformTypeValue);
        QDPlatformInfo::deleteField(kUpdateFlagsSection, kIgnoreSkipDownloadValue);
        if (c.platformType) {
            ASSERT_EQ(QDPlatformInfo::setNumber(kBaseSection, kPlatformTypeValue, *c.platformType),
                      1);
        }
        if (c.ignoreSkip) {
            ASSERT_EQ(QDPlatformInfo::setNumber(kUpdateFlagsSection, kIgnoreSkipDownloadValue,
                                                *c.ignoreSkip),
                      1);
        }
        std::vector<uint32_t> ids = {6};
        EXPECT_EQ(compute(*fresh("7"), ids), c.filtering ? filtered : unfiltered);
        EXPECT_EQ(std::find(ids.begin(), ids.end(), 5u) != ids.end(), !c.filtering);
    }
    QDPlatformInfo::deleteField(kUpdateFlagsSection, kIgnoreSkipDownloadValue);

    std::vector<uint32_t> ids = {8};
    QDPlatformInfo::deleteField(kProductSection, kCurrentOEMIdValue);
    auto none = fresh("");
    EXPECT_EQ(compute(*none, ids), lists[2]);
    EXPECT_EQ(none->m_oemId, "");
    ASSERT_EQ(QDPlatformInfo::setNumber(kProductSection, kCurrentOEMIdValue, 3u), 1);
    auto kept = fresh("");
    EXPECT_EQ(compute(*kept, ids), lists[3]);
    EXPECT_EQ(kept->m_oemId, "3");
    // The day after, with the setting changed: the object keeps its OEM, a new one reads it.
    ASSERT_EQ(QDPlatformInfo::setNumber(kProductSection, kCurrentOEMIdValue, 7u), 1);
    EXPECT_EQ(compute(*kept, ids), lists[3]);
    EXPECT_EQ(compute(*fresh(""), ids), lists[4]);
}

TEST_F(MediaFileSet, OemFilesWithCacheRootAreThoseOnDisk) {
    const auto manifest = WriteMedia("media");
    std::filesystem::remove(std::filesystem::path(manifest.windowsRoot) /
                            "ThirdParty/OEM/3/logo.bmp");
    QDPackageCache cache("", false, 0, true);
    cache.setDvdLocation(manifest.windowsRoot, true);
    ASSERT_TRUE(cache.ReadWinPackageDetails());
    cache.m_oemId = "7";
    std::vector<uint32_t> ids = {8};
    std::vector<BinaryV11> files;
    ASSERT_TRUE(cache.ComputeQDMediaForRemoteActivity(ids, 3, 0, files, &manifest.windowsRoot));
    const auto paths = Paths(files);
    for (const char* kept :
         {"ThirdParty\\OEM\\1\\logo.bmp", "ThirdParty\\OEM\\7\\logo.bmp",
          "ThirdParty\\OEMCommon\\oem.txt", "ThirdParty\\SqlServer\\tools.exe"}) {
        EXPECT_NE(std::find(paths.begin(), paths.end(), kept), paths.end()) << kept;
    }
    for (const char* dropped : {"ThirdParty\\OEM\\3\\logo.bmp", "ThirdParty\\MSSQL\\setup.exe"}) {
        EXPECT_EQ(std::find(paths.begin(), paths.end(), dropped), paths.end()) << dropped;
    }
}

TEST_F(MediaFileSet, UnixFilesArePrefixedAndEndWithRootFiles) {
    const auto manifest = WriteMedia("media");
    std::vector<uint32_t> ids = {4};
    std::vector<BinaryV11> files;
    ASSERT_TRUE(ComputeQDMedia(manifest.unixRoot, 16, 16, 0, ids, files, false));
    const auto paths = Paths(files);
    ASSERT_GE(paths.size(), 6u);
    const std::vector<std::string> tail(paths.end() - 5, paths.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"install.sh", "pkg.xml.description", "pkg.xml",
                                              "README", "OEMInfo.xml"}));
    const std::string prefix = manifest.unixPlatform + "/";
    for (size_t i = 0; i + 5 < paths.size(); ++i) {
        EXPECT_EQ(paths[i].rfind(prefix, 0), 0u) << paths[i];
        std::string onDisk = paths[i];
        std::replace(onDisk.begin(), onDisk.end(), '\\', '/');
        EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(manifest.unixRoot) / onDisk))
            << onDisk;
    }
    // Diamond: Console, Agent, MediaAgent and Core once each, 3 files per package, plus the
    // binary description and its description file.
    EXPECT_EQ(paths.size() - 5, 4u * 3u + 2u);
    EXPECT_EQ(ids, (std::vector<uint32_t>{4, 1, 2, 3}));
}

// The checksums the media set computes itself are the update cache's Unix-form texts, checked
// against Python's zlib.
TEST_F(MediaFileSet, ComputedChecksumsMatchZlib) {
    const auto manifest = WriteMedia("media");
    std::vector<uint32_t> ids = {4};
    std::vector<BinaryV11> files;
    ASSERT_TRUE(ComputeQDMedia(manifest.unixRoot, 16, 16, 0, ids, files, false));
    for (const char* name : {"pkg.xml.description", "OEMInfo.xml"}) {
        SCOPED_TRACE(name);
        const auto expected = testsupport::RunShell(
            "python3 -c 'import sys,zlib; print(\"0x%08x\" % (zlib.crc32(open(sys.argv[1], "
            "\"rb\").read()) ^ 0xFFFFFFFF), end=\"\")' '" +
            manifest.unixRoot + "/" + name + "'");
        ASSERT_EQ(expected.exitCode, 0) << expected.output;
        const auto found = std::find_if(files.begin(), files.end(), [&](const BinaryV11& f) {
            return f.GetStringOr(BinaryV11::kPath) == name;
        });
        ASSERT_NE(found, files.end());
        EXPECT_EQ(found->GetStringOr(BinaryV11::kChecksum), expected.output);
    }
}

TEST_F(MediaFileSet, DependencyLoopFailsCleanly) {
    samplemedia::SampleMediaOptions options;
    options.dependencyLoop = true;
    const auto manifest = WriteMedia("broken", options);
    for (const std::vector<uint32_t>& selection : {std::vector<uint32_t>{4}, {}}) {
        std::vector<uint32_t> ids = selection;
        std::vector<BinaryV11> files;
        EXPECT_FALSE(ComputeQDMedia(manifest.windowsRoot, 3, 0, 0, ids, files, false));
        EXPECT_TRUE(files.empty());
    }
}

TEST_F(MediaFileSet, PathOutsideTheMediaFailsTheComputation) {
    samplemedia::SampleMediaOptions options;
    options.hostilePath = true;
    const auto manifest = WriteMedia("hostile", options);
    QDPackageCache cache("", false, 0, true);
    cache.setDvdLocation(manifest.windowsRoot, true);
    ASSERT_TRUE(cache.ReadWinPackageDetails());
    std::vector<uint32_t> ids = {3};
    std::vector<BinaryV11> files;
    EXPECT_FALSE(cache.ComputeQDMediaForRemoteActivity(ids, 3, 0, files, nullptr));
    EXPECT_TRUE(files.empty());
    EXPECT_NE(cache.getErrMsg().find("..\\..\\outside.txt"), std::string::npos);
    // A selection that does not reach the hostile entry is unaffected.
    ids = {2};
    files.clear();
    EXPECT_TRUE(cache.ComputeQDMediaForRemoteActivity(ids, 3, 0, files, nullptr));
}

}  // namespace
}  // namespace packagestest
