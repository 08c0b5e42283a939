/*
 * Translates between binary-set ids, update operating-system ids and catalogue names with one
 * short query per call. Each look-up builds a statement without a transaction, sets its condition,
 * fetches, and turns the fetch status into its result. LookUpOsIdForBSId keeps a missing row apart
 * from a database error, while getOsIdForBSId folds both into false. The list functions append to
 * the caller's vector as rows arrive, so an error in mid-read does not take back ids already
 * added.
 */
#include "src/db/lookups/CatalogueLookups.h"

#include <algorithm>

#include "platform/db/DBStatus.h"
#include "platform/db/table/DBFetch.h"
#include "platform/log/EvDebug.h"
#include "src/db/lookups/BinarySetName.h"
#include "src/db/tables/PatchUpdateOS.h"
#include "src/db/tables/SimBinarySet.h"
#include "src/db/tables/SimPackage.h"
#include "src/shared/catalog/UpdateTables.h"

namespace {

// The range test must come first: ids come from the database and index OSTypesInfo directly. A
// negative id, or one equal to kOSTypeCount, counts as unsupported.
bool IsSupportedOS(int osId) {
    return osId >= 0 && osId < kOSTypeCount && OSTypesInfo[osId].supported != 0;
}

}  // namespace

namespace upd::db {

BSOsIdLookup LookUpOsIdForBSId(int bsId, int& osId, bool newUpdateOS) {
    static const char* const kFn = "[getOsIdForBSId]";
    EvDebug log;
    log.DebugLvl(kFn, 10, "bsId %d, newUpdateOS %s", bsId, newUpdateOS ? "True" : "False");
    PatchUpdateOS statement(nullptr);
    statement.setWhere("BinarySetID = %d", bsId);
    int counter = 0;
    const int rc = getNextRow(&statement, &counter, -1, 0);
    if (rc == platform::db::DB_SUCCESS) {
        const PatchUpdateOS_t* row = statement.getDataPtr();
        // One row carries both generations of the id, so the flag picks a column and not a
        // different query. Only the first row for the binary set is read.
        osId = newUpdateOS ? row->NewUpdateOSID : row->UpdateOSID;
        log.DebugLvl(kFn, 10, "osId %d", osId);
        return BSOsIdLookup::Found;
    }
    if (rc == platform::db::DB_NODATA)
        return BSOsIdLookup::NoRow;
    log.Debug(kFn, "Failed to get BinarySetId from PatchUpdateOS table");
    return BSOsIdLookup::Error;
}

}  // namespace upd::db

bool getOsIdForBSId(int bsId, int& osId, bool newUpdateOS) {
    return upd::db::LookUpOsIdForBSId(bsId, osId, newUpdateOS) == upd::db::BSOsIdLookup::Found;
}

bool getBsidForOsIdLst(std::vector<int> osIds, std::vector<int>& bsIds) {
    static const char* const kFn = "[getBsidForOsIdLst]";
    EvDebug log;
    if (osIds.empty()) {
        // "(" alone is no list: there is nothing to ask the database.
        log.DebugLvl(kFn, 1, "No operating-system id given, no binary set to look up");
        return true;
    }
    std::string list = "(";
    // Each id is added with a leading comma, and the first comma is then cut out: ids 3 and 7 give
    // "(, 3, 7)" and then "( 3, 7)". The erase relies on at least one id; with none it would
    // remove the closing bracket.
    for (int id : osIds) list += ", " + std::to_string(id);
    list += ")";
    list.erase(1, 1);  // the first comma
    log.DebugLvl(kFn, 10, "Os ID string <%s>", list.c_str());

    PatchUpdateOS statement(nullptr);
    statement.setWhere("NewUpdateOSID in %s", list.c_str());
    int counter = 0;
    int rc;
    while ((rc = getNextRow(&statement, &counter, -1, 0)) == platform::db::DB_SUCCESS) {
        const int bsId = statement.getDataPtr()->BinarySetID;
        // Nothing is filtered here: a binary set that is already in bsIds is added again.
        bsIds.push_back(bsId);
        log.DebugLvl(kFn, 10, "Pushing bsid %d", bsId);
    }
    if (rc == platform::db::DB_ERROR) {
        log.Debug(kFn, "Failed to get BinarySetId from PatchUpdateOS table");
        return false;
    }
    return true;
}

bool getNewOsIdList(std::vector<int>& osIds) {
    static const char* const kFn = "[getNewOsIdList]";
    EvDebug log;
    PatchUpdateOS statement(nullptr);
    statement.setWhere("NewUpdateOSID <> 0");
    int counter = 0;
    int rc;
    while ((rc = getNextRow(&statement, &counter, -1, 0)) == platform::db::DB_SUCCESS) {
        const int osId = statement.getDataPtr()->NewUpdateOSID;
        // The search covers ids the caller passed in as well as those from earlier rows, so an id
        // shared by several binary sets is added once.
        if (std::find(osIds.begin(), osIds.end(), osId) != osIds.end() || !IsSupportedOS(osId))
            continue;
        osIds.push_back(osId);
        log.DebugLvl(kFn, 10, "NewOsId %d is supported in current release", osId);
    }
    if (rc == platform::db::DB_ERROR) {
        log.Debug(kFn, "Failed to get NewUpdateOSId list from PatchUpdateOS table");
        return false;
    }
    return true;
}

bool GetPackageNameFromId(int packageId, std::string& name) {
    EvDebug log;
    log.DebugLvl("", 2, "Starting to get package name for PackageID = %d", packageId);
    SimPackage statement(nullptr);
    statement.setWhere("id = %d", packageId);
    const int rc = getOneRow(&statement, false, -1, 0);
    if (rc == platform::db::DB_SUCCESS) {
        name = statement.getDataPtr()->Name;
        log.DebugLvl("", 2, "Returning package name %s.", name.c_str());
        return true;
    }
    // A missing package and a database error both return false; only the log line tells them
    // apart.
    if (rc == platform::db::DB_NODATA) {
        log.Debug("", "Could not find package name from given id");
    } else {
        log.Debug("", "getOneRow() failed. Error %s", statement.getErrorStr(rc).c_str());
    }
    return false;
}

bool getBsNameForBsid(int bsId, std::string& name) {
    EvDebug log;
    SimBinarySet statement(nullptr);
    // The helper closes the cursor itself and assigns the name only after a successful fetch.
    return upd::db::ReadBinarySetName(statement, bsId, name, log);
}
