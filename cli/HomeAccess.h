// Whether this process may look into an instance home at all. A home it may not enter (a folder
// of mode 0700 of another user, or one above it) looks from here exactly like a missing one: the
// home's files cannot even be seen. The operator must be told which it is, and who is kept out,
// rather than be sent to make a home that is there.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

// Why this process cannot see into `home` ("the home /srv/h cannot be read by user nobody (uid
// 65534): /srv/h belongs to root (mode 0700) and does not let it in"); nothing when it can, or
// when the home is simply missing.
std::optional<std::string> WhyHomeCannotBeRead(const std::filesystem::path& home);

// Why this process cannot read the file `path` of a home it may enter (the database of a home
// whose files are its owner's only): "the database /srv/h/updatepatches.db cannot be read by user
// nobody (uid 65534): it belongs to root:root (mode 0600)"; `what` names the file ("the
// database"). Nothing when it can be read, or is missing.
std::optional<std::string> WhyFileCannotBeRead(const std::filesystem::path& path,
                                               const std::string& what);
