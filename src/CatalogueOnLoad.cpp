// The shared library registers the database catalogue when the process loads it, so that a host
// calls nothing before its first request. Programs and tests that link the static libraries call
// RegisterBuiltinCatalogue themselves; a second registration does nothing.
//
// The release table reads its rows through the database's release catalogue, which sits above it;
// the reader is handed in here too, because nothing else of the library refers to the reader's
// object and the linker would leave it (with the initialiser that installs it) out.
#include "platform/dbcatalog/BuiltinCatalogue.h"
#include "src/db/lookups/ReleaseCatalogue.h"
#include "src/shared/catalog/ReleaseRowSource.h"

namespace {

struct CatalogueOnLoad {
    CatalogueOnLoad() {
        platform::dbcatalog::RegisterBuiltinCatalogue();
        SetReleaseRowSourceFactory(&MakeReleaseRowSource);
    }
};

const CatalogueOnLoad kCatalogueOnLoad;

}  // namespace
