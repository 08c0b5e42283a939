// The descriptor of one binding family (a table, stored procedure or cursor of the library): the
// object's schema (DBObjectDesc) plus what the binding classes need beyond it. One descriptor per
// object drives both the schema this layer creates and the generated binding classes of the
// library (src/db/DBFamily.h), so the two cannot drift.
//
// The columns of a family are given once, as an X-macro named UPD_DB_COLUMNS_<Family>, taking one
// argument COL and expanding to COL(name, "code") or COL(name, "code", flags) per column in column
// order (codes as in DBObjectDesc.h; flags DBColumn... values). This layer expands it with
// UPD_DB_SCHEMA_COLUMN into the descriptor's column array; the library expands the same macro into
// the row struct's fields and their offsets.
//
// Foreign keys are part of the binding's metadata only: the referenced tables belong to the suite
// and are not constrained by the schema this layer creates.
#pragma once

#include <cstddef>
#include <span>

#include "platform/db/schema/DBObjectDesc.h"

namespace platform::db {

// One referencing column: this object's `column` refers to `refTable`.`refColumn`. Pairs of the
// same referenced table form one entry of the binding's foreign-key map.
struct DBForeignKeyDesc {
    const char* refTable = "";
    const char* column = "";
    const char* refColumn = "";
};

struct DBFamilyDesc {
    // name, kind, columns (for procedures and cursors: the output columns), keys, the identity
    // column (the one the engine numbers), indexes.
    DBObjectDesc object;
    // Tables: the binding's serial column, the one whose engine-given number an insert writes back
    // into the row struct; "" for none. Either the object's identity column or none: the schema
    // may let the engine number a column (a zero key is left to it on insert) that the binding
    // does not report as its serial column.
    const char* serialColumn = "";
    // The family's name: class names X, X_t, X_t2, the label ("Table X") and the log lines.
    const char* family = "";
    // The column metadata's object name (m_name); null means the family name.
    const char* metadataName = nullptr;
    // Tables: the definition version ("1.17.58.4").
    const char* defVersion = "";
    std::span<const DBForeignKeyDesc> foreignKeys;
    // Procedures: the 20-character option string.
    const char* optionString = "";
    // Procedures, old base: the printf format of the values clause ("%d,'%s',%d"; "" for none) and
    // the fixed part of its room; the length of every text argument is added to it.
    const char* valuesFormat = "";
    std::size_t valuesRoom = 0;
    // Cursors: the batch text, a printf format with two "%d".
    const char* cursorText = "";
    // Where the binding's constructor logs a failed registration from ("Db/Tbl/X") and its line.
    const char* definitionName = "";
    int logLine = 0;

    const char* metadataNameOrFamily() const {
        return metadataName != nullptr ? metadataName : family;
    }
};

}  // namespace platform::db

// Expands one COL(name, "code"[, flags]) entry of a column X-macro into a schema column.
#define UPD_DB_SCHEMA_COLUMN(name, code, ...) \
    ::platform::db::DBColumnDesc{#name, code, 0, 0, 0u __VA_OPT__(| (__VA_ARGS__))},
