// The built-in catalogue: what runs on the database engine (platform/db) for this library and the
// suite's services. It is made of
//   schema/      the tables (their descriptors; binding families in the *Families.h headers),
//   procedures/  the stored procedures and cursors, one sub-folder per subsystem,
// and the numbered schema migrations. The engine knows none of it until it is registered.
//
// Who registers it: the shared library does when it is loaded, so that a host never calls
// anything first; programs and tests that link the static libraries call RegisterBuiltinCatalogue
// first thing in main (tests: through the catalogue test main, tests/support).
#pragma once

#include "platform/base/Export.h"

namespace platform::dbcatalog {

// Registers the catalogue's tables, migrations, procedures and cursors with the engine. Only the
// first call in a process registers; later calls (from any thread) return at once, so a
// registration a test made after it is never overwritten. Call before the first connection
// opens a database.
UPD_EXPORT void RegisterBuiltinCatalogue();

}  // namespace platform::dbcatalog
