// The reduced package list of generated release media: the list file against an independent
// computation (media_file_set.py) compared with diff, the totals against a find sum, concurrent
// computations, update packs, and the list reader's refusals.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/base/InstanceHome.h"
#include "src/packages/reduced/ReducedPackages.h"
#include "tests/packages/ReducedMediaFixture.h"
#include "tests/support/TempDir.h"

namespace packagestest {
namespace {

namespace fs = std::filesystem;

// The independent lists of the selections, one relative path a line, written to `outs` (one
// file per selection); the script runs once for all of them.
void WriteGoldens(const std::string& media, const std::vector<std::vector<uint32_t>>& selections,
                  const std::vector<std::string>& outs) {
    std::string args;
    for (const std::vector<uint32_t>& selection : selections) {
        std::string arg;
        for (uint32_t id : selection) {
            arg += (arg.empty() ? "" : ",") + std::to_string(id);
        }
        args += " " + arg;
    }
    const std::string text =
        Shell(std::string("python3 ") + UPD_MEDIA_FILE_SET_SCRIPT + " '" + media + "' 3 1" + args);
    size_t start = 0;
    for (const std::string& out : outs) {
        const size_t end = text.find("==\n", start);
        ASSERT_NE(end, std::string::npos) << text;
        testsupport::WriteFile(out, text.substr(start, end - start));
        start = end + 3;
    }
}

void WriteGolden(const std::string& media, const std::vector<uint32_t>& selection,
                 const std::string& out) {
    WriteGoldens(media, {selection}, {out});
}

std::vector<std::string> Lines(const std::string& file) {
    std::vector<std::string> lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

std::vector<std::string> Sorted(const std::list<std::string>& a, const std::list<std::string>& b) {
    std::vector<std::string> all(a.begin(), a.end());
    all.insert(all.end(), b.begin(), b.end());
    std::sort(all.begin(), all.end());
    return all;
}

struct Result {
    bool ok = false;
    std::vector<uint32_t> ids;
    std::list<std::string> files;
    std::list<std::string> folders;
    uint64_t size = 0;
    bool reboot = false;
    std::string error;
};

Result Compute(const std::string& media, std::vector<uint32_t> ids, const std::string& temp,
               const std::string& setName, int updatePack) {
    Result r;
    r.ids = std::move(ids);
    r.ok = ComputeReducedPackages("", media, r.ids, r.files, r.folders, r.size, r.reboot, 3, temp,
                                  setName, r.error, updatePack);
    return r;
}

class ReducedPackages : public ReducedMediaTest {};

TEST_F(ReducedPackages, ListFileEqualsIndependentListByDiff) {
    const ReleaseMedia media = WriteRelease("cache", 0, 0);
    const std::vector<std::vector<uint32_t>> selections{{4}, {6, 7}};
    std::vector<std::string> goldens;
    for (size_t i = 0; i < selections.size(); ++i) {
        goldens.push_back((m_dir / ("golden" + std::to_string(i) + ".txt")).string());
    }
    WriteGoldens(media.windowsRoot, selections, goldens);
    for (size_t i = 0; i < selections.size(); ++i) {
        const std::vector<uint32_t>& selection = selections[i];
        QDPackageCache cache("", false, 0, true);
        cache.SetTempPath((m_dir / "lists").string());
        cache.setDvdLocation(media.windowsRoot, true);
        ASSERT_TRUE(cache.ReadWinPackageDetails());
        ASSERT_TRUE(cache.CreatePkgInfoFile(selection, "Site: A/B", 3, 3, 0));
        // The set name's slash and colon become underscores.
        const std::string list = (m_dir / "lists" / "Install" / "Site_ A_B-Out.txt").string();
        const std::string& golden = goldens[i];
        ASSERT_FALSE(Lines(golden).empty());
        Shell("diff '" + golden + "' '" + list + "'");
    }
}

TEST_F(ReducedPackages, ClosureFilesFoldersAndSizeAgreeWithFindAndPython) {
    const ReleaseMedia media = WriteRelease("cache", 0, 0);
    const std::string temp = (m_dir / "temp").string();
    const Result r = Compute(media.windowsRoot, {4}, temp, "", 0);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.ids, (std::vector<uint32_t>{4, 1, 2, 3}));
    const std::string golden = (m_dir / "golden.txt").string();
    WriteGolden(media.windowsRoot, {4}, golden);
    EXPECT_EQ(Sorted(r.files, r.folders), Lines(golden));
    for (const std::string& f : r.files) {
        std::string slashed = f;
        std::replace(slashed.begin(), slashed.end(), '\\', '/');
        EXPECT_TRUE(fs::is_regular_file(media.windowsRoot + "/" + slashed)) << f;
    }
    // The total is the bytes of every listed path, summed by find.
    const std::string sum =
        Shell("cd '" + media.windowsRoot + "' && tr '\\\\' / < '" + golden +
              "' | xargs -d '\\n' sh -c 'find \"$@\" -type f -printf \"%s\\\\n\"' sh | " +
              "awk '{s+=$1} END {printf \"%d\", s}'");
    EXPECT_EQ(std::to_string(r.size), sum);
    // The call's private list folder is gone; nothing is left in the temporary folder.
    EXPECT_TRUE(fs::is_empty(temp));
}

TEST_F(ReducedPackages, ConcurrentComputationsDoNotSeeEachOthersLists) {
    const ReleaseMedia media = WriteRelease("cache", 0, 0);
    const std::string temp = (m_dir / "temp").string();
    const Result aloneA = Compute(media.windowsRoot, {4}, temp, "Shared", 0);
    const Result aloneB = Compute(media.windowsRoot, {6}, temp, "Shared", 0);
    ASSERT_TRUE(aloneA.ok && aloneB.ok);
    ASSERT_NE(Sorted(aloneA.files, aloneA.folders), Sorted(aloneB.files, aloneB.folders));
    for (int round = 0; round < 4; ++round) {
        Result a;
        Result b;
        std::thread ta([&] { a = Compute(media.windowsRoot, {4}, temp, "Shared", 0); });
        std::thread tb([&] { b = Compute(media.windowsRoot, {6}, temp, "Shared", 0); });
        ta.join();
        tb.join();
        ASSERT_TRUE(a.ok && b.ok);
        EXPECT_EQ(Sorted(a.files, a.folders), Sorted(aloneA.files, aloneA.folders));
        EXPECT_EQ(Sorted(b.files, b.folders), Sorted(aloneB.files, aloneB.folders));
        EXPECT_EQ(a.size, aloneA.size);
        EXPECT_EQ(b.size, aloneB.size);
    }
}

TEST_F(ReducedPackages, LooseUpdatesOrTheNamedUpdatePackJoinTheList) {
    const ReleaseMedia media = WriteRelease("cache", 2, 2);
    const std::string temp = (m_dir / "temp").string();
    auto count = [](const Result& r, const std::string& prefix) {
        return std::count_if(r.files.begin(), r.files.end(), [&](const std::string& f) {
            return f.compare(0, prefix.size(), prefix) == 0;
        });
    };
    const Result loose = Compute(media.windowsRoot, {1}, temp, "", 0);
    ASSERT_TRUE(loose.ok) << loose.error;
    EXPECT_GT(count(loose, "BinaryPayload/LooseUpdates/Updates/"), 0);
    EXPECT_EQ(count(loose, "BinaryPayload/LooseUpdates/CU"), 0);
    EXPECT_GT(count(loose, "BinaryPayload/LooseUpdates/Installer/"), 0);

    // A named pack joins its files, its own loose updates among them, below its folder.
    const Result pack = Compute(media.windowsRoot, {1}, temp, "", 2);
    ASSERT_TRUE(pack.ok) << pack.error;
    EXPECT_GT(count(pack, "BinaryPayload/LooseUpdates/CU2/"), 0);
    EXPECT_EQ(count(pack, "BinaryPayload/LooseUpdates/CU1/"), 0);
}

// Without a home and without a temporary folder the list goes below the object's own temporary
// folder ("/tmp" for the entry points); a caller's own object ends the call with the temporary
// folder it was given, or with its own, never with the private folder that is gone.
TEST_F(ReducedPackages, WithoutHomeOrTemporaryFolder) {
    const ReleaseMedia media = WriteRelease("cache", 0, 0);
    const Result withTemp = Compute(media.windowsRoot, {4}, (m_dir / "temp").string(), "", 0);
    ASSERT_TRUE(withTemp.ok) << withTemp.error;
    platform::base::SetInstanceHome({});
    const Result fallback = Compute(media.windowsRoot, {4}, "", "", 0);
    ASSERT_TRUE(fallback.ok) << fallback.error;
    EXPECT_EQ(Sorted(fallback.files, fallback.folders), Sorted(withTemp.files, withTemp.folders));
    EXPECT_EQ(fallback.size, withTemp.size);

    const fs::path own = m_dir / "own";
    const fs::path given = m_dir / "given";
    fs::create_directories(own);
    QDPackageCache cache("", false, 0, true);
    cache.SetTempPath(own.string());
    cache.setDvdLocation(media.windowsRoot, true);
    struct Call {
        std::string tempFolder;  // passed to the call
        fs::path after;          // the object's temporary folder after it
    };
    // The second call on the same object is the day after: it must find a usable object.
    for (const Call& call : {Call{"", own}, Call{given.string(), given}, Call{"", given}}) {
        SCOPED_TRACE(call.tempFolder);
        Result r;
        r.ids = {4};
        ASSERT_TRUE(computeReducedPackages(&cache, r.ids, r.files, r.folders, r.size, r.reboot, 3,
                                           call.tempFolder, "Own", r.error, 0))
            << r.error;
        EXPECT_EQ(Sorted(r.files, r.folders), Sorted(withTemp.files, withTemp.folders));
        EXPECT_EQ(cache.GetTempPath(), call.after.string());
        EXPECT_TRUE(fs::is_empty(call.after));  // the private list folder is gone
    }
    // The object still writes its list where its temporary folder says.
    ASSERT_TRUE(cache.CreatePkgInfoFile({4}, "Own", 3, 3, 0));
    EXPECT_FALSE(Lines((given / "Install" / "Own-Out.txt").string()).empty());
}

// The Unix entry point finds the binary set by the client's OS name and gives what the general
// one gives for that binary set; a name no binary set carries fails alone, a platform folder
// missing on the media fails with its event id, and neither writes a list.
TEST_F(ReducedPackages, UnixEntryPointByOSName) {
    const ReleaseMedia media = WriteRelease("cache", 1, 0);
    const std::string temp = (m_dir / "temp").string();
    Result general;
    general.ids = {4};
    ASSERT_TRUE(ComputeReducedPackages("", media.unixRoot, general.ids, general.files,
                                       general.folders, general.size, general.reboot, 16, temp, "",
                                       general.error, 0))
        << general.error;
    ASSERT_FALSE(general.files.empty());

    Result unix;
    unix.ids = {4};
    int eventId = -1;
    ASSERT_TRUE(ComputeReducedPackagesUNIX("", media.unixRoot, unix.ids, unix.files, unix.folders,
                                           unix.size, unix.reboot, "linux-x86_64", temp, "",
                                           unix.error, eventId, 0))
        << unix.error;
    EXPECT_EQ(unix.ids, general.ids);
    EXPECT_EQ(Sorted(unix.files, unix.folders), Sorted(general.files, general.folders));
    EXPECT_EQ(unix.size, general.size);
    EXPECT_EQ(unix.reboot, general.reboot);
    EXPECT_EQ(eventId, -1);
    for (const std::string& f : unix.files) {
        std::string slashed = f;
        std::replace(slashed.begin(), slashed.end(), '\\', '/');
        EXPECT_TRUE(fs::is_regular_file(media.unixRoot + "/" + slashed)) << f;
    }

    struct Case {
        const char* osName;
        int eventId;  // after the call
    };
    // "aix-ppc" is a binary set of the description whose platform folder the media lack.
    for (const Case& c : {Case{"no-such-os", -1}, Case{"AIX-PPC", 0x440000C0}}) {
        SCOPED_TRACE(c.osName);
        Result r;
        r.ids = {4};
        r.error = "untouched";
        int event = -1;
        EXPECT_FALSE(ComputeReducedPackagesUNIX("", media.unixRoot, r.ids, r.files, r.folders,
                                                r.size, r.reboot, c.osName, temp, "", r.error,
                                                event, 0));
        EXPECT_EQ(event, c.eventId);
        EXPECT_EQ(r.ids, (std::vector<uint32_t>{4}));
        EXPECT_TRUE(r.files.empty() && r.folders.empty());
        EXPECT_EQ(r.error, "untouched");
        EXPECT_TRUE(fs::is_empty(temp));
    }
}

class PackageListReader : public ReducedMediaTest {
  protected:
    // A package cache whose list folder is <temp>/lists/Install, with the given list text.
    void WriteList(const std::string& text) {
        fs::create_directories(m_dir / "lists" / "Install");
        std::ofstream(m_dir / "lists" / "Install" / "Set-Out.txt") << text;
    }
    bool Read(std::list<std::string>& files, std::list<std::string>& folders, uint64_t& size) {
        m_cache.SetTempPath((m_dir / "lists").string());
        return m_cache.ComputeFileList("Set", m_media, files, folders, size, 3);
    }
    QDPackageCache m_cache{"", false, 0, true};
    std::string m_media;
};

TEST_F(PackageListReader, LinesLeavingTheMediaAreRefused) {
    m_media = (m_dir / "media").string();
    fs::create_directories(m_dir / "media" / "a");
    std::ofstream(m_dir / "secret") << "secret";
    for (const char* line : {"../secret", "a/../../secret", "a\\..\\..\\secret", "/etc/passwd",
                             "\\etc\\passwd", "C:\\secret"}) {
        WriteList(std::string(line) + "\n");
        std::list<std::string> files;
        std::list<std::string> folders;
        uint64_t size = 0;
        EXPECT_FALSE(Read(files, folders, size)) << line;
        EXPECT_TRUE(files.empty() && folders.empty()) << line;
        EXPECT_EQ(size, 0u) << line;
    }
}

TEST_F(PackageListReader, BackslashesAndCarriageReturnsAndAbsentList) {
    m_media = (m_dir / "media").string();
    fs::create_directories(m_dir / "media" / "Pkg" / "sub");
    std::ofstream(m_dir / "media" / "Pkg" / "f.bin") << "12345";
    std::ofstream(m_dir / "media" / "Pkg" / "sub" / "g.bin") << "123";
    std::list<std::string> files;
    std::list<std::string> folders;
    uint64_t size = 10;
    EXPECT_TRUE(Read(files, folders, size));  // no list file yet
    EXPECT_EQ(size, 10u);
    WriteList("Pkg\\f.bin\r\n\r\nPkg/sub\r\n");
    ASSERT_TRUE(Read(files, folders, size));
    EXPECT_EQ(files, (std::list<std::string>{"Pkg\\f.bin"}));
    EXPECT_EQ(folders, (std::list<std::string>{"Pkg/sub"}));
    EXPECT_EQ(size, 18u);
}

TEST_F(PackageListReader, WriterReplacesALinkInsteadOfFollowingIt) {
    const ReleaseMedia media = WriteRelease("cache", 0, 0);
    const fs::path install = m_dir / "site" / "Deployment" / "Install";
    fs::create_directories(install);
    std::ofstream(m_dir / "victim") << "keep";
    fs::create_symlink(m_dir / "victim", install / "InstallPkgs-Out.txt");
    QDPackageCache cache((m_dir / "site").string(), false, 0, false);
    cache.setDvdLocation(media.windowsRoot, true);
    ASSERT_TRUE(cache.ReadWinPackageDetails());
    ASSERT_TRUE(cache.CreatePkgInfoFile({4}, "InstallPkgs", 3, 3, 0));
    EXPECT_EQ(testsupport::ReadFile(m_dir / "victim"), "keep");
    EXPECT_FALSE(fs::is_symlink(install / "InstallPkgs-Out.txt"));
    EXPECT_FALSE(Lines((install / "InstallPkgs-Out.txt").string()).empty());
    // The upgrade mode writes to its own folder.
    ASSERT_TRUE(cache.CreatePkgInfoFile({4}, "InstallPkgs", 3, 4, 0));
    EXPECT_TRUE(fs::exists(m_dir / "site" / "Deployment" / "Upgrade" / "InstallPkgs-Out.txt"));
}

TEST(ReducedUpdateUnix, DoesNothing) {
    std::list<std::string> files{"x"};
    uint64_t size = 7;
    std::string text = "t";
    EXPECT_TRUE(ComputeReducedUpdateUNIX("a", "b", {1}, "c", files, size, text, true));
    EXPECT_EQ(files.size(), 1u);
    EXPECT_EQ(size, 7u);
    EXPECT_EQ(text, "t");
}

}  // namespace
}  // namespace packagestest
