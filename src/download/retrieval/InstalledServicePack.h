// Whether a service pack that clients run is the one a media folder of the cache holds. The two
// versions come from different places and each may leave numbers unknown, as 0: a client's
// version is what its patch-level report named, often the service pack alone ("ServicePack:9",
// stored without transaction and revision), with the build of its release; a folder name
// ("SP9_9465_R1") carries no release and no build, which the walk of the cache borrows from the
// version it was asked about. So a release, build, transaction or revision number that either
// version leaves at 0 takes no part, as in the order of the remote caches' service packs; the
// service pack itself (major and minor) always does, and so do the update-pack numbers where the
// kind compares them.
#pragma once

#include "platform/version/FullVersion.h"

namespace nPatchDownload {

// FullVersion::Compare of `kind` (-1, 0 or 1) with the release, build, transaction and revision
// numbers left out where either version leaves them at 0.
int CompareKnownParts(const FullVersion& a, const FullVersion& b, int kind);

}  // namespace nPatchDownload
