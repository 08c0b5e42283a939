/*
 * Finds client records by name and writes changes to them. The lookup picks its statement by kind
 * and runs it through a query object of its own, while the store functions run on the caller's
 * connection. The two that replace a record share one helper that wraps a delete and an insert in
 * a transaction; the address change is a single UPDATE and opens none.
 */
#include "src/db/operator/ClientRecords.h"

#include <vector>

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
using platform::db::DBValue;

constexpr const char* kForceClientSideDownload = "ForceClientSideDownload";

// The statement of each lookup: its parameters are the name, then (where it has one) the central
// server's id.
const char* LookupSql(ClientByName kind) {
    // The number of ? marks in each statement must match what FindClientByName binds: one for
    // AnyClient and LowestClient, two for the others. A new kind needs a case here and, if it
    // takes the name alone, an exception there.
    switch (kind) {
        case ClientByName::AnyClient:
            return "SELECT id FROM APP_Client WHERE name = ?";
        case ClientByName::LowestClient:
            return "SELECT id FROM APP_Client WHERE name = ? ORDER BY id LIMIT 1";
        case ClientByName::RemoteCacheClient:
            return "SELECT c.id FROM APP_Client c JOIN PatchUpdateAgentInfo a ON a.clientId = "
                   "c.id WHERE c.name = ? AND c.id <> ?";
        case ClientByName::RemoteCacheHolder:
            return "SELECT a.clientId FROM PatchUpdateAgentInfo a JOIN APP_Client c ON c.id = "
                   "a.clientId WHERE c.name = ? AND a.isDeleted = 0 AND a.clientId <> ?";
        case ClientByName::RemoteCacheAgent:
            return "SELECT a.id FROM PatchUpdateAgentInfo a JOIN APP_Client c ON c.id = "
                   "a.clientId WHERE c.name = ? AND a.isDeleted = 0 AND a.clientId <> ?";
    }
    return nullptr;
}

// Runs the two statements of one change as a transaction on `db`.
template <typename Statements>
bool InOneTransaction(DBConnection& db, std::string* why, Statements statements) {
    // When Begin fails there is no transaction to undo, so this path returns without a rollback.
    if (db.Begin(why) != DB_SUCCESS)
        return false;
    // The order of the && matters: Commit runs only after the statements succeed, and a failure of
    // either falls through to the rollback.
    if (statements() && db.Commit(why) == DB_SUCCESS)
        return true;
    // The rollback reports into a separate string so that `why` keeps the reason of the statement
    // or commit that failed.
    std::string ignored;
    db.Rollback(&ignored);
    return false;
}

}  // namespace

std::optional<int64_t> FindClientByName(ClientByName kind, const std::string& name,
                                        std::string* why) {
    // An empty `why` beside std::nullopt means that no record matched, so text left from an
    // earlier call must go first.
    why->clear();
    std::vector<DBValue> params = {DBValue::Text(name)};
    if (kind != ClientByName::AnyClient && kind != ClientByName::LowestClient)
        params.push_back(DBValue::Int(kCentralServerClientId));
    platform::suite::SuiteQuery query("host client lookup", nullptr);
    platform::db::DBRows found;
    // A failed query must not leave `why` empty, or the caller would take it for a name without a
    // match; hence the fallback text.
    if (query.Rows(LookupSql(kind), params, &found) != DB_SUCCESS) {
        *why = query.error().empty() ? std::string("the query failed") : query.error();
        return std::nullopt;
    }
    if (found.empty())
        return std::nullopt;
    // Only the first row counts. When several clients share a name, LowestClient is the one kind
    // whose ORDER BY settles which that is.
    return found.front().empty() ? 0 : rows::IntOf(found.front()[0]);
}

bool StoreClientAddress(DBConnection& db, const std::string& name, const std::string& hostName,
                        std::optional<int> port, long long* changed, std::string* why) {
    // The row is matched by name alone, so clients that share it all change and `changed` can
    // exceed 1. Without a port, NULL overwrites the one stored before.
    return db.Execute("UPDATE APP_Client SET net_hostname = ?, qddPort = ? WHERE name = ?",
                      {DBValue::Text(hostName), port ? DBValue::Int(*port) : DBValue::Null(),
                       DBValue::Text(name)},
                      nullptr, why, changed) == DB_SUCCESS;
}

bool StoreApplianceEdition(DBConnection& db, int64_t clientId, const std::string& edition,
                           int mainOSType, std::string* why) {
    // A second run leaves the same single row.
    return InOneTransaction(db, why, [&] {
        // The delete is limited to this edition, so the client's rows for other editions stay.
        return db.Execute(
                   "DELETE FROM simClientApplianceOS WHERE clientId = ? AND "
                   "OSNameVersion = ?",
                   {DBValue::Int(clientId), DBValue::Text(edition)}, nullptr, why) == DB_SUCCESS &&
               db.Execute(
                   "INSERT INTO simClientApplianceOS (clientId, OSNameVersion, "
                   "MainOSType) VALUES (?, ?, ?)",
                   {DBValue::Int(clientId), DBValue::Text(edition), DBValue::Int(mainOSType)},
                   nullptr, why) == DB_SUCCESS;
    });
}

bool StoreForceClientSideDownload(DBConnection& db, int64_t clientId, bool on, std::string* why) {
    // The services read the property's name without regard to case.
    return InOneTransaction(db, why, [&] {
        // Lowering both sides also removes a row spelled "forceclientsidedownload". If it stayed,
        // the client would have two rows for one property, and a reader that ignores case could
        // pick up the old value.
        return db.Execute(
                   "DELETE FROM APP_ClientProp WHERE clientId = ? AND lower(attrName) = "
                   "lower(?)",
                   {DBValue::Int(clientId), DBValue::Text(kForceClientSideDownload)}, nullptr,
                   why) == DB_SUCCESS &&
               db.Execute(
                   "INSERT INTO APP_ClientProp (clientId, attrName, attrVal, modified) "
                   "VALUES (?, ?, ?, 0)",
                   {DBValue::Int(clientId), DBValue::Text(kForceClientSideDownload),
                    DBValue::Text(on ? "1" : "0")},
                   nullptr, why) == DB_SUCCESS;
    });
}

}  // namespace upd::db
