// The order of two service packs when one of them was read from a cache: a service pack named by
// its media folder or by a multi-cache record carries no build number (and a folder name no
// release), while the central server's installed version carries both. Such a number that one of
// the two leaves at 0 takes no part, so that the service pack the central server runs and the same
// service pack read from its cache compare equal, and one read from the cache is not taken for an
// older one for want of a build number.
#pragma once

#include "platform/version/FullVersion.h"

namespace upd::agents {

// FullVersion::Compare of `kind` (below 0, 0, above 0), the release and build numbers left out
// when either version leaves them at 0.
int CompareServicePacks(const FullVersion& a, const FullVersion& b, int kind);

}  // namespace upd::agents
