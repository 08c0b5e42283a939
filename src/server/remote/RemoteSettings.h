// The time-outs the update server works out for its remote attaches, exchanges and file pushes
// from the settings of section "UpdateFlags" (their names are in SettingsNames.h). A value that is
// missing, 0 or out of range keeps the default; configured minutes become seconds.
#pragma once

namespace upd::server::remote {

constexpr unsigned long kDefaultAttachSecs = 120;
constexpr unsigned long kDefaultRetryAttachSecs = 300;
constexpr int kAttachAttempts = 6;
constexpr unsigned kAttachPauseMs = 60 * 1000;
constexpr int kXdrReceiveSecs = 300;
constexpr int kFilePushSecs = 600;

// The most minutes a time-out setting may give: their seconds fit an int.
constexpr unsigned long kMostConfiguredMinutes = 2147483647UL / 60;

// The configured minutes of an "UpdateFlags" value, 0 when missing, not a number, 0 or above
// kMostConfiguredMinutes (the last three logged).
unsigned long ConfiguredMinutes(const char* name);
// Whether an "UpdateFlags" switch is set to a non-zero value.
bool SwitchSet(const char* name);

// The receive time-out of an XML exchange, from the server's operation flags (first that
// applies): no long operation 300; copy software 3600; copy bare-metal recovery 7200; sync-up of
// 10-plus updates 7200 or the configured minutes; test or delete cache 1200 or the configured
// minutes; otherwise 1200. `configured` receives the configured minutes used (0 when none).
struct XmlOperationFlags {
    bool longOperation = false;
    bool copySoftware = false;
    bool copyKestrum = false;
    bool syncup10Plus = false;
    bool testOrDeleteCache = false;
};
unsigned long XmlReceiveTimeout(const XmlOperationFlags& flags, unsigned long& configured,
                                const char*& configuredName);

}  // namespace upd::server::remote
