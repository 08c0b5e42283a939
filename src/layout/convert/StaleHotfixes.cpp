// Hotfixes of older service packs in an old-layout OS folder: the loose-update folders named
// "<OS>_11.0.0B80-SP<n>_..." with 0 < n < the service pack being converted. They belong to no
// service pack of the new tree and are removed before the folder is copied.
#include <cstdlib>

#include "platform/base/CZuString.h"
#include "platform/base/FXErrorUtil.h"
#include "platform/base/PatchStatus.h"
#include "platform/fs/CZuDirectory.h"
#include "platform/log/EvDebug.h"
#include "src/layout/convert/CacheConverter.h"
#include "src/layout/convert/ConversionReport.h"
#include "src/shared/installcommon/CPatchInstallCommon.h"

namespace upd::layout::convert {

using nPatchDownload::CPatchInstallCommon;

// Builds the name prefix, then walks the updates folder with staleHFDeletion as the callback,
// which does the matching and deleting. The tHFCheck passed as context carries the service pack,
// the prefix and this converter to it. Returns false only when the walk reports an error; finding
// nothing to delete is a success.
bool CacheConverter::deleteStaleHotfixes(const std::string& osFolder, const _SPVersion& sp,
                                         int osId) {
    const char* tag = "deleteStaleHotfixes";
    tHFCheck check;
    check.currentSP = sp;
    check.converter = this;
    // The prefix ends right after "-SP", so in a matching folder name the service pack number
    // starts exactly at prefix.size(). The callback relies on this to cut the number out.
    check.prefix = std::string(CPatchInstallCommon::GetUpdateOSNameFromID(
                       static_cast<uint32_t>(osId), false)) +
                   "_" +
                   CZuString::Format("{1}.0.0B{2}",
                                     CPatchInstallCommon::ConvertSimReleaseIdToReleaseNum(16), 80)
                       .str() +
                   "-SP";
    const std::string folder = osFolder + "/LooseUpdates/Updates";
    Log().DebugLvl(tag, 1, "Walking through folder [%s] to look for stale hotfixes",
                   folder.c_str());
    // A missing updates folder holds no stale hotfix.
    if (!CPatchInstallCommon::IsFolderExisted(folder))
        return true;
    return !CZuDirectory::Walk(folder.c_str(), &check, 0, true, &staleHFDeletion).IsError();
}

// Walk callback, called with a tHFCheck as context. Entries that are not stale hotfixes return
// success, so they don't count as errors; an error is returned only for a null argument or for a
// stale folder that is still there after the attempt to delete it.
CZuError staleHFDeletion(const char* folder, const char* name, bool isFolder, void* context) {
    EvDebug log;
    const char* tag = "staleHFDeletion";
    if (!isFolder)
        return CZuError::Success();
    auto* check = static_cast<tHFCheck*>(context);
    if (folder == nullptr || name == nullptr || check == nullptr) {
        log.DebugLvl(tag, 0, "At lease one input param [%s], [%s] or context is empty.",
                     folder != nullptr ? folder : "NULL", name != nullptr ? name : "NULL");
        return FXErrorUtil::ErrorHResult(nPatchDownload::PATCH_STATUS_INVALID_INPUT,
                                         "Invalid input param detected.", FX_LOCATION);
    }
    const std::string path = std::string(folder) + "/" + name;
    const std::string entry = name;
    log.DebugLvl(tag, 8, "Checking if [%s] is a stale hotfix", path.c_str());
    const std::string& prefix = check->prefix;
    // A name no longer than the prefix has no room for a number, so it is skipped as well.
    if (entry.size() <= prefix.size() || entry.compare(0, prefix.size(), prefix) != 0)
        return CZuError::Success();
    log.DebugLvl(tag, 8, "Found Feature Release updates [%s] of prefix [%s]", path.c_str(),
                 prefix.c_str());
    // The search starts behind the prefix because the prefix has an underscore of its own. For
    // "<OS>_11.0.0B80-SP12_x" it finds the one after "12", and the number becomes "12".
    const size_t underscore = entry.find('_', prefix.size());
    // An underscore directly after "-SP" would leave an empty number.
    if (underscore == std::string::npos || underscore == prefix.size()) {
        log.DebugLvl(tag, 8, "Cannot find valid SP number pattern in folder [%s]", path.c_str());
        return CZuError::Success();
    }
    const std::string number = entry.substr(prefix.size(), underscore - prefix.size());
    log.DebugLvl(tag, 8, "SPNumber is [%s]", number.c_str());
    // atoi gives 0 for text that doesn't start with a number, and the range check below then keeps
    // the folder.
    const int sp = std::atoi(number.c_str());
    const int current = check->currentSP.getMajorNum();
    // With current 20, SP12 goes on to deletion while SP20 and SP24 stay.
    if (sp <= 0 || sp >= current)
        return CZuError::Success();
    log.DebugLvl(tag, 1, "Found folder [%s] belongs to lower SP [SP%d] than [SP%d], deleting it",
                 path.c_str(), sp, current);
    CacheConverter* converter = check->converter;
    // The converter's own RemoveFolder is preferred and is given the reason for the removal;
    // without a converter the folder is deleted directly, where 0 means success.
    const bool removed =
        converter != nullptr
            ? converter->RemoveFolder(
                  path, "hotfix of SP" + number + ", below SP" + std::to_string(current))
            : CPatchInstallCommon::DeleteDirectories(path) == 0;
    // What counts is that the folder is gone: a removal reported as failed is an error only if the
    // folder still exists.
    if (!removed && CPatchInstallCommon::IsFolderExisted(path)) {
        log.DebugLvl(tag, 0, "Failed to delete updates folder [%s]", path.c_str());
        return FXErrorUtil::ErrorHResult(nPatchDownload::PATCH_STATUS_FILE_ERROR,
                                         "Cannot delete stale updates file.", FX_LOCATION);
    }
    log.DebugLvl(tag, 8, "Successfully deleted stale update folder [%s]", path.c_str());
    return CZuError::Success();
}

}  // namespace upd::layout::convert
