// The request log of the cache update: where and how a request is written, and which files the
// prune removes (only its own, by age, never a link).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/base/InstanceHome.h"
#include "platform/base/time/FXTime.h"
#include "platform/log/EvDebug.h"
#include "src/bookkeeping/cachecontent/CacheUpdateRequestLog.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;

// Each test gets its own home folder. The constructor body runs once m_home exists, and the
// destructor body runs before m_home is destroyed, so the process-wide home setting never outlives
// the folder it names.
class RequestLog : public ::testing::Test {
  protected:
    RequestLog() { platform::base::SetInstanceHome(m_home.path()); }
    ~RequestLog() override { platform::base::SetInstanceHome({}); }

    fs::path Folder() const { return m_home.path() / "Temp" / "DownloadSoftware"; }
    void Write(const fs::path& path, const std::string& text, int64_t ageSeconds) {
        // The unnamed stream is closed at the end of this statement. The age must be set after
        // that, because writing would bring the file's time back to now.
        std::ofstream(path) << text;
        SetAge(path, ageSeconds);
    }
    // Returns void because ASSERT_EQ needs it. A failure leaves only this helper, and the calling
    // test goes on.
    static void SetAge(const fs::path& path, int64_t ageSeconds) {
        const time_t when = static_cast<time_t>(FXTime::GetUnixTime() - ageSeconds);
        const struct timespec times[2] = {{when, 0}, {when, 0}};
        // AT_SYMLINK_NOFOLLOW stamps a link itself, not the file it points to; the prune test
        // needs this to make a link old.
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
    }
    static std::string Read(const fs::path& path) {
        std::ifstream in(path);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }

    testsupport::TempDir m_home;
    EvDebug m_log;
};

TEST_F(RequestLog, WritesTheRequestPrivatelyUnderTheHomesTemporaryFolder) {
    std::string xml = "<CacheUpdateRequest/>\n";
    ASSERT_TRUE(LogXMLToTempDirectory(xml, m_log, 3));
    int found = 0;
    for (const auto& entry : fs::directory_iterator(Folder())) {
        ++found;
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(upd::bookkeeping::IsRequestLogFileName(name)) << name;
        EXPECT_EQ(Read(entry.path()), xml);
        struct stat info {};
        ASSERT_EQ(stat(entry.path().c_str(), &info), 0);
        // The mask drops the file type bits, leaving the permissions: read and write for the
        // owner, nothing for others.
        EXPECT_EQ(info.st_mode & 0777, 0600u);
    }
    EXPECT_EQ(found, 1);
}

TEST_F(RequestLog, ALinkInPlaceOfTheFileIsReplacedNotFollowed) {
    std::string folder;
    // The folder has to exist before links can be placed in it.
    ASSERT_TRUE(CreateTempDirectory(folder, m_log, 3));
    const fs::path victim = m_home.path() / "victim.txt";
    std::ofstream(victim) << "keep me";
    // Links for this second and the next, so that the write meets one whatever the clock says.
    const int64_t now = FXTime::GetUnixTime();
    for (int64_t t : {now, now + 1}) {
        fs::create_symlink(victim, Folder() / ("cacheUpdateRequest_" + std::to_string(t) + ".xml"));
    }
    std::string xml = "<CacheUpdateRequest/>";
    ASSERT_TRUE(LogXMLToTempDirectory(xml, m_log, 3));
    EXPECT_EQ(Read(victim), "keep me");
}

TEST_F(RequestLog, PruneRemovesOnlyOldRequestLogs) {
    std::string folder;
    ASSERT_TRUE(CreateTempDirectory(folder, m_log, 3));
    const int64_t day = 86400;
    const fs::path young = Folder() / "cacheUpdateRequest_1700000001.xml";
    const fs::path old = Folder() / "cacheUpdateRequest_1700000002.xml";
    const fs::path foreign = Folder() / "cacheUpdateRequest_backup.xml";
    const fs::path other = Folder() / "notes.xml";
    // 89 and 91 days lie on either side of the age limit. The file's time decides, not the number
    // in its name: 1700000001 is the earlier number, yet that file stays and 1700000002 goes.
    Write(young, "young", 89 * day);
    Write(old, "old", 91 * day);
    Write(foreign, "not a request log", 200 * day);
    Write(other, "other", 200 * day);
    // An old link under a request log's name, to a file outside the folder.
    const fs::path target = m_home.path() / "target.xml";
    // The target is old as well, so a prune that judged the link by its target would also find it
    // old.
    Write(target, "target", 200 * day);
    const fs::path link = Folder() / "cacheUpdateRequest_1700000003.xml";
    fs::create_symlink(target, link);
    SetAge(link, 200 * day);
    // An old folder under a request log's name.
    const fs::path folderEntry = Folder() / "cacheUpdateRequest_1700000004.xml";
    // The folder is empty, so a plain remove call would succeed on it; it survives only if the
    // prune skips folders.
    fs::create_directory(folderEntry);
    SetAge(folderEntry, 200 * day);

    EXPECT_TRUE(PruneOldEntriesFromTempDirectory(m_log, 3));
    EXPECT_TRUE(fs::exists(young));
    EXPECT_FALSE(fs::exists(old));
    EXPECT_TRUE(fs::exists(foreign));
    EXPECT_TRUE(fs::exists(other));
    // is_symlink looks at the link itself, whereas exists would follow it to the target.
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(Read(target), "target");
    EXPECT_TRUE(fs::is_directory(folderEntry));
}

TEST_F(RequestLog, AFolderThatIsALinkIsRefused) {
    // Only the parent is created, since the link takes the place of the last folder.
    fs::create_directories(m_home.path() / "Temp");
    fs::create_directory(m_home.path() / "elsewhere");
    fs::create_directory_symlink(m_home.path() / "elsewhere", Folder());
    std::string folder;
    EXPECT_FALSE(CreateTempDirectory(folder, m_log, 3));
    std::string xml = "<x/>";
    EXPECT_FALSE(LogXMLToTempDirectory(xml, m_log, 3));
    EXPECT_TRUE(fs::is_empty(m_home.path() / "elsewhere"));
}

// A separate suite name, because GoogleTest does not allow TEST and TEST_F to share one.
TEST(RequestLogName, OwnNamesOnly) {
    using upd::bookkeeping::IsRequestLogFileName;
    EXPECT_TRUE(IsRequestLogFileName("cacheUpdateRequest_1700000000.xml"));
    // One digit is enough, while the next case shows that none is refused.
    EXPECT_TRUE(IsRequestLogFileName("cacheUpdateRequest_0.xml"));
    EXPECT_FALSE(IsRequestLogFileName("cacheUpdateRequest_.xml"));
    EXPECT_FALSE(IsRequestLogFileName("cacheUpdateRequest_17x.xml"));
    EXPECT_FALSE(IsRequestLogFileName("cacheUpdateRequest_1700000000.xml.bak"));
    EXPECT_FALSE(IsRequestLogFileName("xcacheUpdateRequest_1.xml"));
    EXPECT_FALSE(IsRequestLogFileName("cacheUpdateRequest1.xml"));
}

}  // namespace
