// Whether the download reports can be kept in the table the database holds under their name, told
// by doing what their store does (schema/DownloadReportStatements.h) on it: a table that looks
// right to the shape check (DBSchema.h CheckTableShape) may still refuse every report, through a
// CHECK constraint, a trigger or a rule, and the upgrade that takes such a table over would leave a
// database on which every report fails after it.
#pragma once

#include <string>

namespace platform::db {
class DBConnection;
}  // namespace platform::db

namespace platform::dbcatalog {

// Tries the store's statements on the table, inside the caller's transaction on `conn`, under a
// savepoint that undoes them all: on PostgreSQL the table is locked as the store locks it; one
// report of a download under way is written and read back, replaced by the report of its end and
// read back, and taken away. A row the table held under the tried key stays as it was. Empty when
// each statement did what the store expects of it, else what failed, with the engine's reason;
// the caller's transaction must then be rolled back (the tried statements may not be undone).
std::string ProbeDownloadReports(db::DBConnection& conn);

}  // namespace platform::dbcatalog
