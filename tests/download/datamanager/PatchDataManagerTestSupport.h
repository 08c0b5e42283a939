// The patch data manager tests' shared pieces: a seeded database on the engine under test, a
// managed-domain id in the settings, a job event sink, and the lines logged while a case runs.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <queue>
#include <string>

#include "platform/log/LogCapture.h"
#include "platform/settings/QDPlatformInfo.h"
#include "platform/settings/SettingsNames.h"
#include "src/download/datamanager/CPatchDataManagerHV.h"
#include "src/shared/jobs/CPatchDebug.h"
#include "tests/platform/db/support/DbTestEnv.h"

namespace pdmtest {

inline constexpr int kTrelloxId = 2;

class PatchDataManagerTest : public dbtest::DbEngineTest {
  protected:
    void SetUp() override {
        DbEngineTest::SetUp();
        if (HasFatalFailure())
            return;
        SeedFixture();
        ASSERT_EQ(QDPlatformInfo::setNumber(platform::settings::kBaseSection,
                                            platform::settings::kTrelloxIdValue, kTrelloxId),
                  1);
        int status = -1;
        m_manager = std::make_unique<nPatchDownload::CPatchDataManagerHV>(m_sink, status);
        ASSERT_EQ(status, 0);
    }

    // The engine's own client's answer (sqlite3 or psql), without its final line break.
    std::string Cli(const std::string& sql) {
        std::string answer = CliQuery(sql);
        while (!answer.empty() && answer.back() == '\n') answer.pop_back();
        return answer;
    }

    // The job error the sink holds (0 when none).
    int JobError() {
        int id = 0;
        QDJobStatus status = QDJOBSTATUS_RUNNING;
        std::queue<nPatchDownload::tErrorDetails> details;
        m_sink.GetErrorDetails(id, status, details);
        return id;
    }

    platform::log::LogCapture m_log{10};
    nPatchDownload::CPatchDebug m_sink;
    std::unique_ptr<nPatchDownload::CPatchDataManagerHV> m_manager;
};

}  // namespace pdmtest
