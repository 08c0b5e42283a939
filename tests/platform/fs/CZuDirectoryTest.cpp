/*
 * Checks CZuDirectory's listing, walking, removal, creation and disk space figures, mostly on real
 * temporary trees. Where it can, it compares results with an independent source: find for names
 * and kinds, df and Python's statvfs for space. Listings are read by opening a folder and fetching
 * entries until the end flag is set, while walks push entries into a WalkRecord through the Record
 * callback. Error cases compare exact errno values, because callers can tell a missing path, a
 * plain file and a closed folder apart by them.
 */
#include "platform/fs/CZuDirectory.h"

#include <gtest/gtest.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "platform/fs/CZuFile.h"
#include "tests/platform/fs/FsTestTree.h"
#include "tests/support/Unprivileged.h"

namespace {

using fstest::Find;

// Collects what one walk reports and travels through Walk as the untyped context pointer. The root
// must be the very path given to Walk, since Record cuts that many characters off each parent
// path.
struct WalkRecord {
    explicit WalkRecord(std::string r) : root(std::move(r)) {}
    std::string root;
    std::vector<std::string> seen;  // "./relative/path" as find prints it
    std::vector<std::string> files;
    int failAt = -1;  // the callback fails on this call (0-based)
    uint64_t fileBytes = 0;
};

// Turns a reported entry into find's notation: with root "/t", parent "/t/b dir" and name "c.bin"
// it records "./b dir/c.bin". For a direct child the parent equals the root, the cut leaves
// nothing, and "a.txt" becomes "./a.txt".
CZuError Record(const char* parent, const char* name, bool isFolder, void* context) {
    auto* r = static_cast<WalkRecord*>(context);
    const std::string p = parent;
    const std::string rel = "." + p.substr(r->root.size()) + "/" + name;
    // Tested before anything is recorded, so the number of entries seen equals the index of the
    // current call and the failing call leaves no trace. The default of -1 never matches, so such
    // a walk does not fail here.
    if (static_cast<int>(r->seen.size()) == r->failAt) {
        return CZuError(0x80000008L, "Invalid input param detected.", "test");
    }
    r->seen.push_back(rel);
    struct stat st {};
    const std::string full = p + "/" + name;
    // lstat looks at the link itself, so a link to a regular file is not counted, in line with
    // find's "-type f".
    if (!isFolder && ::lstat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        r->files.push_back(rel);
        r->fileBytes += static_cast<uint64_t>(st.st_size);
    }
    return CZuError::Success();
}

// Used for walks, whose order is not part of what is tested; the plain listing is compared
// unsorted.
std::vector<std::string> Sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

TEST(CZuDirectory, ListingMatchesFindInByteOrder) {
    testsupport::TempDir dir;
    fstest::MakeTree(dir.path());
    CZuDirectory d;
    ASSERT_TRUE(d.Open(dir.str().c_str(), "*", true).IsSuccess());
    std::vector<std::string> names;
    std::vector<std::string> folders;
    SZuDirEntry entry;
    bool end = false;
    // Reaching the end is a success with the flag set, and the entry is then not used. Testing
    // both conditions also stops the loop on an error, which the check of the flag after it would
    // reveal.
    while (d.GetEntry(entry, end).IsSuccess() && !end) {
        names.push_back("./" + entry.name);
        if (entry.isFolder)
            folders.push_back("./" + entry.name);
    }
    EXPECT_TRUE(end);
    EXPECT_EQ(names, Find(dir.path(), "-mindepth 1 -maxdepth 1"));  // already in byte order
    // "-xtype d" looks through links, so a link to a folder is expected to count as a folder in
    // the listing.
    EXPECT_EQ(folders, Find(dir.path(), "-mindepth 1 -maxdepth 1 -xtype d"));
    // Past the end the listing keeps reporting its end.
    EXPECT_TRUE(d.GetEntry(entry, end).IsSuccess());
    EXPECT_TRUE(end);
    d.Close();
    // A closed listing reports EBADF instead of an end, so reading after Close cannot be mistaken
    // for an empty folder.
    EXPECT_EQ(d.GetEntry(entry, end).GetErrorCode(), EBADF);

    // The same object is opened again after Close, now with a pattern, and read through the
    // overload that takes pointers.
    ASSERT_TRUE(d.Open(dir.str().c_str(), "*.txt").IsSuccess());
    ASSERT_TRUE(d.GetEntry(&entry, &end).IsSuccess());
    EXPECT_EQ(entry.name, "a.txt");
    ASSERT_TRUE(d.GetEntry(&entry, &end).IsSuccess());
    EXPECT_TRUE(end);

    EXPECT_EQ(d.Open((dir / "missing").c_str()).GetErrorCode(), ENOENT);
    EXPECT_EQ(d.Open((dir / "a.txt").c_str()).GetErrorCode(), ENOTDIR);
    testsupport::TempDir empty;
    // Opening works again after the two failed attempts. The first read of an empty folder already
    // gives the end, so "." and ".." are not delivered as entries.
    ASSERT_TRUE(d.Open(empty.str().c_str()).IsSuccess());
    ASSERT_TRUE(d.GetEntry(entry, end).IsSuccess());
    EXPECT_TRUE(end);
}

// List takes the kinds from the listing where it can: it must describe every entry as the
// listing that asks the file system for each one does, links to folders and files included.
TEST(CZuDirectory, ListDescribesEntriesAsTheListingDoes) {
    testsupport::TempDir dir;
    fstest::MakeTree(dir.path());
    std::filesystem::create_symlink(dir / "a.txt", dir / "link-to-file");
    // The target does not exist, so asking the file system for its kind through the link fails;
    // both ways of listing must still agree on how to describe it.
    std::filesystem::create_symlink(dir / "nowhere", dir / "dangling");
    for (const std::string& folder : {dir.str(), (dir / "b dir").string()}) {
        SCOPED_TRACE(folder);
        CZuDirectory d;
        ASSERT_TRUE(d.Open(folder.c_str()).IsSuccess());
        // Each entry becomes one text such as "link-to-file file link", so the comparison covers
        // name, kind, link flag and order together.
        std::vector<std::string> expected;
        SZuDirEntry entry;
        bool end = false;
        while (d.GetEntry(entry, end).IsSuccess() && !end) {
            expected.push_back(entry.name + (entry.isFolder ? " folder" : " file") +
                               (entry.isLink ? " link" : ""));
        }
        std::vector<SZuDirEntry> listed;
        ASSERT_TRUE(CZuDirectory::List(folder, listed).IsSuccess());
        std::vector<std::string> got;
        for (const SZuDirEntry& e : listed) {
            got.push_back(e.name + (e.isFolder ? " folder" : " file") + (e.isLink ? " link" : ""));
        }
        EXPECT_EQ(got, expected);
    }
    std::vector<SZuDirEntry> none;
    EXPECT_EQ(CZuDirectory::List((dir / "missing").string(), none).GetErrorCode(), ENOENT);
    EXPECT_EQ(CZuDirectory::List((dir / "a.txt").string(), none).GetErrorCode(), ENOTDIR);
    // Neither failed call put anything into the list.
    EXPECT_TRUE(none.empty());
}

TEST(CZuDirectory, WalkDepthsMatchFind) {
    testsupport::TempDir dir;
    fstest::MakeTree(dir.path());
    // Pairs a walk depth with the matching find options. find counts the starting folder as level
    // 0, so walk depth 0, the direct children, is "-maxdepth 1", and depth 1 is "-maxdepth 2"; -1
    // means no limit. "-mindepth 1" drops the starting folder, which the walk does not report
    // either.
    struct Case {
        int depth;
        std::string findArgs;
    };
    // find -P does not follow links, like the walk.
    const Case cases[] = {
        {0, "-mindepth 1 -maxdepth 1"}, {1, "-mindepth 1 -maxdepth 2"}, {-1, "-mindepth 1"}};
    for (const Case& c : cases) {
        WalkRecord r(dir.str());
        ASSERT_TRUE(CZuDirectory::Walk(dir.str().c_str(), &r, c.depth, true, Record).IsSuccess());
        EXPECT_EQ(Sorted(r.seen), Find(dir.path(), c.findArgs)) << "depth " << c.depth;
        WalkRecord filesOnly(dir.str());
        ASSERT_TRUE(
            CZuDirectory::Walk(dir.str().c_str(), &filesOnly, c.depth, false, Record).IsSuccess());
        // With folders left out, links to folders must be missing too, which is why the filter
        // uses "-xtype" and not "-type".
        EXPECT_EQ(Sorted(filesOnly.seen), Find(dir.path(), c.findArgs + " ! -xtype d"))
            << "depth " << c.depth;
    }
    // Sizes of every regular file, against find's own sum.
    WalkRecord all(dir.str());
    // The root path is quoted for the shell, and awk's output ends in a line break, hence the one
    // added to our sum before comparing.
    ASSERT_TRUE(CZuDirectory::Walk(dir.str().c_str(), &all, -1, true, Record).IsSuccess());
    const auto sum =
        testsupport::RunShell("cd " + fstest::Quote(dir.str()) +
                              " && find . -type f -printf '%s\\n' | awk '{s+=$1} END {print s}'");
    EXPECT_EQ(std::to_string(all.fileBytes) + "\n", sum.output);
    EXPECT_EQ(Sorted(all.files), Find(dir.path(), "-type f"));
}

TEST(CZuDirectory, WalkStopsAtTheFirstCallbackError) {
    testsupport::TempDir dir;
    fstest::MakeTree(dir.path());
    WalkRecord r(dir.str());
    // Calls 0, 1 and 2 are recorded and the fourth fails. The callback's own code and text must
    // come back from Walk unchanged.
    r.failAt = 3;
    const CZuError e = CZuDirectory::Walk(dir.str().c_str(), &r, -1, true, Record);
    EXPECT_EQ(e.GetErrorCode(), 0x80000008L);
    EXPECT_EQ(e.GetErrorText(), "Invalid input param detected.");
    EXPECT_EQ(r.seen.size(), 3u);  // nothing after the failing call

    // A missing root is an empty walk and a success, unlike Open, which reports ENOENT. A plain
    // file as root or a null callback is still an error.
    WalkRecord missing((dir / "missing").string());
    EXPECT_TRUE(
        CZuDirectory::Walk((dir / "missing").c_str(), &missing, -1, true, Record).IsSuccess());
    EXPECT_TRUE(missing.seen.empty());
    EXPECT_EQ(CZuDirectory::Walk((dir / "a.txt").c_str(), &missing, 0, true, Record).GetErrorCode(),
              ENOTDIR);
    EXPECT_EQ(CZuDirectory::Walk(dir.str().c_str(), &missing, 0, true, nullptr).GetErrorCode(),
              EINVAL);
}

TEST(CZuDirectory, RemoveNeverFollowsLinks) {
    testsupport::TempDir dir;
    fstest::MakeTree(dir / "outside");
    const auto tree = dir / "tree";
    testsupport::WriteFile(tree / "sub" / "x", "x");
    // Places a link to a folder below the top level and a link to a file directly in the tree. A
    // recursive removal that entered the first would empty the outside folder.
    std::filesystem::create_directory_symlink(dir / "outside", tree / "sub" / "to-outside");
    std::filesystem::create_symlink(dir / "outside" / "a.txt", tree / "file-link");
    const auto before = Find(dir / "outside", "");
    ASSERT_TRUE(CZuDirectory::Remove(tree.c_str(), true, false).IsSuccess());
    // symlink_status does not follow links, so a link left behind at this path would be noticed
    // even if its target were gone.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(tree)));
    // The listing proves that no name vanished outside; the content is read as well, because a
    // truncated file would keep its name.
    EXPECT_EQ(Find(dir / "outside", ""), before);
    EXPECT_EQ(testsupport::ReadFile(dir / "outside" / "a.txt"), "abc");
    // A link given as the path goes, its target stays.
    std::filesystem::create_directory_symlink(dir / "outside", dir / "top-link");
    ASSERT_TRUE(CZuDirectory::Remove((dir / "top-link").c_str(), true).IsSuccess());
    EXPECT_EQ(Find(dir / "outside", ""), before);
}

TEST(CZuDirectory, RemoveAndCreateErrors) {
    testsupport::TempDir dir;
    fstest::MakeTree(dir.path());
    // Without recursion a filled folder is refused and keeps its content; the empty folder "e"
    // further down can be removed the same way.
    EXPECT_EQ(CZuDirectory::Remove((dir / "b dir").c_str(), false).GetErrorCode(), ENOTEMPTY);
    EXPECT_TRUE(std::filesystem::exists(dir / "b dir" / "c.bin"));
    EXPECT_EQ(CZuDirectory::Remove((dir / "missing").c_str(), true).GetErrorCode(), ENOENT);
    EXPECT_EQ(CZuDirectory::Remove((dir / "a.txt").c_str(), true).GetErrorCode(), ENOTDIR);
    ASSERT_TRUE(CZuDirectory::Remove((dir / "b dir" / "deeper" / "e").c_str(), false).IsSuccess());

    const auto deep = dir / "n1" / "n2" / "n3";
    // Without the flag for parents, a missing n1 or n2 gives ENOENT. With it the whole chain is
    // made, and repeating the call on the existing folder, even with a trailing slash, succeeds.
    EXPECT_EQ(CZuDirectory::Create(deep.c_str(), false).GetErrorCode(), ENOENT);
    ASSERT_TRUE(CZuDirectory::Create(deep.c_str(), true).IsSuccess());
    ASSERT_TRUE(CZuDirectory::Create((deep.string() + "/").c_str(), true).IsSuccess());
    EXPECT_TRUE(std::filesystem::is_directory(deep));
    EXPECT_EQ(CZuDirectory::Create((dir / "a.txt").c_str(), true).GetErrorCode(), EEXIST);
    // A plain file in the middle of the path gives EEXIST, just as one at its end does, where a
    // bare mkdir would give ENOTDIR.
    EXPECT_EQ(CZuDirectory::Create((dir / "a.txt" / "sub").c_str(), true).GetErrorCode(), EEXIST);
    EXPECT_TRUE(CZuDirectory::IsEmpty(deep.c_str()));
    EXPECT_FALSE(CZuDirectory::IsEmpty((dir / "n1").c_str()));
    // False does not mean that there is content: a missing path and a plain file give it too.
    EXPECT_FALSE(CZuDirectory::IsEmpty((dir / "missing").c_str()));
    EXPECT_FALSE(CZuDirectory::IsEmpty((dir / "a.txt").c_str()));
}

// Runs also as root: the check runs in a child that cannot override permissions.
TEST(CZuDirectory, UnreadableFolderIsAnError) {
    testsupport::TempDir dir;
    testsupport::WriteFile(dir / "closed" / "x", "x");
    std::filesystem::permissions(dir / "closed", std::filesystem::perms::none);
    // The child answers with text: empty when both calls gave EACCES, otherwise the codes it got,
    // which then appear in the failure message.
    EXPECT_EQ(testsupport::RunWithoutPermissionOverride([&]() -> std::string {
                  CZuDirectory d;
                  const int open = d.Open((dir / "closed").c_str()).GetErrorCode();
                  // The walk starts at the readable parent and meets the closed folder on its way,
                  // so this shows that it reports such a folder and does not skip it.
                  WalkRecord r(dir.str());
                  const int walk =
                      CZuDirectory::Walk(dir.str().c_str(), &r, -1, true, Record).GetErrorCode();
                  if (open != EACCES || walk != EACCES)
                      return "open " + std::to_string(open) + ", walk " + std::to_string(walk);
                  return "";
              }),
              "");
    // An ordinary user cannot delete the file inside until the folder is accessible again.
    std::filesystem::permissions(dir / "closed", std::filesystem::perms::owner_all);
}

// The size and the available bytes df reports for the file system of `path`.
struct DfReading {
    uint64_t size = 0;
    uint64_t avail = 0;
};

// "-B1" asks for plain bytes and "tail -1" drops the header line. If the output holds no numbers,
// both values stay 0.
DfReading DfBytes(const std::string& path) {
    const auto df =
        testsupport::RunShell("df -B1 --output=size,avail " + fstest::Quote(path) + " | tail -1");
    std::istringstream in(df.output);
    DfReading r;
    in >> r.size >> r.avail;
    return r;
}

TEST(CZuDirectory, SpaceUsageAgreesWithStatvfsAndDf) {
    testsupport::TempDir dir;
    uint64_t total = 0;
    uint64_t free = 0;
    ASSERT_TRUE(CZuDirectory::GetSpaceUsage(dir.str().c_str(), total, free).IsSuccess());
    // The total is the block count times f_frsize, the unit in which statvfs counts blocks;
    // f_bsize may differ from it.
    const auto py = testsupport::RunCommand(
        {"python3", "-c", "import os,sys\ns=os.statvfs(sys.argv[1])\nprint(s.f_blocks*s.f_frsize)",
         dir.str()});
    EXPECT_EQ(py.output, std::to_string(total) + "\n");
    EXPECT_EQ(DfBytes(dir.str()).size, total);
    // Free space moves while other programs write to the same disk, so our value is not compared
    // with one live reading but with df's taken just before and just after it, and must lie
    // between the two. Space taken and given back again between the readings can put a correct
    // value outside; such an attempt is made again.
    bool bracketed = false;
    std::string last;
    for (int attempt = 0; attempt < 50 && !bracketed; ++attempt) {
        const uint64_t before = DfBytes(dir.str()).avail;
        ASSERT_TRUE(CZuDirectory::GetSpaceUsage(dir.str().c_str(), total, free).IsSuccess());
        const uint64_t after = DfBytes(dir.str()).avail;
        // The space may shrink or grow between the readings, so the bounds are ordered first:
        // before 100 and after 90 accepts 90 to 100. The available column is the yardstick, so
        // free means what ordinary users can get, without blocks reserved for root.
        bracketed = std::min(before, after) <= free && free <= std::max(before, after);
        // Keeps the latest three figures for the message in case all 50 attempts miss.
        last =
            std::to_string(before) + " <= " + std::to_string(free) + " <= " + std::to_string(after);
    }
    EXPECT_TRUE(bracketed) << "never between df's readings; last: " << last;
    EXPECT_EQ(CZuDirectory::GetSpaceUsage((dir / "missing").c_str(), total, free).GetErrorCode(),
              ENOENT);
}

}  // namespace
