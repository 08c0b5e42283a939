// Every bound family of the library (tables, procedures and cursors), built generically for the
// binding tests: a statement of the family, what its constructor filled, its row struct's checks
// and, for tables, a row that goes in and comes back through the binding.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/db/schema/DBFamilyDesc.h"
#include "platform/db/table/DBtable.h"
#include "src/db/CDBColumnMetadata.h"
#include "tests/support/db/ScopedNewDBBase.h"
#include "tests/support/db/StatementProbe.h"

class DBtran;

namespace dbbind {

// What one family's statement and metadata answer.
struct FamilyView {
    std::unique_ptr<DBtable> statement;
    std::string defVersion;
    std::string serialName;
    // Offset of the serial field in the row struct, -1 without one.
    long serialOffset = -1;
    std::string option;
    upd::db::ForeignKeyMap foreignKeys;  // from the metadata (new base only)
};

// One bound family: its name and descriptor, how to build a statement, and its row struct's checks.
struct FamilyEntry {
    std::string family;
    const platform::db::DBFamilyDesc* desc = nullptr;
    std::function<FamilyView(DBtran*)> make;
    // Whether a fresh row struct reads 0, "" and null in every field.
    std::function<bool()> freshRowIsEmpty;
    // The metadata's class-wide column list size after building two metadata objects.
    std::function<std::size_t()> columnsAfterTwoMetadataObjects;
    // Tables only (empty for procedures and cursors): fills every field of a row (integers, 64-bit
    // values beyond 32 bits, texts filling their room), inserts it through the binding, reads it
    // back through a second statement and compares field by field; "" when equal, else what
    // differed.
    std::function<std::string()> insertAndReadBack;

    bool isTable() const { return desc->object.kind == platform::db::DB_KIND_TABLE; }
};

// Adjusts a row filled for the insert round trip before it is inserted; families whose rows hold
// an encrypted password specialise it (tests/support/db/PasswordFamilyRows.h).
template <class Family>
void PrepareRowForInsert(typename Family::Row*) {}

// Every bound family of the library, tables first.
const std::vector<FamilyEntry>& Families();
// The table families only.
std::vector<const FamilyEntry*> TableFamilies();
const FamilyEntry* FindFamily(const std::string& family);

}  // namespace dbbind
