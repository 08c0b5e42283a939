// The names of the Unix appliance files in a cache, and the checks that confine the paths a
// remote cache reports to where such files belong. Every path is relative to a cache root; the
// paths a remote cache reports are relative to its appliance folder "QDAppliance".
#pragma once

#include <string>

namespace upd::layout::appliance {

inline constexpr const char kApplianceFolder[] = "QDAppliance";
inline constexpr const char kPlatformInfoName[] = "PlatformInfo_Unix.xml";
inline constexpr const char kPlatformInfoFile[] = "QDAppliance/PlatformInfo_Unix.xml";
inline constexpr const char kFixedConfigFile[] = "QDAppliance/QDApplianceConfig_Unix.xml";
inline constexpr const char kFixedRepoDataFile[] = "QDAppliance/Unix/repodata.tar";
inline constexpr const char kMiniConfigPrefix[] = "QDApplianceMiniConfig_";

// A repository-data path as a remote cache reports it: "Unix/<name>.tar", one plain file name
// directly in the Unix folder. Anything else (another folder, "..", a separator or control
// character in the name, an absolute path) is refused: the path is pushed to and named in files
// of the central cache.
bool IsAcceptedRepoDataPath(const std::string& path);

// A patch file path as a remote cache reports it: a relative path below "Unix/" whose components
// are plain names (no "", "." or "..", no backslash or control character).
bool IsAcceptedUnixPatchPath(const std::string& path);

}  // namespace upd::layout::appliance
