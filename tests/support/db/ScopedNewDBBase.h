// Sets DBtable::b_newDBBase for the life of the object, then restores it: the binding tests run
// each statement under both bases.
#pragma once

#include "platform/db/table/DBtable.h"

namespace dbbind {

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

}  // namespace dbbind
