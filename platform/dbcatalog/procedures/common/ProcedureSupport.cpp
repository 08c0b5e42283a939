/*
 * Supplies procedure bodies with statement helpers, id-list conversion, and the translation of
 * versions between database rows, FullVersion values and XML messages. Installed packages are read
 * into FullVersion values, which the message builders then split into a service-pack part and an
 * update-pack part. Documents go the other way, from XML text through a message into MediaSide
 * records. Release ids and release numbers differ by 5 here, and the functions that convert
 * between them must keep to the same offset.
 */
#include "platform/dbcatalog/procedures/common/ProcedureSupport.h"

#include <chrono>
#include <climits>
#include <map>

#include "platform/base/ReleaseLayout.h"
#include "platform/db/DBStatus.h"
#include "platform/msg/XMLStatus.h"
#include "platform/msg/classes/UpdatePatchesCacheUpdate.h"
#include "platform/msg/classes/UpdatePatchesVersions.h"

using platform::base::IsOlderRelease;

namespace platform::db::procedures {
namespace {

// The property of a client that names its update-cache agent, and the component property that
// assigns an agent to a client group.
constexpr const char* kAgentProperty = "UpdateCacheAgentId";
constexpr int64_t kGroupComponent = 8;
constexpr int64_t kGroupAgentProperty = 1300;

// The range is tested before the setter is called, so a value such as 3000000000 fails with an
// error that names the field and the message class.
bool SetInt32(DBProcedureCall& call, CNMessageBase* m, int position, int64_t value) {
    if (value < INT_MIN || value > INT_MAX || !m->SetInt(position, value)) {
        call.error = call.name + ": the value " + std::to_string(value) + " does not fit field " +
                     std::to_string(position) + " of " + m->getClassName();
        return false;
    }
    return true;
}

}  // namespace

// Id 16 gives "11.0.0"; ids of 5 and below have no release number and give an empty name.
std::string ReleaseNameOf(int64_t releaseId) {
    return releaseId > 5 ? std::to_string(releaseId - 5) + ".0.0" : "";
}

// The connection's status and error text are passed on as they are. Unlike Fail, this puts no
// procedure name in front of the error.
int Query(DBProcedureCall& call, const std::string& sql, const std::vector<DBValue>& params,
          DBRows* rows) {
    return call.connection.Execute(sql, params, rows, &call.error);
}

int Exec(DBProcedureCall& call, const std::string& sql, const std::vector<DBValue>& params,
         long long* affected) {
    return call.connection.Execute(sql, params, nullptr, &call.error, affected);
}

// Returns DB_ERROR so that a body can set the error and leave in one statement.
int Fail(DBProcedureCall& call, const std::string& why) {
    call.error = call.name + ": " + why;
    return DB_ERROR;
}

bool InputInts(DBProcedureCall& call, std::size_t count, std::vector<int64_t>* out) {
    // Sizing the vector first keeps the element addresses valid during the loop and leaves unread
    // inputs at 0 after a failure.
    out->assign(count, 0);
    for (std::size_t i = 0; i < count; ++i) {
        if (!InputInt(call, i, &(*out)[i]))
            return false;
    }
    return true;
}

// A value that does not convert counts as 0, so a caller cannot tell it from a stored 0.
int64_t IntOf(const DBValue& v) {
    int64_t n = 0;
    return v.toInt(&n) ? n : 0;
}

std::string TextOf(const DBValue& v) {
    return v.toText();
}

// Empty and blank items are skipped: "3,,7," gives 3 and 7, and an empty text succeeds with no
// ids. After an item that is no number the result is false, and the ids read before it remain in
// the vector.
bool ParseIdList(const std::string& text, std::vector<int64_t>* ids) {
    ids->clear();
    std::size_t start = 0;
    // The test is "<=" so that an empty item after a final comma is visited too; end + 1 then lies
    // beyond the text and ends the loop.
    while (start <= text.size()) {
        std::size_t end = text.find(',', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string item = text.substr(start, end - start);
        if (item.find_first_not_of(" \t\r\n") != std::string::npos) {
            int64_t id = 0;
            if (!ParseInt64(item, &id))
                return false;
            ids->push_back(id);
        }
        start = end + 1;
    }
    return true;
}

// Each id is followed by a comma, the last one too: 3 and 7 give "3,7,". ParseIdList accepts this
// form.
std::string JoinIdList(const std::vector<int64_t>& ids) {
    std::string text;
    for (int64_t id : ids) text += std::to_string(id) + ",";
    return text;
}

int64_t NowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

int ReadUpdateOSMap(DBProcedureCall& call, std::vector<std::pair<int64_t, UpdateOSIds>>* map) {
    DBRows rows;
    if (Query(call, "SELECT BinarySetID, UpdateOSID, NewUpdateOSID FROM PatchUpdateOS", {},
              &rows) != DB_SUCCESS) {
        return DB_ERROR;
    }
    // The map is cleared only after the query succeeded, so a failed read leaves the caller's
    // entries alone.
    map->clear();
    for (const auto& r : rows) {
        map->push_back({IntOf(r[0]), UpdateOSIds{IntOf(r[1]), IntOf(r[2])}});
    }
    return DB_SUCCESS;
}

// The release decides which of the two ids is used, and the first entry of the binary set settles
// the answer. An id of 0 in the chosen column is returned as it is, without trying the other one.
int64_t UpdateOSIdOf(const std::vector<std::pair<int64_t, UpdateOSIds>>& map, int64_t releaseId,
                     int64_t binarySetId) {
    for (const auto& [bs, ids] : map) {
        if (bs == binarySetId)
            return IsOlderRelease(releaseId) ? ids.oldId : ids.newId;
    }
    return 0;
}

// Finds the agents that run on the cache's client, then collects the clients assigned to them,
// either by their own property or through a client group. Results are added to the given set
// without clearing it, and a failure halfway leaves those already added.
int ReadClientsOfCache(DBProcedureCall& call, int64_t cacheClientId, std::set<int64_t>* clients) {
    DBRows agents;
    if (Query(call, "SELECT id FROM PatchUpdateAgentInfo WHERE clientId = ? AND isDeleted <> 1",
              {DBValue::Int(cacheClientId)}, &agents) != DB_SUCCESS) {
        return DB_ERROR;
    }
    std::set<int64_t> agentIds;
    for (const auto& r : agents) agentIds.insert(IntOf(r[0]));
    // Without an agent nobody can be assigned to this cache, which is a success with nothing
    // added.
    if (agentIds.empty())
        return DB_SUCCESS;

    DBRows named;
    // The property is stored as text, so the values of all clients are read and compared as
    // numbers here; a text that is no number is passed over.
    if (Query(call, "SELECT clientId, attrVal FROM APP_ClientProp WHERE attrName = ?",
              {DBValue::Text(kAgentProperty)}, &named) != DB_SUCCESS) {
        return DB_ERROR;
    }
    for (const auto& r : named) {
        int64_t agent = 0;
        if (r[1].toInt(&agent) && agentIds.count(agent))
            clients->insert(IntOf(r[0]));
    }
    // Group members are read with one query per agent. The set absorbs clients already found by
    // property or in another group.
    for (int64_t agent : agentIds) {
        DBRows members;
        if (Query(call,
                  "SELECT A.clientId FROM APP_ComponentProp P JOIN APP_ClientGroupAssoc A ON "
                  "A.clientGroupId = P.componentId WHERE P.componentType = ? AND "
                  "P.propertyTypeId = ? AND P.longVal = ?",
                  {DBValue::Int(kGroupComponent), DBValue::Int(kGroupAgentProperty),
                   DBValue::Int(agent)},
                  &members) != DB_SUCCESS) {
            return DB_ERROR;
        }
        for (const auto& r : members) clients->insert(IntOf(r[0]));
    }
    return DB_SUCCESS;
}

// Keeps the highest version per client. An id of 0 means no restriction, for the client and the
// package alike, which is why each id is bound twice: once for the "= 0" test and once for the
// comparison.
int ReadInstalledVersions(DBProcedureCall& call, int64_t clientId, int64_t packageId,
                          std::map<int64_t, FullVersion>* versions) {
    DBRows rows;
    // The outer join keeps packages whose release has no row in simAllVeltraneRel; their build
    // number becomes 0.
    if (Query(call,
              "SELECT P.ClientId, P.ReleaseId, P.HighestSP, P.SPMinorVersion, P.SPText, "
              "COALESCE(R.buildNum, 0) FROM SimInstalledPackages P LEFT JOIN simAllVeltraneRel R "
              "ON R.id = P.ReleaseId WHERE (? = 0 OR P.ClientId = ?) AND (? = 0 OR "
              "P.simPackageID = ?) ORDER BY P.ID DESC",
              {DBValue::Int(clientId), DBValue::Int(clientId), DBValue::Int(packageId),
               DBValue::Int(packageId)},
              &rows) != DB_SUCCESS) {
        return DB_ERROR;
    }
    for (const auto& r : rows) {
        // The stored text is the version's folder name: transaction, revision and update pack.
        FullVersion v;
        const std::string text = TextOf(r[4]);
        if (!text.empty())
            v.set_formatted_str(text, FullVersion::eFormatFolderName);
        // The columns are applied after the text, so that they have the last word on release,
        // build and service pack. Swapping the two steps could let the text overrule them.
        const int64_t releaseId = IntOf(r[1]);
        v.Set(FullVersion::eRelease, releaseId > 5 ? releaseId - 5 : 0);
        v.Set(FullVersion::eBuild, IntOf(r[5]));
        v.Set(FullVersion::eSPMajor, IntOf(r[2]));
        v.Set(FullVersion::eSPMinor, IntOf(r[3]));
        // emplace does nothing when the client already has an entry, and the new version then
        // replaces it only if it is higher. Entries the caller passed in take part in this
        // comparison, as the map is not cleared.
        auto [it, added] = versions->emplace(IntOf(r[0]), v);
        if (!added && v > it->second)
            it->second = v;
    }
    return DB_SUCCESS;
}

int ReadClientVersion(DBProcedureCall& call, int64_t clientId, int64_t packageId,
                      FullVersion* version, bool* found) {
    *found = false;
    std::map<int64_t, FullVersion> versions;
    // A client without matching packages is no error: the result is DB_SUCCESS with found left
    // false, so callers must test both.
    if (ReadInstalledVersions(call, clientId, packageId, &versions) != DB_SUCCESS)
        return DB_ERROR;
    auto it = versions.find(clientId);
    if (it != versions.end()) {
        *version = it->second;
        *found = true;
    }
    return DB_SUCCESS;
}

bool SPVersionToMessage(DBProcedureCall& call, const FullVersion& v, CNMessageBase* m) {
    using UpdatePatches::SPVersion;
    // FullVersion holds the release number, while the message carries both forms: release 11 is
    // written with release id 16. An unknown release of 0 stays 0 in both.
    const int64_t release = v.Get(FullVersion::eRelease);
    // The chain stops at the first field that does not fit, and SetInt32 has then already set the
    // error. Fields written before it stay in the message.
    return SetInt32(call, m, SPVersion::kRelId, release > 0 ? release + 5 : 0) &&
           SetInt32(call, m, SPVersion::kRelease, release) &&
           SetInt32(call, m, SPVersion::kBuild, v.Get(FullVersion::eBuild)) &&
           SetInt32(call, m, SPVersion::kSPNumber, v.Get(FullVersion::eSPMajor)) &&
           SetInt32(call, m, SPVersion::kSPMinor, v.Get(FullVersion::eSPMinor)) &&
           SetInt32(call, m, SPVersion::kTransactionId, v.Get(FullVersion::eSPTransactionId)) &&
           SetInt32(call, m, SPVersion::kRevisionId, v.Get(FullVersion::eRevision));
}

bool FullVersionToMessage(DBProcedureCall& call, const FullVersion& v, CNMessageBase* m) {
    UpdatePatches::SPVersion sp;
    UpdatePatches::UpdatePack up;
    // Both parts are completed before the target message is touched, so a number that does not fit
    // leaves it unchanged.
    if (!SPVersionToMessage(call, v, &sp) ||
        !SetInt32(call, &up, UpdatePatches::UpdatePack::kPackNumber,
                  v.Get(FullVersion::eUPNumber)) ||
        !SetInt32(call, &up, UpdatePatches::UpdatePack::kTransactionId,
                  v.Get(FullVersion::eUPTransactionId))) {
        return false;
    }
    if (!m->SetObject(UpdatePatches::FullVersion::kSPVersion, sp) ||
        !m->SetObject(UpdatePatches::FullVersion::kCumulativeUpdatePackVersion, up)) {
        // SetObject is not given the call, so its failure has to be put into the error here.
        call.error = call.name + ": the version message could not be built";
        return false;
    }
    return true;
}

int FindOrAddSPVersion(DBProcedureCall& call, int64_t releaseId, int64_t major, int64_t minor,
                       int64_t transactionId, int64_t revisionId, const std::string& name,
                       int64_t* id) {
    // The same five values serve the lookup and the start of the insert, so their order must match
    // both statements.
    const std::vector<DBValue> key = {DBValue::Int(releaseId), DBValue::Int(major),
                                      DBValue::Int(minor), DBValue::Int(transactionId),
                                      DBValue::Int(revisionId)};
    // UPNumber = 0 and OSId = 0 limit the search to rows of a plain service pack, without an
    // update pack or operating system. The insert below writes the same zeros, or the second pass
    // would not find its row.
    const std::string select =
        "SELECT id FROM PatchSPVersion WHERE ReleaseId = ? AND SPMajor = ? AND SPMinor = ? AND "
        "TransactionId = ? AND Revision = ? AND UPNumber = 0 AND OSId = 0 ORDER BY id LIMIT 1";
    // The first pass looks and, if needed, inserts; the second looks again to fetch the id of the
    // new row. If that finds nothing either, the loop ends and the call fails instead of inserting
    // twice.
    for (int attempt = 0; attempt < 2; ++attempt) {
        DBRows rows;
        if (Query(call, select, key, &rows) != DB_SUCCESS)
            return DB_ERROR;
        if (!rows.empty()) {
            *id = IntOf(rows[0][0]);
            return DB_SUCCESS;
        }
        if (attempt == 1)
            break;
        std::vector<DBValue> values = key;
        // The release name and friendly name come after the key, as in the column list of the
        // insert.
        values.push_back(DBValue::Text(ReleaseNameOf(releaseId)));
        values.push_back(DBValue::Text(name));
        if (Exec(call,
                 "INSERT INTO PatchSPVersion (ReleaseId, SPMajor, SPMinor, TransactionId, "
                 "Revision, ReleaseName, FriendlyName, UPNumber, UPTransactionId, OSId, "
                 "IsDownloaded, Flags) VALUES (?, ?, ?, ?, ?, ?, ?, 0, 0, 0, 0, 0)",
                 values) != DB_SUCCESS) {
            return DB_ERROR;
        }
    }
    return Fail(call, "the service-pack row could not be added");
}

int64_t ReleaseIdOf(const CNMessageBase& sp) {
    using UpdatePatches::SPVersion;
    std::int64_t v = 0;
    // An explicit release id wins. Without one, or with 0, the id is derived from the release
    // number: 11 gives 16. If that is missing or not positive the result is 0.
    if (sp.GetInt(SPVersion::kRelId, v) && v != 0)
        return v;
    return sp.GetInt(SPVersion::kRelease, v) && v > 0 ? v + 5 : 0;
}

// Turns each media set of a cache-update document into one MediaSide. The operation is 1 when the
// document names none. On a faulty set the sides before it are already in the vector, so callers
// must not use it after a false result.
bool ReadMediaSides(DBProcedureCall& call, const std::string& xml, int64_t* operation,
                    std::vector<MediaSide>* sides) {
    using namespace UpdatePatches;
    CacheUpdateInfo doc;
    if (!TextToMessage(call, xml, &doc))
        return false;
    *operation = doc.GetIntOr(CacheUpdateInfo::kOperation, 1);
    sides->clear();
    const auto* sets = doc.GetObjectList(CacheUpdateInfo::kCacheSetup);
    // A document without a list of sets gives a null pointer here and succeeds with no sides.
    for (std::size_t i = 0; sets && i < sets->size(); ++i) {
        const CNMessageBase& set = (*sets)[i];
        const CNMessageBase* sp = set.GetObject(MediaSet::kSPVersion);
        const CNMessageBase* os = set.GetObject(MediaSet::kOS);
        // The operating-system id must be present, though its value is not judged. The error
        // counts sets from 1, so the first one is reported as media set 1.
        if (sp == nullptr || os == nullptr || !os->isSet(MediaOSInfo::kOsId)) {
            call.error = call.name + ": media set " + std::to_string(i + 1) +
                         " names no service pack or no operating system";
            return false;
        }
        MediaSide side;
        side.releaseId = ReleaseIdOf(*sp);
        // Missing service-pack numbers are read as 0 and do not fail the document.
        side.major = sp->GetIntOr(SPVersion::kSPNumber, 0);
        side.minor = sp->GetIntOr(SPVersion::kSPMinor, 0);
        side.transactionId = sp->GetIntOr(SPVersion::kTransactionId, 0);
        side.revisionId = sp->GetIntOr(SPVersion::kRevisionId, 0);
        side.osId = os->GetIntOr(MediaOSInfo::kOsId, 0);
        // hasPack records that the set names an update pack, which a pack number of 0 alone could
        // not show. In the same way hasPackName tells whether a name was read at all.
        if (const CNMessageBase* pack = set.GetObject(MediaSet::kUpdatePack)) {
            side.hasPack = true;
            side.packNumber = pack->GetIntOr(UpdatePack::kPackNumber, 0);
            side.packTransactionId = pack->GetIntOr(UpdatePack::kTransactionId, 0);
            side.hasPackName = pack->GetString(UpdatePack::kName, side.packName);
        }
        sides->push_back(side);
    }
    return true;
}

bool MessageToText(DBProcedureCall& call, const CNMessageBase& message, std::string* text) {
    const int rc = message.serialize(*text);
    // A nonzero status is turned into readable text and reported with the message class that could
    // not be written.
    if (rc != 0) {
        call.error = call.name + ": the " + message.getClassName() +
                     " document could not be written (" + XMLStatusText(rc) + ")";
        return false;
    }
    return true;
}

// ReadMediaSides parses its input through this function and relies on the error being set here
// when the text does not fit the message class.
bool TextToMessage(DBProcedureCall& call, const std::string& text, CNMessageBase* message) {
    const int rc = message->unserialize(text);
    if (rc != 0) {
        call.error = call.name + ": the input is no " + message->getClassName() + " document (" +
                     XMLStatusText(rc) + ")";
        return false;
    }
    return true;
}

}  // namespace platform::db::procedures
