// How the network media access moves files: the proxy, the certificate authorities HTTPS trusts,
// and the time limits of every transfer. Read from the "UpdateFlags" settings
// (platform/settings/SettingsNames.h); a missing value, or 0 for a time, keeps the default, so
// that no transfer ever runs without a deadline.
#pragma once

#include <cstdint>
#include <string>

namespace nPatchDownload {

struct tNetworkTransferSettings {
    static constexpr uint32_t kDefaultConnectTimeoutMs = 30'000;
    static constexpr uint32_t kDefaultTransferTimeoutMs = 4 * 3'600'000;  // one transfer, whole
    static constexpr uint32_t kDefaultStallTimeoutMs = 120'000;           // without a byte

    std::string proxy;   // a proxy URL such as "http://proxy:3128"; empty: none
    std::string caFile;  // a PEM file of trusted authorities; empty: the system's bundle
    uint32_t connectTimeoutMs = kDefaultConnectTimeoutMs;
    uint32_t transferTimeoutMs = kDefaultTransferTimeoutMs;
    uint32_t stallTimeoutMs = kDefaultStallTimeoutMs;

    // The values of the settings, each default kept where the setting is missing or 0.
    static tNetworkTransferSettings FromSettings();
};

}  // namespace nPatchDownload
