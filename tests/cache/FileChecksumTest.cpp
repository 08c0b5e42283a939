// File checksums of the update cache, against Python's zlib and GNU find: one file in both text
// forms, a folder walk on pools of several sizes, and the per-job pool registry.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "platform/log/LogCapture.h"
#include "platform/settings/QDPlatformInfo.h"
#include "platform/sync/QdThreadPool.h"
#include "src/cache/QDUpdateCache.h"
#include "tests/cache/CacheTestSupport.h"
#include "tests/support/Process.h"

namespace {

using UpdatePatches::File;

void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// name -> {Windows form, Unix form} of every file below `folder`, names relative to it: the
// names from find, the checksums from Python's zlib.
std::map<std::string, std::pair<std::string, std::string>> Reference(const std::string& folder,
                                                                     const std::string& args = "") {
    const auto run =
        testsupport::RunShell("cd '" + folder + "' && find . " + args +
                              " -type f -printf '%P\\n' | python3 -c 'import sys,zlib\n"
                              "for n in sys.stdin.read().splitlines():\n"
                              "    c=zlib.crc32(open(n,\"rb\").read())\n"
                              "    print(\"%s\\t%d\\t0x%08x\" % (n, c, c ^ 0xFFFFFFFF))'");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    std::map<std::string, std::pair<std::string, std::string>> result;
    std::istringstream lines(run.output);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string name, win, unix;
        std::getline(fields, name, '\t');
        std::getline(fields, win, '\t');
        std::getline(fields, unix, '\t');
        result[name] = {win, unix};
    }
    return result;
}

std::map<std::string, std::string> AsMap(const std::vector<File>& files) {
    std::map<std::string, std::string> result;
    for (const File& f : files) {
        result[f.GetStringOr(File::kName)] = f.GetStringOr(File::kChecksum);
    }
    return result;
}

class FileChecksumTest : public cachetest::CacheTest {
  protected:
    std::string Dir() const { return m_dir.str(); }
};

TEST_F(FileChecksumTest, OneFileInBothFormsMatchesPythonZlib) {
    std::string random;
    for (int i = 0; i < 100000; ++i) random += static_cast<char>((i * 7919) >> 3);
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"abc", "abc"}, {"empty", ""}, {"one", "\xff"}, {"random", random}};
    for (const auto& [name, bytes] : cases) WriteBytes(Dir() + "/" + name, bytes);
    const auto reference = Reference(Dir(), "-maxdepth 1");
    ASSERT_EQ(reference.size(), cases.size());
    QDUpdateCache cache(7, false);
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        std::string win, unix, viaOs;
        ASSERT_TRUE(cache.CalculateFileCksumForFile(false, Dir() + "/" + name, win));
        ASSERT_TRUE(cache.CalculateFileCksumForFile(true, Dir() + "/" + name, unix));
        EXPECT_EQ(win, reference.at(name).first);
        EXPECT_EQ(unix, reference.at(name).second);
        ASSERT_TRUE(cache.CalculateFileCksumForFile(4, Dir() + "/" + name, viaOs));
        EXPECT_EQ(viaOs, win);  // OS id 4: Windows form
        ASSERT_TRUE(cache.CalculateFileCksumForFile(5, Dir() + "/" + name, viaOs));
        EXPECT_EQ(viaOs, unix);  // above 4: Unix form
    }
    std::string text;
    ASSERT_TRUE(cache.CalculateFileCksumForFile(false, Dir() + "/abc", text));
    EXPECT_EQ(text, "891568578");
    ASSERT_TRUE(cache.CalculateFileCksumForFile(true, Dir() + "/abc", text));
    EXPECT_EQ(text, "0xcadbbe3d");
    // The empty file has a real checksum, "0" in the Windows form.
    ASSERT_TRUE(cache.CalculateFileCksumForFile(false, Dir() + "/empty", text));
    EXPECT_EQ(text, "0");
    ASSERT_TRUE(cache.CalculateFileCksumForFile(true, Dir() + "/empty", text));
    EXPECT_EQ(text, "0xffffffff");
    // Backslashes name the same file.
    std::string backslashed = Dir() + "\\abc";
    ASSERT_TRUE(cache.CalculateFileCksumForFile(false, backslashed, text));
    EXPECT_EQ(text, "891568578");
}

TEST_F(FileChecksumTest, UnreadableFilesFailAndLeaveTheTextAlone) {
    QDUpdateCache cache(7, false);
    std::string text = "untouched";
    EXPECT_FALSE(cache.CalculateFileCksumForFile(false, Dir() + "/missing", text));
    EXPECT_EQ(text, "untouched");
    // A folder opens but cannot be read.
    EXPECT_FALSE(cache.CalculateFileCksumForFile(true, Dir(), text));
    EXPECT_EQ(text, "untouched");
}

// zlib's CRC of n zero bytes without reading them: crc(z(a+b)) = combine(crc(z(a)), crc(z(b)), b).
uLong ZeroCrc(uint64_t n) {
    uLong result = crc32(0L, Z_NULL, 0);
    uLong block = crc32(0L, reinterpret_cast<const Bytef*>("\0"), 1);  // one zero byte
    uint64_t blockLen = 1;
    uint64_t done = 0;
    while (n > 0) {
        if (n & 1) {
            result =
                done == 0 ? block : crc32_combine(result, block, static_cast<z_off_t>(blockLen));
            done += blockLen;
        }
        block = crc32_combine(block, block, static_cast<z_off_t>(blockLen));
        blockLen *= 2;
        n >>= 1;
    }
    return result;
}

TEST_F(FileChecksumTest, FileAcrossTheFourGiBBoundary) {
    // A sparse file of 4 GiB of zeros and a short tail: sizes and register stay 64-bit clean.
    const std::string path = Dir() + "/big";
    const uint64_t zeros = 4ULL << 30;
    const std::string tail = "tail";
    {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, tail.data(), tail.size(), static_cast<off_t>(zeros)),
                  static_cast<ssize_t>(tail.size()));
        ::close(fd);
    }
    const uLong tailCrc = crc32(0L, reinterpret_cast<const Bytef*>(tail.data()), tail.size());
    const uLong expected =
        crc32_combine(ZeroCrc(zeros), tailCrc, static_cast<z_off_t>(tail.size()));
    QDUpdateCache cache(7, false);
    std::string text;
    ASSERT_TRUE(cache.CalculateFileCksumForFile(false, path, text));
    EXPECT_EQ(text, std::to_string(expected));
    ::unlink(path.c_str());
}

TEST_F(FileChecksumTest, FolderWalkGivesOneResultOnEveryPoolSize) {
    samplecache::SampleOptions options;
    options.kinds = {"16"};
    options.osIds = {16};
    options.spVersions = {10};
    options.updatesPerOS = 2;
    options.spUpdatesPerOS = 2;
    Generate(options);
    const auto reference = Reference(Cache());
    ASSERT_GT(reference.size(), 20u);
    for (int threads : {1, 2, 8}) {
        SCOPED_TRACE(threads);
        ASSERT_TRUE(QDPlatformInfo::setNumber("UpdateFlags", "nThreadPoolSizeCheck",
                                              static_cast<uint32_t>(threads)));
        QDUpdateCache cache(100 + threads, false);
        std::vector<File> files;
        // A trailing separator on the base folder changes nothing.
        ASSERT_TRUE(cache.CalculateFileCksumForDir(Cache() + "/", "", true, true, files));
        ASSERT_EQ(files.size(), reference.size());
        for (const auto& [name, checksum] : AsMap(files)) {
            ASSERT_TRUE(reference.count(name)) << name;
            EXPECT_EQ(checksum, reference.at(name).second) << name;
        }
    }
}

// A pool size of 0 or below is no size: the walk runs on the default pool, as without the
// setting, and says so.
TEST_F(FileChecksumTest, APoolSizeBelowOneKeepsTheDefault) {
    samplecache::SampleOptions options;
    options.kinds = {"16"};
    options.osIds = {16};
    options.spVersions = {10};
    Generate(options);
    const auto reference = Reference(Cache());
    for (const char* size : {"-2", "0"}) {
        SCOPED_TRACE(size);
        ASSERT_TRUE(QDPlatformInfo::setString("UpdateFlags", "nThreadPoolSizeCheck", size));
        platform::log::LogCapture log;
        QDUpdateCache cache(size[0] == '-' ? 41 : 42, false);
        std::vector<File> files;
        ASSERT_TRUE(cache.CalculateFileCksumForDir(Cache(), "", true, true, files));
        EXPECT_EQ(files.size(), reference.size());
        EXPECT_TRUE(log.Contains("Initializing thread pool size : 5"));
    }
}

// Walks of one job run at once on one shared pool: the first to finish gives its reference back
// while the other still queues and waits, and each gets its whole list.
TEST_F(FileChecksumTest, ConcurrentWalksOfOneJobShareThePool) {
    samplecache::SampleOptions options;
    options.kinds = {"16"};
    options.osIds = {3, 16};
    options.spVersions = {10};
    Generate(options);
    const auto reference = Reference(Cache());
    ASSERT_GT(reference.size(), 20u);
    ASSERT_TRUE(QDPlatformInfo::setNumber("UpdateFlags", "nThreadPoolSizeCheck", 2u));
    constexpr int kWalks = 4;
    std::vector<std::vector<File>> lists(kWalks);
    std::vector<int> results(kWalks, -1);
    {
        std::vector<std::thread> walks;
        for (int i = 0; i < kWalks; ++i) {
            walks.emplace_back([&, i] {
                QDUpdateCache cache(77, false);
                results[i] =
                    cache.CalculateFileCksumForDir(Cache(), "", false, true, lists[i]) ? 1 : 0;
            });
        }
        for (std::thread& t : walks) t.join();
    }
    for (int i = 0; i < kWalks; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(results[i], 1);
        EXPECT_EQ(lists[i].size(), reference.size());
        for (const auto& [name, checksum] : AsMap(lists[i])) {
            ASSERT_TRUE(reference.count(name)) << name;
            EXPECT_EQ(checksum, reference.at(name).first) << name;
        }
    }
    // Every walk gave its reference back: the job holds no pool any more.
    QDUpdateCache cache(77, false);
    EXPECT_FALSE(cache.ReleaseCheckFileTP(77));
}

TEST_F(FileChecksumTest, SubFolderAndDepth) {
    ::mkdir((Dir() + "/base").c_str(), 0755);
    ::mkdir((Dir() + "/base/BinaryPayload").c_str(), 0755);
    ::mkdir((Dir() + "/base/BinaryPayload/x").c_str(), 0755);
    ::mkdir((Dir() + "/base/empty").c_str(), 0755);
    WriteBytes(Dir() + "/base/top.bin", "top");
    WriteBytes(Dir() + "/base/BinaryPayload/a.bin", "a");
    WriteBytes(Dir() + "/base/BinaryPayload/x/y.bin", "");
    QDUpdateCache cache(9, false);
    std::vector<File> files;
    ASSERT_TRUE(
        cache.CalculateFileCksumForDir(Dir() + "/base", "BinaryPayload", false, true, files));
    EXPECT_EQ(AsMap(files),
              (std::map<std::string, std::string>{{"BinaryPayload/a.bin", "3904355907"},
                                                  {"BinaryPayload/x/y.bin", "0"}}));
    files.clear();
    ASSERT_TRUE(
        cache.CalculateFileCksumForDir(Dir() + "/base", "BinaryPayload", false, false, files));
    EXPECT_EQ(AsMap(files),
              (std::map<std::string, std::string>{{"BinaryPayload/a.bin", "3904355907"}}));
    // Appended, never cleared; an empty folder adds nothing.
    ASSERT_TRUE(cache.CalculateFileCksumForDir(Dir() + "/base", "empty", false, true, files));
    EXPECT_EQ(files.size(), 1u);
}

TEST_F(FileChecksumTest, UnreadableFileFailsTheWalk) {
    ::mkdir((Dir() + "/base").c_str(), 0755);
    WriteBytes(Dir() + "/base/good", "good");
    // A socket is listed but cannot be opened for reading, also by root.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string bad = Dir() + "/base/bad";
    ASSERT_LT(bad.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, bad.c_str(), bad.size() + 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
    QDUpdateCache cache(11, false);
    std::vector<File> files;
    EXPECT_FALSE(cache.CalculateFileCksumForDir(Dir() + "/base", "", false, true, files));
}

// Folders are listed on every thread of the pool: a listing that fails deep down, on whichever
// thread, fails the walk as a file does.
TEST_F(FileChecksumTest, TooDeepFolderFailsTheWalk) {
    std::string folder = Dir() + "/base";
    ::mkdir(folder.c_str(), 0755);
    for (int i = 0; i < 40; ++i) WriteBytes(folder + "/top" + std::to_string(i), "top");
    for (int level = 0; level <= 257; ++level) {
        folder += "/d";
        ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    }
    WriteBytes(folder + "/bottom", "bottom");
    for (int threads : {1, 8}) {
        SCOPED_TRACE(threads);
        ASSERT_TRUE(QDPlatformInfo::setNumber("UpdateFlags", "nThreadPoolSizeCheck",
                                              static_cast<uint32_t>(threads)));
        QDUpdateCache cache(20 + threads, false);
        std::vector<File> files;
        EXPECT_FALSE(cache.CalculateFileCksumForDir(Dir() + "/base", "", false, true, files));
        // Not recursive: the deep folder is never listed.
        files.clear();
        EXPECT_TRUE(cache.CalculateFileCksumForDir(Dir() + "/base", "", false, false, files));
        EXPECT_EQ(files.size(), 40u);
    }
}

TEST_F(FileChecksumTest, LinksArePassedOver) {
    ::mkdir((Dir() + "/base").c_str(), 0755);
    WriteBytes(Dir() + "/base/good", "good");
    WriteBytes(Dir() + "/outside", "outside");
    ASSERT_EQ(::symlink((Dir() + "/nowhere").c_str(), (Dir() + "/base/dangling").c_str()), 0);
    ASSERT_EQ(::symlink((Dir() + "/outside").c_str(), (Dir() + "/base/link").c_str()), 0);
    // A link to a folder is not walked into either.
    ::mkdir((Dir() + "/elsewhere").c_str(), 0755);
    WriteBytes(Dir() + "/elsewhere/inside", "inside");
    ASSERT_EQ(::symlink((Dir() + "/elsewhere").c_str(), (Dir() + "/base/folder-link").c_str()), 0);
    QDUpdateCache cache(11, false);
    std::vector<File> files;
    EXPECT_TRUE(cache.CalculateFileCksumForDir(Dir() + "/base", "", false, true, files));
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].GetStringOr(File::kName), "good");
}

TEST_F(FileChecksumTest, PoolsAreSharedPerKeyAndDestroyedWithTheLastUser) {
    QDUpdateCache cache(12, false);
    QdThreadPool* first = cache.GetCheckFileTP(12);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(cache.GetCheckFileTP(12), first);
    QdThreadPool* other = cache.GetCheckFileTP(13);
    EXPECT_NE(other, first);
    EXPECT_TRUE(cache.ReleaseCheckFileTP(12));
    EXPECT_EQ(first->getName(), "CalcChecksumForClient");  // still alive for its second user
    EXPECT_TRUE(cache.ReleaseCheckFileTP(12));
    EXPECT_FALSE(cache.ReleaseCheckFileTP(12));  // gone
    EXPECT_TRUE(cache.ReleaseCheckFileTP(13));
    EXPECT_FALSE(cache.ReleaseCheckFileTP(99));  // never made
}

}  // namespace
