/*
 * Holds the process-wide list of table descriptors that the schema code turns into DDL. A
 * descriptor is checked in full before the lock is taken, and only a valid one enters the list, so
 * readers can rely on its names being non-null and its keys and indexes naming real columns. The
 * list stores pointers, not copies, and one mutex guards changes and lookups.
 */
#include "platform/db/schema/DBSchemaRegistry.h"

#include <strings.h>
#include <algorithm>
#include <mutex>

namespace platform::db {
namespace {

struct Registry {
    std::mutex mutex;
    std::vector<const DBObjectDesc*> tables;
};

bool HasColumn(const DBObjectDesc& d, const char* name) {
    for (const auto& c : d.columns) {
        if (c.name != nullptr && strcasecmp(c.name, name) == 0)
            return true;
    }
    return false;
}

// "a, b": identifiers separated by commas and blanks.
bool ValidColumnList(const DBObjectDesc& d, const char* text) {
    if (text == nullptr)
        return false;
    std::string cur;
    std::vector<std::string> names;
    // The closing NUL counts as a separator, so the last name is stored too. "messageId, paramNum,
    // jobId" gives three names, with the blanks dropped.
    for (const char* p = text;; ++p) {
        if (*p == ',' || *p == '\0') {
            names.push_back(cur);
            cur.clear();
            if (*p == '\0')
                break;
        } else if (*p != ' ') {
            cur += *p;
        }
    }
    for (const auto& n : names) {
        if (!IsPlainIdentifier(n) || !HasColumn(d, n.c_str()))
            return false;
    }
    return true;
}

bool Valid(const DBObjectDesc& d) {
    if (d.kind != DB_KIND_TABLE || d.name == nullptr || !IsPlainIdentifier(d.name) ||
        d.columns.empty()) {
        return false;
    }
    for (const auto& c : d.columns) {
        if (c.name == nullptr || !IsPlainIdentifier(c.name) ||
            ParseColumnCode(c.code).type == DBColumnType::Invalid) {
            return false;
        }
    }
    for (const char* k : d.keys) {
        if (k == nullptr || !HasColumn(d, k))
            return false;
    }
    for (const auto& ix : d.indexes) {
        if (!ValidColumnList(d, ix.columns))
            return false;
    }
    // An empty string means the table has no identity column; null is refused.
    return d.identityColumn != nullptr &&
           (d.identityColumn[0] == '\0' || HasColumn(d, d.identityColumn));
}

// The caller must hold the registry's mutex. A replacement keeps the old position, so the order of
// tables, which the schema fingerprint depends on, does not change.
void AddLocked(Registry& r, const DBObjectDesc* d) {
    auto same = [&](const DBObjectDesc* x) { return strcasecmp(x->name, d->name) == 0; };
    auto it = std::find_if(r.tables.begin(), r.tables.end(), same);
    if (it != r.tables.end()) {
        *it = d;
    } else {
        r.tables.push_back(d);
    }
}

Registry& TheRegistry() {
    static Registry r;
    return r;
}

}  // namespace

bool RegisterDBObject(const DBObjectDesc& desc) {
    if (!Valid(desc))
        return false;
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    AddLocked(r, &desc);
    return true;
}

const DBObjectDesc* FindDBObject(const std::string& name) {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    for (const DBObjectDesc* d : r.tables) {
        if (strcasecmp(d->name, name.c_str()) == 0)
            return d;
    }
    return nullptr;
}

// Returns a copy of the list, so callers can run slow DDL over it without holding the lock.
std::vector<const DBObjectDesc*> RegisteredTables() {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    return r.tables;
}

}  // namespace platform::db
