// Clients, client groups and their properties. The tables with a binding family are described in
// ClientFamilies.h.
#include "platform/db/schema/BuiltinSchema.h"
#include "platform/db/schema/ClientFamilies.h"

namespace platform::db::schema {
namespace {

// Key of the tables described in this file; the two family tables bring their own keys.
constexpr const char* kId[] = {"id"};

// The four columns flagged DBColumnNoCase hold client and host names, whose comparisons ignore
// letter case. Their zeros fill offset and size, which a schema-only column does not use. An
// "s511" column takes up to 510 bytes of text plus the NUL, while clientDescription has no fixed
// limit.
constexpr DBColumnDesc kClient[] = {{"id", "i"},
                                    {"name", "s511", 0, 0, DBColumnNoCase},
                                    {"simOperatingSystemId", "i"},
                                    {"net_hostname", "s511", 0, 0, DBColumnNoCase},
                                    {"client_password", "s511"},
                                    {"refTime", "x"},
                                    {"modified", "x"},
                                    {"offlineEntity", "i"},
                                    {"offlineTimeStamp", "x"},
                                    {"hvHostName", "s511", 0, 0, DBColumnNoCase},
                                    {"clientDescription", "s"},
                                    {"jobResultDir", "s511"},
                                    {"clientSkewTime", "i"},
                                    {"qddPort", "i"},
                                    {"evmgrcPort", "i"},
                                    {"status", "i"},
                                    {"releaseId", "i"},
                                    {"spaceCheckFlags", "i"},
                                    {"ccpId", "i"},
                                    {"ccpTime", "x"},
                                    {"origTXId", "i"},
                                    {"GUID", "s65"},
                                    {"specialClientFlags", "i"},
                                    {"displayName", "s511", 0, 0, DBColumnNoCase}};
// Two separate indexes of one column each, for lookups by host name or by client name. Neither is
// unique, so they do not stop two clients from having the same name.
constexpr DBIndexDesc kClientIndexes[] = {{"net_hostname"}, {"name"}};
// The key column is also the identity column, so the engine numbers new clients.
constexpr DBObjectDesc kClientTable{.name = "APP_Client",
                                    .columns = kClient,
                                    .keys = kId,
                                    .identityColumn = "id",
                                    .indexes = kClientIndexes};

constexpr DBColumnDesc kGroup[] = {
    {"id", "i"}, {"name", "s511", 0, 0, DBColumnNoCase}, {"description", "s"}};
// Speeds up lookups by name without making group names unique; only id tells two groups of the
// same name apart.
constexpr DBIndexDesc kGroupIndexes[] = {{"name"}};
constexpr DBObjectDesc kGroupTable{.name = "APP_ClientGroup",
                                   .columns = kGroup,
                                   .keys = kId,
                                   .identityColumn = "id",
                                   .indexes = kGroupIndexes};

// Named properties of a client (install folders, binary set, update-cache agent, ...).
constexpr DBColumnDesc kClientProp[] = {{"id", "i"},
                                        {"clientId", "i"},
                                        {"attrName", "s", 0, 0, DBColumnNoCase},
                                        {"attrVal", "s"},
                                        {"modified", "x"}};
// One index over two columns, given as a single string. Being unique, it allows client 7 one row
// per attrName, while client 8 may have a row with the same attrName. With clientId first it also
// serves reading all properties of one client.
constexpr DBIndexDesc kClientPropIndexes[] = {{"clientId, attrName", true}};
constexpr DBObjectDesc kClientPropTable{.name = "APP_ClientProp",
                                        .columns = kClientProp,
                                        .keys = kId,
                                        .identityColumn = "id",
                                        .indexes = kClientPropIndexes};

// Each row has room for a 32-bit, a 64-bit and a text value side by side; the schema itself does
// not tie dataType to the column that is filled.
constexpr DBColumnDesc kComponentProp[] = {
    {"id", "i"},       {"componentType", "i"}, {"componentId", "i"}, {"propertyTypeId", "i"},
    {"dataType", "i"}, {"longVal", "i"},       {"longlongVal", "b"}, {"stringVal", "s"},
    {"created", "x"},  {"modified", "x"}};
// The first index finds components by the value of a property, the second finds a given property
// of a known component. Column order matters, since an index serves a search best when its leading
// columns are given. Unlike the index of APP_ClientProp, neither is unique, so a component may
// have several rows for one propertyTypeId.
constexpr DBIndexDesc kComponentPropIndexes[] = {{"componentType, propertyTypeId, longVal"},
                                                 {"componentType, componentId, propertyTypeId"}};
constexpr DBObjectDesc kComponentPropTable{.name = "APP_ComponentProp",
                                           .columns = kComponentProp,
                                           .keys = kId,
                                           .identityColumn = "id",
                                           .indexes = kComponentPropIndexes};

}  // namespace

// For the two family tables only the object part of the family descriptor is handed out. Schema
// and binding thus share one column list, and a column changed in the family header changes the
// created table too.
std::vector<const DBObjectDesc*> ClientTables() {
    return {&kClientTable,          &kGroupTable,      &kAPP_ClientGroupAssoc.object,
            &kAPP_VMToPMMap.object, &kClientPropTable, &kComponentPropTable};
}

}  // namespace platform::db::schema
