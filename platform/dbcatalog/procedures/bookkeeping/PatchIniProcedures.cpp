// The INI facts of single updates (PatchINI): storing a release's updates from a SetUpdateINI
// document, reading one update back, and taking a service pack out of the records.
#include "platform/db/DBStatus.h"
#include "platform/dbcatalog/procedures/bookkeeping/BookkeepingProcedures.h"
#include "platform/dbcatalog/procedures/bookkeeping/PatchIniRows.h"
#include "platform/dbcatalog/procedures/common/ClientCacheSupport.h"
#include "platform/msg/classes/UpdatePatchesCacheUpdate.h"

namespace platform::db::procedures {

using namespace clientcache;
namespace {

// The service packs of a Servicepacks list without `sp`; `found` tells whether it was there.
std::string WithoutSP(const std::string& list, const std::string& sp, bool* found) {
    std::string kept;
    std::string cur;
    *found = false;
    // The added comma makes the loop flush the last entry like the others. Blanks are dropped and
    // empty entries vanish, so "11, 12,,13" is rebuilt as "11,13" when only 12 matches.
    for (char c : list + ",") {
        if (c != ',') {
            if (c != ' ')
                cur += c;
            continue;
        }
        if (!cur.empty()) {
            // Entries are compared with SameSPText instead of as plain strings, and each match is
            // dropped, so a service pack listed twice disappears completely.
            if (SameSPText(cur, sp))
                *found = true;
            else
                kept += (kept.empty() ? "" : ",") + cur;
        }
        cur.clear();
    }
    return kept;
}

}  // namespace

int SetPatchINIInfoNew(DBProcedureCall& call) {
    int64_t releaseId = 0, osId = 0;
    std::string xml;
    if (!InputInt(call, 0, &releaseId) || !InputInt(call, 1, &osId) || !InputText(call, 2, &xml))
        return DB_ERROR;
    UpdatePatches::SetUpdateINI document;
    // Parsing comes before any statement, so a text that is not the expected document changes
    // nothing.
    if (!ReadDocument(call, xml, &document))
        return DB_ERROR;
    int64_t stored = 0;
    // A document without this list is not an error; the call answers 0.
    if (const auto* list = document.GetObjectList(UpdatePatches::SetUpdateINI::kPatchInformation)) {
        // A release and OS without rows (a first synchronisation) needs no lookup per update.
        int64_t existing = 0;
        if (!QueryInt(call, "SELECT COUNT(*) FROM PatchINI WHERE ReleaseId = ? AND OSId = ?",
                      {DBValue::Int(releaseId), DBValue::Int(osId)}, 0, &existing))
            return DB_ERROR;
        // One run object is handed to every update of the document. Its flag comes from the count
        // taken before the first store, so it tells whether the release and OS had no rows when
        // the call began.
        PatchINIStoreRun run(existing == 0);
        for (const CNMessageBase& info : *list) {
            if (!StorePatchInformation(call, releaseId, osId, info, &run))
                return DB_ERROR;
            // Counts list entries, not distinct rows: an update listed twice adds 2.
            ++stored;
        }
    }
    return OneRow(call, {DBValue::Int(stored)});
}

int GetPatchINIInfo(DBProcedureCall& call) {
    std::string name, sp;
    int64_t unused = 0, releaseId = 0, osId = 0;
    if (!InputText(call, 0, &name) || !InputInt(call, 1, &unused) ||
        !InputInt(call, 2, &releaseId) || !InputInt(call, 3, &osId) || !InputText(call, 4, &sp)) {
        return DB_ERROR;
    }
    // A number above 0 means the update is searched by PatchId, otherwise by its full name. The
    // same test picks the column and the bound value below, and the two must stay in step.
    const int64_t number = UpdateNumberOfName(name);
    // Should several rows match, the one with the lowest id is answered. The selected row goes
    // directly into the answer, so the column order is what the caller sees.
    return Exec(call,
                "SELECT ReleaseId, OSId, PatchName, PatchId, AliasName, Servicepacks, AppTypeList, "
                "RebootPkgList, Obsoletes, COALESCE(SpaceRequired, 0), Requires FROM PatchINI "
                "WHERE ReleaseId = ? AND OSId = ? AND " +
                    std::string(number > 0 ? "PatchId = ?" : "PatchName = ?") +
                    " ORDER BY id LIMIT 1",
                {DBValue::Int(releaseId), DBValue::Int(osId),
                 number > 0 ? DBValue::Int(number) : DBValue::Text(name)},
                &call.rows);
}

int DeleteServicePackINIInfo(DBProcedureCall& call) {
    int64_t releaseId = 0, osId = 0;
    std::string sp;
    if (!InputInt(call, 0, &releaseId) || !InputInt(call, 1, &osId) || !InputText(call, 2, &sp))
        return DB_ERROR;
    // SetPatchINIInfoNew never puts "0" into a list, so there is nothing to take out; the early
    // answer also spares reading the rows.
    if (sp.empty() || sp == "0")
        return OneRow(call, {DBValue::Int(0)});
    DBRows rows;
    // All rows are fetched before the first change, so the loop does not modify a table it is
    // still reading.
    if (Exec(call, "SELECT id, Servicepacks FROM PatchINI WHERE ReleaseId = ? AND OSId = ?",
             {DBValue::Int(releaseId), DBValue::Int(osId)}, &rows) != DB_SUCCESS) {
        return DB_ERROR;
    }
    int64_t changed = 0;
    for (const DBRow& r : rows) {
        bool found = false;
        const std::string kept = WithoutSP(r[1].toText(), sp, &found);
        // This test must come before the check for an empty remainder: a row whose list was empty
        // from the start also leaves nothing, yet it has to stay.
        if (!found)
            continue;
        // Taking 12 out of "11,12" updates the row to "11"; taking it out of "12" leaves nothing,
        // so the row is deleted. Rows that lost blanks or empty entries along the way are stored
        // in the tidied form.
        const int rc = kept.empty()
                           ? Exec(call, "DELETE FROM PatchINI WHERE id = ?", {r[0]})
                           : Exec(call, "UPDATE PatchINI SET Servicepacks = ? WHERE id = ?",
                                  {DBValue::Text(kept), r[0]});
        if (rc != DB_SUCCESS)
            return DB_ERROR;
        ++changed;
    }
    return OneRow(call, {DBValue::Int(changed)});
}

}  // namespace platform::db::procedures
