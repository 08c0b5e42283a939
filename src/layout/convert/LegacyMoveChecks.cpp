// The checks of the legacy staging move: which OS ids a run moves, whether the staging service
// pack may replace the regular one and the installed one allows it, the regular folder's old
// contents cleared for a newer service pack, and a family folder's service pack.
#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/clock/Clock.h"
#include "platform/fs/QDInstallCommonUtils.h"
#include "platform/log/EvDebug.h"
#include "src/layout/convert/CacheConverter.h"
#include "src/layout/convert/ConversionReport.h"
#include "src/layout/convert/LegacyStagingMove.h"
#include "src/shared/cachelayout/CacheDescriptionFiles.h"
#include "src/shared/catalog/OSTypeLookups.h"
#include "src/shared/files/FileHelpers.h"
#include "src/shared/installcommon/CPatchInstallCommon.h"

namespace upd::layout::convert {

using nPatchDownload::CPatchInstallCommon;

// These ids are refused before the caller's OS list is looked at, so naming one in that list
// doesn't get it moved. CheckIfOSDownloaded leaves `notDownloaded` alone for them, and so
// MoveOSFolder doesn't add their names to the skipped set.
bool IsNeverConvertedOS(int osId) {
    return osId == 0 || osId == 2 || osId == 4 || osId == 5;
}

// True only when both the service pack and its transaction id were read. `sp` can be partly filled
// on false, so callers need the result as well as the value. `quiet` silences only the two
// messages about unreadable attributes; the removal of a staging family further down still
// happens.
bool CacheConverter::getSPInfoFromVersionFile(const std::string& folder, PushUpdOSType family,
                                              bool staging, bool quiet, _SPVersion& sp) {
    const char* tag = "[getSPInfoFromVersionFile]";
    // Marks `sp` as unread before anything can fail. Only the major number is reset here; the
    // other fields keep what the caller passed in until a ServicePack value replaces the whole
    // object.
    sp.setMajorNum(-1);
    const bool windows = family == PushUpdOSType_Windows;
    const std::string file = folder + (windows ? "/version.txt" : "/version");
    if (QDInstallCommonUtils::QDInstallAccess(file.c_str(), 0) != -1) {
        std::string value;
        const bool haveSP = ReadAttrFromFile(file, "ServicePack", value, JobId());
        // Replaces the whole object, with a transaction id of 0, so it has to come before SPTranID
        // is applied; the other way round the id just read would be lost.
        if (haveSP)
            sp = _SPVersion(value, "", 0, 0, 0);
        else if (!quiet)
            Log().DebugLvl(tag, 1, "Could not read the Feature Release number from %s",
                           file.c_str());
        const bool haveTransaction = ReadAttrFromFile(file, "SPTranID", value, JobId());
        // Text that isn't a number gives 0 and still counts as read.
        if (haveTransaction)
            sp.setTransactionId(std::atoi(value.c_str()));
        else if (!quiet)
            Log().DebugLvl(tag, 1, "Could not read the Feature Release transaction Id from %s",
                           file.c_str());
        // A version file that is present ends the method here, even when an attribute is missing,
        // so the removal below can't touch a family that still has one.
        return haveSP && haveTransaction;
    }
    // Reached only when the version file could not be accessed. A regular family or a Unix one is
    // left alone, and a single payload folder that isn't empty is enough to keep a Windows staging
    // family.
    if (windows && staging && IsFileEmpty((folder + "/BinaryPayload32").c_str()) &&
        IsFileEmpty((folder + "/BinaryPayload").c_str())) {
        if (!SetStagingInvalid())
            Log().DebugLvl(tag, 0, "Unable to set staging cache status to invalid, continuing.");
        Log().DebugLvl(tag, 1, "Binaries are not present in %s. Deleting it..", folder.c_str());
        if (!RemoveFolder(folder, "staging family without binaries"))
            Log().DebugLvl(tag, 0, "Could not delete cache folder [%s], continuing.",
                           folder.c_str());
    }
    return false;
}

// `notDownloaded` is only ever set to true, so the caller has to start it at false. It tells an OS
// left out of the list, whose folder must stay in staging, from one that is never converted.
bool CheckIfOSDownloaded(CacheConverter& converter, int osId, const std::set<int>* osIds,
                         bool& notDownloaded) {
    const char* tag = "CheckIfOSDownloaded";
    if (IsNeverConvertedOS(osId)) {
        converter.Log().DebugLvl(tag, 10, "Skip convert cache for unsupported Os Id [%d]", osId);
        return false;
    }
    // A null list means every OS, but an empty set refuses each one, as no id is found in it.
    if (osIds != nullptr && osIds->count(osId) == 0) {
        converter.Log().DebugLvl(
            tag, 2, "OS Cache not downloaded. Skip convert cache for Os Id [%d]", osId);
        notDownloaded = true;
        return false;
    }
    if (osIds != nullptr)
        converter.Log().DebugLvl(tag, 2, "Found Os Id [%d] in input list", osId);
    else
        converter.Log().DebugLvl(tag, 10, "Input OS list is empty, run it for OS Id [%d]", osId);
    return true;
}

// The folder name of the OS: its payload folder for the Windows ids, else its OS name.
void MarkOSAsSkipped(std::set<std::string>& skipped, int osId) {
    // An OS without a folder name must not add an empty string: a skipped set that isn't empty
    // keeps the staging family folders from being removed after their common files have moved.
    if (const char* name = GetBinaryPayloadNameForOS(osId); *name != '\0')
        skipped.insert(name);
}

// Looks only at the two Windows payload folders, yet a false result makes MoveOSFolders skip the
// Unix folders too. With neither folder present or selected the answer stays true. The force flag
// plays no part here.
bool CanProceedWithOSSpecificMove(CacheConverter& converter, const _SPVersion& installed,
                                  const _SPVersion& /*windowsRegular*/,
                                  const _SPVersion& windowsStaging,
                                  const std::string& windowsStagingFamily,
                                  const std::set<int>* osIds) {
    const char* tag = "CanProceedWithOSSpecificMove";
    bool allowed = true;
    for (int osId : {kWindows32OSId, kWindows64OSId}) {
        const std::string folder = windowsStagingFamily + "/" + GetBinaryPayloadNameForOS(osId);
        bool notDownloaded = false;
        // The flag is dropped here; MoveOSFolder asks again for each id and records the skipped
        // names then.
        if (!CheckIfOSDownloaded(converter, osId, osIds, notDownloaded) ||
            !CPatchInstallCommon::IsFolderExisted(folder)) {
            converter.Log().DebugLvl(tag, 1, "No staging cache available in directory [%s].",
                                     folder.c_str());
            continue;
        }
        converter.Log().DebugLvl(tag, 1, "Staging cache is available in directory [%s].",
                                 folder.c_str());
        // Both passes compare the same two versions, so when both folders are present the second
        // pass repeats the first one's answer and the overwriting of `allowed` does no harm.
        const int c = installed.CompareSPVersionWithTransactionId(windowsStaging);
        const std::string staging = windowsStaging.ToFullStr(true);
        const std::string hv = installed.ToFullStr(true);
        if (c == 0) {
            converter.Log().DebugLvl(tag, 1,
                                     "Windows staging cache [%s] is same version as HV [%s]. "
                                     "Attempt to move OS specific caches.",
                                     staging.c_str(), hv.c_str());
            allowed = true;
        } else if (c < 0) {
            converter.Log().DebugLvl(tag, 1,
                                     "Windows staging cache [%s] has newer version than HV [%s]. "
                                     "Do not allow moving OS specific caches.",
                                     staging.c_str(), hv.c_str());
            allowed = false;
        } else {
            converter.Log().DebugLvl(tag, 1,
                                     "Windows staging cache [%s] has lesser version than HV [%s]. "
                                     "Attempt to move OS specific caches.",
                                     staging.c_str(), hv.c_str());
            allowed = true;
        }
    }
    return allowed;
}

// False makes MoveOSFolder add the OS to the skipped set. The order matters: the staging pack is
// compared with the regular one first, and that can delete the staging family, before it is
// compared with the installed one, which only leaves the folder waiting.
bool ValidateMoveForOS(CacheConverter& converter, int osId, const _SPVersion& installed,
                       const _SPVersion& staging, const _SPVersion& regular,
                       const std::string& stagingFamily, const std::string& stagingOS, bool force) {
    const char* tag = "ValidateMoveForOS";
    converter.Log().DebugLvl(tag, 1, "Validating cache for OS [%s]",
                             GetBinaryPayloadNameForOS(osId));
    if (QDInstallCommonUtils::QDInstallAccess(stagingOS.c_str(), 0) == -1) {
        converter.Log().DebugLvl(tag, 1, "Could not access directory [%s], continuing...",
                                 stagingOS.c_str());
        return false;
    }
    // An equal service pack passes and is merged into the regular folder. A lower one costs the
    // whole staging family, not just this OS, so once it is removed the later ids of that family
    // find no folder to move. `force` skips this comparison but not the one with the installed
    // service pack.
    if (!force && staging.CompareSPVersionWithTransactionId(regular) < 0) {
        if (!converter.SetStagingInvalid())
            converter.Log().DebugLvl(tag, 0,
                                     "Unable to set staging cache status to invalid, continuing.");
        converter.Log().DebugLvl(tag, 1,
                                 "SP In waiting cache [%s] is not higher than SP in regular cache "
                                 "[%s]. Not copying updates from waiting cache to regular cache. "
                                 "Deleting %s ",
                                 staging.ToFullStr(true).c_str(), regular.ToFullStr(true).c_str(),
                                 stagingFamily.c_str());
        if (!converter.RemoveFolder(stagingFamily,
                                    "staging service pack older than the regular one"))
            converter.Log().DebugLvl(tag, 0, "Could not delete folder [%s], continuing",
                                     stagingFamily.c_str());
        return false;
    }
    // For Unix folders this is the only comparison with the installed service pack, since
    // CanProceedWithOSSpecificMove reads the Windows staging version alone. Transaction ids are
    // not passed over there but are left out here.
    if (installed.CompareSPVersionMajorMinor(staging) >= 0)
        return true;
    converter.Log().DebugLvl(tag, 1,
                             "SP installed on HV [%s] is less than SP in waiting cache [%s]. Not "
                             "copying updates from waiting cache to regular cache. ",
                             installed.ToStr(true).c_str(), staging.ToStr(true).c_str());
    if (converter.Report() != nullptr)
        converter.Report()->Skipped(stagingOS, "service pack " + staging.ToStr(true) +
                                                   " is newer than the installed " +
                                                   installed.ToStr(true));
    return false;
}

// Called once the staging folder has been copied beside the regular one, so a failure here loses
// nothing: the caller discards that copy and the staging folder stays. A folder that doesn't exist
// counts as cleared.
bool ClearRegularCache(CacheConverter& converter, int /*osId*/, const std::string& folder,
                       const std::string& stagingOS, bool& cacheValid) {
    const char* tag = "ClearRegularCache";
    if (!CPatchInstallCommon::IsFolderExisted(folder))
        return true;
    std::string error;
    if (converter.RemoveFolder(folder, "older service pack, replaced from the staging cache",
                               &error)) {
        // A dry run doesn't need the pause that follows a removal.
        if (!converter.DryRun())
            ZUSLEEP_InTeRnAl(1000);
        return true;
    }
    converter.Log().DebugLvl(tag, 1, "Failed to delete %s. Error[%d]", folder.c_str(), errno);
    converter.Log().DebugLvl(tag, 1, "Skipping move from %s to %s.", stagingOS.c_str(),
                             folder.c_str());
    // Carries the failure past this OS: the run then returns false, moves no common files and
    // keeps its pending mark, so that a later run can carry on.
    cacheValid = false;
    return false;
}

}  // namespace upd::layout::convert
