// Registration of a new statement with its caller's transaction, the last step of every binding's
// constructor: under the process-wide DBtable::DBCriticalSection, `DBtran::addObject`. A failure
// (a failure result or an exception) is logged as "<family> Constructor [0x%08x], caught an
// exception" and never reported to the caller; the statement then stays unregistered, and the
// statement base refuses to run it (its fetches and writes answer 1000) rather than run it
// outside its caller's transaction.
#pragma once

#include "platform/db/schema/DBFamilyDesc.h"

class DBtable;
class DBtran;

namespace upd::db {

// Registers `statement` with `tran` (nothing for a null transaction).
void RegisterWithTransaction(DBtable* statement, DBtran* tran,
                             const platform::db::DBFamilyDesc& desc);

// Holds a lock of the FXCriticalSection kind for a scope, and gives it back only when taking it
// succeeded (a failed Lock() records no owner and must not be matched by Unlock()).
template <class Lockable>
class CDBScopedLock {
  public:
    explicit CDBScopedLock(Lockable& lock) : m_lock(lock), m_locked(lock.Lock()) {}
    ~CDBScopedLock() {
        if (m_locked)
            m_lock.Unlock();
    }
    CDBScopedLock(const CDBScopedLock&) = delete;
    CDBScopedLock& operator=(const CDBScopedLock&) = delete;

    bool locked() const { return m_locked; }

  private:
    Lockable& m_lock;
    bool m_locked;
};

// How a statement registers: DBtran::addObject. Tests replace it to exercise the failure path;
// returns the one installed before.
using TranRegistrar = int (*)(DBtran* tran, DBtable* statement);
TranRegistrar SetTranRegistrar(TranRegistrar registrar);

}  // namespace upd::db
