// init step: the database. Creates (or migrates) the schema of the database the instance uses
// (the SQLite file in the home unless a connection string is configured) and seeds what a fresh
// central server has: the release rows, the package catalogue, the central server as client 2
// with its installation folder (the home), the binary sets' update operating systems (one binary
// set per operating system the releases support, numbered as the operating system is), the
// central patch directory, the status and message
// rows the library looks up, and the marks of the instance the database belongs to
// (InstanceIdentity.h). Rows that exist are kept; with --force the values that name the home's
// folders follow the home, and message texts init left as placeholders get their text.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "host/init/EventMessages.h"
#include "host/init/InitSteps.h"
#include "host/init/InstanceIdentity.h"
#include "platform/base/ClientIds.h"
#include "platform/base/InstanceHome.h"
#include "platform/base/ReleaseLayout.h"
#include "platform/db/DBStatus.h"
#include "platform/db/connection/DBConnectInfo.h"
#include "platform/db/connection/DBConnection.h"
#include "platform/db/schema/DBSchema.h"
#include "platform/settings/QDPlatformInfo.h"
#include "src/shared/catalog/UpdateTables.h"
#include "src/shared/records/JobEventIds.h"

namespace host {
namespace {

using platform::db::DB_SUCCESS;
using platform::db::DBConnection;
using platform::db::DBValue;

// The central server's own client.
using platform::base::kCentralServerClientId;

// The job events of the library (JobEventIds.h). Each gets a job status (its number below the
// event base) and a message row; an operator may replace their texts, which init keeps.

class Seeder {
  public:
    Seeder(DBConnection& conn, const InitContext& ctx) : m_conn(conn), m_ctx(ctx) {}

    // Runs one insert or update; counts the rows it wrote.
    bool Write(const std::string& sql, const std::vector<DBValue>& params) {
        long long affected = 0;
        std::string err;
        if (m_conn.Execute(sql, params, nullptr, &err, &affected) != DB_SUCCESS) {
            m_ctx.err << "init: database: " << err << "\n";
            return false;
        }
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
    const InitContext& m_ctx;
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

bool SeedCentralClient(Seeder& s, const InitContext& ctx) {
    if (!s.Exists("SELECT id FROM APP_Client WHERE id = ?",
                  {DBValue::Int(kCentralServerClientId)})) {
        std::string clientName;
        std::string hostName;
        QDPlatformInfo::findHavrelClientName(clientName);
        QDPlatformInfo::getHavrelHostName(hostName);
        if (clientName.empty())
            clientName = hostName.substr(0, hostName.find('.'));
        if (!s.Write("INSERT INTO APP_Client (id, name, net_hostname, hvHostName, releaseId, GUID, "
                     "displayName, status) VALUES (?, ?, ?, ?, ?, ?, ?, 0)",
                     {DBValue::Int(kCentralServerClientId), DBValue::Text(clientName),
                      DBValue::Text(hostName), DBValue::Text(hostName),
                      DBValue::Int(platform::base::kCurrentRelease), DBValue::Text(RandomGuid()),
                      DBValue::Text(clientName)})) {
            return false;
        }
        std::string err;
        s.conn().SyncIdentity("APP_Client", "id", &err);
    }
    const std::string conflict =
        ctx.refresh ? "DO UPDATE SET attrVal = excluded.attrVal" : "DO NOTHING";
    const std::string prop =
        "INSERT INTO APP_ClientProp (clientId, attrName, attrVal) VALUES "
        "(?, ?, ?) ON CONFLICT (clientId, attrName) ";
    return s.Write(prop + conflict,
                   {DBValue::Int(kCentralServerClientId), DBValue::Text("Install Directory"),
                    DBValue::Text(ctx.home.root.string())}) &&
           s.Write(prop + "DO NOTHING", {DBValue::Int(kCentralServerClientId),
                                         DBValue::Text("PlatformTypes"), DBValue::Text("1")});
}

bool SeedGlobalParameters(Seeder& s, const InitContext& ctx) {
    const std::string conflict =
        ctx.refresh ? "DO UPDATE SET value = excluded.value" : "DO NOTHING";
    return s.Write(
        "INSERT INTO VtGlobalParam (name, value) VALUES (?, ?) ON CONFLICT (name) " + conflict,
        {DBValue::Text("Patch Directory"), DBValue::Text(ctx.home.softwareCache().string())});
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

bool SeedStatusesAndMessages(Seeder& s, const InitContext& ctx) {
    std::map<long long, std::string> known;
    for (const EventMessage& m : KnownEventMessages()) known[m.id] = m.text;
    std::vector<std::vector<DBValue>> statuses;
    std::vector<std::vector<DBValue>> messages;
    for (long long id = upd::events::kFirstJobEvent; id <= upd::events::kLastJobEvent; ++id) {
        char name[32];
        std::snprintf(name, sizeof name, "0x%08llX", id);
        const long long status = upd::events::JobStatusOfEvent(static_cast<int32_t>(id));
        const auto text = known.find(id);
        const std::string message = text != known.end() ? text->second : EventPlaceholderText(id);
        statuses.push_back(
            {DBValue::Int(status), DBValue::Int(id), DBValue::Text(std::string("Status ") + name)});
        messages.push_back({DBValue::Int(id), DBValue::Int(status), DBValue::Text(message),
                            DBValue::Int(PlaceholderCount(message))});
    }
    if (!s.WriteRows("INSERT INTO PatchClientStatus (JobStatus, MessageId, ShortName, Category)",
                     "(?, ?, ?, 0)", "ON CONFLICT (JobStatus) DO NOTHING", statuses) ||
        !s.WriteRows("INSERT INTO EvLocaleMsgs (SubsystemID, SubsystemName, LocaleID, "
                     "MessageID, MessageNum, Message, ArgCount, hasKBArticle)",
                     "(23, 'UpdatePatches', 0, ?, ?, ?, ?, 0)",
                     "ON CONFLICT (LocaleID, MessageID) DO NOTHING", messages))
        return false;
    if (!ctx.refresh)
        return true;
    // A home made before its events had texts keeps placeholders: they get their text, and a
    // text an operator wrote stays.
    for (const auto& [id, text] : known) {
        if (!s.Write("UPDATE EvLocaleMsgs SET Message = ?, ArgCount = ? WHERE LocaleID = 0 AND "
                     "MessageID = ? AND Message = ?",
                     {DBValue::Text(text), DBValue::Int(PlaceholderCount(text)), DBValue::Int(id),
                      DBValue::Text(EventPlaceholderText(id))}))
            return false;
    }
    return true;
}

// The marks of the instance the database belongs to, when it records none yet.
bool SeedInstanceMarks(Seeder& s, const std::string& caFingerprint, const std::string& keyCheck) {
    return s.WriteRows("INSERT INTO VtGlobalParam (name, value)", "(?, ?)",
                       "ON CONFLICT (name) DO NOTHING",
                       {{DBValue::Text(kInstanceCaParam), DBValue::Text(caFingerprint)},
                        {DBValue::Text(kInstanceKeyParam), DBValue::Text(keyCheck)}});
}

bool Seed(DBConnection& conn, const InitContext& ctx, long long* written) {
    std::string caFingerprint, keyCheck;
    if (!HomeInstanceMarks(ctx, &caFingerprint, &keyCheck))
        return false;
    std::string err;
    if (conn.Begin(&err) != DB_SUCCESS) {
        ctx.err << "init: database: " << err << "\n";
        return false;
    }
    Seeder s(conn, ctx);
    const bool ok = SeedReleases(s) && SeedPackageCatalogue(s) && SeedUpdateOperatingSystems(s) &&
                    SeedCentralClient(s, ctx) && SeedGlobalParameters(s, ctx) &&
                    SeedStatusesAndMessages(s, ctx) &&
                    SeedInstanceMarks(s, caFingerprint, keyCheck);
    if (!ok) {
        conn.Rollback(&err);
        return false;
    }
    if (conn.Commit(&err) != DB_SUCCESS) {
        ctx.err << "init: database: " << err << "\n";
        return false;
    }
    *written = s.written();
    return true;
}

}  // namespace

bool InitDatabase(const InitContext& ctx) {
    platform::base::SetInstanceHome(ctx.home.root);
    const std::string text = platform::db::CurrentDBConnectionString();
    platform::db::DBConnectInfo info;
    std::string err;
    if (!platform::db::ParseConnectionString(text, &info, &err)) {
        ctx.err << "init: database: " << err << "\n";
        return false;
    }
    auto conn = DBConnection::Open(info, &err);
    if (!conn) {
        ctx.err << "init: database: " << err << "\n";
        return false;
    }
    int before = 0;
    int after = 0;
    if (platform::db::ReadSchemaVersion(*conn, &before, &err) != DB_SUCCESS ||
        platform::db::EnsureSchema(*conn, &err) != DB_SUCCESS ||
        platform::db::ReadSchemaVersion(*conn, &after, &err) != DB_SUCCESS) {
        ctx.err << "init: database: " << err << "\n";
        return false;
    }
    long long written = 0;
    if (!Seed(*conn, ctx, &written))
        return false;
    // The database file and SQLite's side files are the owner's alone, whatever the umask.
    if (info.engine == platform::db::DBEngine::SQLite) {
        for (const std::string& file : {info.target, info.target + "-wal", info.target + "-shm"}) {
            if (::chmod(file.c_str(), 0600) != 0 && errno != ENOENT) {
                ctx.err << "init: database: cannot restrict " << file << ": "
                        << std::strerror(errno) << "\n";
                return false;
            }
        }
    }
    const char* what = before == 0 ? "created" : before < after ? "migrated" : "up to date";
    ctx.out << "init: database: schema version " << after << " " << what << " ("
            << platform::db::RedactConnectionString(text) << "), " << written << " row(s) seeded\n";
    return true;
}

}  // namespace host
