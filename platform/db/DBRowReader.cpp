/*
 * Converts a SOCI row cell by cell, keeping the column order. The column's reported type picks the
 * getter, because SOCI throws when a value is asked for as a type that does not match.
 */
#include "platform/db/DBRowReader.h"

#include <soci/soci.h>

#include <cmath>
#include <cstdio>
#include <ctime>

namespace platform::db {
namespace {

DBValue ReadDouble(double v) {
    // Whole numbers become Int, so 3.0 gives 3 while 2.5 goes on as text. The bound stays below
    // 2^63, which keeps the cast defined.
    if (std::isfinite(v) && v == std::floor(v) && std::fabs(v) < 9.0e18) {
        return DBValue::Int(static_cast<int64_t>(v));
    }
    char buf[64];
    // 17 significant digits let the text be read back as the same double.
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return DBValue::Text(buf);
}

DBValue ReadDate(const std::tm& t) {
    char buf[64];
    // tm counts years from 1900 and months from 0: 124 and 0 print as 2024-01.
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", t.tm_year + 1900, t.tm_mon + 1,
                  t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    return DBValue::Text(buf);
}

DBValue ReadCell(const soci::row& r, std::size_t i) {
    // Tested first, since get without a default throws on a null cell.
    if (r.get_indicator(i) == soci::i_null)
        return DBValue::Null();
    switch (r.get_properties(i).get_data_type()) {
        case soci::dt_integer:
            return DBValue::Int(r.get<int>(i));
        case soci::dt_long_long:
            return DBValue::Int(r.get<long long>(i));
        case soci::dt_unsigned_long_long: {
            const unsigned long long v = r.get<unsigned long long>(i);
            // Values past the int64_t maximum become text instead of turning negative.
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

}  // namespace

DBRow ReadSociRow(const soci::row& r) {
    DBRow out;
    out.reserve(r.size());
    for (std::size_t i = 0; i < r.size(); ++i) out.push_back(ReadCell(r, i));
    return out;
}

}  // namespace platform::db
