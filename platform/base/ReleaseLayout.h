// The release-id thresholds at which the software cache's layout and the way clients and remote
// caches are synced change. Release ids are those of the release table (16 is 11.0, 15 is 10.0);
// every rule that depends on "which kind of release" asks these predicates instead of comparing
// with a number of its own:
//   1 to 13   legacy releases: packages known by their legacy names, not by package id, and no
//             rsync for remote copies;
//   1 to 14   older releases: the older layout (QDUpdates/<release>/<OS>, every Unix OS grouped
//             under "Unix", 14 OS records, the older OS ids), synced by the older-release sync-up;
//   15        the last release of the QDUpdates layout: one folder per OS, service packs and
//             loose updates in the OS folder, synced the older way only;
//   16 and up side-by-side releases: QDMedia/<release>/<OS>/<service pack>, read through the
//             folder-structure description, media files, the new download model.
#pragma once

namespace platform::base {

inline constexpr int kLastLegacyRelease = 13;
inline constexpr int kLastOlderRelease = 14;
inline constexpr int kLastQDUpdatesRelease = 15;
inline constexpr int kFirstSideBySideRelease = 16;
// The release of this library (11.0): the central server's own, and a new client's by default.
inline constexpr int kCurrentRelease = 16;

// Release ids up to 13 (and 0, "no release", alike: callers tell that apart themselves).
constexpr bool IsLegacyRelease(int releaseId) {
    return releaseId <= kLastLegacyRelease;
}
// Release ids up to 14: the older layout and the older-release sync-up.
constexpr bool IsOlderRelease(int releaseId) {
    return releaseId <= kLastOlderRelease;
}
// Release ids from 16: the side-by-side layout; every lower id is read from QDUpdates.
constexpr bool IsSideBySideRelease(int releaseId) {
    return releaseId >= kFirstSideBySideRelease;
}

static_assert(kFirstSideBySideRelease == kLastQDUpdatesRelease + 1);
static_assert(kLastQDUpdatesRelease == kLastOlderRelease + 1);

}  // namespace platform::base
