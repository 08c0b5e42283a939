// An update's transaction id, read through the general update INI reader (UpdateIniFile.h), the
// same reader the update cache uses.
#include "platform/log/EvDebug.h"
#include "platform/suite/events/EvEvent.h"
#include "src/shared/installcommon/CPatchInstallCommon.h"
#include "src/shared/installcommon/UpdateIniFile.h"
#include "src/shared/text/DecimalText.h"

namespace nPatchDownload {

uint32_t CPatchInstallCommon::GetTransIdForUpdate(const std::string& folder,
                                                  int32_t& transactionId) {
    static const char* const kFunction = "GetTransIdForUpdate";
    EvDebug log;
    EvEvent readerLog;  // the update cache's reader logged through its job's event object
    INIInfoForPatch record;
    if (!ReadUpdateIniFile(record, folder, true, false, std::string(), readerLog, 0)) {
        log.DebugLvl(kFunction, 0, "Cannot read ini files in [%s], continuing", folder.c_str());
        return PATCH_STATUS_FILE_ERROR;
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
