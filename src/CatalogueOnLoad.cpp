// The shared library registers the database catalogue when the process loads it, so that a host
// calls nothing before its first request. Programs and tests that link the static libraries call
// RegisterBuiltinCatalogue themselves; a second registration does nothing.
#include "platform/dbcatalog/BuiltinCatalogue.h"

namespace {

struct CatalogueOnLoad {
    CatalogueOnLoad() { platform::dbcatalog::RegisterBuiltinCatalogue(); }
};

const CatalogueOnLoad kCatalogueOnLoad;

}  // namespace
