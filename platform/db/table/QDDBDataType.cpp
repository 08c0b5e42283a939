/*
 * Keeps the null state and text form shared by the typed column values; the text constructor moves
 * from null to set through the same switch.
 */
#include "platform/db/table/QDDBDataType.h"

const char* const QDDB_int_format = "%d";
const char* const QDDB___int64_format = "%lld";

QDDBDataTypeBase::~QDDBDataTypeBase() = default;

void QDDBDataTypeBase::clearMemoryOnNULL() {}

std::string QDDBDataTypeBase::getStr() const {
    return m_strValue;
}

std::string QDDBDataTypeBase::toString(int) const {
    return m_bNull ? "NULL" : m_strValue;
}

void QDDBDataTypeBase::setInternalNull(bool null) {
    // Repeating the current state leaves the changed flag alone, and clearMemoryOnNULL runs only
    // when a set value becomes null.
    if (null == m_bNull)
        return;
    m_bChanged = false;
    m_bNull = null;
    if (null)
        clearMemoryOnNULL();
}

QDDB_string::QDDB_string(const char* text) {
    if (text == nullptr)
        return;  // stays null, not updated
    m_value = text;
    setInternalNull(false);
    setUpdated(1);
}
