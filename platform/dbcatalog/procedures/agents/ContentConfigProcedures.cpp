// The content configuration of remote caches: one PatchUAContentConfig row per remote cache,
// release and operating system, exchanged as the XML of EVGui::PatchUAContentConfigs.
#include <algorithm>
#include <cctype>
#include <set>

#include "platform/db/DBStatus.h"
#include "platform/dbcatalog/procedures/agents/AgentProcedures.h"
#include "platform/dbcatalog/procedures/common/ProcedureSupport.h"
#include "platform/msg/classes/EVGuiContentConfig.h"

namespace platform::db::procedures {
namespace {

using EVGui::PatchUAContentConfig;
using EVGui::PatchUAContentConfigs;

// EntryOfRow reads these columns by index, 0 for uaClientId up to 7 for syncedPkgList, so the
// order here and the indexes there must change together.
constexpr const char* kColumns =
    "uaClientId, RelId, osId, binarySetIds, syncPackages, syncUpdates, PkgList, syncedPkgList";

// One stored row as a configuration entry; false (with the call's error) for a stored
// binary-set list that is not a list of numbers.
bool EntryOfRow(DBProcedureCall& call, const DBRow& r, PatchUAContentConfig* e) {
    // The binary-set list is parsed before the entry is touched, so a bad list leaves the entry
    // unfilled. The caller sees the false result and keeps the error text already set here.
    std::vector<int64_t> binarySets;
    if (!ParseIdList(TextOf(r[3]), &binarySets)) {
        call.error = call.name + ": the stored binary-set list [" + TextOf(r[3]) +
                     "] of remote cache " + TextOf(r[0]) + " is not a list of numbers";
        return false;
    }
    e->SetInt(PatchUAContentConfig::kUAClientId, IntOf(r[0]));
    e->SetInt(PatchUAContentConfig::kRelId, IntOf(r[1]));
    e->SetInt(PatchUAContentConfig::kOsId, IntOf(r[2]));
    e->SetIntList(PatchUAContentConfig::kBinarySetIds, binarySets);
    e->SetInt(PatchUAContentConfig::kSyncPackages, IntOf(r[4]));
    e->SetInt(PatchUAContentConfig::kSyncUpdates, IntOf(r[5]));
    // A NULL list leaves the field out of the entry, so the reader of the XML can tell "no list"
    // from an empty one. TextField does the reverse on the way in, and the two together carry NULL
    // through a round trip.
    if (!r[6].isNull())
        e->SetString(PatchUAContentConfig::kPkgList, TextOf(r[6]));
    if (!r[7].isNull())
        e->SetString(PatchUAContentConfig::kSyncedPkgList, TextOf(r[7]));
    return true;
}

// The entries of an input document.
bool EntriesOf(DBProcedureCall& call, const std::string& xml,
               std::vector<PatchUAContentConfig>* entries) {
    PatchUAContentConfigs doc;
    if (!TextToMessage(call, xml, &doc))
        return false;
    // Entries are cleared only after the text has parsed. A document without a list of
    // configurations is valid and gives no entries, so the operations then do nothing and report
    // 0.
    entries->clear();
    if (const auto* list = doc.GetObjectList(PatchUAContentConfigs::kConfigs)) {
        for (const auto& item : *list) entries->emplace_back(item);
    }
    return true;
}

// The key of an entry: (remote cache, release, operating system). `needSide` asks for all three.
struct EntryKey {
    // The ids stay 0 where the document gives none. Check hasSide before using release and os,
    // since 0 alone does not show whether the field was present.
    int64_t client = 0;
    int64_t release = 0;
    int64_t os = 0;
    bool hasSide = false;
};

// Reads the key of an entry and enforces what the operation needs. The remote cache is required in
// every case; release and operating system are required only with needSide, which Store and
// MarkAddedInvalid set because they address one exact row.
bool KeyOf(DBProcedureCall& call, const PatchUAContentConfig& e, bool needSide, EntryKey* key) {
    std::int64_t v = 0;
    if (!e.GetInt(PatchUAContentConfig::kUAClientId, v)) {
        call.error = call.name + ": a configuration entry names no remote cache (uaClientId)";
        return false;
    }
    key->client = v;
    // Both fields are read before they are combined, so each one present is filled in. hasSide is
    // true only when both are there: an entry with a release but no operating system counts as
    // having no side.
    const bool hasRel = e.GetInt(PatchUAContentConfig::kRelId, key->release);
    const bool hasOs = e.GetInt(PatchUAContentConfig::kOsId, key->os);
    key->hasSide = hasRel && hasOs;
    if (needSide && !key->hasSide) {
        call.error = call.name + ": the configuration entry of remote cache " +
                     std::to_string(key->client) + " names no release and operating system";
        return false;
    }
    return true;
}

// An absent field becomes NULL rather than an empty text, which keeps "not given" apart from
// "given but empty" in the database.
DBValue TextField(const PatchUAContentConfig& e, int position) {
    std::string text;
    return e.GetString(position, text) ? DBValue::Text(text) : DBValue::Null();
}

// The order client, release, operating system matches the placeholders of kKeyWhere and the first
// three columns of the INSERT in Store. Changing it means changing all three places.
std::vector<DBValue> KeyParams(const EntryKey& k) {
    return {DBValue::Int(k.client), DBValue::Int(k.release), DBValue::Int(k.os)};
}

// The leading space lets this be appended straight after a SET clause or a table name. Its three
// values come from KeyParams and must follow the parameters of the text before it.
constexpr const char* kKeyWhere = " WHERE uaClientId = ? AND RelId = ? AND osId = ?";

// Operation 1: every entry replaces the stored row of its side (or becomes one). Without the
// optimal sync-up flag, a replaced row forgets what was synced, so the next sync-up carries all
// of the side's packages again.
int Store(DBProcedureCall& call, const std::vector<PatchUAContentConfig>& entries, bool optimal,
          long long* count) {
    // Tries an UPDATE by key first and inserts only when no row was changed. Entries are handled
    // in document order, so when two name the same side the later one updates what the earlier one
    // wrote, and both are counted.
    for (const auto& e : entries) {
        EntryKey k;
        if (!KeyOf(call, e, true, &k))
            return DB_ERROR;
        std::vector<int64_t> binarySets;
        e.GetIntList(PatchUAContentConfig::kBinarySetIds, binarySets);
        // These four values serve both statements: in the UPDATE they come before the key, in the
        // INSERT after it. A missing binary-set list is stored as the joined form of an empty
        // list, and missing sync settings as 0.
        std::vector<DBValue> values = {
            DBValue::Text(JoinIdList(binarySets)),
            DBValue::Int(e.GetIntOr(PatchUAContentConfig::kSyncPackages, 0)),
            DBValue::Int(e.GetIntOr(PatchUAContentConfig::kSyncUpdates, 0)),
            TextField(e, PatchUAContentConfig::kPkgList)};
        std::vector<DBValue> params = values;
        for (auto& p : KeyParams(k)) params.push_back(p);
        long long changed = 0;
        // With the optimal flag the synced list is left alone, so a later check can still compare
        // against it. Any syncedPkgList in the entry is ignored on this path; an existing row gets
        // its list from RecordSynced.
        const std::string set = optimal ? "" : ", syncedPkgList = NULL";
        if (Exec(call,
                 "UPDATE PatchUAContentConfig SET binarySetIds = ?, syncPackages = ?, "
                 "syncUpdates = ?, PkgList = ?" +
                     set + kKeyWhere,
                 params, &changed) != DB_SUCCESS) {
            return DB_ERROR;
        }
        // No row had this key, so the side is new. Only here is the entry's own syncedPkgList
        // stored, whatever the optimal flag says. The parameters are rebuilt because the INSERT
        // names the key columns first.
        if (changed == 0) {
            params = KeyParams(k);
            for (auto& v : values) params.push_back(v);
            params.push_back(TextField(e, PatchUAContentConfig::kSyncedPkgList));
            if (Exec(call,
                     "INSERT INTO PatchUAContentConfig (uaClientId, RelId, osId, binarySetIds, "
                     "syncPackages, syncUpdates, PkgList, syncedPkgList) VALUES (?, ?, ?, ?, ?, "
                     "?, ?, ?)",
                     params) != DB_SUCCESS) {
                return DB_ERROR;
            }
        }
        ++*count;
    }
    return DB_SUCCESS;
}

// Operation 2: the packages present at each side after its sync-up; an entry that names only the
// remote cache clears them for all its sides. Sides without a stored row are not added.
int RecordSynced(DBProcedureCall& call, const std::vector<PatchUAContentConfig>& entries,
                 long long* count) {
    // Counts changed rows, not entries: an entry for a side with no stored row adds 0, while one
    // naming only the remote cache can add several, one for each of its sides.
    for (const auto& e : entries) {
        EntryKey k;
        if (!KeyOf(call, e, false, &k))
            return DB_ERROR;
        long long changed = 0;
        int rc;
        // Without a complete side the statement covers the whole remote cache. An entry that
        // leaves out just the operating system therefore clears the lists of all releases as well.
        if (!k.hasSide) {
            rc = Exec(call,
                      "UPDATE PatchUAContentConfig SET syncedPkgList = NULL WHERE uaClientId = ?",
                      {DBValue::Int(k.client)}, &changed);
        } else {
            // An entry with a side but no synced list writes NULL, which clears that one side. The
            // list value goes first because its placeholder stands before those of the key.
            std::vector<DBValue> params = {TextField(e, PatchUAContentConfig::kSyncedPkgList)};
            for (auto& p : KeyParams(k)) params.push_back(p);
            rc = Exec(call,
                      std::string("UPDATE PatchUAContentConfig SET syncedPkgList = ?") + kKeyWhere,
                      params, &changed);
        }
        if (rc != DB_SUCCESS)
            return DB_ERROR;
        *count += changed;
    }
    return DB_SUCCESS;
}

// Operation 3: every stored row of each remote cache the document names.
int DeleteCaches(DBProcedureCall& call, const std::vector<PatchUAContentConfig>& entries,
                 long long* count) {
    // All keys are read before the first DELETE, so an entry without a remote cache fails the call
    // with nothing deleted. The set also drops repeats: a cache named for three sides is deleted
    // once, and the release and operating system of an entry are not looked at.
    std::set<int64_t> clients;
    for (const auto& e : entries) {
        EntryKey k;
        if (!KeyOf(call, e, false, &k))
            return DB_ERROR;
        clients.insert(k.client);
    }
    for (int64_t client : clients) {
        long long changed = 0;
        if (Exec(call, "DELETE FROM PatchUAContentConfig WHERE uaClientId = ?",
                 {DBValue::Int(client)}, &changed) != DB_SUCCESS) {
            return DB_ERROR;
        }
        *count += changed;
    }
    return DB_SUCCESS;
}

bool IsAll(const std::string& text) {
    // Compares without regard to case but over the whole text, so "ALL" matches while "all,5" does
    // not and would go to the number parser. The cast to unsigned char is needed because tolower
    // is undefined for negative char values.
    std::string lower = text;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower == "all";
}

// Whether an entry configures packages that the side's last sync-up did not carry.
bool PackagesAdded(DBProcedureCall& call, const PatchUAContentConfig& e, const std::string& synced,
                   bool* added) {
    *added = false;
    // Decides from kSyncPackages and the synced text, parsing lists only when it must. Kind 0 asks
    // for no packages, and a synced text of "all" already covers any request, so neither adds
    // anything.
    const int64_t kind = e.GetIntOr(PatchUAContentConfig::kSyncPackages, 0);
    if (kind == 0 || IsAll(synced))
        return true;
    // Kind 1 counts as added whenever the synced text is not "all", because a list of numbers
    // cannot show that everything was carried. Other kinds go by the entry's own package list.
    if (kind == 1) {
        *added = true;
        return true;
    }
    // A configured "3,5" against a synced "3" gives true, since 5 is missing. A configured "3"
    // against "3,5" gives false: packages that were dropped from the configuration do not make the
    // side invalid.
    std::vector<int64_t> wanted;
    std::vector<int64_t> have;
    const std::string list = e.GetStringOr(PatchUAContentConfig::kPkgList);
    if (!ParseIdList(list, &wanted) || !ParseIdList(synced, &have)) {
        call.error = call.name + ": the package list [" + list + "] or [" + synced +
                     "] is not a list of numbers";
        return false;
    }
    *added = std::any_of(wanted.begin(), wanted.end(), [&](int64_t id) {
        return std::find(have.begin(), have.end(), id) == have.end();
    });
    return true;
}

// Operation 4: each side whose configuration asks for packages its last sync-up did not carry
// becomes invalid: its synced list is forgotten and its multi-cache rows are marked not valid,
// so the next sync-up brings the added packages.
int MarkAddedInvalid(DBProcedureCall& call, const std::vector<PatchUAContentConfig>& entries,
                     long long* count) {
    // Compares the entry from the document, not the stored configuration, with the stored synced
    // list. It can thus run before Store has written the new configuration, and has to when Store
    // would clear the synced list.
    for (const auto& e : entries) {
        EntryKey k;
        if (!KeyOf(call, e, true, &k))
            return DB_ERROR;
        DBRows rows;
        if (Query(call, std::string("SELECT syncedPkgList FROM PatchUAContentConfig") + kKeyWhere,
                  KeyParams(k), &rows) != DB_SUCCESS) {
            return DB_ERROR;
        }
        bool added = false;
        // A side with no stored row is compared against an empty synced text, so it is judged like
        // one that has carried nothing.
        if (!PackagesAdded(call, e, rows.empty() ? "" : TextOf(rows[0][0]), &added))
            return DB_ERROR;
        if (!added)
            continue;
        // Both tables are changed for the same side: the synced list so that the next comparison
        // starts afresh, and IsSPValid so that the cache no longer reports the side as valid.
        // KeyParams fits both statements because each lists client, release, operating system in
        // that order.
        if (Exec(call,
                 std::string("UPDATE PatchUAContentConfig SET syncedPkgList = NULL") + kKeyWhere,
                 KeyParams(k)) != DB_SUCCESS ||
            Exec(call,
                 "UPDATE PatchMultiCache SET IsSPValid = 0 WHERE ClientId = ? AND ReleaseId = ? "
                 "AND OSId = ?",
                 KeyParams(k)) != DB_SUCCESS) {
            return DB_ERROR;
        }
        // Counts sides found to have added packages, whether or not the two updates met a stored
        // row.
        ++*count;
    }
    return DB_SUCCESS;
}

}  // namespace

// The first input picks the scope: one remote cache, whose id is the second input, or all of them.
// The rows are turned into a single XML document, so the result is one row with one text column
// even when no configuration is stored.
int GetPatchUAContentConfig(DBProcedureCall& call) {
    std::vector<int64_t> in;
    if (!InputInts(call, 4, &in))
        return DB_ERROR;
    std::string sql = std::string("SELECT ") + kColumns + " FROM PatchUAContentConfig";
    std::vector<DBValue> params;
    if (in[0] == kContentConfigOfCache) {
        sql += " WHERE uaClientId = ? ORDER BY RelId, osId, id";
        params.push_back(DBValue::Int(in[1]));
    } else if (in[0] == kContentConfigOfAll) {
        // Sorting by cache, release and operating system keeps the entries of one cache together
        // and makes the document's order repeatable; id settles rows with the same key.
        sql += " ORDER BY uaClientId, RelId, osId, id";
    } else {
        return Fail(call, "request code " + std::to_string(in[0]) + " is not known");
    }
    DBRows rows;
    if (Query(call, sql, params, &rows) != DB_SUCCESS)
        return DB_ERROR;
    PatchUAContentConfigs doc;
    for (const auto& r : rows) {
        PatchUAContentConfig e;
        // Either step can fail, but only EntryOfRow writes a message of its own. An empty error
        // therefore points to the append, and the general message is used so that a more exact one
        // is not overwritten. One bad row fails the whole request.
        if (!EntryOfRow(call, r, &e) || !doc.AppendObject(PatchUAContentConfigs::kConfigs, e))
            return call.error.empty() ? Fail(call, "the document could not be built") : DB_ERROR;
    }
    std::string xml;
    if (!MessageToText(call, doc, &xml))
        return DB_ERROR;
    call.rows.push_back({DBValue::Text(xml)});
    return DB_SUCCESS;
}

// Takes the operation code, the XML document and the optimal flag, and turns the document into
// entries before choosing the operation. The flag matters to Store alone but must be supplied for
// every operation.
int SetPatchUAContentConfig(DBProcedureCall& call) {
    int64_t op = 0;
    std::string xml;
    int64_t optimal = 0;
    if (!InputInt(call, 0, &op) || !InputText(call, 1, &xml) || !InputInt(call, 2, &optimal))
        return DB_ERROR;
    std::vector<PatchUAContentConfig> entries;
    if (!EntriesOf(call, xml, &entries))
        return DB_ERROR;
    long long count = 0;
    int rc;
    switch (op) {
        case kContentConfigStore:
            rc = Store(call, entries, optimal != 0, &count);
            break;
        case kContentConfigSynced:
            rc = RecordSynced(call, entries, &count);
            break;
        case kContentConfigDelete:
            rc = DeleteCaches(call, entries, &count);
            break;
        case kContentConfigMarkInvalid:
            rc = MarkAddedInvalid(call, entries, &count);
            break;
        default:
            return Fail(call, "operation " + std::to_string(op) + " is not known");
    }
    if (rc != DB_SUCCESS)
        return DB_ERROR;
    // What the number counts depends on the operation: entries for Store, changed or deleted rows
    // for RecordSynced and DeleteCaches, and sides with added packages for MarkAddedInvalid.
    call.rows.push_back({DBValue::Int(count)});
    return DB_SUCCESS;
}

}  // namespace platform::db::procedures
