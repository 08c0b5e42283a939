// Internal: turns a row fetched by SOCI into engine-neutral values.
#pragma once

#include "platform/db/DBValue.h"

namespace soci {
class row;
}

namespace platform::db {

// Integers become Int, texts Text, SQL NULL Null; other types (floating, dates) their text form.
DBRow ReadSociRow(const soci::row& r);

}  // namespace platform::db
