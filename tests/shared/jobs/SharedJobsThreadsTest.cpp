// The shared types that threads use at once: the job event sink and the per-job registries. Run
// again under ThreadSanitizer (the download worker pool's tests are in this target too).
#include <gtest/gtest.h>

#include <queue>
#include <string>
#include <thread>
#include <vector>

#include "src/shared/jobs/CPatchDebug.h"
#include "src/shared/jobs/JobRegistries.h"

namespace {

using nPatchDownload::CPatchDebug;
using nPatchDownload::tErrorDetails;

std::queue<tErrorDetails> Details(const std::vector<std::string>& texts) {
    std::queue<tErrorDetails> q;
    for (const std::string& t : texts) q.emplace(tErrorDetails::ERROR_DESC_STRING, &t);
    return q;
}

FullVersion Version(long long spMajor, long long transaction) {
    FullVersion v;
    v.Set(FullVersion::eRelease, 11);
    v.Set(FullVersion::eSPMajor, spMajor);
    v.Set(FullVersion::eSPTransactionId, transaction);
    return v;
}

DeltaFileListMap DeltaMap(const FullVersion& version, const std::vector<std::string>& files) {
    DeltaFileListMap map;
    for (const auto& f : files) map[version].emplace_back(1, f, 10);
    return map;
}

// Worker threads record errors while the owner reads them (run under ThreadSanitizer too).
TEST(CPatchDebugTest, ErrorsRecordedFromManyThreadsStayWhole) {
    CPatchDebug sink;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&sink, t] {
            for (int i = 0; i < 200; ++i) {
                auto details = Details({std::to_string(t), std::to_string(i)});
                sink.SetSpecificError(0x44000000 + t, QDJOBSTATUS_FAILED, &details);
                (void)sink.IsSpecificErrorSet();
                sink.debugLvl(10, "worker %d step %d", t, i);
            }
        });
    }
    for (int i = 0; i < 200; ++i) {
        int id = 0;
        QDJobStatus status = QDJOBSTATUS_RUNNING;
        std::queue<tErrorDetails> out;
        sink.GetErrorDetails(id, status, out);
        if (id != 0) {
            ASSERT_EQ(out.size(), 2u);
            EXPECT_EQ(out.front().m_text, std::to_string(id - 0x44000000));
        }
    }
    for (auto& t : threads) t.join();
    EXPECT_TRUE(sink.IsSpecificErrorSet());
}

// Many threads use the registries at once (run under ThreadSanitizer too). The download reports,
// kept in the database, are tested from many threads in
// tests/db/reports/DownloadReportsThreadsTest.cpp.
TEST(JobRegistriesTest, ConcurrentUseKeepsEveryEntryWhole) {
    constexpr long long job = 1108;
    const FullVersion v = Version(24, 2);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, v] {
            for (int i = 0; i < 100; ++i) {
                auto delta = DeltaMap(v, {"a", "b", "c"});
                SetDeltaList(t, job, kDeltaFamilyWindows, &delta);
                auto got = GetDeltaList(t, v, 1, job);
                ASSERT_NE(got, nullptr);
                EXPECT_EQ(got->size(), 3u);
                if (i % 10 == 0)
                    ClearCachedBaselineList(job + 1);
            }
        });
    }
    for (auto& th : threads) th.join();
    ClearCachedBaselineList(job);
}

}  // namespace
