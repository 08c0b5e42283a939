/*
 * Writes one side of a cache to PatchMultiCache and works out the update numbers that belong in
 * its AddUpdates column. A write tries an UPDATE on client, release and operating system and falls
 * back to an INSERT when nothing changed; optional fields that are unset stay out of the UPDATE.
 * The path functions are separate and touch no database: a caller puts their text into the row
 * before writing it.
 */
#include "platform/dbcatalog/procedures/agents/MultiCacheRows.h"

#include <algorithm>
#include <cctype>

#include "platform/db/DBStatus.h"
#include "platform/dbcatalog/procedures/common/ClientCacheSupport.h"

namespace platform::db::procedures::clientcache {
namespace {

bool IsUpdatesFolder(const std::string& name) {
    std::string lower = name;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower == "looseupdates" || lower == "updates";
}

// Splits at both kinds of slash and drops empty parts, so "a//b\c/" gives a, b, c. A leading or
// doubled separator therefore does not shift the positions that UpdateNumbersOfPaths compares.
std::vector<std::string> PathParts(const std::string& path) {
    std::vector<std::string> parts;
    std::string cur;
    for (char c : path) {
        if (c == '/' || c == '\\') {
            if (!cur.empty())
                parts.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty())
        parts.push_back(cur);
    return parts;
}

}  // namespace

MultiCacheRow SideRow(int64_t clientId, int64_t releaseId, int64_t osId, std::string highestSP) {
    MultiCacheRow row;
    row.clientId = clientId;
    row.releaseId = releaseId;
    row.osId = osId;
    row.highestSP = std::move(highestSP);
    return row;
}

bool UpsertMultiCacheRow(DBProcedureCall& call, const MultiCacheRow& row) {
    // The SET text and the parameters grow side by side, and the key values go in last to match
    // the WHERE clause. HighestSP and SPVersionId are written each time, so an spVersionId left at
    // 0 replaces a stored one.
    std::string set = "HighestSP = ?, SPVersionId = ?";
    std::vector<DBValue> params = {DBValue::Text(row.highestSP), DBValue::Int(row.spVersionId)};
    if (row.addUpdates) {
        set += ", AddUpdates = ?";
        params.push_back(DBValue::Text(*row.addUpdates));
    }
    if (row.isSPValid) {
        set += ", IsSPValid = ?";
        params.push_back(DBValue::Int(*row.isSPValid));
    }
    params.push_back(DBValue::Int(row.clientId));
    params.push_back(DBValue::Int(row.releaseId));
    params.push_back(DBValue::Int(row.osId));
    long long changed = 0;
    if (Exec(call,
             "UPDATE PatchMultiCache SET " + set +
                 " WHERE ClientId = ? AND ReleaseId = ? AND OSId = ?",
             params, nullptr, &changed) != DB_SUCCESS) {
        return false;
    }
    if (changed > 0)
        return true;
    // A new row has no earlier values to keep, so unset fields take defaults here: empty
    // AddUpdates and IsSPValid 1.
    return Exec(call,
                "INSERT INTO PatchMultiCache (ClientId, ReleaseId, OSId, HighestSP, AddUpdates, "
                "IsSPValid, SPVersionId) VALUES (?, ?, ?, ?, ?, ?, ?)",
                {DBValue::Int(row.clientId), DBValue::Int(row.releaseId), DBValue::Int(row.osId),
                 DBValue::Text(row.highestSP), DBValue::Text(row.addUpdates.value_or("")),
                 DBValue::Int(row.isSPValid.value_or(1)), DBValue::Int(row.spVersionId)}) ==
           DB_SUCCESS;
}

std::string UpdateNumbersOfPaths(const std::vector<std::string>& paths) {
    std::vector<int64_t> numbers;
    for (const std::string& path : paths) {
        const std::vector<std::string> parts = PathParts(path);
        // The bound i + 2 requires a part below the update folder. "cache/Updates/KB_55/x.exe" is
        // examined at KB_55, while "Updates/KB_55" alone is skipped.
        for (std::size_t i = 0; i + 2 < parts.size(); ++i) {
            if (!IsUpdatesFolder(parts[i]) || parts[i + 1].find('_') == std::string::npos)
                continue;
            const int64_t n = UpdateNumberOfName(parts[i + 1]);
            if (n > 0 && std::find(numbers.begin(), numbers.end(), n) == numbers.end())
                numbers.push_back(n);
            // The first update folder with an underscore in its name settles the path, even if its
            // number was not usable or already listed; deeper folders are not searched.
            break;
        }
    }
    std::string text;
    for (int64_t n : numbers) {
        if (!text.empty())
            text += ",";
        text += std::to_string(n);
    }
    return text;
}

}  // namespace platform::db::procedures::clientcache
