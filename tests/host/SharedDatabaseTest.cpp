// Two homes on one database, as a site with several machines runs one instance: init of the
// second home refuses a database that belongs to another instance (its own CA and password key
// would make the first home's certificates and stored passwords unreadable) and names the fix;
// once that instance's certs/ folder is copied in, init goes on and both homes see the same rows.
// On PostgreSQL the first home names the database by a connection URI, the second by keyword
// pairs with a quoted value holding a blank: libpq's two forms. On SQLite both name one file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/HomeEngine.h"
#include "tests/support/PreparedHome.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

using namespace testsupport;

namespace {

// "host=H port=P dbname=D user=U" -> the value of `key`; "" when absent.
std::string KeywordValue(const std::string& connection, const std::string& key) {
    const auto at = connection.find(key + "=");
    if (at == std::string::npos)
        return "";
    const auto start = at + key.size() + 1;
    return connection.substr(start, connection.find(' ', start) - start);
}

class SharedDatabase : public testing::TestWithParam<Engine> {
  protected:
    void SetUp() override {
        UPD_SKIP_WITHOUT_ENGINE(GetParam());
        if (GetParam() == Engine::SQLite) {
            m_first = (m_dir / "shared.db").string();
            m_second = m_first;
            return;
        }
        const std::string server = PgConnection();
        m_database = "upd_shared_" + std::to_string(::getpid());
        const auto made = RunCommand({"psql", server, "-qc", "CREATE DATABASE " + m_database});
        ASSERT_EQ(made.exitCode, 0) << made.output;
        const std::string user = KeywordValue(server, "user");
        m_first = "postgresql://" + user + "@" + KeywordValue(server, "host") + ":" +
                  KeywordValue(server, "port") + "/" + m_database +
                  "?application_name=upd%20first%27s";
        m_second = ConnectionToDatabase(server, m_database) + " application_name='upd second'";
    }
    void TearDown() override {
        if (!m_database.empty())
            RunCommand({"psql", PgConnection(), "-qc",
                        "DROP DATABASE IF EXISTS " + m_database + " WITH (FORCE)"});
    }
    std::string Home(const char* name) const { return (m_dir / name).string(); }

    TempDir m_dir;
    std::string m_database;
    std::string m_first;
    std::string m_second;
};

TEST_P(SharedDatabase, ASecondHomeJoinsOnlyAsTheSameInstance) {
    const auto first =
        RunCommand({UPD_HOST_BIN, "init", "--home", Home("one"), "--database", m_first});
    ASSERT_EQ(first.exitCode, 0) << first.output;
    const std::vector<std::string> initSecond = {UPD_HOST_BIN, "init",       "--home",
                                                 Home("two"),  "--database", m_second};
    const auto refused = RunCommand(initSecond);
    EXPECT_EQ(refused.exitCode, 1) << refused.output;
    EXPECT_NE(refused.output.find("the database belongs to another instance"), std::string::npos)
        << refused.output;
    EXPECT_NE(refused.output.find("copy that home's certs/ folder"), std::string::npos)
        << refused.output;
    // Refused before the home made a CA or a key of its own.
    EXPECT_FALSE(std::filesystem::exists(m_dir / "two" / "certs" / "ca.key"));
    EXPECT_FALSE(std::filesystem::exists(m_dir / "two" / "certs" / "password.key"));

    ASSERT_EQ(RunShell("mkdir -p '" + Home("two") + "/certs' && cp -a '" + Home("one") +
                       "/certs/.' '" + Home("two") + "/certs/'")
                  .exitCode,
              0);
    const auto joined = RunCommand(initSecond);
    ASSERT_EQ(joined.exitCode, 0) << joined.output;
    // One instance: a client registered through one home is the other's too.
    ASSERT_EQ(RunCommand({UPD_HOST_BIN, "client", "add", "shared-client", "--home", Home("one")})
                  .exitCode,
              0);
    const auto status =
        RunCommand({UPD_HOST_BIN, "status", "--home", Home("two"), "--client", "shared-client"});
    EXPECT_EQ(status.exitCode, 0) << status.output;
    // A third home with a CA of its own stays out, whichever form names the database.
    const auto third =
        RunCommand({UPD_HOST_BIN, "init", "--home", Home("three"), "--database", m_first});
    EXPECT_EQ(third.exitCode, 1) << third.output;
}

UPD_HOME_ENGINES(SharedDatabase);

}  // namespace
