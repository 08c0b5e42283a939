// The password of a software install job for a host reached with credentials: its schedule row
// (read with the engine's own client) holds the encrypted form, never the clear text; the job's
// read-back hands the clear password on as the launch was given it; a row stored in the clear
// before still reads; a stored password that was tampered with fails the job with its reason and
// is never logged; and without a password key no job is stored at all. On each database engine.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/log/EvDebug.h"
#include "platform/suite/password/QDPassword.h"
#include "src/jobs/InstallJobPassword.h"
#include "tests/jobs/LaunchInstallFixture.h"

namespace {

using UpdatePatches::LaunchInstallRequest;
using UpdatePatches::LaunchInstallResponse;

constexpr const char* kPassword = "Cl3ar-Pa55word";

class InstallJobPasswordTest : public jobstest::LaunchInstallTest {
  protected:
    static LaunchInstallRequest HostRequest(const std::string& password) {
        LaunchInstallRequest request = Request("", "host9.lab", {702});
        request.SetObject(LaunchInstallRequest::kCredentials,
                          Credentials("admin", "LAB", password.c_str()));
        return request;
    }
    // The id of the job launched for host9.lab with the password, 0 when none was created.
    static long long Launch(const std::string& password) {
        LaunchInstallResponse response;
        if (!LaunchSoftwareInstallJob(HostRequest(password), response))
            return 0;
        return response.GetIntOr(LaunchInstallResponse::kJobId, 0);
    }
    // The job options of the job's schedule row, as the engine's own client reads them.
    std::string StoredRow(long long jobId) {
        std::string row = CliQuery("SELECT jobOptions FROM UpdJobSchedule WHERE jobId = " +
                                   std::to_string(jobId));
        while (!row.empty() && row.back() == '\n') row.pop_back();
        return row;
    }
    void SetStoredRow(long long jobId, const std::string& text) {
        Exec("UPDATE UpdJobSchedule SET jobOptions = ? WHERE jobId = ?",
             {platform::db::DBValue::Text(text), platform::db::DBValue::Int(jobId)});
    }
    // The job's own read-back of its options, from the row the job manager gives it.
    static bool ReadBack(long long jobId, TMMsg::JobOption& options) {
        EvDebug log;
        const auto jobs = EvTask::GetScheduledJobs();
        if (const EvTask::ScheduledJob* job = Job(jobs, jobId))
            return upd::jobs::ReadInstallJobOptions(jobId, job->jobOptions, options, log);
        ADD_FAILURE() << "job " << jobId << " is not stored";
        return false;
    }
    // The password the read-back options carry for the client, with its encryption type.
    static std::string PasswordOf(const TMMsg::JobOption& options, int& type) {
        const CNMessageBase* set = options.GetObject(TMMsg::JobOption::kOptions);
        const CNMessageBase* install =
            set ? set->GetObject(TMMsg::JobOptionSet::kClientInstallOption) : nullptr;
        const CNMessageBase* auth =
            install ? install->GetObject(TMMsg::ClientInstallOption::kClientAuth) : nullptr;
        std::string password;
        type = -1;
        if (auth == nullptr ||
            !auth->GetPString(TMMsg::ClientAuthentication::kPassword, password, &type))
            return "<none>";
        return password;
    }
};
UPD_DB_ENGINES(InstallJobPasswordTest);

// Two launches with the same password: each row holds its own encrypted form (a fresh nonce) and
// not the clear text, and each job reads the clear password back, type 0, as the options it sends
// to the client carry it. No log line holds the password.
TEST_P(InstallJobPasswordTest, StoredEncryptedAndHandedOnInTheClear) {
    std::vector<std::string> rows;
    for (int run = 0; run < 2; ++run) {
        const long long jobId = Launch(kPassword);
        ASSERT_GT(jobId, 0) << run;
        const std::string row = StoredRow(jobId);
        EXPECT_EQ(row.find(kPassword), std::string::npos) << row;
        EXPECT_NE(row.find("password=\"QDPWD1:"), std::string::npos) << row;
        EXPECT_NE(row.find("password.enc=\"2\""), std::string::npos) << row;
        EXPECT_NE(row.find("userName=\"LAB/admin\""), std::string::npos) << row;
        rows.push_back(row);

        TMMsg::JobOption options;
        ASSERT_TRUE(ReadBack(jobId, options)) << run;
        int type = -1;
        EXPECT_EQ(PasswordOf(options, type), kPassword);
        EXPECT_EQ(type, 0);
        std::string sent;
        ASSERT_EQ(options.serialize(sent), 0);
        EXPECT_NE(sent.find(std::string("password=\"") + kPassword + "\" password.enc=\"0\""),
                  std::string::npos)
            << sent;
    }
    EXPECT_NE(rows[0], rows[1]);
    EXPECT_EQ(m_log.Count(kPassword), 0u);
}

// Rows written while the password was stored in the clear (the launch's options handed to the
// job manager as they were built) and rows without credentials read as they are.
TEST_P(InstallJobPasswordTest, RowsStoredInTheClearStillRead) {
    upd::jobs::LaunchTarget target;
    target.clientName = "host9.lab";
    target.byHost = true;
    target.account = "LAB/admin";
    target.password = "old-Pa55";
    target.packageIds = {702};
    upd::jobs::LaunchTarget named;
    named.clientName = "client5";
    named.packageIds = {702};
    for (const auto& t : {target, named}) {
        EvTask task(0, 0, nullptr, false);
        std::vector<long long> ids;
        std::string error;
        ASSERT_EQ(task.createScheduleJob(1, 4026, ids, error, 1, {}, upd::jobs::OneTimePatternAt(0),
                                         upd::jobs::BuildInstallJobOptions(t, "hv-central"), 0, 0,
                                         false, 1, "", ""),
                  0)
            << error;
        ASSERT_EQ(ids.size(), 1u);
        const bool byHost = t.byHost;
        EXPECT_EQ(
            StoredRow(ids[0]).find("password=\"old-Pa55\" password.enc=\"0\"") != std::string::npos,
            byHost);
        TMMsg::JobOption options;
        ASSERT_TRUE(ReadBack(ids[0], options));
        int type = -1;
        EXPECT_EQ(PasswordOf(options, type), byHost ? "old-Pa55" : "<none>");
        EXPECT_EQ(type, byHost ? 0 : -1);
    }
}

// A stored password that was tampered with, or that another instance's key made, fails the job
// with its reason and hands no options on; neither the clear password nor the stored form is
// logged. Options that are not a message fail the job as well.
TEST_P(InstallJobPasswordTest, TamperedPasswordFailsTheJob) {
    const auto storedForm = [](const std::string& row, std::size_t& at) {
        at = row.find("QDPWD1:");
        return row.substr(at, row.find('"', at) - at);
    };
    struct Case {
        const char* what;
        std::function<std::string(const std::string&)> tamper;  // the new row from the stored one
        const char* reason;
    };
    const char* const undecryptable = "cannot be decrypted with this instance's password key";
    const Case cases[] = {
        {"one character altered",
         [&](std::string row) {
             std::size_t at = 0;
             const std::string form = storedForm(row, at);
             char& c = row[at + form.size() - 5];
             c = c == 'A' ? 'B' : 'A';
             return row;
         },
         undecryptable},
        {"cut short",
         [&](std::string row) {
             std::size_t at = 0;
             const std::size_t length = storedForm(row, at).size();
             return row.erase(at + length - 12, 12);
         },
         undecryptable},
        {"clear text marked as stored",
         [&](std::string row) {
             std::size_t at = 0;
             const std::string form = storedForm(row, at);
             return row.replace(at, form.size(), kPassword);
         },
         undecryptable},
        {"another instance's key",
         [](const std::string& row) {
             std::filesystem::remove(QDPassword::KeyFilePath());
             EXPECT_TRUE(QDPassword::CreateKeyFile(QDPassword::KeyFilePath()).IsSuccess());
             return row;
         },
         undecryptable},
        {"not a message", [](const std::string&) { return std::string("<JobOption><options"); },
         "cannot be read"},
    };
    for (const Case& c : cases) {
        const long long jobId = Launch(kPassword);
        ASSERT_GT(jobId, 0) << c.what;
        const std::string row = StoredRow(jobId);
        ASSERT_NE(row.find("QDPWD1:"), std::string::npos) << row;
        std::size_t at = 0;
        const std::string form = storedForm(row, at);
        SetStoredRow(jobId, c.tamper(row));
        m_log.Clear();
        TMMsg::JobOption options;
        EXPECT_FALSE(ReadBack(jobId, options)) << c.what;
        int type = -1;
        EXPECT_EQ(PasswordOf(options, type), "<none>") << c.what;
        EXPECT_EQ(m_log.Count(c.reason), 1u) << c.what;
        EXPECT_EQ(m_log.Count("software install job [" + std::to_string(jobId) + "]"), 1u)
            << c.what;
        EXPECT_TRUE(m_log.Contains("the job fails.")) << c.what;
        EXPECT_EQ(m_log.Count(kPassword), 0u) << c.what;
        EXPECT_EQ(m_log.Count(form.substr(7, 16)), 0u) << c.what;
    }
}

// A password given in any form but the clear one or this instance's own stored form cannot be
// stored encrypted: the launch is refused with the reason and nothing is stored, neither the
// password nor any row. One already in this instance's stored form is kept as it is and reads
// back in the clear.
TEST_P(InstallJobPasswordTest, PasswordsInOtherFormsAreRefused) {
    const auto launchAs = [](const std::string& password, int type) {
        LaunchInstallRequest request = HostRequest("");
        TMMsg::ClientAuthentication auth = Credentials("admin", "LAB", nullptr);
        auth.SetPString(TMMsg::ClientAuthentication::kPassword, password, type);
        request.SetObject(LaunchInstallRequest::kCredentials, auth);
        LaunchInstallResponse response;
        if (!LaunchSoftwareInstallJob(request, response))
            return 0LL;
        return static_cast<long long>(response.GetIntOr(LaunchInstallResponse::kJobId, 0));
    };
    std::string ours;
    ASSERT_TRUE(QDPassword::encrypt(kPassword, ours));
    std::string theirs;
    {
        // The same password under another instance's key.
        const auto key = QDPassword::KeyFilePath();
        const auto kept = key.string() + ".kept";
        std::filesystem::rename(key, kept);
        ASSERT_TRUE(QDPassword::CreateKeyFile(key).IsSuccess());
        ASSERT_TRUE(QDPassword::encrypt(kPassword, theirs));
        std::filesystem::rename(kept, key);
    }
    struct Case {
        std::string password;
        int type;
        const char* reason;
    };
    const Case refused[] = {
        {kPassword, 1, "with the encryption type 1, which cannot be stored"},
        {kPassword, 2, "is marked as encrypted but is not one this instance's password key"},
        {theirs, 2, "is marked as encrypted but is not one this instance's password key"},
        {kPassword, 3, "with the encryption type 3, which cannot be stored"},
        {kPassword, 5, "with the encryption type 5, which cannot be stored"},
        {kPassword, 7, "with the encryption type 7, which cannot be stored"},
    };
    const size_t stored = EvTask::GetScheduledJobs().size();
    for (const Case& c : refused) {
        SCOPED_TRACE(c.type);
        m_log.Clear();
        EXPECT_EQ(launchAs(c.password, c.type), 0);
        EXPECT_TRUE(m_log.Contains(std::string("Failed to start the software install job. "
                                               "Error[The password ") +
                                   (c.type == 2 ? "" : "is given ") + c.reason))
            << m_log.Lines().size();
        EXPECT_EQ(m_log.Count(kPassword), 0u);
    }
    EXPECT_EQ(EvTask::GetScheduledJobs().size(), stored);
    EXPECT_EQ(CliQuery("SELECT count(*) FROM UpdJobSchedule WHERE jobOptions LIKE '%" +
                       std::string(kPassword) + "%'"),
              "0\n");

    const long long jobId = launchAs(ours, 2);
    ASSERT_GT(jobId, 0);
    EXPECT_NE(StoredRow(jobId).find("password=\"" + ours + "\" password.enc=\"2\""),
              std::string::npos);
    TMMsg::JobOption options;
    ASSERT_TRUE(ReadBack(jobId, options));
    int type = -1;
    EXPECT_EQ(PasswordOf(options, type), kPassword);
    EXPECT_EQ(type, 0);
}

// Without a password key the password cannot be stored encrypted: the launch fails with its
// reason and stores nothing. A job without credentials needs no key.
TEST_P(InstallJobPasswordTest, NoPasswordKeyNoJob) {
    std::filesystem::remove(QDPassword::KeyFilePath());
    const size_t stored = EvTask::GetScheduledJobs().size();
    EXPECT_EQ(Launch(kPassword), 0);
    EXPECT_TRUE(
        m_log.Contains("Failed to start the software install job. Error[The password cannot be "
                       "stored encrypted]"));
    EXPECT_EQ(EvTask::GetScheduledJobs().size(), stored);
    EXPECT_EQ(m_log.Count(kPassword), 0u);

    LaunchInstallRequest named;
    named.SetString(LaunchInstallRequest::kClientName, "client5");
    named.SetIntList(LaunchInstallRequest::kPackageIds, std::vector<int>{702});
    LaunchInstallResponse response;
    EXPECT_TRUE(LaunchSoftwareInstallJob(named, response));
    EXPECT_EQ(EvTask::GetScheduledJobs().size(), stored + 1);
}

}  // namespace
