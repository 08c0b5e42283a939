// What the software retrieval tests share: a job object that can be stopped (at once or after a
// number of questions), a database-backed data manager with the settings the framework reads
// (the home and the software cache folder), and the two worker pools of a job.
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/settings/QDPlatformInfo.h"
#include "platform/settings/SettingsNames.h"
#include "src/download/retrieval/CPolicyProvider.h"
#include "src/download/retrieval/IPatchJobObject.h"
#include "src/shared/jobs/CPatchThreadPool.h"
#include "tests/download/datamanager/PatchDataManagerTestSupport.h"

namespace retrievaltest {

class TestJob : public nPatchDownload::IPatchJobObject {
  public:
    // Stopped once IsInterrupted has been asked more than `questions` times (negative: never).
    void InterruptAfter(long questions) {
        m_asked.store(0);
        m_limit.store(questions);
    }
    bool IsInterrupted() override {
        const long asked = ++m_asked;
        const long limit = m_limit.load();
        return limit >= 0 && asked > limit;
    }

  private:
    std::atomic<long> m_limit{-1};
    std::atomic<long> m_asked{0};
};

class NoDependencies : public nPatchDownload::IFilesDependencyBuilder {};

inline nPatchDownload::tThreadPoolParams PoolParams(uint32_t threads, uint32_t joinTimeoutMs) {
    nPatchDownload::tThreadPoolParams params;
    params.maxThreads = threads;
    params.minThreads = 1;
    params.initialCount = 1;
    params.poolSetting = 1000;
    params.joinTimeout = joinTimeoutMs;
    return params;
}

// A database on the engine under test, the settings of a central server whose software cache is
// home()/SoftwareCache, and a job's pools and policy.
class RetrievalTest : public pdmtest::PatchDataManagerTest {
  protected:
    void SetUp() override {
        pdmtest::PatchDataManagerTest::SetUp();
        if (HasFatalFailure())
            return;
        namespace names = platform::settings;
        m_cache = (home().path() / "SoftwareCache").string();
        std::filesystem::create_directories(m_cache);
        ASSERT_EQ(QDPlatformInfo::setString(names::kBaseSection, names::kHomeValue,
                                            home().path().string()),
                  1);
        SetCacheRoot(m_cache);
        m_policy.SetCheckFileTPParams(PoolParams(4, 60000));
        m_policy.SetGetFileTPParams(PoolParams(2, 60000));
    }

    void SetCacheRoot(const std::string& root) {
        ASSERT_EQ(QDPlatformInfo::setString(platform::settings::kSoftwareCacheSection,
                                            platform::settings::kHomeValue, root),
                  1);
    }

    std::string m_cache;
    TestJob m_job;
    NoDependencies m_dependencies;
    nPatchDownload::CPolicyProvider m_policy;
    nPatchDownload::CPatchThreadPool m_checkPool{&m_sink};
    nPatchDownload::CPatchThreadPool m_getPool{&m_sink};
};

}  // namespace retrievaltest
