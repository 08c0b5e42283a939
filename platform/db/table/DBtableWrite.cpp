// DBtable: inserting, updating and deleting rows.
#include <strings.h>
#include <cstdarg>
#include <cstring>

#include "platform/db/DBStatus.h"
#include "platform/db/connection/DBConnectionPool.h"
#include "platform/db/connection/DBtran.h"
#include "platform/db/schema/DBSchemaRegistry.h"
#include "platform/db/table/DBRowBinder.h"
#include "platform/db/table/DBtable.h"

using namespace platform::db;

namespace {

bool SameName(const char* a, const std::string& b) {
    return strcasecmp(a, b.c_str()) == 0;
}

}  // namespace

// Builds the column list from the descriptors, leaves out what the engine numbers, runs the insert
// and copies the returned number into the serial field. A number the caller chose for the identity
// column is followed by a sync of the engine's own numbering.
int DBtable::rowInsert(bool) {
    ClearError();
    if (!CheckReady())
        return DB_ERROR;
    if (m_type != 1)
        return Fail("rows can only be inserted into a table");
    if (m_row == nullptr || m_columns.empty())
        return Fail("the statement has no row to insert");
    const DBObjectDesc* schema = FindDBObject(m_objectName);
    // A table without a registered description has no known identity column, so only the serial
    // column can be left out below.
    const std::string identity = schema ? schema->identityColumn : "";
    DBSqlText sql;
    std::string names;
    std::string marks;
    bool explicitIdentity = false;
    const DBColumnDesc* serial = nullptr;
    for (const auto& col : m_columns) {
        if (!m_serialColName.empty() && SameName(col.name, m_serialColName)) {
            serial = &col;
            continue;  // the engine numbers it
        }
        DBValue v = ValueOfField(col, m_row);
        if (!identity.empty() && SameName(col.name, identity)) {
            int64_t n = 0;
            if (v.toInt(&n) && n == 0)
                continue;  // a zero key: the engine assigns one
            explicitIdentity = true;
        }
        // Names, marks and parameters must grow together, since values are matched by position.
        // With a serial id plus name and age, the text becomes "(name, age) VALUES (?, ?)" with
        // two parameters.
        names += (names.empty() ? "" : ", ") + std::string(col.name);
        marks += marks.empty() ? "?" : ", ?";
        sql.params.push_back(std::move(v));
    }
    // When every column was left out, an empty list would not be valid SQL, so the row is made
    // from defaults.
    sql.text = "INSERT INTO " + m_objectName +
               (names.empty() ? std::string(" DEFAULT VALUES")
                              : " (" + names + ") VALUES (" + marks + ")");
    const bool writeBack = !m_serialColName.empty() && m_serialColAddr != nullptr;
    if (writeBack)
        sql.text += " RETURNING " + m_serialColName;
    DBRows rows;
    if (Execute("inserting a row", sql, writeBack ? &rows : nullptr, nullptr) != DB_SUCCESS) {
        return DB_ERROR;
    }
    if (writeBack && !rows.empty() && !rows[0].empty()) {
        int64_t id = 0;
        // If the serial address is that of the bound column, its descriptor gives the field's
        // width; any other address is taken as a 32-bit integer. The number 3000000000 thus fits a
        // 64-bit bound field but is refused for a 32-bit one, whose largest value is 2147483647.
        const bool ownField =
            serial != nullptr && m_serialColAddr == static_cast<char*>(m_row) + serial->offset;
        // A number the field cannot hold would hand the caller another row's key.
        if (!rows[0][0].toInt(&id) ||
            (ownField ? !StoreIntegerField(*serial, m_row, id) : !FitsInt32(id))) {
            return Fail(
                "the engine numbered the new row with a value its serial field cannot hold");
        }
        if (!ownField) {
            const int32_t v = static_cast<int32_t>(id);
            // Copied as bytes because the address is untyped and its alignment is not known here.
            std::memcpy(m_serialColAddr, &v, sizeof v);
        }
    }
    if (explicitIdentity) {
        // Keeps the engine's numbering past a number the caller chose.
        std::string err;
        // Inside a transaction the sync has to use the same connection, as another one would not
        // see the uncommitted row. Its outcome does not change the result, because the row is
        // already stored.
        if (m_tran != nullptr) {
            DBConnection* conn = m_tran->connection(&err);
            if (conn)
                conn->SyncIdentity(m_objectName, identity, &err);
        } else {
            DBConnectionLease lease;
            if (lease.Acquire(&err))
                lease.get()->SyncIdentity(m_objectName, identity, &err);
        }
    }
    return DB_SUCCESS;
}

// The set text is walked before CheckReady, so a bad one is reported ahead of any other problem.
// It applies to this call only, while the where text stays with the statement.
int DBtable::rowUpdate(const char* fmt, ...) {
    ClearError();
    va_list ap;
    va_start(ap, fmt);
    DBSqlText set;
    std::string err;
    const bool ok = BuildSqlClause(fmt, ap, &set, &err);
    va_end(ap);
    if (!ok)
        return Fail("the set text cannot be used: " + err);
    if (!CheckReady())
        return DB_ERROR;
    if (m_type != 1)
        return Fail("rows can only be updated in a table");
    if (set.text.empty())
        return Fail("the set text is empty");
    DBSqlText sql;
    sql.text = "UPDATE " + m_objectName + " SET " + set.text;
    sql.params = set.params;
    if (!m_where.text.empty()) {
        sql.text += " WHERE " + m_where.text;
        // SET comes before WHERE in the text, so its values must come first. Setting "name = ?"
        // where "id = ?" binds the name, then the id.
        sql.params.insert(sql.params.end(), m_where.params.begin(), m_where.params.end());
    }
    long long affected = 0;
    if (Execute("updating rows", sql, nullptr, &affected) != DB_SUCCESS)
        return DB_ERROR;
    return affected > 0 ? DB_SUCCESS : DB_NODATA;
}

int DBtable::rowDelete() {
    ClearError();
    if (!CheckReady())
        return DB_ERROR;
    if (m_type != 1)
        return Fail("rows can only be deleted from a table");
    DBSqlText sql;
    sql.text = "DELETE FROM " + m_objectName;
    if (!m_where.text.empty())
        sql.text += " WHERE " + m_where.text;
    sql.params = m_where.params;
    long long affected = 0;
    if (Execute("deleting rows", sql, nullptr, &affected) != DB_SUCCESS)
        return DB_ERROR;
    // Deleting nothing is reported as 100, not as an error, so callers can tell a missing row from
    // a failed statement.
    return affected > 0 ? DB_SUCCESS : DB_NODATA;
}
