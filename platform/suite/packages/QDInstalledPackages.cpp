/*
 * Keeps the installed-package rows of clients and derives how each compares with the central
 * server. Writes that report a version or an install state go through one shared update-or-insert
 * step, which picks the row with the highest ID; reads of a single package pick the same row, so
 * both sides agree when duplicates exist. Baselines are computed in the database in one statement
 * from the rows as stored, so they reflect a later report only after another reset. All statements
 * run on the transaction held by the object.
 */
#include "platform/suite/packages/QDInstalledPackages.h"

#include <cstring>
#include <ctime>
#include <new>
#include <utility>

#include "platform/base/ClientIds.h"
#include "platform/base/SafeString.h"
#include "platform/db/DBStatus.h"
#include "platform/suite/SuiteQuery.h"
#include "platform/version/FullVersion.h"

using namespace platform::db;
using platform::suite::SuiteQuery;

namespace {

using platform::base::kCentralServerClientId;

// The baseline of each record (single bits, as the fold combines them: 0 unknown, 1 match,
// 2 below, 4 above) against the central server's newest installed record of the same
// package: the central server's own records match; a record of a package it does not have is
// unknown; a lower (service pack, minor) is below, a higher one above, the same one below when
// updates are missing and a match otherwise. A missing number counts as 0.
constexpr const char* kResetBaseline =
    "UPDATE SimInstalledPackages SET Baseline = CASE WHEN ClientId = ? THEN 1 ELSE COALESCE(("
    "SELECT CASE WHEN COALESCE(SimInstalledPackages.HighestSP, 0) < COALESCE(R.HighestSP, 0) OR "
    "(COALESCE(SimInstalledPackages.HighestSP, 0) = COALESCE(R.HighestSP, 0) AND "
    "COALESCE(SimInstalledPackages.SPMinorVersion, 0) < COALESCE(R.SPMinorVersion, 0)) THEN 2 "
    "WHEN COALESCE(SimInstalledPackages.HighestSP, 0) > COALESCE(R.HighestSP, 0) OR "
    "(COALESCE(SimInstalledPackages.HighestSP, 0) = COALESCE(R.HighestSP, 0) AND "
    "COALESCE(SimInstalledPackages.SPMinorVersion, 0) > COALESCE(R.SPMinorVersion, 0)) THEN 4 "
    "WHEN COALESCE(SimInstalledPackages.MissingPatches, '') NOT IN ('', 'None') THEN 2 ELSE 1 END "
    "FROM SimInstalledPackages R WHERE R.ClientId = ? AND R.InstallState <> 0 AND "
    "R.simPackageID = SimInstalledPackages.simPackageID ORDER BY R.ID DESC LIMIT 1), 0) END";

// The row picked here is the one Upsert changes; older rows of the same client and package stay as
// they are.
constexpr const char* kNewest =
    "SELECT ID FROM SimInstalledPackages WHERE ClientId = ? AND simPackageID = ? ORDER BY ID "
    "DESC LIMIT 1";

// Copies a text into a new[] array that the caller owns. A database null gives a null pointer
// while an empty text gives an empty string, so the two stay distinct; a failed allocation also
// gives null instead of throwing.
char* HeapCopy(const DBValue& v) {
    if (v.isNull())
        return nullptr;
    const std::string text = v.toText();
    char* p = new (std::nothrow) char[text.size() + 1];
    if (p)
        std::memcpy(p, text.c_str(), text.size() + 1);
    return p;
}

// A value that cannot be read as an integer becomes 0, so numeric fields need no null check of
// their own.
int32_t IntOf(const DBValue& v) {
    int64_t n = 0;
    return v.toInt(&n) ? static_cast<int32_t>(n) : 0;
}

}  // namespace

// Looks up the newest row, then updates it by ID or inserts a new one, stamping InstallTime with
// the current time either way. Column names are joined into the SQL text, so they must be fixed
// names from this class; the values are bound. Columns not listed keep their content on an update.
// Setting an install state on an existing row, for instance, yields SET InstallTime = ?, ReleaseId
// = ?, Reason = ?, InstallState = ? WHERE ID = ?.
int QDInstalledPackages::Upsert(const char* function, int clientId, int packageId,
                                const std::vector<std::pair<std::string, DBValue>>& values) {
    SuiteQuery q(function, m_tran);
    int64_t id = 0;
    const int rc = q.Int(kNewest, {DBValue::Int(clientId), DBValue::Int(packageId)}, &id);
    if (rc == DB_ERROR)
        return DB_ERROR;
    std::vector<DBValue> params;
    std::string sql;
    if (rc == DB_SUCCESS) {
        sql = "UPDATE SimInstalledPackages SET InstallTime = ?";
        params.push_back(DBValue::Int(static_cast<int64_t>(std::time(nullptr))));
        for (const auto& [column, value] : values) {
            sql += ", " + column + " = ?";
            params.push_back(value);
        }
        // Placeholders are bound by position, so the ID has to be added after the column values.
        sql += " WHERE ID = ?";
        params.push_back(DBValue::Int(id));
    } else {
        std::string cols = "ClientId, simPackageID, InstallTime";
        // One mark per column: the three fixed ones here, then one more for each pair, in the same
        // order as the parameters.
        std::string marks = "?, ?, ?";
        params = {DBValue::Int(clientId), DBValue::Int(packageId),
                  DBValue::Int(static_cast<int64_t>(std::time(nullptr)))};
        for (const auto& [column, value] : values) {
            cols += ", " + column;
            marks += ", ?";
            params.push_back(value);
        }
        sql = "INSERT INTO SimInstalledPackages (" + cols + ") VALUES (" + marks + ")";
    }
    return q.Exec(sql, params);
}

int QDInstalledPackages::SetUpdateInfo(int clientId, int packageId, const FullVersion& v,
                                       const std::string& additional, const std::string& missing) {
    // Release ids are release numbers plus 5, so release 80 is stored as 85. A release of 0 or
    // less is stored as 0, which keeps an unknown release from turning into id 5.
    const long long release = v.Get(FullVersion::eRelease);
    return Upsert("QDInstalledPackages::SetUpdateInfo", clientId, packageId,
                  {{"ReleaseId", DBValue::Int(release > 0 ? release + 5 : 0)},
                   {"HighestSP", DBValue::Int(v.Get(FullVersion::eSPMajor))},
                   {"SPMinorVersion", DBValue::Int(v.Get(FullVersion::eSPMinor))},
                   {"SPText", DBValue::Text(v.formatted_str(FullVersion::eFormatFolderName))},
                   {"AdditionalPatches", DBValue::Text(additional)},
                   {"MissingPatches", DBValue::Text(missing)},
                   {"InstallState", DBValue::Int(1)}});
}

int QDInstalledPackages::ResetClientBaseline(int clientId, int, int packageId) {
    SuiteQuery q("QDInstalledPackages::ResetClientBaseline", m_tran);
    // One statement for the whole scope: each record is compared with the newest installed
    // record of its package on the central server (client 2). The scope's filter is written out
    // only where it narrows, so that the engine finds the records through the client's index
    // instead of reading the whole table.
    std::string sql = kResetBaseline;
    // These two fill the placeholders inside the CASE, the first for the central server's own rows
    // and the second for the reference row. They come first in the text, so the filter values must
    // follow: client 7 with package 0 binds 2, 2, 7.
    std::vector<DBValue> params = {DBValue::Int(kCentralServerClientId),
                                   DBValue::Int(kCentralServerClientId)};
    // With both ids 0 no filter is added and every row of the table is recomputed.
    if (clientId != 0 && packageId != 0) {
        sql += " WHERE ClientId = ? AND simPackageID = ?";
        params.push_back(DBValue::Int(clientId));
        params.push_back(DBValue::Int(packageId));
    } else if (clientId != 0) {
        sql += " WHERE ClientId = ?";
        params.push_back(DBValue::Int(clientId));
    } else if (packageId != 0) {
        sql += " WHERE simPackageID = ?";
        params.push_back(DBValue::Int(packageId));
    }
    return q.Exec(sql, params);
}

// Stores the given value without comparing anything, on every row of the client and package and
// not just the newest. A later ResetClientBaseline that covers these rows replaces it.
int QDInstalledPackages::SetBaseline(int clientId, int packageId, int baseline) {
    SuiteQuery q("QDInstalledPackages::SetBaseline", m_tran);
    return q.Exec(
        "UPDATE SimInstalledPackages SET Baseline = ? WHERE ClientId = ? AND "
        "simPackageID = ?",
        {DBValue::Int(baseline), DBValue::Int(clientId), DBValue::Int(packageId)});
}

int QDInstalledPackages::GetListOfInstalledPackages(int clientId, std::vector<int>& packageIds) {
    SuiteQuery q("QDInstalledPackages::GetListOfInstalledPackages", m_tran);
    DBRows rows;
    if (q.Rows("SELECT DISTINCT simPackageID FROM SimInstalledPackages WHERE ClientId = ? AND "
               "InstallState <> 0 ORDER BY simPackageID",
               {DBValue::Int(clientId)}, &rows) != DB_SUCCESS) {
        return DB_ERROR;
    }
    // Cleared only after the query has succeeded, so on an error the caller's list keeps its
    // earlier content.
    packageIds.clear();
    for (const auto& r : rows) packageIds.push_back(IntOf(r[0]));
    return DB_SUCCESS;
}

// Fields are taken by their position in the SELECT list, so a column added or moved there needs
// the indexes below changed with it. The caller's record is left untouched on an error or when
// there is no row.
int QDInstalledPackages::GetOneRow(int clientId, int packageId, SimInstalledPackages_t& row) {
    SuiteQuery q("QDInstalledPackages::GetOneRow", m_tran);
    DBRows rows;
    if (q.Rows("SELECT ID, ClientId, simPackageID, InstallTime, ReleaseId, HighestSP, "
               "AdditionalPatches, MissingPatches, Name, Baseline, SPMinorVersion, InstallState, "
               "SPText, UpdateText, Flags FROM SimInstalledPackages WHERE ClientId = ? AND "
               "simPackageID = ? ORDER BY ID DESC LIMIT 1",
               {DBValue::Int(clientId), DBValue::Int(packageId)}, &rows) != DB_SUCCESS) {
        return DB_ERROR;
    }
    if (rows.empty())
        return DB_NODATA;
    const DBRow& r = rows[0];
    // Has to come before the text pointers are overwritten, since the record may still hold texts
    // from an earlier read.
    row.FreeTexts();
    row.ID = IntOf(r[0]);
    row.ClientId = IntOf(r[1]);
    row.simPackageID = IntOf(r[2]);
    int64_t when = 0;
    r[3].toInt(&when);
    row.InstallTime.setFromEpoch(when);
    strncpy_s(row.InstallTimeText, row.InstallTime.text, sizeof row.InstallTimeText - 1);
    row.ReleaseId = IntOf(r[4]);
    row.HighestSP = IntOf(r[5]);
    row.AdditionalPatches = HeapCopy(r[6]);
    row.MissingPatches = HeapCopy(r[7]);
    const std::string name = r[8].toText();
    // A name longer than the field is cut to leave room for the terminator, which memcpy does not
    // add.
    const std::size_t n = std::min(name.size(), sizeof row.Name - 1);
    std::memcpy(row.Name, name.data(), n);
    row.Name[n] = '\0';
    row.Baseline = IntOf(r[9]);
    row.SPMinorVersion = IntOf(r[10]);
    row.InstallState = IntOf(r[11]);
    row.SPText = HeapCopy(r[12]);
    row.UpdateText = HeapCopy(r[13]);
    row.Flags = IntOf(r[14]);
    return DB_SUCCESS;
}

// The release id is stored as given, without the 5 that SetUpdateInfo adds, so callers pass an id
// and not a release number. A null reason is written as a database null and clears an earlier one.
int QDInstalledPackages::SetPackageInstallState(int clientId, int packageId, int releaseId,
                                                const char* reason, int state, int& outCode) {
    outCode = Upsert("QDInstalledPackages::SetPackageInstallState", clientId, packageId,
                     {{"ReleaseId", DBValue::Int(releaseId)},
                      {"Reason", reason ? DBValue::Text(reason) : DBValue::Null()},
                      {"InstallState", DBValue::Int(state)}});
    return outCode;
}

// Removes older duplicates too; otherwise the next older row would become the newest and answer
// for the package.
int QDInstalledPackages::DeletePackageInfo(int clientId, int packageId, int& outCode) {
    SuiteQuery q("QDInstalledPackages::DeletePackageInfo", m_tran);
    outCode = q.Exec("DELETE FROM SimInstalledPackages WHERE ClientId = ? AND simPackageID = ?",
                     {DBValue::Int(clientId), DBValue::Int(packageId)});
    return outCode;
}

// Having no record is a valid answer here: the 100 from GetPackageInstallState becomes success
// with installed false. On a database error installed is not set.
int QDInstalledPackages::IsPackageInstalled(int clientId, int packageId, bool& installed) {
    int state = 0;
    const int rc = GetPackageInstallState(clientId, packageId, installed, state);
    return rc == DB_ERROR ? DB_ERROR : DB_SUCCESS;
}

int QDInstalledPackages::GetPackageInstallState(int clientId, int packageId, bool& installed,
                                                int& state) {
    SuiteQuery q("QDInstalledPackages::GetPackageInstallState", m_tran);
    int64_t v = 0;
    const int rc = q.Int(
        "SELECT InstallState FROM SimInstalledPackages WHERE ClientId = ? AND simPackageID = ? "
        "ORDER BY ID DESC LIMIT 1",
        {DBValue::Int(clientId), DBValue::Int(packageId)}, &v);
    if (rc == DB_ERROR)
        return DB_ERROR;
    // Without a row the state is 0, hence not installed, and the 100 is still returned so that
    // callers can tell this from a recorded 0. Any nonzero state counts as installed.
    state = rc == DB_SUCCESS ? static_cast<int>(v) : 0;
    installed = state != 0;
    return rc;
}
