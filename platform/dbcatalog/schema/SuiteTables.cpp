// The suite's own tables that the library's procedures and services read: global parameters,
// remote-cache content configuration and status, service-pack versions and install media.
#include "platform/dbcatalog/schema/BuiltinSchema.h"

namespace platform::db::schema {
namespace {

// Describes five tables as static data and hands them out through SuiteTables(). Each table is a
// column array, a key and, where needed, indexes, joined in a DBObjectDesc. Four of them share
// this key and name the same id as their identity column, so a change here reaches all four; the
// global parameters are keyed by name instead.
constexpr const char* kId[] = {"id"};

// The initializers are positional: the two zeros only fill the places before the flag, which has
// to stay fifth.
constexpr DBColumnDesc kGlobalParam[] = {
    {"name", "s", 0, 0, DBColumnNoCase}, {"value", "s"}, {"modified", "x"}};
constexpr const char* kGlobalParamKeys[] = {"name"};
// The index list is empty because lookups by name go through the key.
constexpr DBObjectDesc kGlobalParamTable{
    .name = "VtGlobalParam", .columns = kGlobalParam, .keys = kGlobalParamKeys, .indexes = {}};

constexpr DBColumnDesc kContentConfig[] = {
    {"id", "i"},          {"uaClientId", "i"},   {"RelId", "i"},
    {"osId", "i"},        {"binarySetIds", "s"}, {"syncPackages", "i"},
    {"syncUpdates", "i"}, {"PkgList", "s"},      {"syncedPkgList", "s"}};
// Finds the configuration by cache, release and operating system. The key is id alone, so it does
// not keep this triple unique.
constexpr DBIndexDesc kContentConfigIndexes[] = {{"uaClientId, RelId, osId"}};
constexpr DBObjectDesc kContentConfigTable{.name = "PatchUAContentConfig",
                                           .columns = kContentConfig,
                                           .keys = kId,
                                           .identityColumn = "id",
                                           .indexes = kContentConfigIndexes};

constexpr DBColumnDesc kAgentStatus[] = {{"id", "i"},     {"uaId", "i"},  {"clientId", "i"},
                                         {"status", "i"}, {"jobId", "b"}, {"statusTime", "x"},
                                         {"message", "s"}};
// Two separate indexes, as rows are found by either column; one index over both would not serve
// clientId alone.
constexpr DBIndexDesc kAgentStatusIndexes[] = {{"uaId"}, {"clientId"}};
constexpr DBObjectDesc kAgentStatusTable{.name = "PatchUAStatus",
                                         .columns = kAgentStatus,
                                         .keys = kId,
                                         .identityColumn = "id",
                                         .indexes = kAgentStatusIndexes};

constexpr DBColumnDesc kSPVersion[] = {{"id", "i"},
                                       {"ReleaseId", "i"},
                                       {"ReleaseName", "s33"},
                                       {"SPMajor", "i"},
                                       {"SPMinor", "i"},
                                       {"TransactionId", "i"},
                                       {"Revision", "i"},
                                       {"UPNumber", "i"},
                                       {"UPTransactionId", "i"},
                                       {"FriendlyName", "s257"},
                                       {"OSId", "i"},
                                       {"IsDownloaded", "i"},
                                       {"Flags", "i"},
                                       {"Description", "s"}};
// The order matters: the index serves ReleaseId, or ReleaseId with SPMajor, or all three, but not
// a search by SPMinor alone.
constexpr DBIndexDesc kSPVersionIndexes[] = {{"ReleaseId, SPMajor, SPMinor"}};
constexpr DBObjectDesc kSPVersionTable{.name = "PatchSPVersion",
                                       .columns = kSPVersion,
                                       .keys = kId,
                                       .identityColumn = "id",
                                       .indexes = kSPVersionIndexes};

constexpr DBColumnDesc kMedia[] = {{"id", "i"},        {"ReleaseId", "i"},   {"OSId", "i"},
                                   {"MediaPath", "s"}, {"SPVersionId", "i"}, {"Status", "i"},
                                   {"Flags", "i"},     {"modified", "x"}};
// Serves a search by release, with or without the operating system.
constexpr DBIndexDesc kMediaIndexes[] = {{"ReleaseId, OSId"}};
constexpr DBObjectDesc kMediaTable{.name = "PatchMediaInfo",
                                   .columns = kMedia,
                                   .keys = kId,
                                   .identityColumn = "id",
                                   .indexes = kMediaIndexes};

}  // namespace

// The descriptors have internal linkage, so a table added above is invisible elsewhere until it is
// listed here. The pointers refer to static objects: they stay valid for the whole run, and the
// caller must not delete them.
std::vector<const DBObjectDesc*> SuiteTables() {
    return {&kGlobalParamTable, &kContentConfigTable, &kAgentStatusTable, &kSPVersionTable,
            &kMediaTable};
}

}  // namespace platform::db::schema
