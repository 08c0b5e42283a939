// Every settings section and value name the platform, the library and the host use: the ones
// through which the platform finds the instance's folders and identity (`host init` writes them),
// the database's, and the library's own. Code names a setting through these constants only, never
// by a literal beside them; a new setting is added here first.
#pragma once

#include <string>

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
// The cache's additional-sync folder, when it lies outside the cache root (same section).
constexpr const char* kAdditionalSyncFolderValue = "dAdditionalSyncFolder";

// The machine-wide section through which a remote cache and the appliance services on the same
// machine coordinate: an appliance upgrade in progress ("yes" in any letter case) forbids
// deleting the cache's Unix appliance files; while they are deleted the cache marks its sync as
// in progress, and records the time (Unix seconds) when the deletion finished.
constexpr const char* kDorvaneSection = "Dorvane";
constexpr const char* kMantrelUpgradeInProgressValue = "sMantrelUpgradeInProgress";
constexpr const char* kSWCacheSyncInProgressValue = "sSWCacheSyncInProgress";
constexpr const char* kSWCacheLastSyncTimeValue = "nSWCacheLastSyncTime";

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
constexpr const char* kHostNameValue = "sHOSTNAME";
// The machine's key, built the one way the host's init writes it and the server reads it.
inline std::string MachineKey(const std::string& instance, const std::string& machine) {
    return std::string(kProductRootKey) + "\\" + instance + "\\Machines\\" + machine;
}
// The product key of the instance in focus, "<root>\<focus>", as the library's identity helpers
// build it: its company part is written with an underscore, unlike kProductRootKey's.
constexpr const char* kFocusProductRootKey = "SOFTWARE\\Quindle_Systems\\Veltrane";
constexpr const char* kPhysicalNodeNameValue = "sPhysicalNodeName";  // under the focus key

// The unnamed section: the product's version text.
constexpr const char* kProductSection = "";
constexpr const char* kProductVersionValue = "sProductVersion";
constexpr const char* kCurrentOEMIdValue = "nCurrentOEMId";  // the OEM whose media are used

// The database: the connection string (DBConnectInfo.h says which forms it takes).
constexpr const char* kDatabaseSection = "Database";
constexpr const char* kConnectionStringValue = "sConnectionString";

// The library's switches, each 0 (off) or another number (on).
constexpr const char* kUpdateFlagsSection = "UpdateFlags";
constexpr const char* kUseRetryForClientConnectivityCheckValue =
    "nUseRetryForClientConnectivityCheck";
constexpr const char* kAllowReducedUpdatesValue = "nAllowReducedUpdates";
constexpr const char* kPerformOptimalSyncupValue = "nPerformOptimalSyncup";
// HTTPS certificate errors are ignored for the download source, respectively for the hotfix
// configuration source, when the value is set and not 0.
constexpr const char* kDownloadIgnoreCertificateErrorsValue = "nDownloadIgnoreCertificateErrors";
constexpr const char* kConfigIgnoreCertificateErrorsValue = "nConfigIgnoreCertificateErrors";
// Sizes of the worker pools: the sync-up and job pools, and the pool that checks cache files.
constexpr const char* kThreadPoolSizeValue = "nThreadPoolSize";
constexpr const char* kThreadPoolSizeCheckValue = "nThreadPoolSizeCheck";
// Sync-up switches: sync-up of older-release updates; the cache's additional-sync media; the true
// sync-up of older releases turned off.
constexpr const char* kEnableSyncupOfOlderReleaseUpdatesValue =
    "nEnableSyncupOfOlderReleaseUpdates";
constexpr const char* kEnableQDAdditionalSyncMediaValue = "nEnableQDAdditionalSyncMedia";
constexpr const char* kDisableTrueSyncUpValue = "nDisableTrueSyncUp";
// The staging cache's status: 0 complete, 1 incomplete or already taken over; missing: unknown.
constexpr const char* kDownloadStagingCacheStatusValue = "nDownloadStagingCacheStatus";
// Packages marked to skip download are downloaded all the same.
constexpr const char* kIgnoreSkipDownloadValue = "nIgnoreSkipDownload";
// Debug switches: a sync-up work item, respectively the summary of a patch-level report, waits
// while its pause file exists.
constexpr const char* kEnableSyncupPauseFileValue = "nEnableSyncupPauseFile";
constexpr const char* kEnableSummaryPauseFileValue = "nEnableSummaryPauseFile";
// The update server's remote attaches, exchanges and file pushes: time-outs in minutes (a value
// that is missing or 0 keeps the default), and whether files are pushed with rsync.
constexpr const char* kRemClientConnectTimeOutValue = "nRemClientConnectTimeOutInMin";
constexpr const char* kConnectRetryTimeOutValue = "nConnectRetryTimeOutInMin";
constexpr const char* kSyncup10PlusTimeOutValue = "nSyncup10PlusUpdatesTimeOutInMin";
constexpr const char* kCacheOpTimeoutValue = "nCacheOPTimeoutInMin";
constexpr const char* kUseRsyncValue = "useRsync";
// The number of content-delivery download reports (one per sync-up job and remote cache) the
// central server keeps at most.
constexpr const char* kMaxContentDeliveryReportsValue = "nMaxContentDeliveryReports";
// Debug switch: a non-zero value keeps every remote-cache listing reply as a file in the log
// folder.
constexpr const char* kDumpXdrServerReplyValue = "nDumpRemoteCacheReply";

// Limits of archive extraction: the bytes written at most, the ratio of written bytes to the
// archive's size with its floor, and the free space kept on the target's file system.
constexpr const char* kArchiveSection = "Archive";
constexpr const char* kMaxExtractBytesValue = "nMaxExtractBytes";
constexpr const char* kMaxExtractRatioValue = "nMaxExtractRatio";
constexpr const char* kExtractRatioFloorValue = "nExtractRatioFloor";
constexpr const char* kExtractFreeReserveValue = "nExtractFreeReserve";
// How downloads travel (platform/suite/media/NetworkTransferSettings.h): a proxy URL (empty or
// missing: none), a file of certificate authorities to trust in place of the system bundle, the
// time to connect, the whole time one transfer may take, and the speed floor: a transfer slower
// than the low-speed rate (bytes a second) for the stall time is cut off.
constexpr const char* kDownloadProxyValue = "sDownloadProxy";
constexpr const char* kDownloadCAFileValue = "sDownloadCAFile";
constexpr const char* kDownloadConnectTimeoutMsValue = "nDownloadConnectTimeoutMs";
constexpr const char* kDownloadTransferTimeoutMsValue = "nDownloadTransferTimeoutMs";
constexpr const char* kDownloadStallTimeoutMsValue = "nDownloadStallTimeoutMs";
constexpr const char* kDownloadLowSpeedBytesPerSecValue = "nDownloadLowSpeedBytesPerSec";

// The versions installed on this machine: the service pack and its transaction, the update
// pack's transaction, the revision.
constexpr const char* kUpdateBinTransactionsSection = "UpdateBinTransactions";
constexpr const char* kSPTranIDValue = "SPTranID";
constexpr const char* kUPTransactionValue = "UP_Transaction";
constexpr const char* kRevisionIdValue = "RevisionId";
// One value per installed update transaction, "<x>_<id>".
constexpr const char* kUpdateBinTranSection = "UpdateBinTran";

}  // namespace platform::settings
