// Whether a side or an appliance OS is valid on a remote cache, whether the central cache holds a
// side to compare a remote cache with and send from, and the record of which appliance OSes a
// remote cache holds.
#include <climits>
#include <string>

#include "platform/base/ClientIds.h"
#include "platform/db/DBStatus.h"
#include "platform/db/table/DBFetch.h"
#include "platform/log/EvDebug.h"
#include "platform/msg/classes/UpdatePatchesAppliance.h"
#include "src/agents/agent/QDUpdateAgent.h"
#include "src/db/procedures/agents/PatchGetMultiCacheValidityForSide.h"
#include "src/db/procedures/bookkeeping/GetPatchApplianceOSValidity.h"
#include "src/db/procedures/bookkeeping/SetPatchApplianceOS.h"
#include "src/server/ServerSettings.h"
#include "src/shared/cachelayout/SideFolder.h"
#include "src/shared/catalog/ReleaseTable.h"
#include "src/shared/installcommon/CPatchInstallCommon.h"

namespace {

// The ids come from a service pack as numbers that may be wider than int, while the procedure
// takes ints. 2147483647 still fits; 2147483648 does not.
bool FitsInt(long long value) {
    return value >= INT_MIN && value <= INT_MAX;
}

}  // namespace

// Asks the database for one validity row for the client, release, OS and service pack. Each
// failure on the way is logged and answered with false, so a caller cannot tell an invalid side
// from one whose validity could not be read.
bool QDUpdateAgent::IsSideValidInMultiCache(int clientId, int releaseId, _SPVersion sp, int osId) {
    static const char* const kFn = "IsSideValidInMultiCache";
    EvDebug log;
    const std::string side = sp.getSPFolderNameStr();
    // Must come before the casts below: an id cut down to int would ask about a different service
    // pack, and its answer would be taken for this one.
    if (!FitsInt(sp.getTransactionId()) || !FitsInt(sp.getRevisionId())) {
        log.Debug(kFn, "Unable to get the validity of the side [%s:%d] client [%d]", side.c_str(),
                  osId, clientId);
        return false;
    }
    PatchGetMultiCacheValidityForSide statement(nullptr);
    // Read uncommitted lets the query run without waiting for a writer's locks, at the price that
    // it may see a row whose transaction is still open.
    statement.setIsolationType(kIsolationReadUncommitted);
    statement.setValues(clientId, releaseId, osId, sp.getMajorNum(), sp.getMinorNum(),
                        static_cast<int>(sp.getTransactionId()),
                        static_cast<int>(sp.getRevisionId()));
    const int rc = getOneRow(&statement, false, -1, 0);
    // Having no row is told apart from a database error only in the log; both count as not valid.
    if (rc == platform::db::DB_NODATA) {
        log.Debug(kFn, "Empty data pointer retrieved for side [%s:%d] client [%d]", side.c_str(),
                  osId, clientId);
        return false;
    }
    if (rc != platform::db::DB_SUCCESS) {
        log.Debug(kFn, "Unable to get the validity of the side [%s:%d] client [%d]", side.c_str(),
                  osId, clientId);
        return false;
    }
    // Only the value 1 means valid; any other number in the column gives false.
    return statement.getDataPtr()->isSPValid == 1;
}

// Goes by the central cache's database record first and reads the disk only when that record says
// valid. The folder can overrule a valid record but cannot make up for a missing one.
bool QDUpdateAgent::IsSideHeldByCentralCache(int releaseId, const _SPVersion& sp, int osId) {
    static const char* const kFn = "IsSideHeldByCentralCache";
    if (!IsSideValidInMultiCache(platform::base::kCentralServerClientId, releaseId, sp, osId))
        return false;
    // The record stands until a download or sync-cache writes again; a download stopped before
    // its end (killed, say) leaves it while the side's folder holds the mark of that download.
    std::string cacheDir;
    const std::string releaseName = GetRelNameFromId(releaseId);
    if (!GetHavrelCacheDir(cacheDir, nullptr) || cacheDir.empty() || releaseName.empty())
        return true;  // no folder to read: the record is all there is to go by
    using nPatchDownload::CPatchInstallCommon;
    const auto id = static_cast<uint32_t>(osId);
    // The folder has the form cache directory, QDMedia, release name, service pack folder, Unix or
    // Windows, OS name. It has to match the layout in which the sides are stored, or the check
    // looks at a folder that is not this side's.
    const std::string folder = cacheDir + "/QDMedia/" + releaseName + "/" +
                               sp.getSPFolderNameStr() + "/" +
                               (CPatchInstallCommon::IsUnix(id) ? "Unix" : "Windows") + "/" +
                               CPatchInstallCommon::GetUpdateOSNameFromID(id, true);
    const upd::cachelayout::eSideHolding holding = upd::cachelayout::SideHolding(folder);
    // Only the incomplete state overrules the record. Any other state that SideHolding reports
    // leaves the side counted as held.
    if (holding != upd::cachelayout::eSideHolding::kIncomplete)
        return true;
    EvDebug log;
    log.Debug(kFn, "Side [%s:%d] is recorded on HV, but %s [%s]: not taken as held",
              sp.getSPFolderNameStr().c_str(), osId, upd::cachelayout::SideHoldingText(holding),
              folder.c_str());
    return false;
}

// Works as IsSideValidInMultiCache does, but looks the OS up by its main type and name instead of
// by an OS id: one row is read, and a missing row, a database error or a value other than 1 gives
// false.
bool QDUpdateAgent::IsApplianceOSValidForRC(int clientId, int mainOsType,
                                            const std::string& osName) {
    static const char* const kFn = "IsApplianceOSValidForRC";
    EvDebug log;
    GetPatchApplianceOSValidity statement(nullptr);
    statement.setIsolationType(kIsolationReadUncommitted);
    statement.setValues(clientId, mainOsType, osName.c_str());
    const int rc = getOneRow(&statement, false, -1, 0);
    if (rc == platform::db::DB_NODATA) {
        log.Debug(kFn, "Empty data pointer retrieved for Appliance OS [%s] client [%d]",
                  osName.c_str(), clientId);
        return false;
    }
    if (rc != platform::db::DB_SUCCESS) {
        log.Debug(kFn, "Unable to get the validity of Appliance OS [%s] client [%d]",
                  osName.c_str(), clientId);
        return false;
    }
    return statement.getDataPtr()->isOSValid == 1;
}

// Sends the whole list to the procedure as one XML document, so a list that cannot be serialized
// is refused before the database is touched.
bool QDUpdateAgent::SetPatchApplianceOSValidity(int clientId, int mode,
                                                const UpdatePatches::QDApplianceOSInfoList& list) {
    static const char* const kFn = "SetPatchApplianceOSValidity";
    EvDebug log;
    std::string xml;
    if (list.serialize(xml) != 0) {
        log.DebugLvl(kFn, 1, "Failed to serialize the QDApplianceOSInfoList message");
        return false;
    }
    log.DebugLvl(kFn, 2, "XML request sent to SetPatchApplianceOS is: [%s]", xml.c_str());
    // The statement is declared after the XML text and so is destroyed before it; the pointer
    // passed to setValues stays good for as long as the statement lives.
    SetPatchApplianceOS statement(nullptr);
    statement.setValues(clientId, mode, xml.c_str());
    const int rc = getOneRow(&statement, false, -1, 0);
    // The procedure has to return a row: DB_NODATA counts as a failure here too, like any other
    // code that is not DB_SUCCESS.
    if (rc != platform::db::DB_SUCCESS) {
        log.Debug(kFn,
                  "Unable to set Valid appliance list info in PatchApplianeOS table. Error:[%s]",
                  statement.getErrorStr(rc).c_str());
        return false;
    }
    log.DebugLvl(kFn, 2, "Successfully to set Valid appliance list info in PatchApplianeOS table.");
    return true;
}
