// Descriptors of database objects: one list of columns drives both the schema (the DDL the layer
// creates) and the row binding (how a fetched row is copied into a binding's row struct and how a
// row struct becomes the values of an insert). A binding hands its descriptor to `DBtable`; the
// schema of a table is registered once with `RegisterDBObject` (DBSchemaRegistry.h).
//
// Schema codes, one per column:
//   "i"   signed 32-bit integer             (row field: int32_t)
//   "b"   signed 64-bit integer             (row field: int64_t)
//   "x"   date-time held as 64-bit seconds  (row field: int64_t)
//   "sN"  fixed text of N bytes, N counting the terminating NUL (row field: char[N])
//   "s"   variable-length text              (row field: char*, allocated with new[], owned by the
//   row) "u"   variable-length text of the second kind; held and bound exactly like "s"
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace platform::db {

// Column flags.
enum : unsigned {
    // Comparisons on the column ignore letter case (host and client names).
    DBColumnNoCase = 1u << 0,
};

struct DBColumnDesc {
    const char* name = "";   // the column's name; identifiers are unquoted, so case is free
    const char* code = "";   // schema code (see above)
    std::size_t offset = 0;  // offset of the field in the row struct (unused for schema only)
    std::size_t size = 0;    // size of the field in bytes (unused for schema only)
    unsigned flags = 0;      // DBColumn... flags
};

// An index over one or more columns, given as "col1, col2".
struct DBIndexDesc {
    const char* columns = "";
    bool unique = false;
};

enum DBObjectKind : int {
    DB_KIND_TABLE = 1,
    DB_KIND_PROCEDURE = 2,
    DB_KIND_CURSOR = 3,
};

struct DBObjectDesc {
    const char* name = "";  // database object name ("simAllVeltraneRel")
    int kind = DB_KIND_TABLE;
    std::span<const DBColumnDesc> columns;
    std::span<const char* const> keys;     // primary-key columns in key order (may be empty)
    const char* identityColumn = "";       // column the engine numbers; "" when none
    std::span<const DBIndexDesc> indexes;  // further indexes
};

// The parsed form of a schema code.
enum class DBColumnType { Int32, Int64, Time, FixedText, Text, Text2, Invalid };

struct DBColumnCode {
    DBColumnType type = DBColumnType::Invalid;
    std::size_t fixedSize = 0;  // N of "sN"

    bool isInteger() const {
        return type == DBColumnType::Int32 || type == DBColumnType::Int64 ||
               type == DBColumnType::Time;
    }
    bool isText() const {
        return type == DBColumnType::FixedText || type == DBColumnType::Text ||
               type == DBColumnType::Text2;
    }
    bool isHeapText() const { return type == DBColumnType::Text || type == DBColumnType::Text2; }
};

// Parses one schema code ("i", "b", "x", "s129", "s", "u"); Invalid for anything else,
// including "s0" and "s1" (no room for a character).
DBColumnCode ParseColumnCode(const char* code);

// The bytes a row field of this code occupies (0 for Invalid).
std::size_t FieldSizeOfCode(const DBColumnCode& code);

// Checks a descriptor used for row binding: every code valid, every field inside `rowSize` and
// of the size its code needs. Returns false and an explanation otherwise.
bool CheckRowBinding(std::span<const DBColumnDesc> columns, std::size_t rowSize, std::string* why);

// "id, release, buildNum": the column names joined by ", ".
std::string JoinColumnNames(std::span<const DBColumnDesc> columns);

// Whether a text is a plain identifier (letters, digits, '_', not starting with a digit).
bool IsPlainIdentifier(const std::string& text);

}  // namespace platform::db

// Declares a column of row struct `Row` for a descriptor list.
#define UPD_DB_COLUMN(Row, field, code)                           \
    ::platform::db::DBColumnDesc {                                \
#field, code, offsetof(Row, field), sizeof(Row::field), 0 \
    }
#define UPD_DB_COLUMN_NOCASE(Row, field, code)                                                 \
    ::platform::db::DBColumnDesc {                                                             \
#field, code, offsetof(Row, field), sizeof(Row::field), ::platform::db::DBColumnNoCase \
    }
