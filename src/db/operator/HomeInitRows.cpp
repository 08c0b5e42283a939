#include "src/db/operator/HomeInitRows.h"

#include <algorithm>
#include <cstdio>
#include <random>

#include "platform/base/ClientIds.h"
#include "platform/base/ReleaseLayout.h"
#include "platform/db/DBStatus.h"
#include "platform/db/connection/DBConnection.h"
#include "src/db/operator/OperatorSettings.h"
#include "src/shared/catalog/UpdateTables.h"
#include "src/shared/records/JobEventIds.h"

namespace upd::db {
namespace {

using platform::base::kCentralServerClientId;
using platform::db::DB_SUCCESS;
using platform::db::DBConnection;
using platform::db::DBValue;

// The statements of one seeding on one connection; the first failure's reason is kept.
class Seeder {
  public:
    Seeder(DBConnection& conn, std::string* why) : m_conn(conn), m_why(why) {}

    // Runs one insert or update; counts the rows it wrote.
    bool Write(const std::string& sql, const std::vector<DBValue>& params) {
        long long affected = 0;
        if (m_conn.Execute(sql, params, nullptr, m_why, &affected) != DB_SUCCESS)
            return false;
        m_written += affected;
        return true;
    }
    // Inserts `rows` through one multi-row statement per batch: "<head> VALUES <row>, <row>, ...
    // <tail>", each <row> the marks of `rowMarks`. One statement per row would cost a round trip
    // (and on PostgreSQL a savepoint) for each of the thousand rows a fresh database gets.
    bool WriteRows(const std::string& head, const std::string& rowMarks, const std::string& tail,
                   const std::vector<std::vector<DBValue>>& rows) {
        for (std::size_t first = 0; first < rows.size(); first += kRowsPerStatement) {
            const std::size_t end = std::min(rows.size(), first + kRowsPerStatement);
            std::string sql = head + " VALUES ";
            std::vector<DBValue> params;
            for (std::size_t i = first; i < end; ++i) {
                sql += (i == first ? "" : ", ") + rowMarks;
                params.insert(params.end(), rows[i].begin(), rows[i].end());
            }
            if (!Write(sql + " " + tail, params))
                return false;
        }
        return true;
    }
    bool Exists(const std::string& sql, const std::vector<DBValue>& params) {
        platform::db::DBRows rows;
        std::string err;
        return m_conn.Execute(sql, params, &rows, &err) == DB_SUCCESS && !rows.empty();
    }
    long long written() const { return m_written; }
    DBConnection& conn() { return m_conn; }

  private:
    // Small enough for the bound-value limit of any SQLite build (999).
    static constexpr std::size_t kRowsPerStatement = 100;

    DBConnection& m_conn;
    std::string* m_why;
    long long m_written = 0;
};

std::string RandomGuid() {
    std::random_device rd;
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < 32; ++i) out += hex[rd() % 16];
    return out;
}

bool SeedReleases(Seeder& s) {
    return s.WriteRows("INSERT INTO simAllVeltraneRel (id, release, buildNum)", "(?, ?, ?)",
                       "ON CONFLICT (id) DO NOTHING",
                       {{DBValue::Int(16), DBValue::Text("11.0"), DBValue::Int(80)},
                        {DBValue::Int(15), DBValue::Text("10.0"), DBValue::Int(0)},
                        {DBValue::Int(14), DBValue::Text("9.0"), DBValue::Int(0)}});
}

bool SeedCentralClient(Seeder& s, const HomeSeed& seed) {
    if (!s.Exists("SELECT id FROM APP_Client WHERE id = ?",
                  {DBValue::Int(kCentralServerClientId)})) {
        if (!s.Write("INSERT INTO APP_Client (id, name, net_hostname, hvHostName, releaseId, GUID, "
                     "displayName, status) VALUES (?, ?, ?, ?, ?, ?, ?, 0)",
                     {DBValue::Int(kCentralServerClientId), DBValue::Text(seed.clientName),
                      DBValue::Text(seed.hostName), DBValue::Text(seed.hostName),
                      DBValue::Int(platform::base::kCurrentRelease), DBValue::Text(RandomGuid()),
                      DBValue::Text(seed.clientName)})) {
            return false;
        }
        std::string err;
        s.conn().SyncIdentity("APP_Client", "id", &err);
    }
    const std::string conflict =
        seed.refresh ? "DO UPDATE SET attrVal = excluded.attrVal" : "DO NOTHING";
    const std::string prop =
        "INSERT INTO APP_ClientProp (clientId, attrName, attrVal) VALUES "
        "(?, ?, ?) ON CONFLICT (clientId, attrName) ";
    return s.Write(prop + conflict,
                   {DBValue::Int(kCentralServerClientId), DBValue::Text("Install Directory"),
                    DBValue::Text(seed.installDirectory)}) &&
           s.Write(prop + "DO NOTHING", {DBValue::Int(kCentralServerClientId),
                                         DBValue::Text("PlatformTypes"), DBValue::Text("1")});
}

bool SeedGlobalParameters(Seeder& s, const HomeSeed& seed) {
    const std::string conflict =
        seed.refresh ? "DO UPDATE SET value = excluded.value" : "DO NOTHING";
    return s.Write(
        "INSERT INTO VtGlobalParam (name, value) VALUES (?, ?) ON CONFLICT (name) " + conflict,
        {DBValue::Text(kPatchDirectorySetting), DBValue::Text(seed.patchDirectory)});
}

// The packages the system's install media carry (the sample generator writes the same ids and
// names into the update INI files it makes). A site's own packages are the suite's to add.
bool SeedPackageCatalogue(Seeder& s) {
    return s.WriteRows(
        "INSERT INTO simPackage (id, Name, DisplayName)", "(?, ?, ?)",
        "ON CONFLICT (id) DO NOTHING",
        {{DBValue::Int(1), DBValue::Text("Base"), DBValue::Text("Base")},
         {DBValue::Int(51), DBValue::Text("MediaAgent"), DBValue::Text("Media Agent")},
         {DBValue::Int(702), DBValue::Text("FileSystemCore"), DBValue::Text("File System Core")},
         {DBValue::Int(703), DBValue::Text("FileSystem"), DBValue::Text("File System")}});
}

// The update operating system of each binary set: without these rows no lookup by operating
// system finds the central cache's own service pack or its download sides. The system's binary
// sets are numbered as the operating systems they are built for (the install media and the
// download lists name them so), one for each operating system the current releases support; a
// row an operator changed stays.
bool SeedUpdateOperatingSystems(Seeder& s) {
    SetOSTypesInfo();
    std::vector<std::vector<DBValue>> rows;
    for (const TK_OSType& os : OSTypesInfo) {
        if (os.id > 0 && os.supported == 1)
            rows.push_back({DBValue::Int(os.id), DBValue::Int(os.id), DBValue::Int(os.id)});
    }
    return s.WriteRows("INSERT INTO PatchUpdateOS (BinarySetID, UpdateOSID, NewUpdateOSID)",
                       "(?, ?, ?)", "ON CONFLICT (BinarySetID) DO NOTHING", rows);
}

// Each job event gets a job status (its number below the event base) and a message row; an
// operator may replace their texts, which are kept.
bool SeedStatusesAndMessages(Seeder& s, const HomeSeed& seed) {
    std::vector<std::vector<DBValue>> statuses;
    std::vector<std::vector<DBValue>> messages;
    for (const EventMessageSeed& event : seed.events) {
        char name[32];
        std::snprintf(name, sizeof name, "0x%08llX", static_cast<long long>(event.id));
        const long long status = upd::events::JobStatusOfEvent(static_cast<int32_t>(event.id));
        statuses.push_back({DBValue::Int(status), DBValue::Int(event.id),
                            DBValue::Text(std::string("Status ") + name)});
        messages.push_back({DBValue::Int(event.id), DBValue::Int(status), DBValue::Text(event.text),
                            DBValue::Int(event.argCount)});
    }
    if (!s.WriteRows("INSERT INTO PatchClientStatus (JobStatus, MessageId, ShortName, Category)",
                     "(?, ?, ?, 0)", "ON CONFLICT (JobStatus) DO NOTHING", statuses) ||
        !s.WriteRows("INSERT INTO EvLocaleMsgs (SubsystemID, SubsystemName, LocaleID, "
                     "MessageID, MessageNum, Message, ArgCount, hasKBArticle)",
                     "(23, 'UpdatePatches', 0, ?, ?, ?, ?, 0)",
                     "ON CONFLICT (LocaleID, MessageID) DO NOTHING", messages))
        return false;
    if (!seed.refresh)
        return true;
    // A home made before its events had texts keeps placeholders: they get their text, and a
    // text an operator wrote stays.
    for (const EventMessageSeed& event : seed.events) {
        if (event.known &&
            !s.Write("UPDATE EvLocaleMsgs SET Message = ?, ArgCount = ? WHERE LocaleID = 0 AND "
                     "MessageID = ? AND Message = ?",
                     {DBValue::Text(event.text), DBValue::Int(event.argCount),
                      DBValue::Int(event.id), DBValue::Text(event.placeholder)}))
            return false;
    }
    return true;
}

// The marks of the instance the database belongs to, when it records none yet.
bool SeedInstanceMarks(Seeder& s, const HomeSeed& seed) {
    return s.WriteRows("INSERT INTO VtGlobalParam (name, value)", "(?, ?)",
                       "ON CONFLICT (name) DO NOTHING",
                       {{DBValue::Text(kInstanceCaParam), DBValue::Text(seed.caFingerprint)},
                        {DBValue::Text(kInstanceKeyParam), DBValue::Text(seed.keyCheck)}});
}

}  // namespace

bool SeedHomeRows(DBConnection& db, const HomeSeed& seed, long long* written, std::string* why) {
    if (db.Begin(why) != DB_SUCCESS)
        return false;
    Seeder s(db, why);
    const bool ok = SeedReleases(s) && SeedPackageCatalogue(s) && SeedUpdateOperatingSystems(s) &&
                    SeedCentralClient(s, seed) && SeedGlobalParameters(s, seed) &&
                    SeedStatusesAndMessages(s, seed) && SeedInstanceMarks(s, seed);
    if (!ok) {
        std::string ignored;
        db.Rollback(&ignored);
        return false;
    }
    if (db.Commit(why) != DB_SUCCESS)
        return false;
    *written = s.written();
    return true;
}

bool ReadInstanceMarks(DBConnection& db, std::string* caFingerprint, std::string* keyCheck,
                       bool* recorded, std::string* why) {
    platform::db::DBRows rows;
    if (db.Execute("SELECT name, value FROM VtGlobalParam WHERE name IN (?, ?)",
                   {DBValue::Text(kInstanceCaParam), DBValue::Text(kInstanceKeyParam)}, &rows,
                   why) != DB_SUCCESS)
        return false;
    for (const auto& row : rows) {
        const std::string value = row[1].isNull() ? std::string() : row[1].toText();
        (row[0].toText() == kInstanceCaParam ? *caFingerprint : *keyCheck) = value;
        *recorded = *recorded || !value.empty();
    }
    return true;
}

}  // namespace upd::db
