// Where downloads come from: the central server's one download configuration row
// (PatchDownloadConfig, id 1), as an operator shows and sets it. A password is only ever passed
// through as stored (encrypted by the password service).
#pragma once

#include <optional>
#include <string>

#include "platform/base/Export.h"

namespace platform::db {
class DBConnection;
}

namespace upd::db {

struct DownloadSource {
    std::string protocol;  // "HTTPS", "HTTP" or "FTP"
    std::string ftpSite;   // an FTP source's server
    std::string ftpUser;
    std::string ftpPassword;  // as stored
    bool ftpPassive = false;
    std::string httpSite;  // an HTTP(S) source's server
    std::string listsUrl;  // where the source publishes its lists
};

// The configured source; std::nullopt when none is set (no row, or a row without a protocol).
// False with the reason in `why` when the row cannot be read.
UPD_EXPORT bool ReadDownloadSource(platform::db::DBConnection& db,
                                   std::optional<DownloadSource>* source, std::string* why);

// Replaces the configuration row with `source` in one transaction on `db`; the row also records
// the central software cache's folder as the parameter names it now.
UPD_EXPORT bool StoreDownloadSource(platform::db::DBConnection& db, const DownloadSource& source,
                                    std::string* why);

}  // namespace upd::db
