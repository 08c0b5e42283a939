// Helpers shared by the binding tests: the database base switch held for a scope, a view of a
// statement's protected members, and the family table of every generated family.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/db/DBtable.h"
#include "src/db/CDBColumnMetadata.h"

class DBtran;

namespace dbbind {

// Sets DBtable::b_newDBBase for the life of the object, then restores it.
class ScopedNewDBBase {
  public:
    explicit ScopedNewDBBase(int value) : m_saved(DBtable::b_newDBBase) {
        DBtable::b_newDBBase = value;
    }
    ~ScopedNewDBBase() { DBtable::b_newDBBase = m_saved; }
    ScopedNewDBBase(const ScopedNewDBBase&) = delete;
    ScopedNewDBBase& operator=(const ScopedNewDBBase&) = delete;

  private:
    int m_saved;
};

// Reads the members a binding's constructor fills.
template <class Statement>
class Probe : public Statement {
  public:
    using Statement::Statement;
    const char* defVersion() const { return this->m_defVersion; }
    const std::string& serialName() const { return this->m_serialColName; }
    void* serialAddress() const { return this->m_serialColAddr; }
    const char* option() const { return this->m_option; }
};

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

// One generated family: its name, how to build a statement, and its row struct's checks.
struct FamilyEntry {
    std::string family;
    std::function<FamilyView(DBtran*)> make;
    // Whether a fresh row struct reads 0, "" and null in every field.
    std::function<bool()> freshRowIsEmpty;
    // The metadata's class-wide column list size after building two metadata objects.
    std::function<std::size_t()> columnsAfterTwoMetadataObjects;
    // Fills every field of a row (integers, 64-bit values beyond 32 bits, texts filling their
    // room), inserts it through the binding, reads it back through a second statement and
    // compares field by field; "" when equal, else what differed.
    std::function<std::string()> insertAndReadBack;
};

// Adjusts a row filled for the insert round trip before it is inserted; families whose rows hold
// an encrypted password specialise it (tests/db/PasswordFamilyRows.h).
template <class Family>
void PrepareRowForInsert(typename Family::Row*) {}

// Every table family of the library.
const std::vector<FamilyEntry>& Families();
const FamilyEntry* FindFamily(const std::string& family);

}  // namespace dbbind
