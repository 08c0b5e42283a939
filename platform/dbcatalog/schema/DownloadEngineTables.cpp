// The tables behind the download engine's procedures and the remote caches' sync status: the
// download configuration, the sync status of each remote cache per job, the reports of remote
// caches on their downloads from the content delivery network, the media records handed in by
// the download engine, the appliance patches committed and the appliance operating systems of
// clients.
#include "platform/dbcatalog/schema/BuiltinSchema.h"
#include "platform/dbcatalog/schema/DownloadReportTable.h"

namespace platform::db::schema {
namespace {

constexpr const char* kId[] = {"id"};

// One row per sync-up job and remote cache: the event id of its sync result (0x44000040 in sync,
// 0x4400004A not in sync, 0 none yet) and how it is synced (1 classic, 2 content delivery).
constexpr DBColumnDesc kSyncStatus[] = {
    {"jobId", "b"}, {"clientId", "i"}, {"status", "i"}, {"flag", "i"}, {"modified", "x"}};
constexpr const char* kSyncStatusKeys[] = {"jobId", "clientId"};
constexpr DBIndexDesc kSyncStatusIndexes[] = {{"clientId"}};
constexpr DBObjectDesc kSyncStatusTable{.name = "PatchUASyncStatus",
                                        .columns = kSyncStatus,
                                        .keys = kSyncStatusKeys,
                                        .indexes = kSyncStatusIndexes};

// The central server's download configuration: one row, id 1. FTPPassword holds the password as
// the suite's password routine encrypted it, never the clear text.
constexpr DBColumnDesc kDownloadConfig[] = {{"id", "i"},
                                            {"DownloadProtocol", "s65"},
                                            {"HVCacheDirectory", "s4097"},
                                            {"FTPSite", "s4097"},
                                            {"FTPUsername", "s4097"},
                                            {"FTPPassword", "s4097"},
                                            {"FTPUsePassive", "i"},
                                            {"HTTPSite", "s4097"},
                                            {"HTTPUseToken", "i"},
                                            {"ConfigURLPrefix", "s4097"},
                                            {"DownloadDelayDays", "i"},
                                            {"TrelloxID", "i"},
                                            {"modified", "x"}};
constexpr DBObjectDesc kDownloadConfigTable{
    .name = "PatchDownloadConfig", .columns = kDownloadConfig, .keys = kId, .indexes = {}};

// The media documents the download engine recorded, as it gave them.
constexpr DBColumnDesc kDVDInfo[] = {
    {"id", "i"}, {"MediaInfo", "s"}, {"Flag", "i"}, {"PrivateBuild", "i"}, {"modified", "x"}};
constexpr DBObjectDesc kDVDInfoTable{.name = "PatchDVDInfo",
                                     .columns = kDVDInfo,
                                     .keys = kId,
                                     .identityColumn = "id",
                                     .indexes = {}};

// The appliance configuration document last committed (one row, id 1) and the appliance
// versions committed with it, each eligible when some client runs it.
constexpr DBColumnDesc kApplianceConfig[] = {
    {"id", "i"}, {"ConfigXml", "s"}, {"Versions", "s"}, {"modified", "x"}};
constexpr DBObjectDesc kApplianceConfigTable{
    .name = "PatchApplianceConfig", .columns = kApplianceConfig, .keys = kId, .indexes = {}};

constexpr DBColumnDesc kApplianceVersion[] = {
    {"Name", "s257"}, {"MainOSType", "i"}, {"IsEligible", "i"}};
constexpr const char* kApplianceVersionKeys[] = {"Name"};
constexpr DBObjectDesc kApplianceVersionTable{.name = "PatchApplianceVersion",
                                              .columns = kApplianceVersion,
                                              .keys = kApplianceVersionKeys,
                                              .indexes = {}};

// The appliance operating systems (and SQL Server versions) that clients run: main OS type 0
// Unix, 1 SQL Server, 2 Windows.
constexpr DBColumnDesc kClientApplianceOS[] = {
    {"clientId", "i"}, {"OSNameVersion", "s256"}, {"MainOSType", "i"}};
constexpr const char* kClientApplianceOSKeys[] = {"clientId", "OSNameVersion"};
constexpr DBObjectDesc kClientApplianceOSTable{.name = "simClientApplianceOS",
                                               .columns = kClientApplianceOS,
                                               .keys = kClientApplianceOSKeys,
                                               .indexes = {}};

}  // namespace

std::vector<const DBObjectDesc*> DownloadEngineTables() {
    return {&kSyncStatusTable,       &kDownloadReportsTable, &kDownloadConfigTable,
            &kDVDInfoTable,          &kApplianceConfigTable, &kApplianceVersionTable,
            &kClientApplianceOSTable};
}

}  // namespace platform::db::schema
