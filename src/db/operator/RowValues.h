// The cells of a fetched row as the operator's queries read them: NULL reads as 0 or "".
#pragma once

#include <cstdint>
#include <string>

#include "platform/db/statement/DBValue.h"

namespace upd::db::rows {

inline int64_t IntOf(const platform::db::DBValue& value) {
    int64_t number = 0;
    if (!value.isNull())
        value.toInt(&number);
    return number;
}

inline std::string TextOf(const platform::db::DBValue& value) {
    return value.isNull() ? std::string() : value.toText();
}

}  // namespace upd::db::rows
