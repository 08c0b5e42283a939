// The commit of a cache update request: the request's XML text goes to the database through
// PatchInputXmlConfigIni on the caller's transaction, and is kept in the request log.
#pragma once

#include "platform/base/Export.h"
#include "platform/log/EvDebug.h"
#include "platform/msg/classes/UpdatePatchesCacheUpdate.h"

class DBtran;

// Serialises the request, writes it to the request log and runs PatchInputXmlConfigIni with it on
// `tran` (which stays the caller's to commit or roll back). True when the procedure answered 0
// or 100 (the request log is then pruned) or the request serialises to nothing; false when it
// cannot be serialised or the procedure fails. Logs under "[SetCacheAndMappingTables]".
UPD_EXPORT bool SetCacheAndMappingTables(UpdatePatches::CacheUpdateRequest& request, EvDebug& log,
                                         int jobId, DBtran& tran);
