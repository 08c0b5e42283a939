// Archive extraction of the install-common class, on archives made with GNU tar (and 7-Zip when it
// is installed).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "src/shared/installcommon/CPatchInstallCommon.h"
#include "tests/shared/SharedTestHome.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using nPatchDownload::CPatchInstallCommon;
using testsupport::ReadFile;
using testsupport::RunShell;
using testsupport::WriteFile;

// Every path below the folder, relative to it.
std::set<std::string> Tree(const std::string& folder) {
    std::set<std::string> entries;
    if (!fs::exists(folder)) {
        // A missing folder gives the same empty set as an empty one, so tests that care about the
        // difference check fs::exists themselves.
        return entries;
    }
    // The iterator lists a link to a folder but does not enter it, so files behind a link never
    // show up in the result.
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        entries.insert(entry.path().lexically_relative(folder).string());
    }
    return entries;
}

// Builds a small content tree and packs it as media.tar for each test, then extracts below the
// same home folder. The two update.ini files in different folders are there on purpose, for the
// flat extraction. P turns a relative name into a full path, so archives and destinations all stay
// inside the test's own home.
class InstallCommonArchive : public ::testing::Test {
  protected:
    InstallCommonArchive() {
        WriteFile(P("content/top.txt"), "top");
        WriteFile(P("content/Config/update.ini"), "[NAME]=a\n");
        WriteFile(P("content/deep/er/update.ini"), "[NAME]=b\n");
        WriteFile(P("content/deep/er/data.bin"), "data");
        Tar("media.tar", "-C " + P("content") + " .");
    }
    std::string P(const std::string& relative) const { return (home.path() / relative).string(); }
    void Tar(const std::string& archive, const std::string& arguments) {
        const auto result = RunShell("tar -cf " + P(archive) + " " + arguments);
        // A failed assertion leaves only this helper, not the test that called it.
        ASSERT_EQ(result.exitCode, 0) << result.output;
    }
    uint32_t Extract(const std::string& archive, const std::string& destination,
                     const std::string& filter = "", bool overwrite = false) {
        return CPatchInstallCommon::ExtractZipFile("/opt/7z", P(archive), P(destination), filter,
                                                   overwrite, false);
    }
    sharedtest::TestHome home;
};

TEST_F(InstallCommonArchive, WholeArchiveWithItsFolders) {
    // Neither out nor out/new exists yet, so the call has to create the parent as well.
    ASSERT_EQ(Extract("media.tar", "out/new"), 0u);
    std::set<std::string> expected = Tree(P("content"));
    EXPECT_EQ(Tree(P("out/new")), expected);
    EXPECT_EQ(ReadFile(P("out/new/deep/er/data.bin")), "data");
    EXPECT_TRUE(home.log().Contains("Successfully unzipped " + P("media.tar")));

    // The same with gzip compression, into a folder that exists.
    ASSERT_EQ(RunShell("gzip -k " + P("media.tar")).exitCode, 0);
    fs::create_directories(P("out/existing"));
    ASSERT_EQ(Extract("media.tar.gz", "out/existing"), 0u);
    EXPECT_EQ(Tree(P("out/existing")), expected);

    // Every entry replaces what is there; other files stay.
    WriteFile(P("out/existing/top.txt"), "mine");
    WriteFile(P("out/existing/other.txt"), "other");
    // The overwrite flag is left at false and top.txt is replaced all the same: without a filter
    // the flag does not protect existing files.
    ASSERT_EQ(Extract("media.tar", "out/existing"), 0u);
    EXPECT_EQ(ReadFile(P("out/existing/top.txt")), "top");
    EXPECT_EQ(ReadFile(P("out/existing/other.txt")), "other");
    // Nothing is left beside the destination.
    EXPECT_EQ(Tree(P("out")).count("existing_unpacking"), 0u);
    // The working folder's name goes on after "_unpacking", so the exact name checked above is not
    // enough and every name in the parent is searched.
    for (const auto& entry : fs::directory_iterator(P("out"))) {
        EXPECT_EQ(entry.path().filename().string().find("_unpacking"), std::string::npos);
    }
}

TEST_F(InstallCommonArchive, ALinkInTheDestinationIsNeverFollowed) {
    fs::create_directories(P("outside"));
    fs::create_directories(P("dest"));
    // The archive has entries below deep, so following this link would put them into the outside
    // folder.
    fs::create_directory_symlink(P("outside"), P("dest/deep"));
    EXPECT_EQ(Extract("media.tar", "dest"), 0x8000001Cu);
    EXPECT_TRUE(fs::is_empty(P("outside")));
    // top.txt and Config do not touch the link, but they must be missing too: one blocked path
    // fails the whole extraction.
    EXPECT_EQ(Tree(P("dest")), std::set<std::string>{"deep"});
    EXPECT_TRUE(home.log().Contains("not a folder (or a link to one) [" + P("dest") + "/deep]"));
}

TEST_F(InstallCommonArchive, FilterExtractsMatchingFilesFlat) {
    ASSERT_EQ(Extract("media.tar", "flat", "update.ini"), 0u);
    EXPECT_EQ(Tree(P("flat")), std::set<std::string>{"update.ini"});
    // Both update.ini files end up under one name. Which one survives depends on the order of
    // entries in the archive, so either content is accepted.
    const std::string first = ReadFile(P("flat/update.ini"));
    EXPECT_TRUE(first == "[NAME]=a\n" || first == "[NAME]=b\n");
    // The part of the folder name after "_unpacking." is not fixed, so the logged command is
    // checked in two pieces around it.
    EXPECT_TRUE(home.log().Contains("using cmd line [e \"" + P("media.tar") + "\" -o\"" +
                                    P("flat") + "_unpacking."));
    EXPECT_TRUE(home.log().Contains("\" -r \"update.ini\"]"));

    WriteFile(P("flat2/top.txt"), "mine");
    ASSERT_EQ(Extract("media.tar", "flat2", "*.txt", false), 0u);
    EXPECT_EQ(ReadFile(P("flat2/top.txt")), "mine");  // kept without overwrite
    ASSERT_EQ(Extract("media.tar", "flat2", "*.txt", true), 0u);
    EXPECT_EQ(ReadFile(P("flat2/top.txt")), "top");

    // Text that would change the command is refused, and nothing is created.
    EXPECT_EQ(Extract("media.tar", "flat3", "x\" -o\"/tmp"), 0x8000001Cu);
    EXPECT_FALSE(fs::exists(P("flat3")));
}

TEST_F(InstallCommonArchive, EntriesLeavingTheDestinationFailTheWholeArchive) {
    fs::create_directories(P("work/sub"));
    WriteFile(P("work/evil.txt"), "evil");
    // GNU tar normally strips a leading "../" from names; -P keeps it, which gives an entry that
    // points above its destination.
    Tar("evil.tar", "-C " + P("work/sub") + " -P ../evil.txt");
    // Confirms that the entry really kept its "../", so the failure below has the intended cause.
    ASSERT_EQ(RunShell("tar -tPf " + P("evil.tar")).output, "../evil.txt\n");

    // With the source file gone, an evil.txt found later can only come from the extraction.
    fs::remove(P("work/evil.txt"));
    EXPECT_EQ(Extract("evil.tar", "work/sub/new"), 0x8000001Cu);
    EXPECT_FALSE(fs::exists(P("work/evil.txt")));
    EXPECT_FALSE(fs::exists(P("work/sub/evil.txt")));
    EXPECT_FALSE(fs::exists(P("work/sub/new")));  // made by this call, so removed
    EXPECT_TRUE(home.log().Contains("Failed to unzip file " + P("evil.tar")));

    WriteFile(P("work/sub/old/keep.txt"), "keep");
    // A filter drops folders from the names, which would make this entry harmless, but the archive
    // is still refused. The folder existed before the call, so it stays with its file.
    EXPECT_EQ(Extract("evil.tar", "work/sub/old", "*.txt"), 0x8000001Cu);
    EXPECT_EQ(Tree(P("work/sub/old")), std::set<std::string>{"keep.txt"});
    EXPECT_FALSE(fs::exists(P("work/evil.txt")));
}

TEST_F(InstallCommonArchive, AFailureRemovesOnlyWhatThisCallAdded) {
    // A compressed archive cut short: the first entries come out, then the read fails.
    std::mt19937 random(5);
    // Random bytes hardly compress, so the archive stays near 2 MiB. Cutting 200000 bytes off the
    // end then lands inside noise.bin, well after a/first.txt. The fixed seed repeats the same
    // data in each run.
    std::string noise(2 * 1024 * 1024, '\0');
    for (char& c : noise) {
        c = static_cast<char>(random());
    }
    WriteFile(P("cut/a/first.txt"), "first");
    WriteFile(P("cut/z/noise.bin"), noise);
    ASSERT_EQ(RunShell("tar -czf " + P("cut.tgz") + " -C " + P("cut") + " a z").exitCode, 0);
    fs::resize_file(P("cut.tgz"), fs::file_size(P("cut.tgz")) - 200000);

    WriteFile(P("dest/keep.txt"), "keep");
    // The folder a exists already, so the clean-up must take out a/first.txt but leave the folder
    // and its own file.
    WriteFile(P("dest/a/keep2.txt"), "keep2");
    EXPECT_EQ(Extract("cut.tgz", "dest"), 0x8000001Cu);
    EXPECT_EQ(Tree(P("dest")), (std::set<std::string>{"keep.txt", "a", "a/keep2.txt"}));

    EXPECT_EQ(Extract("cut.tgz", "fresh"), 0x8000001Cu);
    EXPECT_FALSE(fs::exists(P("fresh")));
    // An archive that does not exist gives the same error code and leaves the destination as it
    // was.
    EXPECT_EQ(Extract("missing.tar", "dest"), 0x8000001Cu);
    EXPECT_EQ(Tree(P("dest")), (std::set<std::string>{"keep.txt", "a", "a/keep2.txt"}));
}

TEST_F(InstallCommonArchive, SeveralCallersExtractIntoOneNewFolder) {
    std::vector<std::thread> threads;
    // Starting at 1 keeps a thread that stored nothing from counting as a success. Each thread
    // writes only its own element and the vector never grows, so no lock is needed.
    std::vector<uint32_t> results(4, 1);
    for (size_t i = 0; i < results.size(); ++i) {
        // The parent folder is missing too, so the callers compete to create both levels and to
        // place the same files.
        threads.emplace_back([&, i] { results[i] = Extract("media.tar", "shared/dest"); });
    }
    // The results may be read only after every thread has ended.
    for (auto& thread : threads) {
        thread.join();
    }
    for (uint32_t result : results) {
        EXPECT_EQ(result, 0u);
    }
    EXPECT_EQ(Tree(P("shared/dest")), Tree(P("content")));
}

// Debian's 7zip package installs the tool as 7zz; older packages call it 7z.
TEST_F(InstallCommonArchive, SevenZipArchiveWhenTheToolIsInstalled) {
    std::string sevenZip;
    for (const char* name : {"7zz", "7z"}) {
        // The first name found wins, so 7zz is preferred when both are installed.
        if (sevenZip.empty() && RunShell(std::string("command -v ") + name).exitCode == 0) {
            sevenZip = name;
        }
    }
    if (sevenZip.empty()) {
        GTEST_SKIP() << "7-Zip (7zz or 7z) is not installed";
    }
    // Changing into the folder first stores the entries relative to it, as in the tar archive, so
    // the trees can be compared directly.
    ASSERT_EQ(
        RunShell("cd " + P("content") + " && " + sevenZip + " a " + P("media.7z") + " . >/dev/null")
            .exitCode,
        0);
    ASSERT_EQ(Extract("media.7z", "seven"), 0u);
    EXPECT_EQ(Tree(P("seven")), Tree(P("content")));
}

}  // namespace
