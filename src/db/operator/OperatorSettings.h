// The settings an operator chooses that the system reads from the database: the download model and
// the central software cache's folder (global parameters, the rows QDGlobalParam reads), and the
// central server's own records (its client row, the client QDClient(kCentralServerClientId) reads,
// and its installed-package records, which carry the service pack every baseline is computed
// against). The host's commands show and change them through these functions and never spell a
// parameter's name or the central server's id.
//
// The functions taking a connection run their statements on it (the caller's transaction when
// one is open); the others on a pooled autocommit connection. Each returns false with the
// database's reason in `why` when a statement fails; values are always bound, never written into
// the statement.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/Export.h"
#include "platform/suite/clients/QDGlobalParam.h"

namespace platform::db {
class DBConnection;
}

namespace upd::db {

// The name of the download model's parameter, as the operator names the setting too.
inline constexpr const char* kDownloadModelSetting = QDGlobalParam::kUseNewDownload;
// The parameter that names the central software cache's folder.
inline constexpr const char* kPatchDirectorySetting = QDGlobalParam::kPatchDirectory;

// Whether a stored download-model value selects the new model: set and not all zeros.
UPD_EXPORT bool IsNewDownloadModel(const std::string& value);

// The stored download-model value; "" when the parameter is not set.
UPD_EXPORT bool ReadDownloadModel(platform::db::DBConnection& db, std::string* value,
                                  std::string* why);
// Stores the value (inserted or replaced).
UPD_EXPORT bool StoreDownloadModel(platform::db::DBConnection& db, const std::string& value,
                                   std::string* why);

// The central software cache's folder ("" when not set) and whether the new download model is
// chosen, as a cache synchronisation reads them.
UPD_EXPORT bool ReadCacheSettings(std::string* patchDirectory, bool* newDownload, std::string* why);
// The central software cache's folder; "" when it is not set or cannot be read.
UPD_EXPORT std::string ReadPatchDirectory(platform::db::DBConnection& db);

// The central server's installed-package records grouped by the service pack they carry, newest
// release first.
struct CentralVersionRecords {
    std::string servicePack;  // as its media folder names it; "" when none is recorded
    int64_t releaseId = 0;
    int64_t records = 0;
};
UPD_EXPORT bool ReadCentralVersions(platform::db::DBConnection& db,
                                    std::vector<CentralVersionRecords>* versions, std::string* why);

// The other clients' installed-package records counted by baseline status, lowest status first.
struct BaselineCount {
    int64_t status = 0;
    int64_t records = 0;
};
UPD_EXPORT bool CountClientBaselines(platform::db::DBConnection& db,
                                     std::vector<BaselineCount>* counts, std::string* why);

// The central server's release id; 0 when it has no client row or no release.
UPD_EXPORT bool ReadCentralRelease(platform::db::DBConnection& db, int64_t* releaseId,
                                   std::string* why);
// Sets the service pack of every installed-package record of the central server; `changed` is the
// number of records (0: none to carry it).
struct CentralVersion {
    int64_t releaseId = 0;
    int major = 0;
    int minor = 0;
    std::string text;  // SP<major>[<letter>]_<transaction>_R<revision>...
};
UPD_EXPORT bool StoreCentralVersion(platform::db::DBConnection& db, const CentralVersion& version,
                                    long long* changed, std::string* why);

// Where the central server reaches its own communication service.
struct CentralAddress {
    bool exists = false;   // whether the central server has a client row
    std::string hostName;  // "" when not set
    int64_t port = 0;      // 0 when not set (the system's default)
};
UPD_EXPORT bool ReadCentralAddress(platform::db::DBConnection& db, CentralAddress* address,
                                   std::string* why);
// `changed` is 0 when the central server has no client row.
UPD_EXPORT bool StoreCentralHostName(platform::db::DBConnection& db, const std::string& hostName,
                                     long long* changed, std::string* why);
// No port: the system's default.
UPD_EXPORT bool StoreCentralPort(platform::db::DBConnection& db, std::optional<int> port,
                                 long long* changed, std::string* why);

}  // namespace upd::db
