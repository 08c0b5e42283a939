// The per-statement connection object of `DBtable`: the rows of the statement's last run, the
// read position, and the binding's indicator array (one 64-bit entry per column of the row
// struct). After every fetched row the indicators read -1 for a column that was SQL NULL and
// otherwise the length in bytes of the value as stored in the row (texts) or the field's size
// (integers).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/db/statement/DBValue.h"

class QDSimpleDBConnObject {
  public:
    QDSimpleDBConnObject() = default;
    QDSimpleDBConnObject(const QDSimpleDBConnObject&) = delete;
    QDSimpleDBConnObject& operator=(const QDSimpleDBConnObject&) = delete;

    // The binding's indicator array; it must stay valid while the statement lives (it is a member
    // of the binding). Null: no indicators are kept.
    void setExtIndicatorArray(void* indicators) {
        m_indicators = static_cast<int64_t*>(indicators);
    }
    void* getExtIndicatorArray() const { return m_indicators; }

    // Result handling used by DBtable.
    void setResult(platform::db::DBRows rows);
    bool isOpen() const { return m_open; }
    // The next row, or null at the end.
    const platform::db::DBRow* nextRow();
    void close();
    std::size_t rowsRead() const { return m_pos; }
    std::size_t rowCount() const { return m_rows.size(); }
    void setIndicator(std::size_t column, int64_t value) {
        if (m_indicators != nullptr)
            m_indicators[column] = value;
    }

  private:
    int64_t* m_indicators = nullptr;
    platform::db::DBRows m_rows;
    std::size_t m_pos = 0;
    bool m_open = false;
};
