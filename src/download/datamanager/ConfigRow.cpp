/*
 * Reads the one-row download configuration through the shared one-row read, with read uncommitted
 * on and a fixed action text for the log.
 */
#include "src/download/datamanager/ConfigRow.h"

#include "src/download/datamanager/DataManagerSupport.h"

namespace nPatchDownload {

uint32_t ReadConfigRow(PatchGetConfig& statement, IPatchEvent& sink, const char* fn) {
    return datamanager::ReadOneRow(statement, true, sink, fn,
                                   "get download related configurations");
}

}  // namespace nPatchDownload
