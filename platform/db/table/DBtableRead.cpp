// DBtable: selecting rows, cursors and fetching into the row struct.
#include <cctype>

#include "platform/db/DBStatus.h"
#include "platform/db/connection/DBtran.h"
#include "platform/db/table/DBRowBinder.h"
#include "platform/db/table/DBtable.h"

using namespace platform::db;

namespace {

// A column list handed in by a binding without descriptors: names, commas and blanks only.
bool IsColumnListText(const std::string& text) {
    if (text.empty())
        return false;
    for (char c : text) {
        // Dots are refused here, unlike in an order text. Names taken from descriptors go through
        // this check too.
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != ',' && c != ' ') {
            return false;
        }
    }
    return true;
}

}  // namespace

int DBtable::RunQuery(long long limit, bool lock, DBRows* rows) {
    if (!CheckReady())
        return DB_ERROR;
    // Procedures and cursors take only their inputs: where, order, limit and lock have no effect
    // on them.
    if (m_type == 2 || m_type == 3)
        return ExecuteProcedure(rows);
    // Descriptors win over m_columnList because BindRowToStruct matches values by position, so the
    // select must name the columns in descriptor order.
    const std::string columns = m_columns.empty() ? m_columnList : JoinColumnNames(m_columns);
    if (!IsColumnListText(columns))
        return Fail("the statement has no usable column list");
    DBSqlText sql;
    sql.text = "SELECT " + columns + " FROM " + m_objectName;
    if (!m_where.text.empty())
        sql.text += " WHERE " + m_where.text;
    sql.params = m_where.params;
    if (!m_orderBy.empty())
        sql.text += " ORDER BY " + m_orderBy;
    if (limit > 0)
        sql.text += " LIMIT " + std::to_string(limit);
    // A row lock lasts only as long as its transaction, so it is asked for only inside a started
    // one. PostgreSQL accepts the clause after LIMIT.
    if (lock && m_tran != nullptr && m_tran->isStarted() &&
        m_tran->engine() == DBEngine::PostgreSQL) {
        sql.text += " FOR UPDATE";
    }
    return Execute("selecting rows", sql, rows, nullptr);
}

int DBtable::FetchInto(const DBRow& row) {
    if (m_row == nullptr || m_columns.empty()) {
        return Fail("the statement has no row struct to fetch into");
    }
    std::string err;
    if (!BindRowToStruct(row, m_columns, m_row, &m_connObj, &err))
        return Fail(err);
    return DB_SUCCESS;
}

int DBtable::fetchOneRow(bool lock) {
    ClearError();
    m_connObj.close();
    DBRows rows;
    // Two rows are enough to tell a unique match from several. If five rows match, two are read,
    // the first fills the row struct and the answer is 1004.
    if (RunQuery(m_type == 1 ? 2 : 0, lock, &rows) != DB_SUCCESS)
        return DB_ERROR;
    if (rows.empty())
        return DB_NODATA;
    if (FetchInto(rows.front()) != DB_SUCCESS)
        return DB_ERROR;
    return m_type == 1 && rows.size() > 1 ? DB_MULTIROWS : DB_SUCCESS;
}

int DBtable::fetchNextRow(int* counter) {
    if (counter == nullptr)
        return Fail("getNextRow was given no row counter");
    // A zero counter starts the query afresh, and so does a closed result. With two rows the
    // counter goes 0, 1, 2; the third call answers 100, leaves it at 2 and closes the result, so
    // the caller must stop there or the next call selects again.
    if (*counter == 0 || !m_connObj.isOpen()) {
        ClearError();
        DBRows rows;
        if (RunQuery(0, false, &rows) != DB_SUCCESS) {
            m_connObj.close();
            return DB_ERROR;
        }
        // The whole result is kept in the statement, so later calls need no connection and do not
        // see changes made since.
        m_connObj.setResult(std::move(rows));
    }
    const DBRow* row = m_connObj.nextRow();
    if (row == nullptr) {
        m_connObj.close();
        return DB_NODATA;
    }
    if (FetchInto(*row) != DB_SUCCESS) {
        m_connObj.close();
        return DB_ERROR;
    }
    ++*counter;
    return DB_SUCCESS;
}

int DBtable::openCursor() {
    ClearError();
    DBRows rows;
    m_connObj.close();
    if (RunQuery(0, false, &rows) != DB_SUCCESS)
        return DB_ERROR;
    // Read before the move, after which the content of rows can no longer be relied on.
    const bool empty = rows.empty();
    // An empty result is stored as well, so that a following fetchCursor answers 100 instead of
    // reporting a cursor that is not open.
    m_connObj.setResult(std::move(rows));
    return empty ? DB_NODATA : DB_SUCCESS;
}

int DBtable::fetchCursor(bool) {
    if (!m_connObj.isOpen())
        return Fail("fetch on a cursor that is not open");
    const DBRow* row = m_connObj.nextRow();
    if (row == nullptr)
        return DB_NODATA;
    return FetchInto(*row);
}

int DBtable::closeCursor() {
    m_connObj.close();
    return DB_SUCCESS;
}

int DBtable::openTextCursor() {
    const int rc = openCursor();
    // No rows is not a failure for a text: fetchTextCursor then gives an empty string.
    return rc == DB_NODATA ? DB_SUCCESS : rc;
}

int DBtable::fetchTextCursor(std::string* out) {
    if (out == nullptr)
        return Fail("no string was given for the procedure's text");
    if (!m_connObj.isOpen())
        return Fail("fetch on a cursor that is not open");
    std::string text;
    // Uses up all remaining rows in one call, so a second fetch yields an empty text. Rows without
    // columns are skipped.
    for (const DBRow* row = m_connObj.nextRow(); row != nullptr; row = m_connObj.nextRow()) {
        if (!row->empty())
            text += row->front().toText();
    }
    *out = std::move(text);
    return DB_SUCCESS;
}

int DBtable::closeTextCursor() {
    return closeCursor();
}
