// Internal: turns a row fetched by SOCI into engine-neutral values.
#pragma once

#include "platform/db/statement/DBValue.h"

namespace soci {
class row;
class statement;
}  // namespace soci

namespace platform::db {

// Integers become Int, texts Text, SQL NULL Null; other types (floating, dates) their text form.
DBRow ReadSociRow(const soci::row& r);

// The row `st` has just fetched into `r`; `sqlite` says the statement runs on SQLite. There the
// values are read as the engine stores them: a column's declared type does not hold its values
// there, and SOCI would convert them by that type (cutting a 64-bit integer to 32 bits, a text or a
// fraction to an integer) with no error.
DBRow ReadFetchedRow(soci::statement& st, const soci::row& r, bool sqlite);

}  // namespace platform::db
