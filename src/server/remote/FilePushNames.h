// The names a file push builds: the kind of a file, the folders of a loose file, and paths that
// must fit the transfer request's fields. A name that does not fit is refused, never cut: a cut
// name would push a different file or into a different folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace upd::server::remote {

// Longest folder or file name a transfer request carries (its fields hold 1024 characters with
// the terminator), and the longest sub-folder of a loose file.
constexpr std::size_t kMaxPushPath = 1023;
constexpr std::size_t kMaxLooseSubFolder = 255;

// 2 for a program or archive (extension ".exe", ".dll", ".nlm" or ".zip" in any case), else 1.
uint32_t PushFileKind(std::string_view fileName);

// "<a>/<b>" (just `a` when `b` is empty) into `out`; false when it would pass `limit` characters.
bool JoinPushPath(std::string_view a, std::string_view b, std::size_t limit, std::string& out);

// Splits a loose-file name "sub\file" into its sub-folder and file name (no sub-folder without a
// backslash). False when the sub-folder passes 255 characters, or when either part could leave
// its folder: an empty or "."/".." file name, a '/' in the file name, an absolute sub-folder or a
// ".." component in it.
bool SplitLooseFileName(std::string_view name, std::string& subFolder, std::string& fileName);

}  // namespace upd::server::remote
