/*
 * Converts a DBValue to its integer or text form, with ParseInt64 deciding which texts count as
 * integers.
 */
#include "platform/db/statement/DBValue.h"

#include <cctype>
#include <charconv>

namespace platform::db {

bool ParseInt64(const std::string& text, int64_t* out) {
    std::size_t b = 0;
    std::size_t e = text.size();
    while (b < e && std::isspace(static_cast<unsigned char>(text[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(text[e - 1]))) --e;
    // from_chars takes a minus sign but not a plus, so the plus is skipped by hand.
    if (b < e && text[b] == '+')
        ++b;
    if (b == e)
        return false;
    int64_t v = 0;
    const char* first = text.data() + b;
    const char* last = text.data() + e;
    auto [ptr, ec] = std::from_chars(first, last, v);
    // Both checks are needed: the error code catches 9223372036854775808, one past the largest
    // value, and the end pointer catches "42x". `out` keeps its old value on failure.
    if (ec != std::errc() || ptr != last)
        return false;
    if (out)
        *out = v;
    return true;
}

bool DBValue::toInt(int64_t* out) const {
    switch (m_kind) {
        case Kind::Int:
            if (out)
                *out = m_int;
            return true;
        case Kind::Text:
            return ParseInt64(m_text, out);
        case Kind::Null:
            break;
    }
    return false;
}

std::string DBValue::toText() const {
    switch (m_kind) {
        case Kind::Int:
            return std::to_string(m_int);
        case Kind::Text:
            return m_text;
        case Kind::Null:
            break;
    }
    return {};
}

}  // namespace platform::db
