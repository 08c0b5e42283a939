/*
 * Reads and replaces the one download configuration row. The read separates a failure (false) from
 * nothing configured (true with an empty optional). The write deletes the row and inserts a new
 * one in a transaction, so columns that DownloadSource does not carry get the fixed values of the
 * INSERT and lose what they held.
 */
#include "src/db/operator/DownloadSourceRecord.h"

#include "platform/db/DBStatus.h"
#include "platform/db/connection/DBConnection.h"
#include "src/db/operator/OperatorSettings.h"
#include "src/db/operator/RowValues.h"

namespace upd::db {
namespace {

using platform::db::DB_SUCCESS;
using platform::db::DBConnection;
using platform::db::DBValue;
using rows::TextOf;

}  // namespace

bool ReadDownloadSource(DBConnection& db, std::optional<DownloadSource>* source, std::string* why) {
    platform::db::DBRows found;
    if (db.Execute("SELECT DownloadProtocol, FTPSite, FTPUsername, FTPPassword, FTPUsePassive, "
                   "HTTPSite, ConfigURLPrefix FROM PatchDownloadConfig WHERE id = 1",
                   {}, &found, why) != DB_SUCCESS)
        return false;
    // The reset comes after the query, so a failed read leaves the caller's value alone.
    source->reset();
    if (found.empty() || TextOf(found[0][0]).empty())
        return true;
    // The indexes follow the column order of the SELECT. For FTPUsePassive any text but "0", even
    // an empty one, reads as passive.
    const auto& r = found[0];
    *source = DownloadSource{TextOf(r[0]),        TextOf(r[1]), TextOf(r[2]), TextOf(r[3]),
                             TextOf(r[4]) != "0", TextOf(r[5]), TextOf(r[6])};
    return true;
}

bool StoreDownloadSource(DBConnection& db, const DownloadSource& source, std::string* why) {
    // Read before Begin, so the transaction spans just the delete and the insert.
    const std::string cache = ReadPatchDirectory(db);
    if (db.Begin(why) != DB_SUCCESS)
        return false;
    const bool written =
        db.Execute("DELETE FROM PatchDownloadConfig WHERE id = 1", {}, nullptr, why) ==
            DB_SUCCESS &&
        db.Execute(
            "INSERT INTO PatchDownloadConfig (id, DownloadProtocol, HVCacheDirectory, FTPSite, "
            "FTPUsername, FTPPassword, FTPUsePassive, HTTPSite, HTTPUseToken, ConfigURLPrefix, "
            "DownloadDelayDays, TrelloxID, modified) VALUES (1, ?, ?, ?, ?, ?, ?, ?, 0, ?, 0, 0, "
            "0)",
            {DBValue::Text(source.protocol), DBValue::Text(cache), DBValue::Text(source.ftpSite),
             DBValue::Text(source.ftpUser), DBValue::Text(source.ftpPassword),
             DBValue::Int(source.ftpPassive ? 1 : 0), DBValue::Text(source.httpSite),
             DBValue::Text(source.listsUrl)},
            nullptr, why) == DB_SUCCESS;
    // The rollback's own message is dropped, which keeps the failed statement's reason in `why`.
    if (!written) {
        std::string ignored;
        db.Rollback(&ignored);
        return false;
    }
    return db.Commit(why) == DB_SUCCESS;
}

}  // namespace upd::db
