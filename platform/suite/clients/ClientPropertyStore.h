// Internal: the named properties of a client, one row each in APP_ClientProp (client id, name,
// value). Names compare without regard to case.
#pragma once

#include <string>

class DBtran;

namespace platform::suite {

// Property names the services keep.
constexpr const char* kPropInstallDirectory = "Install Directory";  // kind 1; kind N: "... N"
constexpr const char* kPropBinarySetId = "BinarySetID";
constexpr const char* kPropUpdateCacheAgentId = "UpdateCacheAgentId";
constexpr const char* kPropIsVirtualClient = "IsVirtualClient";
constexpr const char* kPropCurrentPhysicalNode = "CurrentPhysicalNode";
constexpr const char* kPropBaselineStatus = "BaselineStatus";
constexpr const char* kPropVersionAndPatchInfo = "VersionAndPatchInfo";
constexpr const char* kPropVersionInfo = "VersionInfo";
constexpr const char* kPropPlatformTypes = "PlatformTypes";  // "1,4": the client's platform types
constexpr const char* kPropCacheStatisticsTime = "CacheStatisticsTime";

// DB_SUCCESS with the value, DB_NODATA when the client has no such property, DB_ERROR.
int GetClientProperty(const char* function, int clientId, const char* name, std::string* value,
                      DBtran* tran);
int GetClientPropertyInt(const char* function, int clientId, const char* name, int64_t* value,
                         DBtran* tran);
// Stores (inserts or replaces) a property. DB_SUCCESS or DB_ERROR.
int SetClientProperty(const char* function, int clientId, const char* name,
                      const std::string& value, DBtran* tran);

}  // namespace platform::suite
