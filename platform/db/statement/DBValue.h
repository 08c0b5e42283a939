// One value crossing the engine boundary: a bound parameter or one cell of a fetched row.
// Values always travel as bound parameters; they never become part of SQL text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/Export.h"

namespace platform::db {

class DBValue {
  public:
    enum class Kind { Null, Int, Text };

    DBValue() = default;
    static DBValue Null() { return DBValue(); }
    static DBValue Int(int64_t v) {
        DBValue d;
        d.m_kind = Kind::Int;
        d.m_int = v;
        return d;
    }
    static DBValue Text(std::string v) {
        DBValue d;
        d.m_kind = Kind::Text;
        d.m_text = std::move(v);
        return d;
    }

    Kind kind() const { return m_kind; }
    bool isNull() const { return m_kind == Kind::Null; }
    bool isInt() const { return m_kind == Kind::Int; }
    bool isText() const { return m_kind == Kind::Text; }

    // The integer form: an Int as is; a Text holding a whole decimal number (optional sign and
    // blanks around it); false for Null and for any other text.
    UPD_EXPORT bool toInt(int64_t* out) const;
    // The text form: Text as is, Int in decimal, Null as "".
    UPD_EXPORT std::string toText() const;

    int64_t intValue() const { return m_int; }
    const std::string& textValue() const { return m_text; }

    bool operator==(const DBValue& o) const {
        return m_kind == o.m_kind && m_int == o.m_int && m_text == o.m_text;
    }

  private:
    Kind m_kind = Kind::Null;
    int64_t m_int = 0;
    std::string m_text;
};

using DBRow = std::vector<DBValue>;
using DBRows = std::vector<DBRow>;

// Parses a whole decimal integer (optional sign, surrounding blanks); false on anything else or
// on overflow.
bool ParseInt64(const std::string& text, int64_t* out);

}  // namespace platform::db
