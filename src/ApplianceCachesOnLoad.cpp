// The shared library hands the download engine its conversation with the Unix remote caches when
// the process loads it (the cache layout's appliance code sits above the download engine and
// cannot be called from it directly). Tests that link the static libraries install it themselves.
#include "src/layout/appliance/UnixApplianceCaches.h"

namespace {

struct ApplianceCachesOnLoad {
    ApplianceCachesOnLoad() { upd::layout::appliance::RegisterUnixApplianceCaches(); }
};

const ApplianceCachesOnLoad kApplianceCachesOnLoad;

}  // namespace
