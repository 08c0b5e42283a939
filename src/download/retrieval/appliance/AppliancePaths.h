// The names and path rules of the appliance folder that the appliance check, fetch and the
// update cache's appliance listing share. Paths that come from a downloaded configuration are
// relative to the appliance folder (or to the cache root) and become files of the cache: they are
// taken only when they stay below that root.
#pragma once

#include <cstdint>
#include <string>

namespace nPatchDownload::appliance {

inline constexpr const char kApplianceFolder[] = "QDAppliance";
inline constexpr const char kWindowsConfigName[] = "QDApplianceConfig_Windows.xml";
inline constexpr const char kUnixConfigName[] = "QDApplianceConfig_Unix.xml";
inline constexpr const char kPlatformInfoName[] = "PlatformInfo_Unix.xml";
inline constexpr const char kMiniConfigPrefix[] = "QDApplianceMiniConfig_";
// Mini configuration files are named "QDApplianceMiniConfig_" + remote cache name + "_-_" +
// repository + ".xml". The separator may stand in a remote cache's name but never in a
// repository, so a file belongs to the whole text between the prefix and its last separator: a
// cache "hub" never takes, nor deletes, the file of a cache "hub_-_east".
inline constexpr const char kMiniConfigSeparator[] = "_-_";
inline constexpr const char kUnixFolder[] = "Unix";
// The edition lists of the Windows configuration fall on this side: 64-bit Windows.
inline constexpr int kWindowsApplianceOSId = 3;
// The Unix appliance files fall on 64-bit Linux.
inline constexpr int kUnixApplianceOSId = 16;

// Every backslash turned into a slash.
std::string Slashed(std::string path);

// True when `path` (either separator) is a relative path whose every component is a plain name:
// not empty, no "." or "..", no control character, not absolute (no leading separator, no drive
// letter). Such a path joined below a root stays below it.
bool IsConfinedRelativePath(const std::string& path);

// A name that may stand inside a file name of the appliance folder (a remote cache's name, a
// repository name): not empty, no separator, no "..", no control character.
bool IsPlainNamePart(const std::string& name);

// A repository string that may name a mini configuration: a plain name part without the
// separator.
bool IsMiniConfigRepository(const std::string& repository);

// True when `fileName` is a mini configuration of exactly the remote cache whose file-name prefix
// ("QDApplianceMiniConfig_" + name + "_-_") is `prefix`: it begins with the prefix, ends in
// ".xml", and what lies between is a repository (not empty, without the separator), which
// `repository` receives.
bool IsMiniConfigOf(const std::string& fileName, const std::string& prefix,
                    std::string& repository);

// A configuration checksum: decimal text, or hexadecimal with the "0x" prefix; the standard
// CRC-32 of the file. False when the text is no such number.
bool ParseChecksum(const std::string& text, uint64_t& value);

}  // namespace nPatchDownload::appliance
