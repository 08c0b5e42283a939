/*
 * Passes a new statement to a replaceable function pointer under one process-wide lock, and turns
 * a nonzero result and an exception alike into a single log line.
 */
#include "src/db/DBRegistration.h"

#include <atomic>
#include <cstdint>

#include "platform/db/connection/DBtran.h"
#include "platform/db/table/DBtable.h"
#include "platform/log/LogError.h"

namespace upd::db {
namespace {

int AddObject(DBtran* tran, DBtable* statement) {
    return tran->addObject(statement);
}

// Constant initialisation means a statement built while other static objects are being constructed
// already finds AddObject here.
constinit std::atomic<TranRegistrar> g_registrar{&AddObject};

void LogRegistrationFailure(const DBtable* statement, const platform::db::DBFamilyDesc& desc) {
    // The address is logged as the 32 bits that fit the log line's field.
    const auto address = static_cast<unsigned>(reinterpret_cast<uintptr_t>(statement));
    log_error(desc.definitionName, desc.logLine, "%s Constructor [0x%08x], caught an exception",
              desc.family, address);
}

}  // namespace

TranRegistrar SetTranRegistrar(TranRegistrar registrar) {
    // Null puts AddObject back, so the pointer loaded during registration is never null.
    return g_registrar.exchange(registrar != nullptr ? registrar : &AddObject);
}

void RegisterWithTransaction(DBtable* statement, DBtran* tran,
                             const platform::db::DBFamilyDesc& desc) {
    CDBScopedLock<FXCriticalSection> guard(DBtable::DBCriticalSection);
    if (tran == nullptr)
        return;
    try {
        // Zero is success; any other result leaves the try block and reaches the same log call as
        // a caught exception.
        if (g_registrar.load()(tran, statement) == 0)
            return;
    } catch (...) {
    }
    LogRegistrationFailure(statement, desc);
}

}  // namespace upd::db
