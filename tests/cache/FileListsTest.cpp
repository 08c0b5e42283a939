// File-list conversions and reduced file sets of the update cache, on generated caches.
#include <filesystem>

#include "src/cache/LocalAndRemClientDetails.h"
#include "src/cache/QDUpdateCache.h"
#include "src/shared/catalog/OSTypeLookups.h"
#include "tests/cache/CacheTestSupport.h"

namespace cachetest {
namespace {

namespace fs = std::filesystem;
using UpdatePatches::BinaryV11;
using UpdatePatches::File;
using UpdatePatches::FilesForOS;
using UpdatePatches::FilesForRel;

// The default checksum serves cases that compare names only. A test that must tell two entries
// with the same name apart passes its own sums, as the service-pack test does with "first" and
// "second".
File MakeFile(const std::string& name, const std::string& sum = "1") {
    File f;
    f.SetString(File::kName, name);
    f.SetString(File::kChecksum, sum);
    return f;
}

// Path and name get the same string, which is also what ConvertFileListToBinaryV11List gives an
// entry made from a File, so hand-built and converted entries have the same shape.
BinaryV11 MakeMedia(const std::string& path, const std::string& sum = "1") {
    BinaryV11 m;
    m.SetString(BinaryV11::kPath, path);
    m.SetString(BinaryV11::kName, path);
    m.SetString(BinaryV11::kChecksum, sum);
    return m;
}

// Order and duplicates are kept, so a comparison with the result checks sorting and removal of
// repeats as well as content.
std::vector<std::string> Names(const std::vector<File>& files) {
    std::vector<std::string> names;
    for (const File& f : files) {
        names.push_back(f.GetStringOr(File::kName));
    }
    return names;
}

// The parameter is the message base class because the untyped GetObjectList hands back its
// elements as CNMessageBase; the fields are still read with the FilesForOS and BinaryV11 keys.
std::vector<std::string> Paths(const CNMessageBase& os) {
    std::vector<BinaryV11> media;
    os.GetObjectList(FilesForOS::kMediaFiles, media);
    std::vector<std::string> paths;
    for (const BinaryV11& m : media) {
        paths.push_back(m.GetStringOr(BinaryV11::kPath));
    }
    return paths;
}

// All three lists are set even when the argument is empty, so an entry built here never has an
// unset list. RemoveNonExistentFiles treats an unset list differently, and the test of that case
// has to fill its FilesForOS by hand.
FilesForOS OSEntry(int osId, const std::vector<File>& sp, const std::vector<File>& loose,
                   const std::vector<BinaryV11>& media) {
    FilesForOS os;
    os.SetInt(FilesForOS::kOsId, osId);
    os.SetObjectList(FilesForOS::kSPFiles, sp);
    os.SetObjectList(FilesForOS::kLooseUpdateFiles, loose);
    os.SetObjectList(FilesForOS::kMediaFiles, media);
    return os;
}

FilesForRel Release(int releaseId, const std::string& spFolder,
                    const std::vector<FilesForOS>& oses) {
    FilesForRel rel;
    rel.SetInt(FilesForRel::kRelId, releaseId);
    // An empty folder name leaves the field unset instead of storing an empty string.
    if (!spFolder.empty()) {
        rel.SetString(FilesForRel::kSPFolderName, spFolder);
    }
    rel.SetObjectList(FilesForRel::kFilesForOS, oses);
    return rel;
}

class FileLists : public CacheTest {};

TEST_F(FileLists, LooseUpdatePrefixPerOS) {
    struct Case {
        int osId;
        bool pack;
        std::string expected;
    };
    // The rows vary two things: the OS id picks the first path component, and the pack flag drops
    // the "Updates" level. For OS 3, "a.txt" becomes "BinaryPayload/LooseUpdates/Updates/a.txt"
    // without the flag and "BinaryPayload/LooseUpdates/a.txt" with it.
    const std::vector<Case> cases = {
        {3, false, "BinaryPayload/LooseUpdates/Updates/a.txt"},
        {3, true, "BinaryPayload/LooseUpdates/a.txt"},
        {1, false, "BinaryPayload32/LooseUpdates/Updates/a.txt"},
        {16, false, std::string(GetOSNameFromId(16)) + "/LooseUpdates/Updates/a.txt"},
        {35, false, "a.txt"},  // no name in the table: unchanged
    };
    QDUpdateCache cache(0, false);
    for (const Case& c : cases) {
        // The prefix is written into the entries themselves, so each row needs a fresh list; a
        // reused one would pile up the prefixes of earlier rows.
        std::vector<File> files{MakeFile("a.txt")};
        cache.PrependLooseUpdateLoc(c.osId, &files, c.pack);
        EXPECT_EQ(Names(files), std::vector<std::string>{c.expected}) << c.osId;
    }
}

TEST_F(FileLists, ConversionsKeepOrderAndChecksums) {
    QDUpdateCache cache(0, false);
    // One name holds a backslash to show that the two list conversions copy names untouched; only
    // ConvertFileVec, called last, changes separators.
    std::vector<File> files{MakeFile("b\\x.dll", "7"), MakeFile("a.dll", "8")};
    std::vector<BinaryV11> media;
    cache.ConvertFileListToBinaryV11List(files, media);
    ASSERT_EQ(media.size(), 2u);
    EXPECT_EQ(media[0].GetStringOr(BinaryV11::kPath), "b\\x.dll");
    EXPECT_EQ(media[0].GetStringOr(BinaryV11::kName), "b\\x.dll");
    EXPECT_EQ(media[1].GetStringOr(BinaryV11::kChecksum), "8");
    std::vector<File> back;
    cache.ConvertBinaryV11ListToFileList(media, back);
    // Whole messages are compared, so the round trip may neither lose a field nor leave an
    // additional one behind in the File entries.
    EXPECT_EQ(back, files);
    // Works in place: "b\x.dll" turns into "b/x.dll", while "a.dll", having no separator, stays as
    // it was.
    cache.ConvertFileVec(&back);
    EXPECT_EQ(Names(back), (std::vector<std::string>{"b/x.dll", "a.dll"}));
}

TEST_F(FileLists, ReleaseFifteenServicePackListShrinksToPresentFilesSortedOnce) {
    samplecache::SampleOptions options;
    options.kinds = {"15"};
    options.osIds = {3};
    options.spVersions = {10};
    const samplecache::SampleManifest manifest = Generate(options);
    std::string folder;
    std::vector<std::string> present;
    const std::string marker = "/ServicePacks/SP10/";
    for (const samplecache::ManifestFile& f : manifest.files) {
        // Each matching path is split in two: the part before the marker gives the folder passed
        // to the call, the part after it gives a name relative to SP10. The folder therefore stops
        // above "ServicePacks", and the call itself has to find the files below it.
        const size_t at = f.path.find(marker);
        if (at != std::string::npos) {
            folder = Cache() + "/" + f.path.substr(0, at);
            present.push_back(f.path.substr(at + marker.size()));
        }
    }
    ASSERT_GE(present.size(), 2u);
    // Sorting fixes present[0] before present[1], which is the order expected from the call
    // whatever order the generator wrote the files in.
    std::sort(present.begin(), present.end());
    // The input is out of order on purpose, names present[1] twice with different checksums and
    // includes a file that does not exist. Four entries must shrink to two.
    std::vector<File> files{MakeFile(present[1], "first"), MakeFile("missing.txt"),
                            MakeFile(present[0]), MakeFile(present[1], "second")};
    QDUpdateCache cache(0, false);
    cache.GenerateReducedFilesV10(folder, &files);
    EXPECT_EQ(Names(files), (std::vector<std::string>{present[0], present[1]}));
    // Of two entries with the same name the earlier one survives, so its checksum decides.
    EXPECT_EQ(files[1].GetStringOr(File::kChecksum), "first");
    cache.GenerateReducedFilesV10(folder, nullptr);  // logged, nothing else
}

TEST_F(FileLists, SourceCacheDropsMissingFilesOfEveryList) {
    samplecache::SampleOptions options;
    options.kinds = {"16"};
    options.osIds = {3};
    options.spVersions = {10};
    options.cuPacks = 0;
    const samplecache::SampleManifest manifest = Generate(options);
    std::string spFolder;
    for (const samplecache::ManifestUnit& u : manifest.units) {
        if (u.kind == "sp") {
            spFolder = u.name;
        }
    }
    // Two media files that exist (below .../Windows) and one that does not; loose-update names
    // are probed below .../Windows/Updates, where the sample has nothing.
    std::vector<std::string> media;
    const std::string windows = "QDMedia/11.0.0/" + spFolder + "/Windows/";
    for (const samplecache::ManifestFile& f : manifest.files) {
        // The rfind with position 0 is a prefix test. The names are cut relative to the Windows
        // folder because media entries are looked up below it.
        if (f.path.rfind(windows, 0) == 0 && media.size() < 2) {
            media.push_back(f.path.substr(windows.size()));
        }
    }
    ASSERT_EQ(media.size(), 2u);
    fs::create_directories(Cache() + "/" + windows + "Updates/u1");
    // Written after the cache was generated, this is the one loose-update file that exists;
    // "u2/b.dll" below has no counterpart on disk.
    testsupport::WriteFile(Cache() + "/" + windows + "Updates/u1/a.dll", "a");
    // The OS 3 entry mixes the cases: media[1] appears twice and before media[0], so the result
    // must be both sorted and free of repeats. The loose list names one file with both separators.
    // Both spellings find the file, yet both stay, since they differ as text.
    std::vector<FilesForRel> toSend{
        Release(16, spFolder,
                {OSEntry(3, {}, {MakeFile("u1/a.dll"), MakeFile("u2/b.dll"), MakeFile("u1\\a.dll")},
                         {MakeMedia(media[1]), MakeMedia("gone.dll"), MakeMedia(media[0]),
                          MakeMedia(media[1])})})};
    // A to-send entry with an unset list is left as it is.
    FilesForOS unset;
    unset.SetInt(FilesForOS::kOsId, 1);
    // Only the media list is set, leaving the service-pack and loose lists unset. That is why "x"
    // is still there after the call although the test never creates such a file.
    unset.SetObjectList(FilesForOS::kMediaFiles, std::vector<BinaryV11>{MakeMedia("x")});
    toSend[0].AppendObject(FilesForRel::kFilesForOS, unset);

    LocalAndRemClientDetails details;
    details.m_sourceCachePath = Cache();
    QDUpdateCache cache(0, false);
    cache.RemoveNonExistentFiles(&details, &toSend);
    // Taken after the call, because the reference points into the message whose lists the call
    // changes.
    const std::vector<CNMessageBase>& oses = *toSend[0].GetObjectList(FilesForRel::kFilesForOS);
    std::vector<std::string> sorted = media;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(Paths(oses[0]), sorted);
    std::vector<File> loose;
    oses[0].GetObjectList(FilesForOS::kLooseUpdateFiles, loose);
    EXPECT_EQ(Names(loose), (std::vector<std::string>{"u1/a.dll", "u1\\a.dll"}));
    EXPECT_EQ(Paths(oses[1]), std::vector<std::string>{"x"});

    // A source path that already holds the release/OS tail is not extended again.
    std::vector<FilesForRel> again{
        Release(16, spFolder, {OSEntry(3, {}, {}, {MakeMedia(media[0]), MakeMedia("gone.dll")})})};
    // Were the release and OS folders added a second time, media[0] would be looked for in a
    // folder that does not exist and dropped. Its survival shows the path was used as given, and
    // the loss of "gone.dll" shows that files were still probed.
    details.m_sourceCachePath = Cache() + "/" + windows;
    cache.RemoveNonExistentFiles(&details, &again);
    EXPECT_EQ(Paths((*again[0].GetObjectList(FilesForRel::kFilesForOS))[0]),
              std::vector<std::string>{media[0]});
}

TEST_F(FileLists, NeededFilesAreRetainedOutOfTheDeleteList) {
    QDUpdateCache cache(0, false);
    // The two entries cover both families: OS 3 yields the folder "Windows" and OS 16 yields
    // "Unix". "a/b.dll" becomes "SP10_1_R1\Windows\a\b.dll", with backslashes throughout, for Unix
    // too. The release id is not part of these names.
    std::vector<FilesForRel> content{Release(
        16, "SP10_1_R1",
        {OSEntry(3, {}, {}, {MakeMedia("a/b.dll")}), OSEntry(16, {}, {}, {MakeMedia("c.so")})})};
    std::list<std::string> names;
    cache.ToFileNamesRelativeToCachePath(&content, &names);
    EXPECT_EQ(names,
              (std::list<std::string>{"SP10_1_R1\\Windows\\a\\b.dll", "SP10_1_R1\\Unix\\c.so"}));

    // In release 16, "a\b.dll" matches the needed "a/b.dll" despite the other separator and leaves
    // the delete list, while "z.dll" and "q.so" are not needed and stay. Release 15 repeats the
    // same folder, OS and path, but its entry stays because the needed one belongs to another
    // release.
    std::vector<FilesForRel> toDelete{
        Release(16, "SP10_1_R1",
                {OSEntry(3, {}, {}, {MakeMedia("z.dll"), MakeMedia("a\\b.dll")}),
                 OSEntry(16, {}, {}, {MakeMedia("q.so")})}),
        Release(15, "SP10_1_R1", {OSEntry(3, {}, {}, {MakeMedia("a/b.dll")})})};
    EXPECT_TRUE(cache.RetainFilesNeededForCache(&toDelete, &content));
    const auto& oses = *toDelete[0].GetObjectList(FilesForRel::kFilesForOS);
    EXPECT_EQ(Paths(oses[0]), std::vector<std::string>{"z.dll"});
    EXPECT_EQ(Paths(oses[1]), std::vector<std::string>{"q.so"});
    EXPECT_EQ(Paths((*toDelete[1].GetObjectList(FilesForRel::kFilesForOS))[0]),
              std::vector<std::string>{"a/b.dll"});
}

TEST_F(FileLists, BinarySetsOfTheFirstLooseUpdate) {
    samplecache::SampleOptions options;
    options.kinds = {"16"};
    options.osIds = {16};
    options.spVersions = {10};
    const samplecache::SampleManifest manifest = Generate(options);
    std::string loose;
    for (const samplecache::ManifestUnit& u : manifest.units) {
        if (u.kind == "update") {
            // Cutting at the last "/Updates/" gives the folder that contains "Updates", which is
            // the level the call expects, not the folder of a single update.
            loose = Cache() + "/" + u.path.substr(0, u.path.rfind("/Updates/"));
            break;
        }
    }
    QDUpdateCache cache(0, false);
    std::vector<UpdatePatches::BinarySet> sets;
    ASSERT_TRUE(cache.getBsNameListFromCache(loose, 16, &sets));
    // The one set carries the OS id as its own id and the OS name as its name, so 16 is expected
    // both as the argument and in the result.
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0].GetIntOr(UpdatePatches::BinarySet::kId, 0), 16);
    EXPECT_EQ(sets[0].GetStringOr(UpdatePatches::BinarySet::kName), GetOSNameFromId(16));
    // No service pack and no Updates folder: false, list unchanged.
    EXPECT_FALSE(cache.getBsNameListFromCache(m_dir.str() + "/absent", 16, &sets));
    EXPECT_EQ(sets.size(), 1u);
    // No list to fill: false, nothing read.
    EXPECT_FALSE(cache.getBsNameListFromCache(loose, 16, nullptr));
}

}  // namespace
}  // namespace cachetest
