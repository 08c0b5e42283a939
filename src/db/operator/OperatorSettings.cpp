/*
 * Reads and writes operator settings in the global parameter table, and the central server's
 * client row and installed-package records. A setting or row that isn't there is not an error: the
 * readers still succeed, mostly with "" or 0, and report failure only when the statement itself
 * fails. The updates of central records pass back a changed-row count, which is how a caller
 * learns that no row was there to update. The grouped readers append to the caller's list instead
 * of replacing it.
 */
#include "src/db/operator/OperatorSettings.h"

#include "platform/base/ClientIds.h"
#include "platform/db/DBStatus.h"
#include "platform/db/connection/DBConnection.h"
#include "platform/suite/SuiteQuery.h"
#include "src/db/operator/RowValues.h"

namespace upd::db {
namespace {

using platform::base::kCentralServerClientId;
using platform::db::DB_SUCCESS;
using platform::db::DBConnection;
using platform::db::DBRows;
using platform::db::DBValue;
using rows::IntOf;
using rows::TextOf;

}  // namespace

// Compares characters, not a number: "", "0" and "00" give false, while "1", "010" and any other
// text with a character besides '0' give true.
bool IsNewDownloadModel(const std::string& value) {
    return !value.empty() && value.find_first_not_of('0') != std::string::npos;
}

// A missing parameter and a NULL value both read as "", which IsNewDownloadModel takes as not new.
bool ReadDownloadModel(DBConnection& db, std::string* value, std::string* why) {
    DBRows found;
    if (db.Execute("SELECT value FROM VtGlobalParam WHERE name = ?",
                   {DBValue::Text(kDownloadModelSetting)}, &found, why) != DB_SUCCESS)
        return false;
    *value = found.empty() ? "" : TextOf(found[0][0]);
    return true;
}

// The conflict clause relies on name being unique in the table. The value is stored as given,
// without a check of its form.
bool StoreDownloadModel(DBConnection& db, const std::string& value, std::string* why) {
    return db.Execute(
               "INSERT INTO VtGlobalParam (name, value) VALUES (?, ?) ON CONFLICT (name) DO "
               "UPDATE SET value = excluded.value",
               {DBValue::Text(kDownloadModelSetting), DBValue::Text(value)}, nullptr,
               why) == DB_SUCCESS;
}

// Each output is written only when its parameter has a row, so the caller must set both to their
// defaults beforehand. The reason is written without a null test, so `why` must point to a string.
bool ReadCacheSettings(std::string* patchDirectory, bool* newDownload, std::string* why) {
    platform::suite::SuiteQuery query("host sync-cache", nullptr);
    DBRows found;
    if (query.Rows("SELECT name, value FROM VtGlobalParam WHERE name IN (?, ?)",
                   {DBValue::Text(kPatchDirectorySetting), DBValue::Text(kDownloadModelSetting)},
                   &found) != DB_SUCCESS) {
        *why = query.error();
        return false;
    }
    // The rows come in no fixed order, so the name decides where each value goes. The statement
    // asks for just two names, so the else branch is the download model.
    for (const auto& row : found) {
        const std::string value = TextOf(row[1]);
        if (row[0].toText() == kPatchDirectorySetting)
            *patchDirectory = value;
        else
            *newDownload = IsNewDownloadModel(value);
    }
    return true;
}

// The reason for a failure stays in a local string and is dropped; the caller sees only "".
std::string ReadPatchDirectory(DBConnection& db) {
    DBRows found;
    std::string why;
    if (db.Execute("SELECT value FROM VtGlobalParam WHERE name = ?",
                   {DBValue::Text(kPatchDirectorySetting)}, &found, &why) != DB_SUCCESS ||
        found.empty())
        return "";
    return TextOf(found[0][0]);
}

// Pass an empty list, since groups are added to what it holds. Three records with one service pack
// and release plus one with another give two entries, counting 3 and 1. Records with a NULL SPText
// form a group that reads as "".
bool ReadCentralVersions(DBConnection& db, std::vector<CentralVersionRecords>* versions,
                         std::string* why) {
    DBRows found;
    if (db.Execute("SELECT SPText, ReleaseId, COUNT(*) FROM SimInstalledPackages WHERE ClientId = "
                   "? GROUP BY SPText, ReleaseId ORDER BY ReleaseId DESC, SPText",
                   {DBValue::Int(kCentralServerClientId)}, &found, why) != DB_SUCCESS)
        return false;
    for (const auto& row : found)
        versions->push_back({TextOf(row[0]), IntOf(row[1]), IntOf(row[2])});
    return true;
}

// Also appends. NULL baselines are grouped apart from 0 but read as 0, so status 0 can appear in
// two entries.
bool CountClientBaselines(DBConnection& db, std::vector<BaselineCount>* counts, std::string* why) {
    DBRows found;
    if (db.Execute("SELECT Baseline, COUNT(*) FROM SimInstalledPackages WHERE ClientId <> ? "
                   "GROUP BY Baseline ORDER BY Baseline",
                   {DBValue::Int(kCentralServerClientId)}, &found, why) != DB_SUCCESS)
        return false;
    for (const auto& row : found) counts->push_back({IntOf(row[0]), IntOf(row[1])});
    return true;
}

// True with 0 doesn't prove that the client row exists; ReadCentralAddress tells that through its
// exists flag.
bool ReadCentralRelease(DBConnection& db, int64_t* releaseId, std::string* why) {
    DBRows found;
    if (db.Execute("SELECT releaseId FROM APP_Client WHERE id = ?",
                   {DBValue::Int(kCentralServerClientId)}, &found, why) != DB_SUCCESS)
        return false;
    *releaseId = found.empty() ? 0 : IntOf(found[0][0]);
    return true;
}

// The filter is the client alone, so every package record of the central server takes the same
// four values. The text is not compared with major and minor, so the caller has to pass a matching
// set.
bool StoreCentralVersion(DBConnection& db, const CentralVersion& version, long long* changed,
                         std::string* why) {
    return db.Execute(
               "UPDATE SimInstalledPackages SET ReleaseId = ?, HighestSP = ?, "
               "SPMinorVersion = ?, SPText = ? WHERE ClientId = ?",
               {DBValue::Int(version.releaseId), DBValue::Int(version.major),
                DBValue::Int(version.minor), DBValue::Text(version.text),
                DBValue::Int(kCentralServerClientId)},
               nullptr, why, changed) == DB_SUCCESS;
}

bool ReadCentralAddress(DBConnection& db, CentralAddress* address, std::string* why) {
    DBRows found;
    if (db.Execute("SELECT net_hostname, qddPort FROM APP_Client WHERE id = ?",
                   {DBValue::Int(kCentralServerClientId)}, &found, why) != DB_SUCCESS)
        return false;
    // Separates a missing row from one whose columns are NULL. Without a row, host name and port
    // keep the values the caller passed in.
    address->exists = !found.empty();
    if (address->exists) {
        address->hostName = TextOf(found[0][0]);
        address->port = IntOf(found[0][1]);
    }
    return true;
}

// An empty name is stored as empty text rather than NULL; ReadCentralAddress returns "" for both.
bool StoreCentralHostName(DBConnection& db, const std::string& hostName, long long* changed,
                          std::string* why) {
    return db.Execute("UPDATE APP_Client SET net_hostname = ? WHERE id = ?",
                      {DBValue::Text(hostName), DBValue::Int(kCentralServerClientId)}, nullptr, why,
                      changed) == DB_SUCCESS;
}

bool StoreCentralPort(DBConnection& db, std::optional<int> port, long long* changed,
                      std::string* why) {
    // No port is stored as NULL, which clears an earlier one, and ReadCentralAddress then returns
    // 0. A port of 5000 is stored and read back as 5000.
    return db.Execute(
               "UPDATE APP_Client SET qddPort = ? WHERE id = ?",
               {port ? DBValue::Int(*port) : DBValue::Null(), DBValue::Int(kCentralServerClientId)},
               nullptr, why, changed) == DB_SUCCESS;
}

}  // namespace upd::db
