// Appliance operating systems of clients and the appliance patches committed by the download
// engine.
#include <set>
#include <string>

#include "platform/base/ClientIds.h"
#include "platform/db/DBStatus.h"
#include "platform/dbcatalog/procedures/common/ProcedureSupport.h"
#include "platform/dbcatalog/procedures/download/DownloadProcedures.h"

namespace platform::db::procedures {
namespace {

// Lists the appliance operating systems that clients run and keeps the committed appliance
// versions in step with them. A commit stores the configuration document and rebuilds
// PatchApplianceVersion from the comma-separated names, with each row not eligible. The
// eligibility pass then matches those names against simClientApplianceOS, so it has to run after a
// commit before any new row can count as eligible. The procedures share no memory: state passes
// between them through the tables, and answers go out through call.rows.
constexpr int64_t kWholeDomain = 0;
using platform::base::kCentralServerClientId;

// "a, b,,c" -> {"a", "b", "c"}: items trimmed, empty ones dropped, duplicates once.
std::set<std::string> SplitNames(const std::string& text) {
    std::set<std::string> names;
    std::size_t start = 0;
    // The bound includes text.size(), so an empty text or one ending in a comma gets a last pass
    // with an empty item, which is dropped.
    while (start <= text.size()) {
        std::size_t end = text.find(',', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string item = text.substr(start, end - start);
        const std::size_t b = item.find_first_not_of(" \t\r\n");
        if (b != std::string::npos) {
            const std::size_t e = item.find_last_not_of(" \t\r\n");
            names.insert(item.substr(b, e - b + 1));
        }
        // Stepping past the comma also ends the loop: after the last item end is text.size(), so
        // start becomes one more than that.
        start = end + 1;
    }
    return names;
}

}  // namespace

int SimGetApplianceOSes(DBProcedureCall& call) {
    int64_t clientId = 0;
    if (!InputInt(call, 0, &clientId))
        return DB_ERROR;
    DBRows rows;
    if (Query(call,
              "SELECT DISTINCT clientId, OSNameVersion, MainOSType FROM simClientApplianceOS "
              "ORDER BY OSNameVersion, MainOSType",
              {}, &rows) != DB_SUCCESS) {
        return DB_ERROR;
    }
    std::set<int64_t> clients;
    // Ids 0 and 2 skip the client filter altogether, so the set of clients stays empty and is not
    // consulted.
    const bool all = clientId == kWholeDomain || clientId == kCentralServerClientId;
    if (!all) {
        clients.insert(clientId);
        if (ReadClientsOfCache(call, clientId, &clients) != DB_SUCCESS)
            return DB_ERROR;
    }
    // DISTINCT in the query still leaves one row per client, so the same name and type can come
    // back for several clients. The set only detects repeats; the output order is that of the
    // query.
    std::set<std::pair<std::string, int64_t>> seen;
    for (const auto& r : rows) {
        if (!all && !clients.count(IntOf(r[0])))
            continue;
        const std::string name = TextOf(r[1]);
        const int64_t type = IntOf(r[2]);
        if (seen.insert({name, type}).second)
            call.rows.push_back({DBValue::Text(name), DBValue::Int(type)});
    }
    return DB_SUCCESS;
}

int PatchApplianceCommit(DBProcedureCall& call) {
    std::string config;
    std::string versions;
    if (!InputText(call, 0, &config) || !InputText(call, 1, &versions))
        return DB_ERROR;
    // Both statements below take their placeholders in this order, document, versions, time, so
    // one list serves the two.
    const std::vector<DBValue> values = {DBValue::Text(config), DBValue::Text(versions),
                                         DBValue::Int(NowSeconds())};
    long long changed = 0;
    if (Exec(call,
             "UPDATE PatchApplianceConfig SET ConfigXml = ?, Versions = ?, modified = ? WHERE id "
             "= 1",
             values, &changed) != DB_SUCCESS) {
        return DB_ERROR;
    }
    // The configuration is a single row with id 1. It is inserted only when the update touched
    // nothing, which is the case on the first commit.
    if (changed == 0 &&
        Exec(call,
             "INSERT INTO PatchApplianceConfig (id, ConfigXml, Versions, modified) VALUES (1, ?, "
             "?, ?)",
             values) != DB_SUCCESS) {
        return DB_ERROR;
    }
    // The committed versions replace the earlier ones; their eligibility is computed afterwards.
    if (Exec(call, "DELETE FROM PatchApplianceVersion", {}) != DB_SUCCESS)
        return DB_ERROR;
    // An empty version list is valid: the table stays cleared and the answer is 0. For "v1,
    // v2,,v1" two rows are added and the answer is 2, since repeats and blanks do not count.
    const std::set<std::string> names = SplitNames(versions);
    for (const auto& name : names) {
        if (Exec(call,
                 "INSERT INTO PatchApplianceVersion (Name, MainOSType, IsEligible) VALUES (?, 0, "
                 "0)",
                 {DBValue::Text(name)}) != DB_SUCCESS) {
            return DB_ERROR;
        }
    }
    call.rows.push_back({DBValue::Int(static_cast<int64_t>(names.size()))});
    return DB_SUCCESS;
}

// Looks up each committed name separately and writes its row whether or not a client uses it, so a
// version no client runs any more drops back to 0 in both columns.
int PatchUpdateApplianceEligibility(DBProcedureCall& call) {
    DBRows versions;
    if (Query(call, "SELECT Name FROM PatchApplianceVersion ORDER BY Name", {}, &versions) !=
        DB_SUCCESS) {
        return DB_ERROR;
    }
    long long changed = 0;
    for (const auto& v : versions) {
        DBRows used;
        // A name may be recorded with several main OS types; ordering with LIMIT 1 makes the
        // lowest one the stored value, so repeated runs agree.
        if (Query(call,
                  "SELECT MainOSType FROM simClientApplianceOS WHERE OSNameVersion = ? ORDER BY "
                  "MainOSType LIMIT 1",
                  {v[0]}, &used) != DB_SUCCESS) {
            return DB_ERROR;
        }
        const bool eligible = !used.empty();
        long long n = 0;
        if (Exec(call,
                 "UPDATE PatchApplianceVersion SET IsEligible = ?, MainOSType = ? WHERE Name = ?",
                 {DBValue::Int(eligible ? 1 : 0), DBValue::Int(eligible ? IntOf(used[0][0]) : 0),
                  v[0]},
                 &n) != DB_SUCCESS) {
            return DB_ERROR;
        }
        // The answer adds up the rows each update reports, including those for versions that
        // turned out not eligible.
        changed += n;
    }
    call.rows.push_back({DBValue::Int(changed)});
    return DB_SUCCESS;
}

}  // namespace platform::db::procedures
