// Binding families of the clients, update agents, update INI records, additional packages,
// appliance operating systems and component properties. See DBFamilyDesc.h.
#pragma once

#include "platform/db/schema/DBFamilyDesc.h"
#include "platform/dbcatalog/schema/CatalogueFamilies.h"

// Descriptors name only the fields they set; the others keep their defaults.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace platform::db::schema {

// The suite's clients: one row per client machine of the managed domain. The password is kept
// in its stored (encrypted) form; the family turns it into clear text and back (src/db).
#define UPD_DB_COLUMNS_APP_Client(COL)        \
    COL(id, "i")                              \
    COL(name, "s511", DBColumnNoCase)         \
    COL(simOperatingSystemId, "i")            \
    COL(net_hostname, "s511", DBColumnNoCase) \
    COL(client_password, "s511")              \
    COL(refTime, "x")                         \
    COL(modified, "x")                        \
    COL(offlineEntity, "i")                   \
    COL(offlineTimeStamp, "x")                \
    COL(hvHostName, "s511", DBColumnNoCase)   \
    COL(clientDescription, "s")               \
    COL(jobResultDir, "s511")                 \
    COL(clientSkewTime, "i")                  \
    COL(qddPort, "i")                         \
    COL(evmgrcPort, "i")                      \
    COL(status, "i")                          \
    COL(releaseId, "i")                       \
    COL(spaceCheckFlags, "i")                 \
    COL(ccpId, "i")                           \
    COL(ccpTime, "x")                         \
    COL(origTXId, "i")                        \
    COL(GUID, "s65")                          \
    COL(specialClientFlags, "i")              \
    COL(displayName, "s511", DBColumnNoCase)
inline constexpr DBColumnDesc kAPP_ClientColumns[] = {
    UPD_DB_COLUMNS_APP_Client(UPD_DB_SCHEMA_COLUMN)};
inline constexpr const char* kAPP_ClientKeys[] = {"id"};
inline constexpr DBIndexDesc kAPP_ClientIndexes[] = {{"net_hostname"}, {"name"}};
inline constexpr DBForeignKeyDesc kAPP_ClientForeignKeys[] = {
    {"simOperatingSystem", "simOperatingSystemId", "id"}, {"simAllVeltraneRel", "releaseId", "id"}};
inline constexpr DBFamilyDesc kAPP_Client{.object = {.name = "APP_Client",
                                                     .columns = kAPP_ClientColumns,
                                                     .keys = kAPP_ClientKeys,
                                                     .identityColumn = "id",
                                                     .indexes = kAPP_ClientIndexes},
                                          .serialColumn = "id",
                                          .family = "APP_Client",
                                          .defVersion = "1.63.2.10",
                                          .foreignKeys = kAPP_ClientForeignKeys,
                                          .definitionName = "include/Db/Tbl/APP_Client"};

// One row per update, release and operating system with the update's INI facts. The database
// numbers the rows: "id" is the identity column, so an insert never has to invent an id. The
// binding declares no serial column: an insert leaves the new number in the database only.
#define UPD_DB_COLUMNS_PatchINI(COL) \
    COL(ReleaseId, "i")              \
    COL(OSId, "i")                   \
    COL(PatchName, "s511")           \
    COL(PatchId, "i")                \
    COL(AliasName, "s511")           \
    COL(Servicepacks, "s511")        \
    COL(AppTypeList, "s4097")        \
    COL(RebootPkgList, "s511")       \
    COL(Obsoletes, "s4097")          \
    COL(Requires, "s")               \
    COL(SpaceRequired, "i")          \
    COL(HasJar, "i")                 \
    COL(Flags, "i")                  \
    COL(id, "i")
inline constexpr DBColumnDesc kPatchINIColumns[] = {UPD_DB_COLUMNS_PatchINI(UPD_DB_SCHEMA_COLUMN)};
inline constexpr const char* kPatchINIKeys[] = {"id"};
// Every lookup names the release and the OS, most the update number too: the service-pack and
// count queries of one release and OS read only that OS's rows.
inline constexpr DBIndexDesc kPatchINIIndexes[] = {{"ReleaseId, OSId, PatchId"}};
inline constexpr DBFamilyDesc kPatchINI{.object = {.name = "PatchINI",
                                                   .columns = kPatchINIColumns,
                                                   .keys = kPatchINIKeys,
                                                   .identityColumn = "id",
                                                   .indexes = kPatchINIIndexes},
                                        .family = "PatchINI",
                                        .defVersion = "1.8.208.7",
                                        .definitionName = "include/Db/Tbl/PatchINI"};

// One row per software cache (update agent): the central server's (client 2) and each remote
// cache. The password is kept in its stored (encrypted) form; the family turns it into clear text
// and back (src/db).
#define UPD_DB_COLUMNS_PatchUpdateAgentInfo(COL) \
    COL(id, "i")                                 \
    COL(clientId, "i")                           \
    COL(isLocalDrive, "i")                       \
    COL(cachePath, "s511")                       \
    COL(username, "s511")                        \
    COL(passwd, "s511")                          \
    COL(isEnabled, "i")                          \
    COL(autoSyncWithHV, "i")                     \
    COL(inSyncWithHV, "i")                       \
    COL(isDeleted, "i")                          \
    COL(packageStatus, "i")                      \
    COL(SWSharePath, "s511")
inline constexpr DBColumnDesc kPatchUpdateAgentInfoColumns[] = {
    UPD_DB_COLUMNS_PatchUpdateAgentInfo(UPD_DB_SCHEMA_COLUMN)};
inline constexpr const char* kPatchUpdateAgentInfoKeys[] = {"id"};
inline constexpr DBIndexDesc kPatchUpdateAgentInfoIndexes[] = {{"clientId"}};
inline constexpr DBForeignKeyDesc kPatchUpdateAgentInfoForeignKeys[] = {
    {"APP_Client", "clientId", "id"}};
inline constexpr DBFamilyDesc kPatchUpdateAgentInfo{
    .object = {.name = "PatchUpdateAgentInfo",
               .columns = kPatchUpdateAgentInfoColumns,
               .keys = kPatchUpdateAgentInfoKeys,
               .identityColumn = "id",
               .indexes = kPatchUpdateAgentInfoIndexes},
    .serialColumn = "id",
    .family = "PatchUpdateAgentInfo",
    .defVersion = "1.5.276.2",
    .foreignKeys = kPatchUpdateAgentInfoForeignKeys,
    .definitionName = "include/Db/Tbl/PatchUpdateAgentInfo"};

// The additional packages per binary set with their install, post-install and uninstall commands.
#define UPD_DB_COLUMNS_SimAdditionalPackage(COL) \
    COL(PkgId, "i")                              \
    COL(Name, "s257")                            \
    COL(BinarySetId, "i")                        \
    COL(OSName, "s1025")                         \
    COL(InstallCmd, "s1025")                     \
    COL(PostInstallCmd, "s1025")                 \
    COL(UnInstallCmd, "s1025")                   \
    COL(installRetCode, "i")                     \
    COL(uninstallRetCode, "i")                   \
    COL(spare1, "i")                             \
    COL(spare2, "s1025")                         \
    COL(spare3, "i")                             \
    COL(IsAvailable, "i")                        \
    COL(NoMultiselect, "i")                      \
    COL(RebootReq, "i")                          \
    COL(CanUninstall, "i")                       \
    COL(InstallFromShare, "i")                   \
    COL(UninstallFromShare, "i")                 \
    COL(FolderName, "s1025")                     \
    COL(DisplayName, "s257")                     \
    COL(spare4, "s")
inline constexpr DBColumnDesc kSimAdditionalPackageColumns[] = {
    UPD_DB_COLUMNS_SimAdditionalPackage(UPD_DB_SCHEMA_COLUMN)};
inline constexpr const char* kSimAdditionalPackageKeys[] = {"PkgId", "BinarySetId"};
inline constexpr DBIndexDesc kSimAdditionalPackageIndexes[] = {{"OSName"}};
inline constexpr DBFamilyDesc kSimAdditionalPackage{
    .object = {.name = "simAdditionalPackage",
               .columns = kSimAdditionalPackageColumns,
               .keys = kSimAdditionalPackageKeys,
               .indexes = kSimAdditionalPackageIndexes},
    .family = "SimAdditionalPackage",
    .defVersion = "1.5.178.3",
    .definitionName = "include/Db/Tbl/simAdditionalPackage"};

// The appliance operating systems of remote caches. No key column, not even "id" (its serial
// column and order): updates and deletes through it need an explicit where text.
#define UPD_DB_COLUMNS_PatchApplianceOS(COL) \
    COL(id, "i")                             \
    COL(type, "i")                           \
    COL(name, "s4097")                       \
    COL(bExistInCache, "i")                  \
    COL(clientId, "i")
inline constexpr DBColumnDesc kPatchApplianceOSColumns[] = {
    UPD_DB_COLUMNS_PatchApplianceOS(UPD_DB_SCHEMA_COLUMN)};
inline constexpr DBIndexDesc kPatchApplianceOSIndexes[] = {{"clientId"}};
inline constexpr DBForeignKeyDesc kPatchApplianceOSForeignKeys[] = {
    {"APP_Client", "clientId", "id"}};
inline constexpr DBFamilyDesc kPatchApplianceOS{
    .object = {.name = "patchApplianceOS",
               .columns = kPatchApplianceOSColumns,
               .identityColumn = "id",
               .indexes = kPatchApplianceOSIndexes},
    .serialColumn = "id",
    .family = "PatchApplianceOS",
    .defVersion = "1.1.2.2",
    .foreignKeys = kPatchApplianceOSForeignKeys,
    .definitionName = "include/Db/Tbl/patchApplianceOS"};

// Typed properties of components; property 1300 of a client group (component type 8) names its
// update agent.
#define UPD_DB_COLUMNS_APP_ComponentProp(COL) \
    COL(id, "i")                              \
    COL(componentType, "i")                   \
    COL(componentId, "i")                     \
    COL(propertyTypeId, "i")                  \
    COL(dataType, "i")                        \
    COL(longVal, "i")                         \
    COL(longlongVal, "b")                     \
    COL(stringVal, "s")                       \
    COL(created, "x")                         \
    COL(modified, "x")
inline constexpr DBColumnDesc kAPP_ComponentPropColumns[] = {
    UPD_DB_COLUMNS_APP_ComponentProp(UPD_DB_SCHEMA_COLUMN)};
inline constexpr const char* kAPP_ComponentPropKeys[] = {"id"};
inline constexpr DBIndexDesc kAPP_ComponentPropIndexes[] = {
    {"componentType, propertyTypeId, longVal"}, {"componentType, componentId, propertyTypeId"}};
inline constexpr DBFamilyDesc kAPP_ComponentProp{
    .object = {.name = "APP_ComponentProp",
               .columns = kAPP_ComponentPropColumns,
               .keys = kAPP_ComponentPropKeys,
               .identityColumn = "id",
               .indexes = kAPP_ComponentPropIndexes},
    .serialColumn = "id",
    .family = "APP_ComponentProp",
    .defVersion = "1.10.2.4",
    .definitionName = "include/Db/Tbl/APP_ComponentProp"};

// The bound families of this group, for BoundFamilies(); a family added to this header is
// listed here.
inline constexpr const DBFamilyDesc* kAgentAndClientFamilies[] = {
    &kAPP_Client,           &kPatchINI,         &kPatchUpdateAgentInfo,
    &kSimAdditionalPackage, &kPatchApplianceOS, &kAPP_ComponentProp,
};

}  // namespace platform::db::schema

#pragma GCC diagnostic pop
