// The catalogues and cache records an operator's commands list whole: the releases served
// (simAllVeltraneRel), the operating systems (simOperatingSystem) and packages (simPackage) known,
// the releases the central cache's content rows hold (PatchMultiCache) and the update INI records
// per release (PatchINI). Each reads on a pooled autocommit connection and returns false with the
// database's reason in `why` when it cannot.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/Export.h"

namespace upd::db {

// The release ids of the catalogue, in ascending order.
UPD_EXPORT bool ReadCatalogueReleaseIds(std::vector<int64_t>* ids, std::string* why);
// The operating systems' names ("" for none), in id order.
UPD_EXPORT bool ReadOperatingSystemNames(std::vector<std::string>* names, std::string* why);

struct CataloguePackage {
    int64_t id = 0;
    std::string name;  // "" when none
};
// The packages in id order.
UPD_EXPORT bool ReadPackageCatalogue(std::vector<CataloguePackage>* packages, std::string* why);

// The release ids the central server's cache content rows hold.
UPD_EXPORT bool ReadCentralCacheReleaseIds(std::vector<int64_t>* ids, std::string* why);

// The number of update INI records per release id ("release", "count" as the database writes
// them), in release order.
UPD_EXPORT bool CountUpdateRecordsByRelease(
    std::vector<std::pair<std::string, std::string>>* counts, std::string* why);

}  // namespace upd::db
