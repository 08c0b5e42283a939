// Status codes of the database library, as every caller tests them.
#pragma once

namespace platform::db {

enum : int {
    DB_SUCCESS = 0,      // the operation ran; for a fetch: a row
    DB_NODATA = 100,     // no (more) rows; for an update or delete: no row changed
    DB_ERROR = 1000,     // any failure; the statement's getErrorStr(1000) gives the engine's text
    DB_MULTIROWS = 1004  // getOneRow: more than one row matched
};

}  // namespace platform::db
