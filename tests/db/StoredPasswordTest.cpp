// Passwords of update agents and clients are stored encrypted and given back in clear text only
// in the caller's row: the engine's own client never sees the clear text, the log never holds
// it, and a password that cannot be stored or read back is refused or read as empty.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "platform/db/DBStatus.h"
#include "platform/db/table/DBFetch.h"
#include "platform/log/LogCapture.h"
#include "platform/suite/password/QDPassword.h"
#include "src/db/StoredPassword.h"
#include "src/db/cursors/GetPatchUpdateAgentInfo.h"
#include "src/db/tables/APP_Client.h"
#include "src/db/tables/PatchUpdateAgentInfo.h"
#include "tests/platform/db/support/DbTestEnv.h"
#include "tests/support/db/ScopedNewDBBase.h"

namespace dbbind {
namespace {

using platform::db::DB_ERROR;
using platform::db::DB_SUCCESS;

// Takes passwords on a round trip: rowInsert of a table class writes them, the engine's own client
// reads the raw column, and the table class or the cursor class reads them back. The fixture's
// helpers give these views separately for one clientId, so a test can set the stored form beside
// the clear one. SetUp has to create the key file before any insert, because storing a non-empty
// password depends on it. Some tests remove or replace that key midway to see what storing and
// reading do then.
class StoredPasswordTest : public dbtest::DbEngineTest {
  protected:
    void SetUp() override {
        DbEngineTest::SetUp();
        SeedFixture();
        // The key file's directory may not exist yet; create_directories makes all missing levels
        // and accepts those already there.
        std::filesystem::create_directories(QDPassword::KeyFilePath().parent_path());
        // A fatal failure in SetUp keeps gtest from running the test body, so no test goes on
        // without a key.
        ASSERT_TRUE(QDPassword::CreateKeyFile(QDPassword::KeyFilePath()).IsSuccess());
    }
    // Gives back rowInsert's status instead of asserting it, because several tests expect a
    // refusal. The buffer is compared only after a success: encryption must happen on the way to
    // the table and not replace the text the caller holds.
    int InsertAgent(int clientId, const std::string& password) {
        PatchUpdateAgentInfo agent(nullptr);
        agent.getDataPtr()->clientId = clientId;
        std::strcpy(agent.getDataPtr()->cachePath, "/c");
        std::strcpy(agent.getDataPtr()->passwd, password.c_str());
        agent.getDataPtr()->isEnabled = 1;
        const int rc = agent.rowInsert(false);
        if (rc == DB_SUCCESS) {
            EXPECT_EQ(std::string(agent.getDataPtr()->passwd), password)
                << "the caller's row keeps the clear text";
        }
        return rc;
    }
    // Reads through the table class. The check is an EXPECT because gtest's ASSERT macros need a
    // function returning void; the text is copied into the result before the local row goes away.
    std::string TablePassword(int clientId) {
        PatchUpdateAgentInfo agent(nullptr);
        agent.setWhere("clientId = %d", clientId);
        EXPECT_EQ(getOneRow(&agent, false, -1, 0), DB_SUCCESS);
        return agent.getDataPtr()->passwd;
    }
    // The second way to read: the cursor class has a row of its own, so agreement with
    // TablePassword shows that both paths decrypt.
    std::string CursorPassword(int clientId) {
        GetPatchUpdateAgentInfo cursor(nullptr);
        cursor.setValues(clientId, 1);
        EXPECT_EQ(getOneRow(&cursor, false, -1, 0), DB_SUCCESS);
        return cursor.getDataPtr()->passwd;
    }
    // Bypasses both classes and shows what the column really holds. The client's output ends each
    // row with a newline, so callers look for a prefix or count that newline in.
    std::string StoredAgentPassword(int clientId) {
        return CliQuery("SELECT passwd FROM PatchUpdateAgentInfo WHERE clientId = " +
                        std::to_string(clientId));
    }
};
UPD_DB_ENGINES(StoredPasswordTest);

TEST_P(StoredPasswordTest, AgentPasswordIsStoredEncryptedAndReadInClear) {
    // The quote, semicolon and dashes would end a string literal and comment out the rest if the
    // clear text were pasted into a statement.
    const std::string secret = "Agent-S3cret'; --";
    // Opened before the first insert, so the search at the end covers both passes and the refusal.
    platform::log::LogCapture capture(10);
    for (int newBase : {0, 1}) {
        ScopedNewDBBase base(newBase);
        // The second pass inserts clientId 5 again; without the delete the raw query could meet
        // the row of the first pass.
        Exec("DELETE FROM PatchUpdateAgentInfo WHERE clientId = 5");
        ASSERT_EQ(InsertAgent(5, secret), DB_SUCCESS);
        const std::string stored = StoredAgentPassword(5);
        // rfind with position 0 can match only at the start, so this is a prefix test. The prefix
        // marks a value as encrypted; one without it is read unchanged.
        EXPECT_EQ(stored.rfind("QDPWD1:", 0), 0u) << stored;
        EXPECT_EQ(stored.find(secret), std::string::npos);
        EXPECT_EQ(TablePassword(5), secret);
        EXPECT_EQ(CursorPassword(5), secret);
    }
    // The refused text is the 17 characters of the secret plus 200 more, so a log line quoting
    // even its beginning would be found below.
    EXPECT_EQ(InsertAgent(5, secret + std::string(200, 'x')), DB_ERROR);  // logged, refused
    // With no line captured, the loop below would pass without having looked at anything.
    EXPECT_FALSE(capture.Lines().empty());
    for (const auto& line : capture.Lines())
        EXPECT_EQ(line.find(secret), std::string::npos) << line;
}

TEST_P(StoredPasswordTest, EmptyAndClearValuesPassAsTheyAre) {
    ASSERT_EQ(InsertAgent(5, ""), DB_SUCCESS);
    // Only the client's row end comes back: an empty password is stored empty, without prefix or
    // ciphertext.
    EXPECT_EQ(StoredAgentPassword(5), "\n");
    EXPECT_EQ(TablePassword(5), "");
    // A value another program wrote in the clear is read as it is.
    Exec("UPDATE PatchUpdateAgentInfo SET passwd = 'legacy' WHERE clientId = 6");
    // Client 6 has its row from SeedFixture, since this test inserts none for it.
    EXPECT_EQ(CursorPassword(6), "legacy");
}

TEST_P(StoredPasswordTest, APasswordThatCannotBeStoredIsRefused) {
    // Its stored form would not fit in the update-agent cursor's 256 bytes.
    platform::log::LogCapture capture;
    // The 200 characters alone would fit in 256 bytes; the encrypted form is what grows past them.
    // The 150 further down lie on the accepted side.
    const std::string tooLong(200, 'p');
    EXPECT_EQ(InsertAgent(5, tooLong), DB_ERROR);
    EXPECT_TRUE(capture.Contains("too long to be stored"));
    // The refusal comes before the write, so there is no cut-off value and no row with an empty
    // password.
    EXPECT_EQ(QueryInt("SELECT COUNT(*) FROM PatchUpdateAgentInfo WHERE clientId = 5"), 0);
    EXPECT_EQ(InsertAgent(5, std::string(150, 'p')), DB_SUCCESS);
    EXPECT_EQ(CursorPassword(5), std::string(150, 'p'));
    // Without the instance's key nothing is stored in the clear.
    std::filesystem::remove(QDPassword::KeyFilePath());
    // Earlier inserts in this test succeeded, so the refusal also shows that a removed key takes
    // effect at once.
    EXPECT_EQ(InsertAgent(7, "no key"), DB_ERROR);
    // Searches by text and not by client, which would find a clear copy in any row.
    EXPECT_EQ(QueryInt("SELECT COUNT(*) FROM PatchUpdateAgentInfo WHERE passwd = 'no key'"), 0);
}

TEST_P(StoredPasswordTest, AStoredPasswordThatDoesNotDecryptIsReadAsEmpty) {
    // Encrypted under the first key and read again at the end under another one.
    ASSERT_EQ(InsertAgent(5, "pw"), DB_SUCCESS);
    Exec("UPDATE PatchUpdateAgentInfo SET passwd = 'QDPWD1:AAAA' WHERE clientId = 6");
    platform::log::LogCapture capture;
    // CursorPassword also expects DB_SUCCESS, so the fetch itself succeeds and only the password
    // is blank.
    EXPECT_EQ(CursorPassword(6), "");
    EXPECT_TRUE(capture.Contains("cannot be decrypted"));
    // Another instance's key.
    std::filesystem::remove(QDPassword::KeyFilePath());
    ASSERT_TRUE(QDPassword::CreateKeyFile(QDPassword::KeyFilePath()).IsSuccess());
    // The stored row has not changed, only the key; the result must be empty and not some wrongly
    // decrypted text.
    EXPECT_EQ(TablePassword(5), "");
}

TEST_P(StoredPasswordTest, AnUpdateMayNotSetThePassword) {
    ASSERT_EQ(InsertAgent(5, "pw"), DB_SUCCESS);
    PatchUpdateAgentInfo agent(nullptr);
    agent.setWhere("clientId = %d", 5);
    platform::log::LogCapture capture;
    // SQL column names ignore case, so the check has to recognise PASSWD as well as passwd.
    EXPECT_EQ(agent.rowUpdate("PASSWD = '%s'", "in the clear"), DB_ERROR);
    // The column is found behind another assignment too, and an empty value is no exception.
    EXPECT_EQ(agent.rowUpdate("isDeleted = 2, passwd = ''"), DB_ERROR);
    EXPECT_TRUE(capture.Contains("may not set its password"));
    EXPECT_EQ(TablePassword(5), "pw");
    EXPECT_EQ(agent.rowUpdate("InSyncWithHV = %d", 1), DB_SUCCESS);
    EXPECT_EQ(agent.rowUpdate("isDeleted = 2"), DB_SUCCESS);
    // 1 from the first accepted update plus 2 from the second: both columns were written.
    EXPECT_EQ(QueryInt("SELECT inSyncWithHV + isDeleted FROM PatchUpdateAgentInfo WHERE "
                       "clientId = 5"),
              3);
    APP_Client client(nullptr);
    client.setWhere("id = %d", 5);
    // This table names its password column differently, so the refusal has to know each table's
    // own column.
    EXPECT_EQ(client.rowUpdate("client_password = '%s'", "x"), DB_ERROR);
    EXPECT_EQ(client.rowUpdate("status = %d", 4), DB_SUCCESS);
}

TEST_P(StoredPasswordTest, ClientPasswordIsStoredEncrypted) {
    const std::string secret = "Client-Pa55";
    APP_Client client(nullptr);
    client.getDataPtr()->id = 0;
    std::strcpy(client.getDataPtr()->name, "client30");
    std::strcpy(client.getDataPtr()->client_password, secret.c_str());
    ASSERT_EQ(client.rowInsert(false), DB_SUCCESS) << client.getErrorStr(1000);
    // The row went in with id 0; the insert puts the new id there, and both reads below depend on
    // it.
    const int id = client.getDataPtr()->id;
    EXPECT_EQ(std::string(client.getDataPtr()->client_password), secret);
    const std::string stored =
        CliQuery("SELECT client_password FROM APP_Client WHERE id = " + std::to_string(id));
    EXPECT_EQ(stored.rfind("QDPWD1:", 0), 0u) << stored;
    APP_Client read(nullptr);
    read.setWhere("net_hostname = '%s' OR id = %d", "none", id);
    ASSERT_EQ(getOneRow(&read, false, -1, 0), DB_SUCCESS);
    EXPECT_EQ(std::string(read.getDataPtr()->client_password), secret);
    // No fetch lies between the two reads, so getDataPtr must not decrypt or alter the row on each
    // call.
    EXPECT_EQ(std::string(read.getDataPtr()->client_password), secret) << "read twice, same text";
}

}  // namespace
}  // namespace dbbind
