// Sections and value names through which the platform finds the instance's folders and identity.
// `host init` writes them; the library's own settings ("UpdateFlags", ...) are the library's.
#pragma once

namespace platform::settings {

constexpr const char* kBaseSection = "Base";
constexpr const char* kHomeValue = "dHOME";                   // the instance home
constexpr const char* kVeltraneHomeValue = "dVELTRANEHOME";   // the installation folder (the home)
constexpr const char* kTempFolderValue = "dVELTRANETEMPDIR";  // the temporary folder
constexpr const char* kInstanceNameValue = "sInstanceName";   // the instance (default focus)
constexpr const char* kPhysicalMachineValue = "sPhysicalMachine";
constexpr const char* kHavrelHostNameValue = "sHavrelHostName";
constexpr const char* kHavrelHostNameMangledValue = "sHavrelHostNameMangled";
constexpr const char* kHavrelClientNameValue = "sHavrelClientName";
constexpr const char* kPlatformTypeValue = "nPlatformType";  // bit 0: the central server
constexpr const char* kTrelloxIdValue = "nTrelloxId";        // the managed domain's id

// Host names of clients and the client names they map to (value name = host name).
constexpr const char* kClientHostNamesSection = "ClientHostNames";

constexpr const char* kSoftwareCacheSection = "SoftwareCache";  // its "dHOME": the cache root

// Log levels: "nDebugLevel" for every log, "nDebugLevel_<log name>" for one log.
constexpr const char* kDebugLevelSection = "EvDebug";
constexpr const char* kDebugLevelValue = "nDebugLevel";
// Log rotation (same section): the size at which a log is rotated, and how many rotated files
// are kept.
constexpr const char* kMaxLogBytesValue = "nMaxLogBytes";
constexpr const char* kLogFilesKeptValue = "nLogFilesKept";

// The product's registry-style root key; "<root>\<instance>\Machines\<machine>" holds the
// machine's "sHOSTNAME".
constexpr const char* kProductRootKey = "SOFTWARE\\Quindle Systems\\Veltrane";

}  // namespace platform::settings
