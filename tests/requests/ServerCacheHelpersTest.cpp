// Two small members of the update server for the suite's other libraries: the central cache's
// properties, which tell nothing, and a lock on a software cache through its lock files (checked
// on disk). On both engines: the lock root is the central server's install folder in the database.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "src/server/QDPatchesUpdateDBServer.h"
#include "src/shared/locks/SwCacheLocks.h"
#include "src/shared/records/CacheListing.h"
#include "tests/platform/db/support/DbTestEnv.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;

class ServerCacheHelpersTest : public dbtest::DbEngineTest {
  protected:
    void SetUp() override {
        DbEngineTest::SetUp();
        SeedFixture();
    }
    fs::path Root() const { return home().path() / "Deployment" / "SwCacheLocks"; }
    // The name of this process's lock file of a job.
    static std::string Own(int job) {
        return "P" + std::to_string(::getpid()) + "_J" + std::to_string(job) + ".lock";
    }
};
UPD_DB_ENGINES(ServerCacheHelpersTest);

TEST_P(ServerCacheHelpersTest, CentralCachePropertiesTellNothing) {
    CQDPatchesUpdateDBServer server;
    std::string path = "/kept";
    UpdatesAtCache contents;
    contents.m_updatesForVersion[0].m_releaseId = 16;
    contents.m_updatesForVersion[0].m_updatesForOS[3].m_additionalUpdates = {"update1"};
    EXPECT_TRUE(server.GetHVCacheProp(path, contents));
    EXPECT_EQ(path, "/kept");
    EXPECT_EQ(contents.m_updatesForVersion[0].m_releaseId, 16);
    EXPECT_EQ(contents.m_updatesForVersion[0].m_updatesForOS[3].m_additionalUpdates,
              std::vector<std::string>{"update1"});
    EXPECT_EQ(contents.m_updatesForVersion[1].m_releaseId, 0);
}

// Locks on a remote cache, one step after another: without the central server's install folder
// there is no lock root; then a write lock is made (this process's own locks count, so a second
// request finds it), a read lock after it, refused names and types make nothing, and another cache
// is free.
TEST_P(ServerCacheHelpersTest, LocksOnARemoteCacheAreLockFiles) {
    std::string file = "unchanged";
    EXPECT_EQ(CQDPatchesUpdateDBServer::getLockOnRemoteSwCache(TK_LOCK_WRITE, "ua-cache", file, 0),
              kSwCacheLockError);
    EXPECT_EQ(file, "unchanged");
    EXPECT_FALSE(fs::exists(home().path() / "Deployment"));

    Exec(
        "INSERT INTO APP_ClientProp (clientId, attrName, attrVal) VALUES (2, 'Install Directory', "
        "?)",
        {platform::db::DBValue::Text(home().str())});
    const fs::path writeLock = Root() / "ua-cache" / "WriteLocks" / Own(0);
    ASSERT_EQ(CQDPatchesUpdateDBServer::getLockOnRemoteSwCache(TK_LOCK_WRITE, "ua-cache", file, 0),
              kSwCacheLockGranted);
    EXPECT_EQ(fs::path(file), writeLock);
    EXPECT_EQ(testsupport::ReadFile(writeLock).find("ua-cache"), 0u) << "it holds the cache";

    struct Step {
        const char* what;
        TK_LOCKTYPE type;
        const char* cache;
        int result;
    } const held[] = {
        {"write after write", TK_LOCK_WRITE, "ua-cache", kSwCacheWriteLocked},
        {"read after write", TK_LOCK_READ, "ua-cache", kSwCacheWriteLocked},
        {"a name that leaves the root", TK_LOCK_WRITE, "../escape", kSwCacheLockError},
        {"an unknown type", static_cast<TK_LOCKTYPE>(3), "ua-cache2", kSwCacheLockError},
    };
    for (const Step& s : held) {
        SCOPED_TRACE(s.what);
        std::string untouched = "unchanged";
        EXPECT_EQ(CQDPatchesUpdateDBServer::getLockOnRemoteSwCache(s.type, s.cache, untouched, 0),
                  s.result);
        EXPECT_EQ(untouched, "unchanged");
    }
    EXPECT_FALSE(fs::exists(home().path() / "Deployment" / "escape"));
    EXPECT_FALSE(fs::exists(Root() / "ua-cache2"));

    // The write lock released, a read lock is granted and then stands against a write.
    fs::remove(writeLock);
    ASSERT_EQ(CQDPatchesUpdateDBServer::getLockOnRemoteSwCache(TK_LOCK_READ, "ua-cache", file, 0),
              kSwCacheLockGranted);
    EXPECT_EQ(fs::path(file), Root() / "ua-cache" / "ReadLocks" / Own(0));
    std::string none;
    EXPECT_EQ(CQDPatchesUpdateDBServer::getLockOnRemoteSwCache(TK_LOCK_WRITE, "ua-cache", none, 0),
              kSwCacheReadLocked);
    EXPECT_FALSE(fs::exists(writeLock));

    // Another cache is free; the job id names the file.
    ASSERT_EQ(CQDPatchesUpdateDBServer::getLockOnRemoteSwCache(TK_LOCK_WRITE, "other", file, 41),
              kSwCacheLockGranted);
    EXPECT_EQ(fs::path(file), Root() / "other" / "WriteLocks" / Own(41));
    EXPECT_TRUE(fs::exists(file));
}

}  // namespace
