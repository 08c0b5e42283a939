// init step: the database. Creates (or migrates) the schema of the database the instance uses
// (the SQLite file in the home unless a connection string is configured) and seeds what a fresh
// central server has (src/db/operator/HomeInitRows.h): the release rows, the package catalogue,
// the central server as its own client with its installation folder (the home), the binary sets'
// update operating systems, the central patch directory, a status and a message row per job event
// (their texts from EventMessages.h), and the marks of the instance the database belongs to
// (InstanceIdentity.h). Rows that exist are kept; with --force the values that name the home's
// folders follow the home, and message texts init left as placeholders get their text.
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "host/init/EventMessages.h"
#include "host/init/InitSteps.h"
#include "host/init/InstanceIdentity.h"
#include "platform/base/InstanceHome.h"
#include "platform/db/DBStatus.h"
#include "platform/db/connection/DBConnectInfo.h"
#include "platform/db/connection/DBConnection.h"
#include "platform/db/schema/DBSchema.h"
#include "platform/settings/QDPlatformInfo.h"
#include "src/db/operator/HomeInitRows.h"
#include "src/shared/records/JobEventIds.h"

namespace host {
namespace {

using platform::db::DB_SUCCESS;
using platform::db::DBConnection;

// Every job event of the library (JobEventIds.h) with its text, or init's placeholder for an
// event without one.
std::vector<upd::db::EventMessageSeed> EventSeeds() {
    std::map<long long, std::string> known;
    for (const EventMessage& m : KnownEventMessages()) known[m.id] = m.text;
    std::vector<upd::db::EventMessageSeed> events;
    for (long long id = upd::events::kFirstJobEvent; id <= upd::events::kLastJobEvent; ++id) {
        const auto text = known.find(id);
        const std::string placeholder = EventPlaceholderText(id);
        const std::string message = text != known.end() ? text->second : placeholder;
        events.push_back(
            {id, message, PlaceholderCount(message), text != known.end(), placeholder});
    }
    return events;
}

bool Seed(DBConnection& conn, const InitContext& ctx, long long* written) {
    upd::db::HomeSeed seed;
    if (!HomeInstanceMarks(ctx, &seed.caFingerprint, &seed.keyCheck))
        return false;
    QDPlatformInfo::findHavrelClientName(seed.clientName);
    QDPlatformInfo::getHavrelHostName(seed.hostName);
    if (seed.clientName.empty())
        seed.clientName = seed.hostName.substr(0, seed.hostName.find('.'));
    seed.refresh = ctx.refresh;
    seed.installDirectory = ctx.home.root.string();
    seed.patchDirectory = ctx.home.softwareCache().string();
    seed.events = EventSeeds();
    std::string err;
    if (!upd::db::SeedHomeRows(conn, seed, written, &err)) {
        ctx.err << "init: database: " << err << "\n";
        return false;
    }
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
