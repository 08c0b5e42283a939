// Copying the loose entries of a media folder: its files, and optionally its sub-folders that are
// not operating-system or payload folders.
#include "platform/base/FXErrorUtil.h"
#include "platform/fs/CZuDirectory.h"
#include "platform/log/EvDebug.h"
#include "src/shared/installcommon/CPatchInstallCommon.h"

namespace nPatchDownload {

namespace {

// What CopyLooseFiles hands to its walk callback.
struct tLooseCopyContext {
    // Takes the folder by value and moves it in, so the context owns its text and does not depend
    // on the caller's argument.
    tLooseCopyContext(std::string destinationFolder, bool ignoreOSFolder)
        : destination(std::move(destinationFolder)), bIgnoreOSFolder(ignoreOSFolder) {}

    std::string destination;
    // Set: sub-folders are copied unless their name is an operating-system or payload folder
    // name; clear: no sub-folder is copied.
    bool bIgnoreOSFolder;
};

// A null pointer for "%s" is undefined behaviour, so the log call that reports missing parameters
// needs a real text.
const char* OrNull(const char* text) {
    return text != nullptr ? text : "NULL";
}

// Handles one entry that CZuDirectory::Walk reports and keeps its name under the destination. A
// copy that fails gives the walk an error, while a skipped folder counts as success.
CZuError looseFilesCopy(const char* parent, const char* name, bool isFolder, void* context) {
    static const char* const kFunction = "looseFilesCopy";
    EvDebug log;
    if (parent == nullptr || name == nullptr || context == nullptr) {
        log.DebugLvl(kFunction, 0, "At lease one input param [%s], [%s] or context is empty.",
                     OrNull(parent), OrNull(name));
        return FXErrorUtil::ErrorHResult(PATCH_STATUS_INVALID_INPUT,
                                         "Invalid input param detected.", FX_LOCATION);
    }
    // The pointer must be the context that CopyLooseFiles passed to the walk; void* carries no
    // type that could be checked.
    const auto* copy = static_cast<const tLooseCopyContext*>(context);
    const std::string source = std::string(parent) + "/" + name;
    const std::string target = copy->destination + "/" + name;
    if (isFolder) {
        // An unknown name gives -1, so 0 or less means an ordinary folder, which is copied.
        // "BinaryPayload" gives 3 and is skipped; passing true is what makes the payload names
        // count.
        if (copy->bIgnoreOSFolder && CPatchInstallCommon::GetUpdateOSIDFromName(name, true) <= 0) {
            log.DebugLvl(kFunction, 8, "Copying folder [%s] to [%s]", source.c_str(),
                         target.c_str());
            if (CPatchInstallCommon::CopyFolder(source, target, false) != 0) {
                log.DebugLvl(kFunction, 0, "Failed to copy folder [%s] to [%s]", source.c_str(),
                             target.c_str());
                return FXErrorUtil::ErrorHResult(PATCH_STATUS_FILE_ERROR, "Folder copy failed.",
                                                 FX_LOCATION);
            }
        } else {
            log.DebugLvl(kFunction, 8,
                         "Skipping copying folder [%s] since it is either a OS folder or "
                         "bIgnoreOSFolder flag is set to [%s]",
                         source.c_str(), copy->bIgnoreOSFolder ? "true" : "false");
        }
        return CZuError::Success();
    }
    log.DebugLvl(kFunction, 8, "Copy file [%s] to [%s]", source.c_str(), target.c_str());
    if (CPatchInstallCommon::CopySingleFile(source, target) != 0) {
        log.DebugLvl(kFunction, 0, "Failed to copy file [%s] to [%s]", source.c_str(),
                     target.c_str());
        return FXErrorUtil::ErrorHResult(PATCH_STATUS_FILE_ERROR, "File copy failed.", FX_LOCATION);
    }
    return CZuError::Success();
}

}  // namespace

uint32_t CPatchInstallCommon::CopyLooseFiles(const std::string& source,
                                             const std::string& destination, bool bIgnoreOSFolder) {
    // A local object is enough, because the walk has returned its result before this function
    // ends.
    tLooseCopyContext context(destination, bIgnoreOSFolder);
    const CZuError error = CZuDirectory::Walk(source.c_str(), &context, 0, true, &looseFilesCopy);
    // The walk's error code, narrowed to the unsigned status type, is the result.
    return static_cast<uint32_t>(error.GetErrorCode());
}

}  // namespace nPatchDownload
