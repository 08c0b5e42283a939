// The folder-structure reader as the system's callers use it: a reader bound to one service pack
// through its variables, the whole-cache reader asked with real versions, a reader filled from a
// version's fields, and a real cache tree searched by depth with find(1).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/log/LogCapture.h"
#include "platform/suite/media/CFolderStructReader.h"
#include "platform/version/SPVersion.h"
#include "platform/version/UPVersion.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

using QDInstallCommonUtils::CFolderStructReader;
using QDInstallCommonUtils::IFolderStruct;

namespace {

FullVersion Sp0() {
    return FullVersion(_SPVersion(0));
}

FullVersion Version(int sp, long long txn, long long rev, int cu = 0) {
    _SPVersion s(sp, 0, txn, rev);
    s.setReleaseVersion(11);
    s.setBuildNumber(80);
    if (cu == 0)
        return FullVersion(s);
    return FullVersion(s, _UPVersion(cu, 0, ""));
}

std::unique_ptr<IFolderStruct> Reader(std::map<std::string, std::string> vars,
                                      const FullVersion& version) {
    return std::make_unique<CFolderStructReader>(platform::layout::GetDefaultLayout(),
                                                 std::move(vars), version, "/", nullptr);
}

// The variables the stale-folder collector sets for a version.
std::map<std::string, std::string> BookkeepingVariables(const std::string& root,
                                                        const FullVersion& v) {
    return {{"MEDIAROOT", root},
            {"VERSION", "11"},
            {"SPMAJOR", v.GetStr(FullVersion::eSPMajor)},
            {"TRANSACTIONID", v.GetStr(FullVersion::eSPTransactionId)},
            {"REVISIONID", v.GetStr(FullVersion::eRevision)},
            {"CUNUMBER", v.GetStr(FullVersion::eUPNumber)}};
}

TEST(FolderStructReader, ReaderBoundToAServicePackAnswersForServicePackZero) {
    const FullVersion v = Version(24, 1234, 2, 3);
    auto reader = Reader(BookkeepingVariables("/cache", v), v);
    const std::string sp = "/cache/QDMedia/11.0.0/SP24_1234_R2";
    EXPECT_EQ(reader->GetFolderPath(11, "", Sp0(), false), sp);
    EXPECT_EQ(reader->GetFolderPath(5, "WinX64", Sp0(), false), sp + "/Windows/BinaryPayload");
    EXPECT_EQ(reader->GetFolderPath(5, "Windows", Sp0(), false), sp + "/Windows/BinaryPayload32");
    EXPECT_EQ(reader->GetFolderPath(6, "linux-x8664", Sp0(), false),
              sp + "/Unix/linux-x8664/LooseUpdates");
    EXPECT_EQ(reader->GetFolderPath(9, "WinX64", Sp0(), true),
              sp + "/Windows/BinaryPayload/LooseUpdates/CU3");
    EXPECT_EQ(reader->GetFilePath(15, "WinX64", Sp0(), false),
              sp + "/Windows/BinaryPayload/LooseUpdates/CU3/MaintenanceReleasesInfo.xml");
    EXPECT_EQ(reader->GetFilePath(16, "", Sp0(), false), sp + "/UpdatesInfo.xml");
    EXPECT_EQ(reader->GetVariables().at("SPMAJOR"), "24");
}

TEST(FolderStructReader, WholeCacheReaderAnswersForTheVersionAsked) {
    auto reader = Reader({{"MEDIAROOT", "/cache"}, {"VERSION", "11"}, {"BUILD", "80"}},
                         FullVersion(_SPVersion()));
    const FullVersion v = Version(25, 7, 1);
    EXPECT_EQ(reader->GetFolderPath(2, "WinX64", v, false),
              "/cache/QDMedia/11.0.0/SP25_7_R1/Windows");
    EXPECT_EQ(reader->GetFolderPath(2, "linux-x8664", v, false),
              "/cache/QDMedia/11.0.0/SP25_7_R1/Unix");
    EXPECT_EQ(reader->GetFilePath(1, "sol-sparc", v, false),
              "/cache/QDMedia/11.0.0/SP25_7_R1/Unix/version");
    EXPECT_EQ(reader->GetFolderPath(3, "WinX64", v, false),
              "/cache/QDMedia/11.0.0/SP25_7_R1/Windows/BinaryPayload/LooseUpdates/Updates");
    // Every Windows name shares the Windows version file; unknown names get nothing.
    EXPECT_EQ(reader->GetFilePath(1, "Windows", v, false),
              reader->GetFilePath(1, "WinX64", v, false));
    EXPECT_EQ(reader->GetFilePath(1, "Unknown", v, false), "");
    EXPECT_EQ(reader->GetFilePath(1, "Netware", v, false), "");
}

TEST(FolderStructReader, ReaderFilledFromAVersionsFields) {
    // The download engine's parameters: VERSION is the version's release field, here release id 16.
    FullVersion v = Version(2, 3, 1);
    v.Set(FullVersion::eRelease, 16);
    v.Set(FullVersion::eBuild, 5);
    std::map<std::string, std::string> vars = {{"MEDIAROOT", "downloads.example.com"}};
    for (auto [name, field] :
         std::initializer_list<std::pair<const char*, int>>{{"VERSION", 0},
                                                            {"BUILD", 1},
                                                            {"SPMAJOR", 2},
                                                            {"TRANSACTIONID", 5},
                                                            {"REVISIONID", 6},
                                                            {"CUNUMBER", 8}})
        vars[name] = v.GetStr(field);
    auto reader = Reader(vars, v);
    EXPECT_EQ(reader->GetFolderPath(2, "WinX64", Sp0(), true),
              "downloads.example.com/QDMedia/11.0.0/SP2_3_R1/Windows");
    EXPECT_EQ(reader->GetFolderPath(6, "linux-x8664", Sp0(), false),
              "downloads.example.com/QDMedia/11.0.0/SP2_3_R1/Unix/linux-x8664/LooseUpdates");
}

TEST(FolderStructReader, FailuresAreLoggedAndEmpty) {
    platform::log::LogCapture capture(1);
    auto reader = Reader({}, Version(24, 1, 1));
    EXPECT_EQ(reader->GetFolderPath(2, "WinX64", Sp0(), false), "");
    EXPECT_TRUE(capture.Contains("MEDIAROOT"));
    EXPECT_EQ(reader->GetFolderPath(77, "WinX64", Sp0(), false), "");
}

// A real cache: the reader's folders are made, then found again by depth as the version scan does.
TEST(FolderStructReader, RealTreeIsFoundAtTheDepthTheTemplatesGive) {
    testsupport::TempDir dir;
    const std::string root = (dir / "cache").string();
    auto cache = Reader({{"MEDIAROOT", root}, {"VERSION", "11"}, {"BUILD", "80"}},
                        FullVersion(_SPVersion()));
    const std::vector<FullVersion> versions = {Version(24, 1234, 2), Version(25, 7, 1)};
    for (const auto& v : versions) {
        for (const char* os : {"WinX64", "Windows", "linux-x8664"}) {
            std::filesystem::create_directories(cache->GetFolderPath(3, os, v, false));
            const FullVersion withPack(_SPVersion(v), _UPVersion(4, 0, ""));
            testsupport::WriteFile(cache->GetFilePath(15, os, withPack, false), "[CUVersion]=4\n");
            testsupport::WriteFile(cache->GetFilePath(1, os, v, false), "version\n");
        }
    }
    // The version file's depth below the media root, from the template asked with service pack 0.
    const std::string templ = cache->GetFilePath(1, "WinX64", Sp0(), false);
    const auto depth = std::count(templ.begin() + root.size(), templ.end(), '/');
    auto found =
        testsupport::RunShell("find '" + root + "' -mindepth " + std::to_string(depth) +
                              " -maxdepth " + std::to_string(depth) + " -name version.txt | sort");
    ASSERT_EQ(found.exitCode, 0);
    std::string expected;
    for (const auto& v : versions) expected += cache->GetFilePath(1, "WinX64", v, false) + "\n";
    EXPECT_EQ(found.output, expected);
    // Maintenance-release descriptions below each packages folder, two levels down.
    const std::string packages = cache->GetFolderPath(5, "WinX64", versions[0], false);
    auto packs = testsupport::RunShell(
        "find '" + packages + "' -mindepth 3 -maxdepth 3 -name MaintenanceReleasesInfo.xml");
    EXPECT_EQ(packs.output, packages + "/LooseUpdates/CU4/MaintenanceReleasesInfo.xml\n");
}

}  // namespace
