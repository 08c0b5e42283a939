/*
 * Hands out a stored result row by row, from setResult to close.
 */
#include "platform/db/table/QDSimpleDBConnObject.h"

void QDSimpleDBConnObject::setResult(platform::db::DBRows rows) {
    m_rows = std::move(rows);
    m_pos = 0;
    m_open = true;
}

const platform::db::DBRow* QDSimpleDBConnObject::nextRow() {
    if (!m_open || m_pos >= m_rows.size())
        return nullptr;
    // The pointer stays valid only until setResult or close changes the rows.
    return &m_rows[m_pos++];
}

void QDSimpleDBConnObject::close() {
    m_rows.clear();
    m_rows.shrink_to_fit();
    m_pos = 0;
    m_open = false;
}
