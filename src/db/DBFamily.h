// The binding-family generator. Every table, stored procedure and cursor the library uses is bound
// by one family of three classes, all generated from the object's descriptor:
//   X_t   the row struct: one field per column in column order (for procedures and cursors: the
//         output columns); see DBRowFields.h for the field types;
//   X_t2  the column metadata (CDBColumnMetadata.h), derived from QDDBRowBase;
//   X     the statement (CDBStatement.h), derived from DBtable, with getDataPtr(); procedures add
//         setValues(inputs...) and setQDDBValues(value objects...); cursors setValues(int, int).
// The same descriptor creates the object's table in the schema (platform/dbcatalog/schema), so the
// binding and the schema cannot drift.
//
// How to add a TABLE family X (database object "x"):
//   1. In the group header of platform/dbcatalog/schema (CatalogueFamilies.h, JobFamilies.h,
//      ClientFamilies.h, PatchFamilies.h, or a new *Families.h), write the column list and the
//      descriptor:
//        #define UPD_DB_COLUMNS_X(COL) COL(id, "i") COL(name, "s129") COL(note, "s")
//        inline constexpr DBColumnDesc kXColumns[] = {UPD_DB_COLUMNS_X(UPD_DB_SCHEMA_COLUMN)};
//        inline constexpr const char* kXKeys[] = {"id"};
//        inline constexpr DBFamilyDesc kX{
//            .object = {.name = "x", .columns = kXColumns, .keys = kXKeys,
//                       .identityColumn = "id" /* the column the engine numbers, "" for none */},
//            .serialColumn = "id" /* the binding's serial column: the identity or "" */,
//            .family = "X", .defVersion = "1.2.3.4", .foreignKeys = kXForeignKeys,
//            .definitionName = "Db/Tbl/X", .logLine = 0};
//      A column that compares without regard to case: COL(name, "s511", DBColumnNoCase).
//      A new group header wraps its descriptors in #pragma GCC diagnostic push / ignored
//      "-Wmissing-field-initializers" / pop, as the others do (fields left out keep defaults).
//      A descriptor whose columns differ from its UPD_DB_COLUMNS_X list does not compile.
//   2. Add &kX.object to the group's table list (CatalogueTables.cpp, ...) in place of any
//      schema-only descriptor of the same table, and &kX to the group's list k<Group>Families at
//      the end of its header (BoundFamilies() is built from those lists).
//   3. Add src/db/tables/X.h:
//        #include "platform/dbcatalog/schema/<Group>Families.h"
//        #include "src/db/DBFamily.h"
//        UPD_DB_TABLE_FAMILY(X, ::platform::db::schema::kX)
//      then UPD_TEST_TABLE(X) in Families() of tests/support/db/BoundFamilies.cpp and X's
//      expected row in tests/db/FamilyTableTest.cpp (the DDL parity and round-trip tests then
//      cover it).
//
// How to add a PROCEDURE family P: as above, with .object = {.name = "p", .kind =
// DB_KIND_PROCEDURE, .columns = <output columns, or leave out for none>}, .optionString (20
// characters), .valuesFormat (the old base's values clause, "%d,'%s'") and .valuesRoom (the fixed
// part of its room; the length of each text argument is added; ValuesClauseRoom() gives the
// usual value). The header src/db/procedures/<caller>/P.h (the subsystem that calls it) says
//        UPD_DB_PROCEDURE_FAMILY(P, ::platform::db::schema::kP, int, const char*)
// with the input types in order: int, const char* (a text), or upd::db::XmlText (a text whose
// XML declaration is stripped first). Under the new base every input becomes a value object;
// under the old base the values clause is formatted for the log, and the statement base binds
// each of its texts (no formatted text is ever run). The procedure's behaviour is a C++ function
// listed in the catalogue under the object name (platform/dbcatalog/procedures/BuiltinProcedures.h
// says how; tests/platform/dbcatalog checks that every bound procedure has one). Procedures are
// not tables: leave them out of the group's table list, but list &kP in the group's
// k<Group>Families list. tests/db/ProcedureFamilyTest.cpp shows a procedure and a cursor end to
// end. A procedure or cursor family, like a table, is listed in Families() of
// tests/support/db/BoundFamilies.cpp (UPD_TEST_STATEMENT(P)) and has its row in
// tests/db/FamilyTableTest.cpp.
//
// How to add a CURSOR family C: .object = {.name = "c", .kind = DB_KIND_CURSOR, .columns = ...}
// and .cursorText (the batch, a printf format with two "%d"); the header says
//        UPD_DB_CURSOR_FAMILY(C, ::platform::db::schema::kC)
// and the batch's behaviour is registered like a procedure's.
//
// A family whose statement needs a different constructor (SimAllVeltraneRel(int, DBtran*)) uses
// UPD_DB_FAMILY_CLASSES(X, DESC) and derives its statement class from upd::db::CDBTable,
// CDBProcedure or CDBCursor itself.
#pragma once

#include <cstddef>
#include <span>
#include <tuple>

#include "platform/db/schema/DBFamilyDesc.h"
#include "platform/db/schema/DBObjectDesc.h"
#include "src/db/CDBColumnMetadata.h"
#include "src/db/CDBStatement.h"
#include "src/db/DBRowFields.h"

class DBtran;

namespace upd::db {

constexpr bool SameText(const char* a, const char* b) {
    while (*a != '\0' && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

// Whether the bound columns are the descriptor's columns (names and codes, in order).
constexpr bool SameColumns(std::span<const platform::db::DBColumnDesc> desc,
                           const platform::db::DBColumnDesc* bound, std::size_t count) {
    if (desc.size() != count)
        return false;
    for (std::size_t i = 0; i < count; ++i) {
        if (!SameText(desc[i].name, bound[i].name) || !SameText(desc[i].code, bound[i].code))
            return false;
    }
    return true;
}

}  // namespace upd::db

// Expansions of one COL(name, "code"[, flags]) entry.
#define UPD_DB_ROW_FIELD(name, code, ...) ::upd::db::FieldOf<code> name;
#define UPD_DB_ROW_CLEAR(name, code, ...) ::upd::db::ClearField(name);
#define UPD_DB_ROW_FREE(name, code, ...) ::upd::db::FreeField(name);
#define UPD_DB_ROW_COPY(name, code, ...) ::upd::db::CopyField(name, other.name);
#define UPD_DB_ROW_BIND(name, code, ...) UPD_DB_COLUMN(Row, name, code),
#define UPD_DB_ROW_COUNT(name, code, ...) +1

// The row struct X_t, the traits X_family and the column metadata X_t2 of family X; the
// arguments after DESC are a procedure's input types.
// clang-format off
#define UPD_DB_FAMILY_CLASSES(X, DESC, ...)                                                    \
    struct X##_t {                                                                             \
        UPD_DB_COLUMNS_##X(UPD_DB_ROW_FIELD)                                                   \
        X##_t() { UPD_DB_COLUMNS_##X(UPD_DB_ROW_CLEAR) }                                       \
        ~X##_t() { UPD_DB_COLUMNS_##X(UPD_DB_ROW_FREE) }                                       \
        X##_t(const X##_t& other) : X##_t() { *this = other; }                                 \
        X##_t& operator=([[maybe_unused]] const X##_t& other) {                                \
            if (this != &other) {                                                              \
                UPD_DB_COLUMNS_##X(UPD_DB_ROW_COPY)                                            \
            }                                                                                  \
            return *this;                                                                      \
        }                                                                                      \
    };                                                                                         \
    struct X##_family {                                                                        \
        using Row = X##_t;                                                                     \
        using Inputs = std::tuple<__VA_ARGS__>;                                                \
        static constexpr std::size_t kColumnCount = 0 UPD_DB_COLUMNS_##X(UPD_DB_ROW_COUNT);    \
        /* The row struct's columns with their offsets; a last empty entry keeps the array */  \
        /* non-empty for a procedure without output columns. */                                \
        static constexpr ::platform::db::DBColumnDesc kColumns[] = {                           \
            UPD_DB_COLUMNS_##X(UPD_DB_ROW_BIND)::platform::db::DBColumnDesc{}};                \
        static const ::platform::db::DBFamilyDesc& Desc() { return DESC; }                     \
        static std::span<const ::platform::db::DBColumnDesc> BoundColumns() {                  \
            return {kColumns, kColumnCount};                                                   \
        }                                                                                      \
    };                                                                                         \
    static_assert(::upd::db::SameColumns((DESC).object.columns, X##_family::kColumns,          \
                                         X##_family::kColumnCount),                            \
                  "the descriptor of " #X " does not list the columns of UPD_DB_COLUMNS_" #X); \
    class X##_t2 final : public ::upd::db::CDBColumnMetadata<X##_family> {};
// clang-format on

// A table family with the constructor X(DBtran*).
#define UPD_DB_TABLE_FAMILY(X, DESC)                           \
    UPD_DB_FAMILY_CLASSES(X, DESC)                             \
    class X : public ::upd::db::CDBTable<X##_family, X##_t2> { \
      public:                                                  \
        explicit X(DBtran* tran) : CDBTable(0, tran) {}        \
    };

// A stored-procedure family; the arguments after DESC are its input types in order.
#define UPD_DB_PROCEDURE_FAMILY(X, DESC, ...)                      \
    UPD_DB_FAMILY_CLASSES(X, DESC __VA_OPT__(, ) __VA_ARGS__)      \
    class X : public ::upd::db::CDBProcedure<X##_family, X##_t2> { \
      public:                                                      \
        explicit X(DBtran* tran) : CDBProcedure(0, tran) {}        \
    };

// A cursor family.
#define UPD_DB_CURSOR_FAMILY(X, DESC)                           \
    UPD_DB_FAMILY_CLASSES(X, DESC)                              \
    class X : public ::upd::db::CDBCursor<X##_family, X##_t2> { \
      public:                                                   \
        explicit X(DBtran* tran) : CDBCursor(0, tran) {}        \
    };
