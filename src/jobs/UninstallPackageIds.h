// Package ids with a meaning for the uninstall jobs.
#pragma once

namespace upd::jobs {

// The base package of a Windows client: uninstalled last.
inline constexpr int kWindowsBasePackage = 1;
// The base packages of a Unix client; the second goes with the first.
inline constexpr int kUnixBasePackage = 1002;
inline constexpr int kUnixBasePackage2 = 1003;
// Packages that a Unix uninstall request never carries.
inline constexpr int kUnixNeverSent1 = 1112;
inline constexpr int kUnixNeverSent2 = 1113;

constexpr bool IsUnixBasePackage(int id) {
    return id == kUnixBasePackage || id == kUnixBasePackage2;
}
constexpr bool IsNeverSentToUnix(int id) {
    return id == kUnixNeverSent1 || id == kUnixNeverSent2;
}

}  // namespace upd::jobs
