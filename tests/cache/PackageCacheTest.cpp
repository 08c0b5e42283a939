// Install-media package folders of a generated cache and the differences between two listings.
#include <algorithm>
#include <filesystem>
#include <fstream>

#include "platform/log/LogCapture.h"
#include "src/cache/QDUpdateCache.h"
#include "tests/cache/CacheTestSupport.h"
#include "tools/samplecache/SampleWriter.h"

namespace {

using UpdatePatches::PackageInfo;
using UpdatePatches::PackagesAtCache;
using UpdatePatches::PackagesForOS;

// name -> build time, per family, in listing order.
std::vector<std::pair<std::string, int64_t>> Entries(const PackagesAtCache& listing, int family) {
    std::vector<std::pair<std::string, int64_t>> result;
    std::vector<PackagesForOS> families;
    listing.GetObjectList(PackagesAtCache::kPackagesForOS, families);
    for (const PackagesForOS& f : families) {
        // An entry without a family type reads as 0, which matches neither of the families 1 and 2
        // used here, and is skipped.
        if (f.GetIntOr(PackagesForOS::kOsType, 0) != family)
            continue;
        std::vector<PackageInfo> packages;
        f.GetObjectList(PackagesForOS::kPackages, packages);
        for (const PackageInfo& p : packages) {
            // A missing build time shows up as -1, so it can't be mistaken for a stored 0, a value
            // some listings below use deliberately.
            result.emplace_back(p.GetStringOr(PackageInfo::kName),
                                p.GetIntOr(PackageInfo::kBuildTime, -1));
        }
    }
    return result;
}

// Builds both families even when a list is empty: the first argument becomes family 1 and the
// second family 2. Callers that leave out the second still get a Unix family, with an empty
// package list.
PackagesAtCache Listing(const std::vector<std::pair<std::string, int64_t>>& windows,
                        const std::vector<std::pair<std::string, int64_t>>& unix = {}) {
    PackagesAtCache listing;
    std::vector<PackagesForOS> families;
    int family = 1;
    for (const auto* list : {&windows, &unix}) {
        PackagesForOS f;
        // The number follows the loop order, so swapping the two lists would swap the families.
        f.SetInt(PackagesForOS::kOsType, family++);
        std::vector<PackageInfo> packages;
        for (const auto& [name, time] : *list) {
            PackageInfo p;
            p.SetString(PackageInfo::kName, name);
            p.SetInt(PackageInfo::kBuildTime, time);
            packages.push_back(p);
        }
        f.SetObjectList(PackagesForOS::kPackages, packages);
        families.push_back(f);
    }
    listing.SetObjectList(PackagesAtCache::kPackagesForOS, families);
    return listing;
}

class PackageCacheTest : public cachetest::CacheTest {
  protected:
    // Package names such as "Windows/Base" are relative to this folder. It has no trailing slash,
    // so users add the separator themselves.
    std::string Media() const { return Cache() + "/QDMedia/" + samplecache::ReleaseName(16); }
};

TEST_F(PackageCacheTest, ListsTheFamiliesOfGeneratedMedia) {
    samplecache::SampleOptions options;
    options.kinds = {"media"};
    options.strayFiles = true;
    Generate(options);
    std::string version;
    {
        // The expected time is read from the generated file instead of being fixed here.
        // "UnixTime=" has 9 characters, hence substr(9).
        std::ifstream in(Media() + "/Windows/version.txt");
        std::string line;
        while (std::getline(in, line))
            if (line.rfind("UnixTime=", 0) == 0)
                version = line.substr(9);
    }
    // If the file or the line was missing, the text is empty and stoll throws, which ends the test
    // here instead of comparing against a wrong time.
    const int64_t time = std::stoll(version);
    // The first argument reappears in front of the function tag in log lines, which is why the
    // warning is looked for as " 31 [FindTimeStampFilesInDir]".
    QDUpdateCache cache(31, false);
    PackagesAtCache listing;
    CacheProp prop;
    prop.m_cachePath = Cache();
    ASSERT_TRUE(cache.GetPackageInfoFromCache(prop, 16, listing));
    auto windows = Entries(listing, 1);
    ASSERT_FALSE(windows.empty());
    // The family folder itself comes first. This is checked before sorting, because only the
    // position of this entry matters; the order of the others is left open.
    EXPECT_EQ(windows.front(), (std::pair<std::string, int64_t>{"Windows", time}));
    std::vector<std::string> names;
    for (const auto& [name, t] : windows) {
        EXPECT_EQ(t, time);
        names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Windows", "Windows/Base", "Windows/FileSystem",
                                               "Windows/FileSystemCore", "Windows/MediaAgent"}));
    EXPECT_EQ(Entries(listing, 2).size(), 5u);

    // Sub-folders with their own timestamp files. The family folder has none: its warning
    // carries the function's bracketed tag.
    std::vector<PackageInfo> timed;
    platform::log::LogCapture log(2);
    ASSERT_TRUE(cache.FindTimeStampFilesInDir(Media(), "Unix", timed));
    // One fewer than the five Unix entries of the full listing, as the family folder has no
    // timestamp file of its own here.
    EXPECT_EQ(timed.size(), 4u);
    EXPECT_TRUE(log.Contains(" 31 [FindTimeStampFilesInDir] Warning ["));
    // The sub-folder times must be strictly later than the one from the Windows version file,
    // which shows they come from the sub-folders' own files.
    for (const PackageInfo& p : timed) EXPECT_GT(p.GetIntOr(PackageInfo::kBuildTime, 0), time);

    // A release without media: two families without package lists.
    PackagesAtCache none;
    // A release without media is a success with an empty result, not a failure, so callers have to
    // ask IsPackageCacheEmpty.
    ASSERT_TRUE(cache.GetPackageInfoFromCache(prop, 17, none));
    EXPECT_TRUE(cache.IsPackageCacheEmpty(none));
}

TEST_F(PackageCacheTest, ParentsAreWholeComponents) {
    QDUpdateCache cache(32, false);
    // With "A" listed, the folder itself and "A/x" are covered. "BA/x" contains "A/x" as text and
    // "AB/x" begins with "A", so a plain substring or prefix search would wrongly accept one of
    // them.
    std::vector<std::string> listed{"A"};
    EXPECT_TRUE(cache.checkForTheParent(listed, "A"));
    EXPECT_TRUE(cache.checkForTheParent(listed, "A/x"));
    EXPECT_FALSE(cache.checkForTheParent(listed, "BA/x"));
    EXPECT_FALSE(cache.checkForTheParent(listed, "xA"));
    EXPECT_FALSE(cache.checkForTheParent(listed, "AB/x"));
}

TEST_F(PackageCacheTest, MissingFolders) {
    samplecache::SampleOptions options;
    options.kinds = {"media"};
    Generate(options);
    QDUpdateCache cache(33, false);
    struct Row {
        const char* what;
        PackagesAtCache source;
        PackagesAtCache destination;
        std::vector<std::string> missing;
    };
    // A folder is missing when the destination lacks it or holds an older time: 5 against 4 is
    // missing, 5 against 5 is not. Listing order matters for nested folders. With the parent
    // first, "Windows/Base" already covers "Windows/Base/Sub" and the child is left out; with the
    // child first both stay, since an entry already listed is not withdrawn when its parent
    // follows.
    const Row rows[] = {
        {"empty destination", Listing({{"Windows/Base", 5}}), Listing({}), {"Windows/Base"}},
        {"empty source", Listing({}), Listing({{"Windows/Base", 5}}), {}},
        {"older at the destination",
         Listing({{"Windows/Base", 5}, {"Windows/MediaAgent", 5}}),
         Listing({{"Windows/Base", 4}, {"Windows/MediaAgent", 5}}),
         {"Windows/Base"}},
        // Absent from the destination is missing, even without a build time.
        {"absent, time 0",
         Listing({{"Windows/Base", 0}}),
         Listing({{"Windows/MediaAgent", 5}}),
         {"Windows/Base"}},
        {"present, time 0", Listing({{"Windows/Base", 0}}), Listing({{"Windows/Base", 0}}), {}},
        {"parent first",
         Listing({{"Windows/Base", 5}, {"Windows/Base/Sub", 5}}),
         Listing({}),
         {"Windows/Base"}},
        {"child first",
         Listing({{"Windows/Base/Sub", 5}, {"Windows/Base", 5}}),
         Listing({}),
         {"Windows/Base/Sub", "Windows/Base"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::vector<std::string> missing, loose;
        uint64_t total = 0;
        ASSERT_TRUE(cache.ComputeMissingFolders(row.source, row.destination, missing, loose,
                                                Media(), total));
        EXPECT_EQ(missing, row.missing);
        // No row names a family folder, and only such a root produces loose files.
        EXPECT_TRUE(loose.empty());
    }
    // A loose root lists its own files, never its sub-folders.
    std::vector<std::string> missing, loose;
    uint64_t total = 0;
    // "Windows" is the family folder, so it goes to the loose list as single files and not to the
    // missing list. Copying it as a whole would take in each package below it.
    ASSERT_TRUE(cache.ComputeMissingFolders(Listing({{"Windows", 9}}), Listing({}), missing, loose,
                                            Media(), total));
    // The order of a directory listing is not fixed, so the names are sorted before they are
    // compared.
    std::sort(loose.begin(), loose.end());
    EXPECT_EQ(loose, (std::vector<std::string>{"Windows/setup.ini", "Windows/version.txt"}));
    EXPECT_TRUE(missing.empty());
    EXPECT_GT(total, 0u);
}

// A reduced package set over generated media: wanted folders and files become the nearest folders
// with a build time (in the backslash form of the listing), a file's parent standing for it; a
// family folder is a loose root whose own files are listed; what the destination holds as new
// is left out. The byte total is what the generator wrote below the folders and files listed.
TEST_F(PackageCacheTest, ReducedPackageSet) {
    samplecache::SampleOptions options;
    options.kinds = {"media"};
    const samplecache::SampleManifest manifest = Generate(options);
    const std::string prefix = "QDMedia/" + samplecache::ReleaseName(16) + "/";
    // The bytes the generator wrote at or below these media-relative paths ("/" separated).
    auto bytes = [&](const std::vector<std::string>& paths) {
        uint64_t sum = 0;
        // The added "/" keeps "Windows/FileSystem" from also counting "Windows/FileSystemCore".
        // The inner loop does not stop at a match, so a file below two of the paths counts twice;
        // the paths given in a row must not overlap.
        for (const samplecache::ManifestFile& f : manifest.files)
            for (const std::string& p : paths)
                if (f.path == prefix + p || f.path.rfind(prefix + p + "/", 0) == 0)
                    sum += f.size;
        return sum;
    };
    QDUpdateCache cache(35, false);
    CacheProp prop;
    prop.m_cachePath = Cache();
    PackagesAtCache source;
    ASSERT_TRUE(cache.GetPackageInfoFromCache(prop, 16, source));
    const auto windows = Entries(source, 1);
    ASSERT_EQ(windows.front().first, "Windows");
    // Looks up the generated time of "Windows/Base" so that the "held older" row can be built one
    // unit below it. A result of 0 means the folder was not listed, and the assertion that follows
    // stops the test.
    const int64_t base = [&] {
        for (const auto& [name, time] : windows)
            if (name == "Windows/Base")
                return time;
        return int64_t{0};
    }();
    ASSERT_GT(base, 0);

    using Names = std::vector<std::string>;
    struct Row {
        const char* what;
        Names folders;
        Names files;
        PackagesAtCache destination;
        Names missing;
        Names loose;
        Names counted;  // media-relative paths whose bytes make the total
    };
    // In the first row, "Unix/MediaAgent/lib" has no build time and climbs to "Unix\MediaAgent",
    // and each payload file is replaced by its parent. "Windows/Base" is wanted both as a folder
    // and through its file but is listed once. The Windows results precede the Unix ones, although
    // a Unix folder was asked for before a Windows file. In "held older", base - 1 makes Base
    // missing while base + 100 keeps MediaAgent out. "Other\pkg" is listed without a timed folder
    // and adds no bytes.
    const Row rows[] = {
        {"empty destination",
         {"Windows/Base", "Unix/MediaAgent/lib"},
         // A wanted file that is a folder stands for itself.
         {"Windows/FileSystem/payload.bin", "Windows/Base/payload.bin", "Unix/Base"},
         Listing({}),
         {"Windows\\Base", "Windows\\FileSystem", "Unix\\MediaAgent", "Unix\\Base"},
         {},
         {"Windows/Base", "Windows/FileSystem", "Unix/MediaAgent", "Unix/Base"}},
        {"a family folder",
         {"Windows"},
         {},
         Listing({}),
         {},
         {"Windows/setup.ini", "Windows/version.txt"},
         {"Windows/setup.ini", "Windows/version.txt"}},
        {"held as new", {"Windows/Base"}, {}, source, {}, {}, {}},
        {"held older",
         {"Windows/Base", "Windows/MediaAgent"},
         {},
         Listing({{"Windows/Base", base - 1}, {"Windows/MediaAgent", base + 100}}),
         {"Windows\\Base"},
         {},
         {"Windows/Base"}},
        {"no timed folder above it",
         {"Other/pkg"},
         {},
         Listing({}, {{"Unix/Base", 1}}),
         {"Other\\pkg"},
         {},
         {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        platform::log::LogCapture log(10);
        Names missing, loose;
        uint64_t total = 0;
        ASSERT_TRUE(cache.ComputeMissingRedFolders(source, row.destination, row.folders, row.files,
                                                   missing, loose, Media(), total));
        EXPECT_EQ(missing, row.missing);
        // Only the loose files are sorted; the missing folders are compared as returned, so their
        // order is part of what is checked.
        std::sort(loose.begin(), loose.end());
        EXPECT_EQ(loose, row.loose);
        EXPECT_EQ(total, bytes(row.counted));
    }
    {
        platform::log::LogCapture log(10);
        Names missing, loose;
        uint64_t total = 0;
        // The wanted folder is two levels below "Unix" and has no time of its own. The log has to
        // name both that folder and the one copied in its place, since more is copied than was
        // asked for.
        ASSERT_TRUE(cache.ComputeMissingRedFolders(source, Listing({}), {"Unix/MediaAgent/lib"}, {},
                                                   missing, loose, Media(), total));
        EXPECT_TRUE(
            log.Contains("TimeStamp file is not present at Unix\\MediaAgent\\lib. Entire "
                         "Unix\\MediaAgent will be copied if needed."));
    }

    // A family folder that cannot be listed fails the computation, with what came before kept.
    std::filesystem::remove_all(Media() + "/Unix");
    platform::log::LogCapture log(10);
    Names missing, loose;
    uint64_t total = 0;
    // The source listing was read before the folder was removed, so it still names "Unix".
    // Handling that family folder means listing its files on disk, which now fails. "Windows/Base"
    // comes earlier and stays in the output, so a caller that gets false may hold a partial list.
    EXPECT_FALSE(cache.ComputeMissingRedFolders(source, Listing({}), {"Windows/Base", "Unix"}, {},
                                                missing, loose, Media(), total));
    EXPECT_EQ(missing, Names{"Windows\\Base"});
    EXPECT_TRUE(log.Contains("Failed to compute the reduced missing files and folders"));
}

TEST_F(PackageCacheTest, NearestTimedFolderAndExtraFolders) {
    QDUpdateCache cache(34, false);
    const PackagesAtCache listing = Listing({{"Windows/Win32", 7}});
    // The name is input and output. The search climbs from Leaf over Sub to "Windows/Win32", the
    // first folder with a time, and writes that folder back in backslash form.
    std::string name = "Windows/Win32/Sub/Leaf";
    int64_t time = 0;
    EXPECT_TRUE(cache.GetTimeStampOfFolder(name, listing, time, 1));
    EXPECT_EQ(time, 7);
    EXPECT_EQ(name, "Windows\\Win32");
    name = "Unix/none";
    // Family 2 is empty in this listing, so no level matches. The time still holds 7 from the call
    // before and must be reset to 0 on failure.
    EXPECT_FALSE(cache.GetTimeStampOfFolder(name, listing, time, 2));
    EXPECT_EQ(time, 0);

    PackagesAtCache have = Listing({}, {{"Unix/pkg1", 1}});
    std::vector<std::string> extra;
    // A wanted file below "Unix/pkg1" makes that folder needed, so it is not extra. When only
    // "Unix/pkg2" is wanted, nothing lies in pkg1 and it is reported, in the slash form of the
    // listing and not the backslash form of the reduced set.
    EXPECT_TRUE(cache.ComputeExtraFolders(have, {"Unix/pkg1/file.bin"}, {}, extra));
    EXPECT_TRUE(extra.empty());
    EXPECT_TRUE(cache.ComputeExtraFolders(have, {"Unix/pkg2"}, {}, extra));
    EXPECT_EQ(extra, (std::vector<std::string>{"Unix/pkg1"}));
}

}  // namespace
