// Small helpers shared by the procedure bodies: statements on the call's connection with the
// failure text kept in the call, cell readers, id lists, and the version and message conversions
// the download engine's procedures answer with.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/db/schema/DBProcedureRegistry.h"
#include "platform/db/statement/DBValue.h"
#include "platform/version/FullVersion.h"

class CNMessageBase;

namespace platform::db::procedures {

// Statements on the call's connection: DB_SUCCESS, or DB_ERROR with `call.error` set.
int Query(DBProcedureCall& call, const std::string& sql, const std::vector<DBValue>& params,
          DBRows* rows);
int Exec(DBProcedureCall& call, const std::string& sql, const std::vector<DBValue>& params,
         long long* affected = nullptr);
// Sets `call.error` (prefixed with the procedure's name) and returns DB_ERROR.
int Fail(DBProcedureCall& call, const std::string& why);

// Reads every integer input in order into `out`; false (with `call.error`) when one is missing
// or not an integer.
bool InputInts(DBProcedureCall& call, std::size_t count, std::vector<int64_t>* out);

// Cell readers: NULL and texts that are no whole number read as 0; NULL reads as "".
int64_t IntOf(const DBValue& v);
std::string TextOf(const DBValue& v);

// Splits "5,7," at commas into numbers, skipping empty items and blanks around each one. False
// for any item that is not a decimal integer.
bool ParseIdList(const std::string& text, std::vector<int64_t>* ids);
// "5,7,": every id followed by a comma.
std::string JoinIdList(const std::vector<int64_t>& ids);

// The release name of a release id ("11.0.0" for 16); "" for ids up to 5.
std::string ReleaseNameOf(int64_t releaseId);

// The current time in seconds, for the "modified" columns.
int64_t NowSeconds();

// The update-operating-system id of each binary set: old (release ids up to 14) and new ids.
struct UpdateOSIds {
    int64_t oldId = 0;
    int64_t newId = 0;
};
int ReadUpdateOSMap(DBProcedureCall& call, std::vector<std::pair<int64_t, UpdateOSIds>>* map);
// The id a client of `releaseId` with binary set `binarySetId` runs; 0 when the set is unmapped.
int64_t UpdateOSIdOf(const std::vector<std::pair<int64_t, UpdateOSIds>>& map, int64_t releaseId,
                     int64_t binarySetId);

// The clients served by the update agents of a cache client: the clients whose update-cache
// agent property names one of its agents, and the members of the client groups assigned to one.
int ReadClientsOfCache(DBProcedureCall& call, int64_t cacheClientId, std::set<int64_t>* clients);

// The installed version of each client (0: every client) from its installed-package records,
// restricted to the records of `packageId` when it is not 0: see ReadClientVersion.
int ReadInstalledVersions(DBProcedureCall& call, int64_t clientId, int64_t packageId,
                          std::map<int64_t, FullVersion>* versions);
// The version a client's installed-package records hold (release number, build of that release,
// service pack, transaction, revision and update pack), the highest over its records, or over
// the records of `packageId` when it is not 0. `found` is false when the client has none.
int ReadClientVersion(DBProcedureCall& call, int64_t clientId, int64_t packageId,
                      FullVersion* version, bool* found);

// The message forms of a version: an UpdatePatches::SPVersion (release id, release, build,
// service pack, transaction and revision) and an UpdatePatches::FullVersion holding it and its
// update pack. False (with `call.error`) when a value does not fit its field.
bool SPVersionToMessage(DBProcedureCall& call, const FullVersion& version, CNMessageBase* message);
bool FullVersionToMessage(DBProcedureCall& call, const FullVersion& version,
                          CNMessageBase* message);

// The service-pack row (UPNumber 0, OSId 0) of PatchSPVersion for a release id and service pack,
// added (with `name` as its FriendlyName) when there is none yet.
int FindOrAddSPVersion(DBProcedureCall& call, int64_t releaseId, int64_t major, int64_t minor,
                       int64_t transactionId, int64_t revisionId, const std::string& name,
                       int64_t* id);

// One media set of an UpdatePatches::CacheUpdateInfo document: its service pack, operating
// system and (when it carries one) update pack.
struct MediaSide {
    int64_t releaseId = 0;
    int64_t major = 0;
    int64_t minor = 0;
    int64_t transactionId = 0;
    int64_t revisionId = 0;
    int64_t osId = 0;
    bool hasPack = false;
    int64_t packNumber = 0;
    int64_t packTransactionId = 0;
    std::string packName;
    bool hasPackName = false;
};
// Reads a CacheUpdateInfo document: its operation (1 when unset) and its media sets, each of
// which must carry a service pack and an operating system. False (with `call.error`) otherwise.
bool ReadMediaSides(DBProcedureCall& call, const std::string& xml, int64_t* operation,
                    std::vector<MediaSide>* sides);
// The release id a SPVersion message names: its release id, else its release number plus 5.
int64_t ReleaseIdOf(const CNMessageBase& spVersion);

// Serialises a message for an output column; false (with `call.error`) on failure.
bool MessageToText(DBProcedureCall& call, const CNMessageBase& message, std::string* text);
// Reads an input document into a message; false (with `call.error`) when it cannot be read.
bool TextToMessage(DBProcedureCall& call, const std::string& text, CNMessageBase* message);

}  // namespace platform::db::procedures
