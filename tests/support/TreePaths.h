// Where the source and build trees of this build are. The tests ask when they run rather than have
// the paths compiled in: an object that holds no path of its clone is one the compiler cache
// serves to a clone anywhere else, so only TreePaths.cpp is compiled anew for each clone.
#pragma once

namespace testsupport {

// `relative` under the source tree ("" for the tree itself), as a string that lives as long as the
// process.
const char* SourceTreePath(const char* relative);

// `relative` under the build tree ("" for the tree itself), likewise.
const char* BuildTreePath(const char* relative);

}  // namespace testsupport

#define UPD_SOURCE_DIR (::testsupport::SourceTreePath(""))
#define UPD_BINARY_DIR (::testsupport::BuildTreePath(""))
