// The download engine's worker pool and its resource pool of media-access clones.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "platform/suite/media/IMediaAccess.h"
#include "src/shared/jobs/CPatchDebug.h"
#include "src/shared/jobs/CPatchThreadPool.h"
#include "tests/shared/SharedTestHome.h"

namespace {

using namespace nPatchDownload;

// Counts the objects of a family of clones, and fails where a test asks it to.
struct CloneFamily {
    // Counts the calls of Clone, including one that gives null. The prototype is not counted, as
    // the test constructs it directly.
    std::atomic<int> made{0};
    // Counts the prototype too, since the constructor raises it. A pool that has released its
    // clones therefore leaves 1, not 0.
    std::atomic<int> alive{0};
    int nullCloneAt = 0;       // the n-th Clone gives null (0: never)
    int failInitialiseAt = 0;  // the n-th initialise fails (0: never)
    // Counts the calls of initialise over the whole family, failed ones included.
    std::atomic<int> initialised{0};
};

// Serves both as the prototype and as its clones. The counters live in the shared family so that
// they can be read after the objects are gone; the family must outlive every object, because the
// destructor still writes to it.
class FakeMediaAccess : public IMediaAccess {
  public:
    explicit FakeMediaAccess(CloneFamily& family) : m_family(family) { ++m_family.alive; }
    ~FakeMediaAccess() override { --m_family.alive; }

    uint32_t Connect() override { return 0; }
    uint32_t GetFile(const std::string&, const std::string&, int) override { return 0; }
    uint32_t DownloadFile(const std::string&, const std::string&) override { return 0; }
    CMediaConfiguration GetMediaConfiguration() override { return {}; }
    CMediaConfiguration GetHotfixConfiguration() override { return {}; }
    IMediaAccess* Clone() override {
        // The count is raised before the comparison, so the first call compares as 1 and a setting
        // of 0 never matches. With nullCloneAt at 3, two clones are made and the third call gives
        // null.
        if (++m_family.made == m_family.nullCloneAt)
            return nullptr;
        return new FakeMediaAccess(m_family);
    }
    uint32_t initialise() override {
        // With failInitialiseAt at 2 the first clone succeeds and the second gives 0x80000010, a
        // code the test can recognise when the pool passes it on.
        return ++m_family.initialised == m_family.failInitialiseAt ? 0x80000010 : 0;
    }
    std::string GetSourceText(int) override { return "fake"; }

  private:
    CloneFamily& m_family;
};

// The maximum also sets how many clones the pool makes from a prototype: Params(4) leads to four
// calls of Clone.
tThreadPoolParams Params(uint32_t max) {
    tThreadPoolParams p;
    p.maxThreads = max;
    p.minThreads = 1;
    p.initialCount = 1;
    p.poolSetting = 6000;
    p.joinTimeout = 50;
    return p;
}

// A work item for the calls that the pool must refuse, where it is not expected to run.
void* Nothing(void*) {
    return nullptr;
}

TEST(CPatchThreadPoolTest, BeforeInitialisationEveryOperationSaysSo) {
    sharedtest::TestHome home;
    CPatchDebug events;
    CPatchThreadPool pool(&events);
    EXPECT_FALSE(pool.IsInitialized());
    EXPECT_EQ(pool.DoWork(Nothing, nullptr), PATCH_STATUS_NOT_INITIALIZED);
    EXPECT_EQ(pool.Join(false, false, false, -1), PATCH_STATUS_NOT_INITIALIZED);
    EXPECT_EQ(pool.TimedJoin(false, false, false), PATCH_STATUS_NOT_INITIALIZED);
    // Each of the three refused calls logs the line once; the two joins and DoWork share the same
    // text.
    EXPECT_EQ(home.log().Count("Thread pool is not intialized yet."), 3u);
    EXPECT_TRUE(home.log().Contains("DoWork Thread pool is not intialized yet."));
}

TEST(CPatchThreadPoolTest, ClonesAreLentFirstReturnedFirstOut) {
    sharedtest::TestHome home;
    CPatchDebug events;
    CloneFamily family;
    FakeMediaAccess prototype(family);
    {
        // The pool lives in an inner block so that its destructor has run before the clones and
        // the log are checked, while the prototype it was given is still there.
        CPatchThreadPool pool(&events);
        ASSERT_EQ(pool.InitializeThreadPool(Params(4), &prototype), 0u);
        EXPECT_TRUE(pool.IsInitialized());
        EXPECT_EQ(family.made.load(), 4);
        // A second initialisation is refused and adds no clones: the fifth request further down
        // still finds the pool empty.
        EXPECT_EQ(pool.InitializeThreadPool(Params(4), &prototype),
                  PATCH_STATUS_ALREADY_INITIALIZED);

        std::vector<IMediaAccess*> lent(4, nullptr);
        for (auto& access : lent) ASSERT_EQ(pool.GetAvailableMediaAccess(access), 0u);
        // A set drops duplicates, so a size of 4 shows that no clone was lent twice.
        EXPECT_EQ(std::set<IMediaAccess*>(lent.begin(), lent.end()).size(), 4u);
        // Starts as a non-null pointer to make visible that a failed request leaves the caller's
        // variable untouched.
        IMediaAccess* none = &prototype;
        EXPECT_EQ(pool.GetAvailableMediaAccess(none), PATCH_STATUS_NO_MEDIA_ACCESS);
        EXPECT_EQ(none, &prototype);

        // The clones go back in the order 2, 0, which differs from the order of lending. Getting 2
        // and then 0 again thus shows that the free clones form a queue.
        EXPECT_EQ(pool.ReturnMediaAccess(lent[2]), 0u);
        EXPECT_EQ(pool.ReturnMediaAccess(lent[0]), 0u);
        // A double return has to be refused: otherwise the same clone would be free twice and
        // could be lent to two workers.
        EXPECT_EQ(pool.ReturnMediaAccess(lent[0]), PATCH_STATUS_FAILED);  // not lent any more
        EXPECT_EQ(pool.ReturnMediaAccess(&prototype), PATCH_STATUS_FAILED);
        EXPECT_TRUE(home.log().Contains("Cannot find media access ["));
        IMediaAccess* next = nullptr;
        ASSERT_EQ(pool.GetAvailableMediaAccess(next), 0u);
        EXPECT_EQ(next, lent[2]);
        ASSERT_EQ(pool.GetAvailableMediaAccess(next), 0u);
        EXPECT_EQ(next, lent[0]);
        // All four are out again at this point: 2 and 0 were lent a second time, and 1 and 3 never
        // went back.
        for (IMediaAccess* access : lent) pool.ReturnMediaAccess(access);
    }
    EXPECT_EQ(family.alive.load(), 1);  // only the prototype: the pool released its clones
    EXPECT_TRUE(home.log().Contains("Removing [0x"));
}

TEST(CPatchThreadPoolTest, WithoutPrototypeWorkRunsAndNoCloneIsLent) {
    CPatchDebug events;
    CPatchThreadPool pool(&events);
    // A null prototype is accepted: the pool starts its workers and simply has no clones to lend.
    ASSERT_EQ(pool.InitializeThreadPool(Params(3), nullptr), 0u);
    std::atomic<int> ran{0};
    for (int i = 0; i < 20; ++i) {
        // DoWork gives either the item's id or a status through the same type, so the test
        // excludes both 0 and the status. The item is a plain function pointer, which is why the
        // lambda captures nothing and reaches the counter through its argument.
        const uint32_t id = pool.DoWork(
            [](void* arg) -> void* {
                ++*static_cast<std::atomic<int>*>(arg);
                return nullptr;
            },
            &ran);
        EXPECT_NE(id, 0u);
        EXPECT_NE(id, PATCH_STATUS_NOT_INITIALIZED);
    }
    // The join has to come before the count is read. It also protects the counter, which is
    // declared after the pool and so destroyed before it, from an item that is still running.
    EXPECT_EQ(pool.Join(false, false, false, -1), 0u);
    EXPECT_EQ(ran.load(), 20);
    IMediaAccess* access = nullptr;
    EXPECT_EQ(pool.GetAvailableMediaAccess(access), PATCH_STATUS_NO_MEDIA_ACCESS);
}

// A failed initialisation leaves nothing behind and can be tried again.
TEST(CPatchThreadPoolTest, FailedInitialisationTearsDownEverything) {
    struct Case {
        int nullCloneAt;
        int failInitialiseAt;
        uint32_t status;
    };
    // In the first case two clones already exist when the third call gives null. In the second the
    // clone's own failure code comes back unchanged as the result of the pool.
    const Case cases[] = {{3, 0, PATCH_STATUS_NO_MEDIA_ACCESS}, {0, 2, 0x80000010u}};
    for (const Case& c : cases) {
        sharedtest::TestHome home;
        CPatchDebug events;
        CloneFamily family;
        family.nullCloneAt = c.nullCloneAt;
        family.failInitialiseAt = c.failInitialiseAt;
        FakeMediaAccess prototype(family);
        CPatchThreadPool pool(&events);
        EXPECT_EQ(pool.InitializeThreadPool(Params(4), &prototype), c.status);
        EXPECT_FALSE(pool.IsInitialized());
        EXPECT_EQ(family.alive.load(), 1) << "no clone is left over";
        EXPECT_EQ(pool.DoWork(Nothing, nullptr), PATCH_STATUS_NOT_INITIALIZED);
        IMediaAccess* access = nullptr;
        EXPECT_EQ(pool.GetAvailableMediaAccess(access), PATCH_STATUS_NO_MEDIA_ACCESS);

        family.nullCloneAt = 0;
        family.failInitialiseAt = 0;
        // The same pool object can be initialised after the failure. Three objects are then alive:
        // the prototype and two clones.
        ASSERT_EQ(pool.InitializeThreadPool(Params(2), &prototype), 0u);
        EXPECT_EQ(family.alive.load(), 3);
    }
    sharedtest::TestHome home;
    CPatchDebug events;
    CPatchThreadPool pool(&events);
    // A maximum of 0 threads fails in starting the pool itself; without a prototype no clone has a
    // part in it.
    EXPECT_EQ(pool.InitializeThreadPool(Params(0), nullptr), PATCH_STATUS_POOL_NOT_STARTED);
    EXPECT_TRUE(home.log().Contains("Failed in initializing thread pool."));
}

// The timed join gives up while an item still runs; the full join then waits for it.
TEST(CPatchThreadPoolTest, TimedJoinRunsOutWhileWorkIsBlocked) {
    sharedtest::TestHome home;
    CPatchDebug events;
    CPatchThreadPool pool(&events);
    ASSERT_EQ(pool.InitializeThreadPool(Params(2), nullptr), 0u);
    // Holds a work item back until the test opens it. The flag is read and written under the
    // mutex.
    struct Gate {
        std::mutex mutex;
        std::condition_variable cv;
        bool open = false;
    } gate;
    pool.DoWork(
        [](void* arg) -> void* {
            auto* g = static_cast<Gate*>(arg);
            std::unique_lock<std::mutex> lock(g->mutex);
            // The predicate covers a spurious wakeup as well as a gate that was opened before the
            // worker began to wait.
            g->cv.wait(lock, [g] { return g->open; });
            return nullptr;
        },
        &gate);
    EXPECT_EQ(pool.TimedJoin(false, false, false), PATCH_STATUS_JOIN_TIMED_OUT);
    EXPECT_TRUE(home.log().Contains("Timed out in join all threads"));
    // A full join with a limit of 0 also gives up on the blocked item, but with a status different
    // from that of the timed join.
    EXPECT_EQ(pool.Join(false, false, false, 0), PATCH_STATUS_JOIN_FAILED);
    {
        // The flag changes under the mutex. Without it the worker could test the flag, miss the
        // notification and then sleep on, and the last join would never return.
        std::lock_guard<std::mutex> lock(gate.mutex);
        gate.open = true;
    }
    gate.cv.notify_all();
    // This join must finish before the test ends: the gate is destroyed before the pool, and the
    // item still uses its mutex.
    EXPECT_EQ(pool.Join(false, false, false, -1), 0u);
}

// Workers borrow and return clones at once; no clone is ever lent twice (run under
// ThreadSanitizer too).
TEST(CPatchThreadPoolTest, WorkersShareTheClonesSafely) {
    CPatchDebug events;
    CloneFamily family;
    FakeMediaAccess prototype(family);
    // What the work items share: the mutex guards inUse, and the two counters are atomic because
    // they are also touched outside it.
    struct Shared {
        CPatchThreadPool* pool;
        std::mutex mutex;
        std::set<IMediaAccess*> inUse;
        std::atomic<int> clashes{0};
        std::atomic<int> borrowed{0};
    };
    CPatchThreadPool pool(&events);
    ASSERT_EQ(pool.InitializeThreadPool(Params(4), &prototype), 0u);
    Shared shared;
    shared.pool = &pool;
    for (int i = 0; i < 200; ++i) {
        pool.DoWork(
            [](void* arg) -> void* {
                auto* s = static_cast<Shared*>(arg);
                IMediaAccess* access = nullptr;
                if (s->pool->GetAvailableMediaAccess(access) != 0)
                    return nullptr;  // every clone is out: the item does without
                {
                    std::lock_guard<std::mutex> lock(s->mutex);
                    // The insertion fails when the pointer is already in the set, which means that
                    // another worker holds the same clone at this moment.
                    if (!s->inUse.insert(access).second)
                        ++s->clashes;
                }
                ++s->borrowed;
                {
                    // The clone leaves the set before it goes back to the pool. In the other order
                    // another worker could borrow and insert it first, and a correct pool would be
                    // counted as clashing.
                    std::lock_guard<std::mutex> lock(s->mutex);
                    s->inUse.erase(access);
                }
                s->pool->ReturnMediaAccess(access);
                return nullptr;
            },
            &shared);
    }
    ASSERT_EQ(pool.Join(false, false, false, -1), 0u);
    EXPECT_EQ(shared.clashes.load(), 0);
    // Without a single successful borrow the absence of clashes would prove nothing.
    EXPECT_GT(shared.borrowed.load(), 0);
    std::vector<IMediaAccess*> all(4, nullptr);
    // All four clones can be lent again, so the workers lost none of them.
    for (auto& access : all) EXPECT_EQ(pool.GetAvailableMediaAccess(access), 0u);
    for (auto* access : all) pool.ReturnMediaAccess(access);
}

}  // namespace
