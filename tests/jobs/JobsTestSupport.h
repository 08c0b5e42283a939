// The job tests' database: the fixture of the database tests, with a status row for every job
// event (as host init seeds them), the home's installation root set, and the job manager's row
// of one client in one job read back with the engine's own client.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/settings/QDPI_Focus.h"
#include "platform/settings/QDPlatformInfo.h"
#include "platform/settings/SettingsNames.h"
#include "src/shared/records/JobEventIds.h"
#include "tests/platform/db/support/DbTestEnv.h"

namespace jobstest {

class JobsDbTest : public dbtest::DbEngineTest {
  protected:
    static constexpr long long kJobId = 41;
    static constexpr int kClient = 5;  // release 15, package 1 installed

    void SetUp() override {
        DbEngineTest::SetUp();
        SeedFixture();
        Exec("DELETE FROM PatchClientStatus");
        for (int32_t id = upd::events::kFirstJobEvent; id <= upd::events::kLastJobEvent; ++id)
            Exec(
                "INSERT INTO PatchClientStatus (JobStatus, MessageId, ShortName, Category) "
                "VALUES (?, ?, ?, 0)",
                {platform::db::DBValue::Int(upd::events::JobStatusOfEvent(id)),
                 platform::db::DBValue::Int(id), platform::db::DBValue::Text("s")});
        QDPI_Focus::setFocus("Instance001");
        QDPlatformInfo::setString(platform::settings::kBaseSection,
                                  platform::settings::kVeltraneHomeValue, home().path().string());
    }

    void TearDown() override {
        QDPI_Focus::setFocus(nullptr);
        DbEngineTest::TearDown();
    }

    // The event of the job's status row for the client, 0 when there is none.
    int64_t StatusEvent(int clientId, long long jobId = kJobId) {
        std::string row = CliQuery(
            "SELECT messageId FROM JMZulmarinUpdateStatus WHERE jobId = " + std::to_string(jobId) +
            " AND clientId = " + std::to_string(clientId));
        while (!row.empty() && (row.back() == '\n' || row.back() == '\r')) row.pop_back();
        return row.empty() ? 0 : std::stoll(row);
    }

    void InstallPackage(int clientId, int packageId) {
        Exec(
            "INSERT INTO SimInstalledPackages (ClientId, simPackageID, ReleaseId, HighestSP, "
            "SPMinorVersion, Name, Baseline, InstallState) VALUES (?, ?, 16, 24, 1, 'p', 1, 1)",
            {platform::db::DBValue::Int(clientId), platform::db::DBValue::Int(packageId)});
    }
    // The job manager's status and state of the client in the job.
    void SetJobStatus(int clientId, int status, int state) {
        Exec(
            "INSERT INTO JMZulmarinUpdateStatus (jobId, clientId, clientName, jobStatus, "
            "messageId, trelloxId, lastUpdateTime, clientState) VALUES (?, ?, '', ?, 0, 2, 0, ?) "
            "ON CONFLICT (jobId, clientId) DO UPDATE SET jobStatus = excluded.jobStatus, "
            "clientState = excluded.clientState",
            {platform::db::DBValue::Int(kJobId), platform::db::DBValue::Int(clientId),
             platform::db::DBValue::Int(status), platform::db::DBValue::Int(state)});
    }
};

}  // namespace jobstest
