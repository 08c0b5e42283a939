// Internal to the suite's services: runs their statements on the caller's transaction when one is
// given, else on a pooled autocommit connection, with every value bound. Failures are logged under
// the service's function name and kept for the caller.
#pragma once

#include <string>
#include <vector>

#include "platform/base/Export.h"

#include "platform/db/statement/DBValue.h"

class DBtran;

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

    const std::string& error() const { return m_error; }

  private:
    int Run(const std::string& sql, const std::vector<db::DBValue>& params, db::DBRows* rows,
            long long* affected);

    const char* m_function;
    DBtran* m_tran;
    std::string m_error;
};

}  // namespace platform::suite
