/*
 * Fills a database with a small, fixed set of related rows: clients, software caches, packages, a
 * client group, job states and message texts. The fixed statements run first, then one row that
 * depends on the caller's home directory, and last the identity counters are brought up to date.
 * The first failing call ends the run with false.
 */
#include "tools/sampledomain/SampleDomain.h"

#include "platform/db/DBStatus.h"
#include "platform/db/connection/DBConnection.h"

using namespace platform::db;

namespace sampledomain {
namespace {

// Each entry is one complete statement made of adjacent literals, so the comma after it is what
// separates it from the next. Rows refer to each other by id and must change together: client 5
// names cache agent 2, which is client 6; client 2 maps to nodes 8 and 9. MessageID is 1140850688
// plus MessageNum, for example 1140850693 for 5, and PatchClientStatus uses the same ids.
const char* const kRows[] = {
    "INSERT INTO simAllVeltraneRel (id, release, buildNum) VALUES (14, '9.0', 0), (15, '10.0', 0), "
    "(16, '11.0', 80)",
    "INSERT INTO simOperatingSystem (id, name, displayName, platformType) VALUES (1, 'Windows', "
    "'Windows', 1), (12, 'Linux', 'Linux', 2)",
    "INSERT INTO simBinarySet (id, name, processorID, processorName, procDisplayName) VALUES "
    "(1, 'Win32', 1, 'x86', 'x86'), (3, 'WinX64', 3, 'x64', 'x64'), (7, 'LinuxX8664', 7, "
    "'x86_64', 'x86_64')",
    "INSERT INTO PatchUpdateOS (BinarySetID, UpdateOSID, NewUpdateOSID) VALUES (1, 1, 1), "
    "(3, 3, 3), (7, 12, 22)",
    "INSERT INTO simPackage (id, Name, DisplayName, Rank) VALUES (1, 'Base', 'Base Software', 1), "
    "(702, 'FileSystem', 'File System Agent', 2), (1101, 'QDVtMWT', 'Virtual Server', 3)",
    "INSERT INTO simAppTypeToPackage (AppTypeId, simOperatingSystemId, simPackageID) VALUES "
    "(33, 0, 1)",
    "INSERT INTO APP_Client (id, name, net_hostname, simOperatingSystemId, releaseId, GUID, "
    "qddPort) VALUES (2, 'hv', 'hv.example.com', 12, 16, '0123456789abcdef', 8400), (5, "
    "'client5', 'client5.example.com', 12, 15, NULL, 8400), (6, 'cache6', 'cache6.example.com', "
    "12, 16, NULL, 8400), (7, 'cache7', 'cache7.example.com', 1, 16, NULL, 8400), (8, 'hvnode1', "
    "'hvnode1.example.com', 12, 16, NULL, 0), (9, 'hvnode2', 'hvnode2.example.com', 12, 16, NULL, "
    "0)",
    "INSERT INTO APP_VMToPMMap (VMClientId, PMClientId) VALUES (2, 8), (2, 9)",
    "INSERT INTO PatchUpdateAgentInfo (id, clientId, isLocalDrive, cachePath, isEnabled, "
    "autoSyncWithHV, inSyncWithHV, isDeleted, packageStatus, SWSharePath) VALUES (1, 2, 1, "
    "'/central', 1, 1, 1, 0, 1, ''), (2, 6, 1, '/cache6', 1, 1, 0, 0, 1, '//cache6/share'), (3, "
    "7, 1, '/cache7', 0, 0, 0, 2, 0, '')",
    "INSERT INTO APP_ClientGroup (id, name) VALUES (40, 'Linux clients')",
    "INSERT INTO APP_ClientGroupAssoc (clientGroupId, clientId) VALUES (40, 5)",
    "INSERT INTO APP_ComponentProp (componentType, componentId, propertyTypeId, dataType, "
    "longVal) VALUES (8, 40, 1300, 1, 2)",
    "INSERT INTO APP_ClientProp (clientId, attrName, attrVal) VALUES (2, 'IsVirtualClient', '1'), "
    "(2, 'CurrentPhysicalNode', '8'), (2, 'PlatformTypes', '1'), (5, 'BinarySetID', '7'), (5, "
    "'UpdateCacheAgentId', '2'), (5, 'Install Directory', '/opt/client5')",
    "INSERT INTO SimInstalledPackages (ClientId, simPackageID, ReleaseId, HighestSP, "
    "SPMinorVersion, AdditionalPatches, MissingPatches, Name, Baseline, InstallState, SPText) "
    "VALUES (5, 1, 15, 24, 1, '12,13', NULL, 'Base', 1, 1, 'SP24a_100_R7')",
    "INSERT INTO PatchClientStatus (JobStatus, MessageId, ShortName, Category) VALUES (1, "
    "1140850693, 'Running', 0), (2, 1140850706, 'Failed', 1), (3, 1140850752, 'Completed', 0)",
    "INSERT INTO EvLocaleMsgs (SubsystemID, SubsystemName, LocaleID, MessageID, MessageNum, "
    "Message, ArgCount, hasKBArticle) VALUES (23, 'UpdatePatches', 0, 1140850693, 5, 'Job is "
    "running on %1', 1, 0), (23, 'UpdatePatches', 0, 1140850706, 18, 'Not enough space in %1: "
    "%2 bytes needed', 2, 0), (23, 'UpdatePatches', 0, 1140850752, 64, 'Completed', 0, 0)",
    "INSERT INTO JMJobInfo (jobId, trelloxId, opType, state) VALUES (77, 2, 36, 1)",
    "INSERT INTO VtGlobalParam (name, value) VALUES ('Use New Download', '1')",
};

}  // namespace

// Issues only inserts, so the tables must exist beforehand. It opens no transaction itself;
// undoing a partly finished run is up to the caller.
bool SeedSampleDomain(DBConnection& conn, const std::string& home, std::string* err) {
    for (const char* sql : kRows) {
        if (conn.Execute(sql, {}, nullptr, err) != DB_SUCCESS)
            return false;
    }
    // Kept out of kRows because the value is known only at run time. Binding it as a parameter
    // lets a path with a quote go in unchanged; a home of "/opt/a" gives "/opt/a/SoftwareCache".
    if (conn.Execute("INSERT INTO VtGlobalParam (name, value) VALUES ('Patch Directory', ?)",
                     {DBValue::Text(home + "/SoftwareCache")}, nullptr, err) != DB_SUCCESS) {
        return false;
    }
    // Explicit ids were given to identity columns: the engines number on from the largest.
    for (const char* table : {"APP_Client", "PatchUpdateAgentInfo", "APP_ClientGroup"}) {
        // Has to follow the inserts, as the largest id counts: with only these rows, APP_Client
        // goes on from 9 and APP_ClientGroup from 40. Without it, a later insert that leaves the
        // id to the engine could be given one already taken.
        if (conn.SyncIdentity(table, "id", err) != DB_SUCCESS)
            return false;
    }
    return true;
}

}  // namespace sampledomain
