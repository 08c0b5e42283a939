// Out-of-line members of the text value type (included by QDDBDataType.h only).
#pragma once

#include <cstdio>
#include <cstring>

template <typename T, int TypeCode>
int QDDBCompositeType<T, TypeCode>::setData(const char* source, int offset, int length, bool) {
    if (source == nullptr || offset < 0 || length < 0)
        return 0;
    m_value.assign(source + offset, static_cast<std::size_t>(length));
    m_bChanged = false;
    setInternalNull(false);
    return 1;
}

template <typename T, int TypeCode>
void QDDBCompositeType<T, TypeCode>::setString() const {
    m_strValue = m_value;
}
