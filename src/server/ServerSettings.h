// What the update server and the subsystems above it read of the settings and the suite's global
// parameters: the debug switches of "UpdateFlags", the download model and the central server's
// software-cache folder. Exported: the suite's other libraries ask the same questions.
#pragma once

#include <string>

#include "src/server/ServerExport.h"

class DBtran;

// Whether the number `name` of section "UpdateFlags" is set and not 0.
UPD_SERVER_EXPORT bool CheckUpdateFlag(const char* name);
// Whether the new download model (side-by-side service-pack folders read through the
// folder-structure description) is in use; decided once per process.
UPD_SERVER_EXPORT bool IsNewDownloadUsed();
// The central server's software-cache folder from the global parameters; false when it cannot be
// read (`dir` is then what the parameter store left in it).
UPD_SERVER_EXPORT bool GetHavrelCacheDir(std::string& dir, DBtran* tran);

namespace upd::server {

// Forgets the download model decided by IsNewDownloadUsed, so that the next call reads the
// switch again. For tests, which change the switch within one process.
void ForgetNewDownloadDecision();

}  // namespace upd::server
