// The launch of software install jobs: the job the job manager stores for a client named in the
// request and for a host reached with credentials (read back by Python's XML parser), the
// password kept out of the log, the requests that are refused and store nothing, a job manager
// that cannot store the job, the ids it returns and the schedule's start, on each database
// engine.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/log/EvDebug.h"
#include "tests/jobs/LaunchInstallFixture.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

namespace {

using UpdatePatches::LaunchInstallRequest;
using UpdatePatches::LaunchInstallResponse;

// Python's reading of a stored job's options: one line per element, indented by depth, with its
// attributes sorted.
const char* const kDumpOptions =
    "import sys, xml.etree.ElementTree as ET\n"
    "def walk(e, d):\n"
    "    attrs = ' '.join(k + '=' + v for k, v in sorted(e.attrib.items()))\n"
    "    print('  ' * d + e.tag + (' ' + attrs if attrs else ''))\n"
    "    for c in e: walk(c, d + 1)\n"
    "walk(ET.parse(sys.argv[1]).getroot(), 0)\n";

// What the job manager is given for client5 and packages 702 and 1101 (a Unix request).
const char* const kClientJobOptions = R"(JobOption
  options
    JobOptionSet
      updateOption
        UpdateOption softwareInstall=1
      clientInstallOption
        ClientInstallOption installText14= installText18=0 installValue4=0 installValue9=0 unixInstall=1
          clients
            ClientInfo
              client
                ClientEntity clientId=0 clientName=client5 entityKind=2
          clientSetUp
            ClientSetUp serverHostName=hv-central setUpValue8=0
              setUpMode
                SetUpMode mode=1
              clientComposition
                ClientsComposition compositionKind=1 compositionValue17=0 compositionValue8=0
                  compositionSettings
                    CompositionSettings
                      value
                        CompositionValue compositionValue=0
                  packageSelection
                    PackageSelection
                      packages
                        PackageInformation installCmd= packageId=702 packageName=FileSystem packageValue8=1 packageValue9=1 platform=Unix postInstallCmd= uninstallCmd=
                        PackageInformation installCmd= packageId=1101 packageName=QDVtMWT packageValue8=1 packageValue9=1 platform=Unix postInstallCmd= uninstallCmd=
                      selectionSetting3
                        SelectionSetting settingValue=0
                      selectionSetting9
                        SelectionSetting settingValue=1
                      selectionExtra
                        SelectionExtra extraValue=0
              setUpOptions
                SetUpOptions optionText25= optionValue1=0 optionValue24=0 optionValue3=0 optionValue34=0 optionValue46=0
                  extraOptions
                    SetUpExtraOptions extraText4= extraText5= extraValue1=0 extraValue2=0 extraValue3=0 extraValue6=0
)";

class LaunchInstallJobTest : public jobstest::LaunchInstallTest {
  protected:
    static std::string Dump(const std::string& xml) {
        testsupport::TempDir dir;
        testsupport::WriteFile(dir / "options.xml", xml);
        testsupport::WriteFile(dir / "dump.py", kDumpOptions);
        return testsupport::RunCommand(
                   {"python3", (dir / "dump.py").string(), (dir / "options.xml").string()})
            .output;
    }
};
UPD_DB_ENGINES(LaunchInstallJobTest);

// A named client: the job is stored with the job manager's kinds, its options name the client
// (not the host) and carry no credentials, and each package goes as a Unix package with its
// name. A second launch the same day makes a second job.
TEST_P(LaunchInstallJobTest, NamedClientGetsAJob) {
    LaunchInstallResponse response;
    ASSERT_TRUE(LaunchSoftwareInstallJob(Request("client5", "not-used", {702, 1101}), response));
    const long long first = response.GetIntOr(LaunchInstallResponse::kJobId, 0);
    ASSERT_GT(first, 0);
    const auto jobs = EvTask::GetScheduledJobs();
    const EvTask::ScheduledJob* job = Job(jobs, first);
    ASSERT_NE(job, nullptr);
    EXPECT_EQ(job->subTaskType, 1);
    EXPECT_EQ(job->taskOperationType, 4026);
    EXPECT_EQ(job->taskType, 1);
    EXPECT_EQ(job->option, 1);
    EXPECT_TRUE(job->entities.empty());
    EXPECT_EQ(Dump(job->jobOptions), kClientJobOptions);
    EXPECT_EQ(job->jobOptions.find("not-used"), std::string::npos);
    EXPECT_TRUE(m_log.Contains("JobId " + std::to_string(first)));
    EXPECT_TRUE(m_log.Contains("Successfully started software install job[" +
                               std::to_string(first) + "]."));

    LaunchInstallResponse again;
    ASSERT_TRUE(LaunchSoftwareInstallJob(Request("client5", "", {702}), again));
    EXPECT_GT(again.GetIntOr(LaunchInstallResponse::kJobId, 0), first);
    EXPECT_EQ(EvTask::GetScheduledJobs().size(), jobs.size() + 1);
}

// A host with credentials: the job names the host, the job manager is given the account as
// domain/user with the password encrypted, and no log line shows the password. Package 999 alone
// (not in the catalogue) makes a Windows request with an empty package name.
TEST_P(LaunchInstallJobTest, HostWithCredentialsKeepsThePasswordOutOfTheLog) {
    LaunchInstallRequest request = Request("", "host9.lab", {999});
    request.SetObject(LaunchInstallRequest::kCredentials, Credentials("admin", "LAB", "s3cr#t"));
    LaunchInstallResponse response;
    ASSERT_TRUE(LaunchSoftwareInstallJob(request, response));
    const auto jobs = EvTask::GetScheduledJobs();
    const auto* job = Job(jobs, response.GetIntOr(LaunchInstallResponse::kJobId, 0));
    ASSERT_NE(job, nullptr);
    const std::string dump = Dump(job->jobOptions);
    EXPECT_NE(dump.find("ClientEntity clientId=0 clientName=host9.lab entityKind=2"),
              std::string::npos)
        << dump;
    // The password goes to the job manager in its stored form (InstallJobPasswordTest).
    EXPECT_NE(dump.find("ClientAuthentication password=QDPWD1:"), std::string::npos) << dump;
    EXPECT_NE(dump.find("password.enc=2 userName=LAB/admin"), std::string::npos) << dump;
    EXPECT_EQ(dump.find("s3cr#t"), std::string::npos) << dump;
    EXPECT_NE(dump.find("packageId=999 packageName= packageValue8=1 packageValue9=1 "
                        "platform=Windows"),
              std::string::npos)
        << dump;
    EXPECT_NE(dump.find("unixInstall=0"), std::string::npos) << dump;
    EXPECT_TRUE(m_log.Contains("Client name not passed, verifying host name and credentials."));
    for (const char* title : {"Launch install request:", "Job options request sent to Job Manager:",
                              "Launch install response:"})
        EXPECT_TRUE(m_log.Contains(title)) << title;
    EXPECT_TRUE(m_log.Contains("password=\"***\""));
    EXPECT_EQ(m_log.Count("s3cr#t"), 0u);
}

// Requests that are incomplete, as a peer may send them (read from their XML text): each is
// refused with its reason, answers job 0 and stores no job. A password that is given but empty
// is accepted.
TEST_P(LaunchInstallJobTest, IncompleteRequestsAreRefused) {
    struct Case {
        const char* what;
        LaunchInstallRequest request;
        const char* reason;
    };
    LaunchInstallRequest noPackages = Request("client5", "", {});
    LaunchInstallRequest unsetPackages;
    unsetPackages.SetString(LaunchInstallRequest::kClientName, "client5");
    LaunchInstallRequest noUser = Request("", "host9", {702});
    noUser.SetObject(LaunchInstallRequest::kCredentials, Credentials("", "LAB", "pw"));
    LaunchInstallRequest noDomain = Request("", "host9", {702});
    noDomain.SetObject(LaunchInstallRequest::kCredentials, Credentials("admin", nullptr, "pw"));
    LaunchInstallRequest noPassword = Request("", "host9", {702});
    noPassword.SetObject(LaunchInstallRequest::kCredentials, Credentials("admin", "LAB", nullptr));
    const Case cases[] = {
        {"empty package list", noPackages, "Package list not passed."},
        {"no package list", unsetPackages, "Package list not passed."},
        {"no client and no host", Request("", "", {702}), "Hostname not passed."},
        {"host without credentials", Request("", "host9", {702}),
         "User authentication not passed."},
        {"empty user name", noUser, "User name not passed."},
        {"no domain", noDomain, "User name not passed."},
        {"no password", noPassword, "Password not passed."},
    };
    const size_t stored = EvTask::GetScheduledJobs().size();
    for (const Case& c : cases) {
        std::string text;
        ASSERT_EQ(c.request.serialize(text), 0) << c.what;
        LaunchInstallRequest received;
        ASSERT_EQ(received.unserialize(text), 0) << c.what;
        m_log.Clear();
        LaunchInstallResponse response;
        response.SetUInt64(LaunchInstallResponse::kJobId, 77);
        EXPECT_FALSE(LaunchSoftwareInstallJob(received, response)) << c.what;
        EXPECT_EQ(response.GetIntOr(LaunchInstallResponse::kJobId, -1), 0) << c.what;
        EXPECT_EQ(m_log.Count(c.reason), 1u) << c.what;
    }
    EXPECT_EQ(EvTask::GetScheduledJobs().size(), stored);

    LaunchInstallRequest emptyPassword = Request("", "host9", {702});
    emptyPassword.SetObject(LaunchInstallRequest::kCredentials, Credentials("admin", "LAB", ""));
    LaunchInstallResponse response;
    EXPECT_TRUE(LaunchSoftwareInstallJob(emptyPassword, response));
    EXPECT_GT(response.GetIntOr(LaunchInstallResponse::kJobId, 0), 0);
}

// A job manager that cannot store the job refuses it: the launch fails with its reason.
TEST_P(LaunchInstallJobTest, RefusalOfTheJobManagerFails) {
    Exec("DROP TABLE UpdJobSchedule");
    LaunchInstallResponse response;
    EXPECT_FALSE(LaunchSoftwareInstallJob(Request("client5", "", {702}), response));
    EXPECT_EQ(response.GetIntOr(LaunchInstallResponse::kJobId, -1), 0);
    EXPECT_TRUE(
        m_log.Contains("Failed to start the software install job. Error[The job could "
                       "not be stored"));
    EXPECT_FALSE(m_log.Contains("Successfully started software install job"));
}

// The ids the job manager returns: the last usable one wins; ids of 0 or below, and ids that
// do not fit the answer's 32 bits, are logged and skipped.
TEST_P(LaunchInstallJobTest, CreatedJobIds) {
    EvDebug log;
    struct Case {
        std::vector<long long> ids;
        unsigned jobId;
        size_t incorrect;
    };
    const Case cases[] = {
        {{0, 12345}, 12345, 1}, {{}, 0, 0},          {{7, 9}, 9, 0},
        {{-3}, 0, 1},           {{1LL << 33}, 0, 1}, {{4294967295LL, 0}, 4294967295u, 1},
    };
    for (const Case& c : cases) {
        m_log.Clear();
        EXPECT_EQ(upd::jobs::TakeCreatedJobId(c.ids, log), c.jobId);
        EXPECT_EQ(m_log.Count("received from JM is incorrect."), c.incorrect);
    }
    EXPECT_TRUE(m_log.Contains("Software install job id {0} received from JM is incorrect."));
}

// The schedule starts at the call: its time of day in seconds and the Unix time of that day's
// local midnight, as Python's time module computes it, also on the day the clocks go forward.
TEST_P(LaunchInstallJobTest, ScheduleStartsAtTheCall) {
    const char* saved = std::getenv("TZ");
    const std::string previous = saved != nullptr ? saved : "";
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    for (int day : {10, 29}) {  // 29 March 2026: the clocks go forward at 02:00
        std::tm at{};
        at.tm_year = 2026 - 1900;
        at.tm_mon = 2;
        at.tm_mday = day;
        at.tm_hour = 13;
        at.tm_min = 5;
        at.tm_sec = 20;
        at.tm_isdst = -1;
        const TMMsg::Pattern pattern = upd::jobs::OneTimePatternAt(std::mktime(&at));
        EXPECT_EQ(pattern.GetIntOr(TMMsg::Pattern::kStartTimeOfDay, 0), 13 * 3600 + 5 * 60 + 20);
        EXPECT_EQ(pattern.GetIntOr(TMMsg::Pattern::kScheduleKind, 0), 1);
        const auto midnight =
            testsupport::RunCommand({"env", "TZ=Europe/Berlin", "python3", "-c",
                                     "import time; print(int(time.mktime((2026, 3, " +
                                         std::to_string(day) + ", 0, 0, 0, 0, 0, -1))))"});
        EXPECT_EQ(std::to_string(pattern.GetIntOr(TMMsg::Pattern::kStartDay, 0)) + "\n",
                  midnight.output)
            << day;
    }
    if (saved != nullptr)
        setenv("TZ", previous.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

}  // namespace
