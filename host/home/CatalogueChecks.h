// The checks 'upd-host client add' makes against the suite's catalogue before it registers a
// client, so that a value the system cannot use is refused with its reason instead of being
// stored: a release the system knows nothing of, an operating system the catalogue does not hold
// (unless the operator asked to add it), a package id no catalogue row names.
//
// Each answers nothing when the value is usable, else one line saying why (a database failure
// included), naming what the catalogue does hold where that helps.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace host {

// The release ids of the catalogue ("simAllVeltraneRel") are the releases the central server
// serves; clients of older releases are served as legacy clients, down to release id 6 (release
// 1.0: a release id is the major version plus 5). Newer ids, and ids between catalogue rows, are
// unknown.
std::optional<std::string> WhyNotAKnownRelease(int releaseId);

// Whether the operating-system catalogue ("simOperatingSystem") holds `name` (compared without
// regard to case); the reason names the catalogue's names and the option that adds one.
std::optional<std::string> WhyNotAKnownOperatingSystem(const std::string& name,
                                                       const std::string& addOption);

// Whether the package catalogue ("simPackage") holds every id; the reason names the first
// unknown id and the catalogue's packages.
std::optional<std::string> WhyNotKnownPackages(const std::vector<int>& packageIds);

}  // namespace host
