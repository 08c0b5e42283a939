/*
 * Runs fixed SELECT statements and turns their rows into plain lists. Each reader hands its
 * statement to one shared helper and converts the result only when that succeeds, so a failed
 * query leaves the caller's list as it was. Results are appended and the list is not cleared
 * first: a list passed in twice holds both readings.
 */
#include "src/db/operator/CatalogueListings.h"

#include "platform/base/ClientIds.h"
#include "platform/db/DBStatus.h"
#include "platform/suite/SuiteQuery.h"
#include "src/db/operator/RowValues.h"

namespace upd::db {
namespace {

using platform::db::DB_SUCCESS;
using platform::db::DBRows;
using platform::db::DBValue;

// The rows of one statement; false with the reason when it fails.
bool Rows(const char* function, const std::string& sql, const std::vector<DBValue>& params,
          DBRows* found, std::string* why) {
    platform::suite::SuiteQuery query(function, nullptr);
    if (query.Rows(sql, params, found) == DB_SUCCESS)
        return true;
    *why = query.error();
    return false;
}

// The first column's integers; NULL and non-numbers left out.
void Ids(const DBRows& found, std::vector<int64_t>* ids) {
    // Each statement whose result comes here selects a single column, so row[0] is the id. Rows
    // holding 16, NULL and 15 give the list 16, 15, not a 0 in the middle.
    for (const auto& row : found) {
        int64_t id = 0;
        if (!row[0].isNull() && row[0].toInt(&id))
            ids->push_back(id);
    }
}

}  // namespace

bool ReadCatalogueReleaseIds(std::vector<int64_t>* ids, std::string* why) {
    DBRows found;
    if (!Rows("host catalogue", "SELECT id FROM simAllVeltraneRel ORDER BY id", {}, &found, why))
        return false;
    Ids(found, ids);
    return true;
}

bool ReadOperatingSystemNames(std::vector<std::string>* names, std::string* why) {
    DBRows found;
    if (!Rows("host catalogue", "SELECT name FROM simOperatingSystem ORDER BY id", {}, &found, why))
        return false;
    // Unlike the id lists, this keeps one entry per row, so a system without a name still takes
    // its place in the order.
    for (const auto& row : found) names->push_back(rows::TextOf(row[0]));
    return true;
}

bool ReadPackageCatalogue(std::vector<CataloguePackage>* packages, std::string* why) {
    DBRows found;
    if (!Rows("host catalogue", "SELECT id, Name FROM simPackage ORDER BY id", {}, &found, why))
        return false;
    for (const auto& row : found) packages->push_back({rows::IntOf(row[0]), rows::TextOf(row[1])});
    return true;
}

bool ReadCentralCacheReleaseIds(std::vector<int64_t>* ids, std::string* why) {
    DBRows found;
    // DISTINCT folds the many content rows of one release into one id; without an ORDER BY the
    // order is up to the database.
    if (!Rows("host sync-cache",
              "SELECT DISTINCT ReleaseId FROM PatchMultiCache WHERE ClientId = ?",
              {DBValue::Int(platform::base::kCentralServerClientId)}, &found, why))
        return false;
    Ids(found, ids);
    return true;
}

bool CountUpdateRecordsByRelease(std::vector<std::pair<std::string, std::string>>* counts,
                                 std::string* why) {
    DBRows found;
    if (!Rows("host sync-cache",
              "SELECT ReleaseId, COUNT(*) FROM PatchINI GROUP BY ReleaseId ORDER BY ReleaseId", {},
              &found, why))
        return false;
    // GROUP BY yields a row only for releases that have records, so a release without one is
    // absent, not listed with 0.
    for (const auto& row : found) counts->emplace_back(row[0].toText(), row[1].toText());
    return true;
}

}  // namespace upd::db
