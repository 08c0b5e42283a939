// The fixture of the software install job tests: the job tests' database with the central
// server's host name set and a password key made, the launch requests they send, a stored job
// looked up by its id and the log lines captured.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/log/LogCapture.h"
#include "platform/settings/QDPlatformInfo.h"
#include "platform/settings/SettingsNames.h"
#include "platform/suite/jobs/EvTask.h"
#include "platform/suite/password/QDPassword.h"
#include "src/jobs/LaunchSoftwareInstallJob.h"
#include "tests/jobs/JobsTestSupport.h"

namespace jobstest {

class LaunchInstallTest : public JobsDbTest {
  protected:
    void SetUp() override {
        JobsDbTest::SetUp();
        QDPlatformInfo::setString(platform::settings::kBaseSection,
                                  platform::settings::kHavrelHostNameValue, "hv-central");
        std::filesystem::create_directories(QDPassword::KeyFilePath().parent_path());
        ASSERT_TRUE(QDPassword::CreateKeyFile(QDPassword::KeyFilePath()).IsSuccess());
    }

    // A request for the client or the host (either left out when empty) and the packages.
    static UpdatePatches::LaunchInstallRequest Request(const std::string& client,
                                                       const std::string& host,
                                                       std::vector<int> packages) {
        UpdatePatches::LaunchInstallRequest request;
        if (!client.empty())
            request.SetString(UpdatePatches::LaunchInstallRequest::kClientName, client);
        if (!host.empty())
            request.SetString(UpdatePatches::LaunchInstallRequest::kHostName, host);
        request.SetIntList(UpdatePatches::LaunchInstallRequest::kPackageIds, packages);
        return request;
    }
    // The credentials of a host; a null part is left out.
    static TMMsg::ClientAuthentication Credentials(const char* user, const char* domain,
                                                   const char* password) {
        TMMsg::ClientAuthentication auth;
        if (user != nullptr)
            auth.SetString(TMMsg::ClientAuthentication::kUserName, user);
        if (domain != nullptr)
            auth.SetString(TMMsg::ClientAuthentication::kDomain, domain);
        if (password != nullptr)
            auth.SetPString(TMMsg::ClientAuthentication::kPassword, password, 0);
        return auth;
    }
    // The stored job of the id, null when there is none.
    static const EvTask::ScheduledJob* Job(const std::vector<EvTask::ScheduledJob>& jobs,
                                           long long id) {
        for (const auto& job : jobs)
            if (job.jobId == id)
                return &job;
        return nullptr;
    }

    platform::log::LogCapture m_log{10};
};

}  // namespace jobstest
