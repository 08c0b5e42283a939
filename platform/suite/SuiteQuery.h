// Internal to the suite's services: runs their statements on the caller's transaction when one is
// given, else on a pooled autocommit connection, with every value bound. Failures are logged under
// the service's function name and kept for the caller.
#pragma once

#include <string>
#include <vector>

#include "platform/base/Export.h"

#include "platform/db/statement/DBValue.h"

class DBtran;

namespace platform::db {
class DBConnection;
class DBConnectionLease;
}  // namespace platform::db

namespace platform::suite {

class SuiteQuery {
  public:
    SuiteQuery(const char* function, DBtran* tran) : m_function(function), m_tran(tran) {}

    // DB_SUCCESS or DB_ERROR.
    int Exec(const std::string& sql, const std::vector<db::DBValue>& params,
             long long* affected = nullptr);
    UPD_EXPORT int Rows(const std::string& sql, const std::vector<db::DBValue>& params,
                        db::DBRows* rows);
    // The first column of the first row as an integer or a text: DB_SUCCESS, DB_NODATA when there
    // is no row (or the value is NULL), DB_ERROR.
    int Int(const std::string& sql, const std::vector<db::DBValue>& params, int64_t* value);
    int Text(const std::string& sql, const std::vector<db::DBValue>& params, std::string* value);
    // Runs the stored procedure registered under `name` (platform/db/schema/DBProcedureRegistry.h)
    // on the same connection, so that a service asks the database the question its procedure
    // answers rather than reading the tables a second way. DB_SUCCESS with its rows, or DB_ERROR.
    int Procedure(const std::string& name, const std::vector<db::DBValue>& inputs,
                  db::DBRows* rows);

    const std::string& error() const { return m_error; }

  private:
    // The connection of the caller's transaction, else one of the pool held by `lease`; nullptr
    // (with the reason kept) when there is none.
    db::DBConnection* Connection(db::DBConnectionLease& lease);
    int Run(const std::string& sql, const std::vector<db::DBValue>& params, db::DBRows* rows,
            long long* affected);

    const char* m_function;
    DBtran* m_tran;
    std::string m_error;
};

}  // namespace platform::suite
