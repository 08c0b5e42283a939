/*
 * Converts one fetched row into a DBRow, cell by cell in column order, along one of two paths.
 * ReadFetchedRow reads SQLite cells straight from the engine's statement handle; for other
 * engines, or without a handle, it falls back to ReadSociRow, which goes by the types SOCI
 * reports. Both paths share ReadDouble, so floating numbers come out alike. The SQLite path needs
 * the statement to be still on the fetched row, so it must run before the next fetch or reset.
 */
#include "platform/db/statement/DBRowReader.h"

#include <soci/soci.h>
#include <soci/sqlite3/soci-sqlite3.h>

#include <cmath>
#include <cstdio>
#include <ctime>

namespace platform::db {
namespace {

DBValue ReadDouble(double v) {
    // Whole numbers become Int, so 3.0 reads as 3. The limit lies below 2 to the 63rd, about
    // 9.22e18, which keeps the cast in range; NaN, infinities and larger values become text.
    if (std::isfinite(v) && v == std::floor(v) && std::fabs(v) < 9.0e18) {
        return DBValue::Int(static_cast<int64_t>(v));
    }
    char buf[64];
    // Seventeen significant digits are enough to get the same double back; 0.1 gives
    // 0.10000000000000001.
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return DBValue::Text(buf);
}

DBValue ReadDate(const std::tm& t) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", t.tm_year + 1900, t.tm_mon + 1,
                  t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    return DBValue::Text(buf);
}

DBValue ReadCell(const soci::row& r, std::size_t i) {
    // Checked first because SOCI's get throws for a null cell read as a plain type.
    if (r.get_indicator(i) == soci::i_null)
        return DBValue::Null();
    switch (r.get_properties(i).get_data_type()) {
        case soci::dt_integer:
            return DBValue::Int(r.get<int>(i));
        case soci::dt_long_long:
            return DBValue::Int(r.get<long long>(i));
        case soci::dt_unsigned_long_long: {
            const unsigned long long v = r.get<unsigned long long>(i);
            if (v <= 9223372036854775807ULL)
                return DBValue::Int(static_cast<int64_t>(v));
            return DBValue::Text(std::to_string(v));
        }
        case soci::dt_double:
            return ReadDouble(r.get<double>(i));
        case soci::dt_date:
            return ReadDate(r.get<std::tm>(i));
        case soci::dt_string:
        case soci::dt_blob:
        case soci::dt_xml:
            break;
    }
    return DBValue::Text(r.get<std::string>(i));
}

// One cell of the current SQLite row by its stored type.
DBValue ReadSqliteCell(sqlite_api::sqlite3_stmt* stmt, int i) {
    using namespace sqlite_api;
    switch (sqlite3_column_type(stmt, i)) {
        case SQLITE_NULL:
            return DBValue::Null();
        case SQLITE_INTEGER:
            return DBValue::Int(sqlite3_column_int64(stmt, i));
        case SQLITE_FLOAT:
            return ReadDouble(sqlite3_column_double(stmt, i));
        default:
            break;
    }
    const void* bytes = sqlite3_column_blob(stmt, i);
    // The byte count is the length, so zero bytes inside a value survive. SQLite returns a null
    // pointer for an empty blob, which becomes empty Text here, not Null.
    const int n = sqlite3_column_bytes(stmt, i);
    if (bytes == nullptr || n <= 0)
        return DBValue::Text({});
    return DBValue::Text(std::string(static_cast<const char*>(bytes), static_cast<std::size_t>(n)));
}

}  // namespace

// The backend's type is known from the engine: SOCI does not export its type information, so
// neither a dynamic cast nor the sanitizer's check of the cast can use it.
__attribute__((no_sanitize("vptr"))) DBRow ReadFetchedRow(soci::statement& st, const soci::row& r,
                                                          bool sqlite) {
    auto* backend =
        sqlite ? static_cast<soci::sqlite3_statement_backend*>(st.get_backend()) : nullptr;
    if (backend == nullptr || backend->stmt_ == nullptr)
        return ReadSociRow(r);
    DBRow out;
    out.reserve(r.size());
    for (std::size_t i = 0; i < r.size(); ++i)
        out.push_back(ReadSqliteCell(backend->stmt_, static_cast<int>(i)));
    return out;
}

DBRow ReadSociRow(const soci::row& r) {
    DBRow out;
    out.reserve(r.size());
    for (std::size_t i = 0; i < r.size(); ++i) out.push_back(ReadCell(r, i));
    return out;
}

}  // namespace platform::db
