// Client summaries and schedules, clouds of clients, and the contents of caches as the cache
// procedures record them: the service packs configured for remote caches and the sides that the
// central cache holds under the new download model.
#include "platform/dbcatalog/schema/BuiltinSchema.h"

namespace platform::db::schema {
namespace {

constexpr const char* kId[] = {"id"};

// The installed-update summary of one client and package, replaced on every report.
constexpr DBColumnDesc kUpdateSummary[] = {
    {"id", "i"},      {"ClientId", "i"}, {"PackageId", "i"},         {"Operation", "s"},
    {"SPMajor", "i"}, {"SPMinor", "i"},  {"AdditionalUpdates", "s"}, {"MissingUpdates", "s"},
    {"modified", "x"}};
constexpr DBIndexDesc kUpdateSummaryIndexes[] = {{"ClientId, PackageId", true}};
constexpr DBObjectDesc kUpdateSummaryTable{.name = "SimInstalledUpdateSummary",
                                           .columns = kUpdateSummary,
                                           .keys = kId,
                                           .identityColumn = "id",
                                           .indexes = kUpdateSummaryIndexes};

// Operating-system upgrade schedules of clients.
constexpr DBColumnDesc kOSCSchedule[] = {
    {"id", "i"}, {"clientId", "i"}, {"taskId", "i"}, {"isEnabled", "i"}};
constexpr DBIndexDesc kOSCScheduleIndexes[] = {{"clientId"}};
constexpr DBObjectDesc kOSCScheduleTable{.name = "TM_OSCUpgradeSchedule",
                                         .columns = kOSCSchedule,
                                         .keys = kId,
                                         .identityColumn = "id",
                                         .indexes = kOSCScheduleIndexes};

// The clients of each cloud of data agents.
constexpr DBColumnDesc kCloudClient[] = {{"cloudId", "i"}, {"clientId", "i"}};
constexpr const char* kCloudClientKeys[] = {"cloudId", "clientId"};
constexpr DBObjectDesc kCloudClientTable{
    .name = "APP_CloudClient", .columns = kCloudClient, .keys = kCloudClientKeys, .indexes = {}};

// The service packs (with update pack) configured for a remote cache, per operating system.
constexpr DBColumnDesc kConfiguredSP[] = {
    {"id", "i"},       {"uaClientId", "i"},      {"ReleaseId", "i"},     {"OSId", "i"},
    {"SPMajor", "i"},  {"SPMinor", "i"},         {"TransactionId", "i"}, {"RevisionId", "i"},
    {"Build", "i"},    {"FriendlyName", "s257"}, {"UPNumber", "i"},      {"UPTransactionId", "i"},
    {"UPName", "s257"}};
constexpr DBIndexDesc kConfiguredSPIndexes[] = {{"uaClientId"}};
constexpr DBObjectDesc kConfiguredSPTable{.name = "PatchRCConfiguredSP",
                                          .columns = kConfiguredSP,
                                          .keys = kId,
                                          .identityColumn = "id",
                                          .indexes = kConfiguredSPIndexes};

// One side (release, operating system, service pack and update pack) of a cache, with its
// package ids and update numbers.
constexpr DBColumnDesc kCacheContent[] = {
    {"id", "i"},        {"ClientId", "i"},        {"ReleaseId", "i"},     {"OSId", "i"},
    {"SPMajor", "i"},   {"SPMinor", "i"},         {"TransactionId", "i"}, {"RevisionId", "i"},
    {"Build", "i"},     {"FriendlyName", "s257"}, {"UPNumber", "i"},      {"UPTransactionId", "i"},
    {"UPName", "s257"}, {"PackageIds", "s"},      {"Updates", "s"},       {"modified", "x"}};
constexpr DBIndexDesc kCacheContentIndexes[] = {{"ClientId, ReleaseId, OSId"}};
constexpr DBObjectDesc kCacheContentTable{.name = "PatchCacheContent",
                                          .columns = kCacheContent,
                                          .keys = kId,
                                          .identityColumn = "id",
                                          .indexes = kCacheContentIndexes};

}  // namespace

std::vector<const DBObjectDesc*> ClientCacheTables() {
    return {&kUpdateSummaryTable, &kOSCScheduleTable, &kCloudClientTable, &kConfiguredSPTable,
            &kCacheContentTable};
}

}  // namespace platform::db::schema
