// Whether a table the database already holds is the one a descriptor describes, for the
// migrations that take over a table they did not create: the descriptor pass creates a table only
// when it is missing, so a table of the same name left by another program, or by a test, stays as
// it was found.
#include <strings.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/db/DBStatus.h"
#include "platform/db/schema/DBSchema.h"

namespace platform::db {
namespace {

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

struct FoundColumn {
    std::string name;  // as the table spells it
    std::string type;  // as the engine names it, lower case
    // NOT NULL with neither a default nor a value the engine makes itself: an insert that leaves
    // the column out fails.
    bool required = false;
};

// The table's columns (lower-case names) with their types, and the column sets of its primary
// key and unique indexes.
struct FoundTable {
    std::map<std::string, FoundColumn> columns;
    std::vector<std::set<std::string>> uniqueKeys;
};

int ReadSQLite(DBConnection& conn, const std::string& table, FoundTable& found, std::string* err) {
    DBRows rows;
    if (conn.Execute("PRAGMA table_info(" + table + ")", {}, &rows, err) != DB_SUCCESS)
        return DB_ERROR;
    // Rows: cid, name, type, notnull, dflt_value, pk.
    std::set<std::string> primary;
    for (const auto& r : rows) {
        if (r.size() < 6)
            continue;
        const std::string name = Lower(r[1].toText());
        int64_t notNull = 0;
        r[3].toInt(&notNull);
        found.columns[name] = {r[1].toText(), Lower(r[2].toText()), notNull != 0 && r[4].isNull()};
        int64_t pk = 0;
        if (r[5].toInt(&pk) && pk > 0)
            primary.insert(name);
    }
    // A sole primary key column declared INTEGER names the row id, which the engine fills.
    if (primary.size() == 1 && found.columns[*primary.begin()].type == "integer")
        found.columns[*primary.begin()].required = false;
    if (!primary.empty())
        found.uniqueKeys.push_back(primary);
    DBRows indexes;
    if (conn.Execute("PRAGMA index_list(" + table + ")", {}, &indexes, err) != DB_SUCCESS)
        return DB_ERROR;
    for (const auto& ix : indexes) {
        int64_t unique = 0;
        if (ix.size() < 3 || !ix[2].toInt(&unique) || unique == 0)
            continue;
        DBRows parts;
        if (conn.Execute("PRAGMA index_info(\"" + ix[1].toText() + "\")", {}, &parts, err) !=
            DB_SUCCESS)
            return DB_ERROR;
        std::set<std::string> key;
        for (const auto& part : parts)
            if (part.size() >= 3)
                key.insert(Lower(part[2].toText()));
        found.uniqueKeys.push_back(key);
    }
    return DB_SUCCESS;
}

int ReadPostgreSQL(DBConnection& conn, const std::string& table, FoundTable& found,
                   std::string* err) {
    DBRows rows;
    // An identity or generated column gets its value from the engine.
    if (conn.Execute("SELECT column_name, data_type, CASE WHEN is_nullable = 'NO' AND "
                     "column_default IS NULL AND is_identity = 'NO' AND is_generated = 'NEVER' "
                     "THEN 1 ELSE 0 END FROM information_schema.columns WHERE table_schema = "
                     "current_schema() AND table_name = lower(?)",
                     {DBValue::Text(table)}, &rows, err) != DB_SUCCESS)
        return DB_ERROR;
    for (const auto& r : rows) {
        if (r.size() < 3)
            continue;
        int64_t required = 0;
        r[2].toInt(&required);
        found.columns[Lower(r[0].toText())] = {r[0].toText(), Lower(r[1].toText()), required != 0};
    }
    DBRows parts;
    if (conn.Execute("SELECT i.indexrelid::bigint, a.attname FROM pg_index i JOIN pg_class c ON "
                     "c.oid = i.indrelid JOIN pg_namespace n ON n.oid = c.relnamespace JOIN "
                     "pg_attribute a ON a.attrelid = c.oid AND a.attnum = ANY(i.indkey) WHERE "
                     "i.indisunique AND c.relname = lower(?) AND n.nspname = current_schema()",
                     {DBValue::Text(table)}, &parts, err) != DB_SUCCESS)
        return DB_ERROR;
    std::map<int64_t, std::set<std::string>> keys;
    for (const auto& part : parts) {
        int64_t id = 0;
        if (part.size() >= 2 && part[0].toInt(&id))
            keys[id].insert(Lower(part[1].toText()));
    }
    for (auto& [id, key] : keys) found.uniqueKeys.push_back(key);
    return DB_SUCCESS;
}

// A column of the table that the descriptor lacks and that an insert of the descriptor's columns
// leaves without a value it may take; none when every such column has a default, takes NULL or
// gets its value from the engine.
const FoundColumn* RequiredExtraColumn(const DBObjectDesc& desc, const FoundTable& found) {
    std::set<std::string> described;
    for (const DBColumnDesc& column : desc.columns) described.insert(Lower(column.name));
    for (const auto& [name, column] : found.columns)
        if (column.required && described.count(name) == 0)
            return &column;
    return nullptr;
}

bool IntegerType(const std::string& type) {
    return type.find("int") != std::string::npos;
}
bool TextType(const std::string& type) {
    return type.find("text") != std::string::npos || type.find("char") != std::string::npos ||
           type.find("clob") != std::string::npos;
}

}  // namespace

int CheckTableShape(DBConnection& conn, const DBObjectDesc& desc, std::string* mismatch,
                    std::string* err) {
    mismatch->clear();
    FoundTable found;
    const int rc = conn.engine() == DBEngine::SQLite ? ReadSQLite(conn, desc.name, found, err)
                                                     : ReadPostgreSQL(conn, desc.name, found, err);
    if (rc != DB_SUCCESS)
        return DB_ERROR;
    const std::string table = std::string("the table ") + desc.name;
    for (const DBColumnDesc& column : desc.columns) {
        const auto at = found.columns.find(Lower(column.name));
        if (at == found.columns.end()) {
            *mismatch = table + " has no column " + column.name;
            return DB_SUCCESS;
        }
        const DBColumnCode code = ParseColumnCode(column.code);
        const std::string& type = at->second.type;
        if ((code.isInteger() && !IntegerType(type)) || (code.isText() && !TextType(type))) {
            *mismatch = table + " holds column " + column.name + " as [" + type + "], not as " +
                        (code.isInteger() ? "an integer" : "a text");
            return DB_SUCCESS;
        }
    }
    if (const FoundColumn* extra = RequiredExtraColumn(desc, found)) {
        *mismatch = table + " has column " + extra->name +
                    " NOT NULL without a default, which no row written to it gives";
        return DB_SUCCESS;
    }
    if (!desc.keys.empty()) {
        std::set<std::string> key;
        for (const char* name : desc.keys) key.insert(Lower(name));
        if (std::find(found.uniqueKeys.begin(), found.uniqueKeys.end(), key) ==
            found.uniqueKeys.end()) {
            std::string names;
            for (const char* name : desc.keys)
                names += (names.empty() ? "" : ", ") + std::string(name);
            *mismatch = table + " has no primary key or unique index on (" + names + ")";
        }
    }
    return DB_SUCCESS;
}

}  // namespace platform::db
