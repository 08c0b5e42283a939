// An update's transaction id, read through the update cache's INI reader. It lives with the update
// cache because the shared helpers come before the cache in the build order.
#include "platform/log/EvDebug.h"
#include "src/cache/QDUpdateCache.h"
#include "src/shared/installcommon/CPatchInstallCommon.h"
#include "src/shared/text/DecimalText.h"

namespace nPatchDownload {

uint32_t CPatchInstallCommon::GetTransIdForUpdate(const std::string& folder,
                                                  int32_t& transactionId) {
    static const char* const kFunction = "GetTransIdForUpdate";
    EvDebug log;
    QDUpdateCache cache(0, true);
    INIInfoForPatch record;
    if (!cache.ReadUpdateINIFile(record, folder, true, false, std::string())) {
        log.DebugLvl(kFunction, 0, "Cannot read ini files in [%s], continuing", folder.c_str());
        return PIC_STATUS_FILE_ERROR;
    }
    int32_t id = 0;
    if (!ParseCacheNumber(record.TransactionID, id)) {
        log.DebugLvl(kFunction, 2, "Transaction id [%s] in [%s] is not a number; using 0",
                     record.TransactionID.c_str(), folder.c_str());
        id = 0;
    }
    transactionId = id;
    return 0;
}

}  // namespace nPatchDownload
