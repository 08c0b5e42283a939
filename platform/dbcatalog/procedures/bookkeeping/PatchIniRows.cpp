/*
 * Stores the facts of one update as a PatchINI row: look the row up, then update it or insert a
 * new one. StorePatchInformation settles the key first, because the lookup, the merged
 * service-pack list and the choice of statement depend on it. A PatchINIStoreRun handed in by the
 * caller can spare the lookup, and it learns a key only after the statement for it has succeeded.
 */
#include "platform/dbcatalog/procedures/bookkeeping/PatchIniRows.h"

#include <algorithm>
#include <cctype>
#include <limits>
#include <string>
#include <vector>

#include "platform/db/DBStatus.h"
#include "platform/dbcatalog/procedures/common/ClientCacheSupport.h"
#include "platform/msg/classes/UpdatePatchesCacheUpdate.h"

namespace platform::db::procedures::clientcache {
namespace {

using UpdatePatches::PatchInformation;

// The comma added to the text closes the last item, so no flush is needed after the loop. Empty
// items are dropped and blanks vanish even inside an item: "24a,,SP 9" gives "24a" and "SP9".
std::vector<std::string> SplitList(const std::string& text) {
    std::vector<std::string> items;
    std::string cur;
    for (char c : text + ",") {
        if (c == ',') {
            if (!cur.empty())
                items.push_back(cur);
            cur.clear();
        } else if (c != ' ') {
            cur += c;
        }
    }
    return items;
}

std::string JoinedWith(const std::string& list, const std::string& sp) {
    std::vector<std::string> items = SplitList(list);
    if (sp.empty() || sp == "0")
        return list;
    // SameSPText compares the meaning, not the spelling, so "SP24a" is not added to a list that
    // holds "24a"; the spelling already in the list stays.
    if (std::none_of(items.begin(), items.end(),
                     [&](const std::string& s) { return SameSPText(s, sp); })) {
        items.push_back(sp);
    }
    std::string text;
    for (const std::string& s : items) text += (text.empty() ? "" : ",") + s;
    return text;
}

// The comparison is made unsigned, before the cast, so that a huge value cannot turn negative
// first. A size of 3000000000 is stored as 2147483647.
int64_t Clamped(uint64_t value) {
    return static_cast<int64_t>(std::min<uint64_t>(value, std::numeric_limits<int32_t>::max()));
}

}  // namespace

std::string PatchINIStoreRun::Folded(const std::string& name) {
    std::string folded = name;
    while (!folded.empty() && folded.back() == ' ') folded.pop_back();
    for (char& c : folded) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return folded;
}

bool PatchINIStoreRun::CertainlyAbsent(int64_t number, const std::string& name) const {
    if (!m_startedEmpty)
        return false;
    // The key is chosen by the same test as in StorePatchInformation: the number when above 0,
    // else the name. The two must agree, or a row stored under one key would be missed under the
    // other.
    return number > 0 ? m_numbers.count(number) == 0 : m_names.count(Folded(name)) == 0;
}

void PatchINIStoreRun::Stored(int64_t number, const std::string& name) {
    m_numbers.insert(number);
    m_names.insert(Folded(name));
}

bool StorePatchInformation(DBProcedureCall& call, int64_t releaseId, int64_t osId,
                           const CNMessageBase& info, PatchINIStoreRun* run) {
    const std::string name = info.GetStringOr(PatchInformation::kPatchName);
    int64_t number = info.GetIntOr(PatchInformation::kUpdateNumber, 0);
    // A name such as "Update_1234" supplies 1234 when the message has no positive number. Without
    // digits after the last "_" the number becomes 0 and the name serves as key.
    if (number <= 0)
        number = UpdateNumberOfName(name);
    if (number <= 0 && name.empty()) {
        call.error = call.name + ": an update without name or number";
        return false;
    }
    const std::string key = number > 0 ? "PatchId = ?" : "PatchName = ?";
    const DBValue keyValue = number > 0 ? DBValue::Int(number) : DBValue::Text(name);
    DBRows rows;
    // When the run rules out a row, the query is skipped and rows stays empty, which leads to the
    // insert below.
    if ((run == nullptr || !run->CertainlyAbsent(number, name)) &&
        Exec(call,
             "SELECT id, Servicepacks FROM PatchINI WHERE ReleaseId = ? AND OSId = ? AND " + key +
                 " ORDER BY id",
             {DBValue::Int(releaseId), DBValue::Int(osId), keyValue}, &rows) != DB_SUCCESS) {
        return false;
    }
    uint64_t space = 0;
    info.GetUInt64(PatchInformation::kSpaceReqd, space);
    const std::string sp = info.GetStringOr(PatchInformation::kSPText);
    // These nine values follow the column order that both statements share, PatchName to Flags.
    // The insert puts its two ids in front and the update appends the row id, so a new column must
    // be placed alike in the list and in both statements.
    std::vector<DBValue> values = {
        DBValue::Text(name),
        DBValue::Int(number),
        DBValue::Text(info.GetStringOr(PatchInformation::kAliasName)),
        DBValue::Text(JoinedWith(rows.empty() ? "" : rows[0][1].toText(), sp)),
        DBValue::Text(info.GetStringOr(PatchInformation::kPackages)),
        DBValue::Text(info.GetStringOr(PatchInformation::kRebootPackages)),
        DBValue::Int(Clamped(space)),
        DBValue::Int(info.GetIntOr(PatchInformation::kHasJar, 0)),
        DBValue::Int(info.GetIntOr(PatchInformation::kFlags, 0))};
    bool stored = false;
    if (rows.empty()) {
        values.insert(values.begin(), {DBValue::Int(releaseId), DBValue::Int(osId)});
        stored = Exec(call,
                      "INSERT INTO PatchINI (ReleaseId, OSId, PatchName, PatchId, AliasName, "
                      "Servicepacks, AppTypeList, RebootPkgList, SpaceRequired, HasJar, Flags, "
                      "Obsoletes, Requires) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, '', NULL)",
                      values) == DB_SUCCESS;
    } else {
        // The lookup sorts by id, so with several matching rows the one with the lowest id is
        // updated.
        values.push_back(rows[0][0]);
        stored =
            Exec(call,
                 "UPDATE PatchINI SET PatchName = ?, PatchId = ?, AliasName = ?, Servicepacks = ?, "
                 "AppTypeList = ?, RebootPkgList = ?, SpaceRequired = ?, HasJar = ?, Flags = ? "
                 "WHERE id = ?",
                 values) == DB_SUCCESS;
    }
    if (stored && run != nullptr)
        run->Stored(number, name);
    return stored;
}

}  // namespace platform::db::procedures::clientcache
