// How the network media access moves files: the proxy, the certificate authorities HTTPS trusts,
// and the limits of every transfer. Read from the "UpdateFlags" settings
// (platform/settings/SettingsNames.h); a missing value, or 0 or one past what the field holds
// (logged), keeps the default, so that no transfer ever runs without a deadline or a floor on its
// speed.
//
// The speed floor: a transfer that moves fewer than `lowSpeedBytesPerSec` bytes a second, on
// average over `stallTimeoutMs`, is cut off (a transfer that moves nothing is the slowest case).
// The file's partial copy stays, so the next run asks only for the rest. With the defaults, a
// source slower than 1 KiB/s for two minutes gives up the file.
//
// The size bound: a file whose list gives its size may not grow past that size; any other file is
// bounded by the size the source tells when asked, which may not pass `maxUnlistedFileBytes`
// (the download engine refuses a file the source says is larger, and bounds one whose size the
// source does not tell by it).
#pragma once

#include <cstdint>
#include <string>

namespace nPatchDownload {

struct tNetworkTransferSettings {
    static constexpr uint32_t kDefaultConnectTimeoutMs = 30'000;
    static constexpr uint32_t kDefaultTransferTimeoutMs = 4 * 3'600'000;  // one transfer, whole
    static constexpr uint32_t kDefaultStallTimeoutMs = 120'000;           // below the floor
    static constexpr uint32_t kDefaultLowSpeedBytesPerSec = 1024;
    static constexpr uint64_t kDefaultMaxUnlistedFileBytes = 8ull << 30;

    std::string proxy;   // a proxy URL such as "http://proxy:3128"; empty: none
    std::string caFile;  // a PEM file of trusted authorities; empty: the system's bundle
    uint32_t connectTimeoutMs = kDefaultConnectTimeoutMs;
    uint32_t transferTimeoutMs = kDefaultTransferTimeoutMs;
    uint32_t stallTimeoutMs = kDefaultStallTimeoutMs;
    uint32_t lowSpeedBytesPerSec = kDefaultLowSpeedBytesPerSec;
    uint64_t maxUnlistedFileBytes = kDefaultMaxUnlistedFileBytes;  // at most INT64_MAX

    // The values of the settings, each default kept where the setting is missing, 0 or out of
    // range.
    static tNetworkTransferSettings FromSettings();
};

}  // namespace nPatchDownload
