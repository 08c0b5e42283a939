// A seeded database on each engine and a connection of the test's own on which procedures are
// run through the registry, as statements run them.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/db/DBStatus.h"
#include "platform/db/connection/DBConnection.h"
#include "platform/db/schema/DBProcedureRegistry.h"
#include "tests/platform/db/support/DbTestEnv.h"

namespace dbtest {

class ProcedureCallTest : public DbEngineTest {
  protected:
    void SetUp() override {
        DbEngineTest::SetUp();
        SeedFixture();
        platform::db::DBConnectInfo info;
        std::string err;
        ASSERT_TRUE(platform::db::ParseConnectionString(connectionString(), &info, &err)) << err;
        m_conn = platform::db::DBConnection::Open(info, &err);
        ASSERT_NE(m_conn, nullptr) << err;
    }
    void TearDown() override {
        m_conn.reset();
        DbEngineTest::TearDown();
    }

    // Runs a procedure and expects `status`; its rows.
    platform::db::DBRows Call(const std::string& name,
                              const std::vector<platform::db::DBValue>& inputs,
                              int status = platform::db::DB_SUCCESS) {
        platform::db::DBRows rows;
        std::string err;
        EXPECT_EQ(platform::db::RunDBProcedure(name, inputs, *m_conn, &rows, &err), status)
            << name << ": " << err;
        m_lastError = err;
        return rows;
    }
    // The first column of the only row, as an integer (-1 when there is no single row).
    int64_t CallInt(const std::string& name, const std::vector<platform::db::DBValue>& inputs) {
        const platform::db::DBRows rows = Call(name, inputs);
        int64_t v = -1;
        EXPECT_EQ(rows.size(), 1u) << name;
        if (rows.size() == 1 && !rows[0].empty())
            rows[0][0].toInt(&v);
        return v;
    }

    static platform::db::DBValue I(int64_t v) { return platform::db::DBValue::Int(v); }
    static platform::db::DBValue T(std::string v) {
        return platform::db::DBValue::Text(std::move(v));
    }

    platform::db::DBConnection& conn() { return *m_conn; }
    const std::string& lastError() const { return m_lastError; }

  private:
    std::unique_ptr<platform::db::DBConnection> m_conn;
    std::string m_lastError;
};

}  // namespace dbtest
