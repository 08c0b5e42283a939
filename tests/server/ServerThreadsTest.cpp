// The class-wide job thread pool of the update server, set up once under concurrent callers.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "src/server/QDPatchesUpdateDBServer.h"

namespace {

// Sessions construct servers and queue jobs on many threads: the job pool is set up once.
TEST(ServerThreadPool, InitialisedOnceUnderConcurrentCalls) {
    std::atomic<int> ok{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&ok] {
            EvDebug log;
            if (CQDPatchesUpdateDBServer::InitJobThreadPool(3, log))
                ++ok;
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(ok.load(), 8);
    EXPECT_TRUE(CQDPatchesUpdateDBServer::m_threadPoolIntialised);
    EXPECT_TRUE(CQDPatchesUpdateDBServer::m_threadPool.isInitialized());
    EXPECT_EQ(CQDPatchesUpdateDBServer::m_threadPool.getName(), "PatchHandleReqOnHV");
    EvDebug log;
    EXPECT_TRUE(CQDPatchesUpdateDBServer::InitJobThreadPool(0, log)) << "kept once set up";
}

}  // namespace
