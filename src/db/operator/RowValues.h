// The cells of a fetched row as the operator's queries read them: NULL (or a text that is no
// number, where a number is read) reads as 0, "" or none.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/db/statement/DBValue.h"

namespace upd::db::rows {

inline std::optional<int64_t> OptionalIntOf(const platform::db::DBValue& value) {
    int64_t number = 0;
    if (value.isNull() || !value.toInt(&number))
        return std::nullopt;
    return number;
}

inline int64_t IntOf(const platform::db::DBValue& value) {
    return OptionalIntOf(value).value_or(0);
}

// A flag column: set when it holds a number other than 0.
inline bool FlagOf(const platform::db::DBValue& value) {
    return IntOf(value) != 0;
}

inline std::string TextOf(const platform::db::DBValue& value) {
    return value.isNull() ? std::string() : value.toText();
}

}  // namespace upd::db::rows
