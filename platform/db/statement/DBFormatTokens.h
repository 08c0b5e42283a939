// Internal: splits a printf format into plain text and conversions, consuming the va_list exactly
// as printf would, and keeps for every conversion both its typed value and its printed text.
#pragma once

#include <cstdarg>
#include <string>
#include <vector>

#include "platform/db/statement/DBValue.h"

namespace platform::db::detail {

struct FormatToken {
    enum class Type { Plain, Integer, Floating, Text };
    Type type = Type::Plain;
    std::string text;     // Plain: the characters; others: what printf prints for the conversion
    DBValue value;        // the typed value (Integer: Int; Floating: Text; Text: Text or Null)
    bool decimal = true;  // Integer printed in base 10 (d, i, u)
};

// False (and `err`) for conversions that are never valid in a database text (%n, %p, wide
// texts, unknown letters) or a format that ends inside a conversion.
bool TokenizeFormat(const char* fmt, va_list ap, std::vector<FormatToken>* out, std::string* err);

}  // namespace platform::db::detail
