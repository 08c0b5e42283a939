// Where an archive entry may land. Every name and link target taken from an archive is outside
// input: it is split into folder components relative to the extraction folder, and refused when it
// is absolute or climbs out of that folder.
#pragma once

#include <set>
#include <string>
#include <vector>

namespace platform::archive {

using PathParts = std::vector<std::string>;

// Splits an entry name into its components below the extraction folder ("./a//b/" gives a, b).
// False, with the reason in `why`, for an empty or absolute name or one with a ".." component.
// A name that names the extraction folder itself ("." or "./") gives true and no component.
bool SplitEntryName(const std::string& name, PathParts& parts, std::string& why);

// Resolves the target of a symbolic link stored at `linkParts` (its own components, the link's name
// last) on paper. False when the target is absolute, leaves the extraction folder, or passes
// through one of `otherLinks` (the joined names of every link of the same archive): a ".." after a
// link would climb from wherever that link points, so such targets cannot be checked on paper.
bool ResolveLinkTarget(const PathParts& linkParts, const std::string& target,
                       const std::set<std::string>& otherLinks, PathParts& resolved,
                       std::string& why);

// The components joined with "/" (for messages).
std::string JoinParts(const PathParts& parts);

}  // namespace platform::archive
