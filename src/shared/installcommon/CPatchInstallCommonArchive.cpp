// Extraction of downloaded archives through the platform's archiver object, which confines every
// entry to its folder and runs no shell. An archive is unpacked into a private folder beside the
// destination and moved into place only when it is complete: a failed extraction adds nothing to
// the destination and removes only what this call created, and several callers may extract into
// one destination at the same time.
#include <stdlib.h>
#include <unistd.h>

#include <vector>

#include "platform/fs/CZuDirectory.h"
#include "platform/log/EvDebug.h"
#include "platform/suite/archive/C7zip.h"
#include "src/shared/files/FolderMerge.h"
#include "src/shared/installcommon/CPatchInstallCommon.h"

namespace nPatchDownload {

namespace {

constexpr const char* kFunction = "ExtractZipFile";

bool HoldsQuote(const std::string& text) {
    return text.find('"') != std::string::npos;
}

// A new, empty folder beside the destination (same file system, so entries move by rename).
bool MakeStagingFolder(const std::string& destination, std::string& staging) {
    std::string base = destination;
    while (base.size() > 1 && base.back() == '/') {
        base.pop_back();
    }
    std::vector<char> name(base.begin(), base.end());
    const std::string suffix = "_unpacking.XXXXXX";
    name.insert(name.end(), suffix.begin(), suffix.end());
    name.push_back('\0');
    if (::mkdtemp(name.data()) == nullptr) {
        return false;
    }
    staging = name.data();
    return true;
}

CZuError Unpack(C7zip& archiver, EvDebug& log, const std::string& archive,
                const std::string& staging, const std::string& filter, bool overwrite) {
    if (filter.empty()) {
        log.DebugLvl(kFunction, 2, "Unzipping %s", archive.c_str());
        log.DebugLvl(kFunction, 2, "Using source path [%s], destination path [%s]", archive.c_str(),
                     staging.c_str());
        return archiver.ExtractFilesWithFullPathsFromArchive(archive, staging);
    }
    if (HoldsQuote(archive) || HoldsQuote(staging) || HoldsQuote(filter)) {
        // A quote would end a value early and let the rest of the text read as more switches.
        return CZuError(PATCH_STATUS_INVALID_INPUT,
                        "a quote in the archive, destination or filter");
    }
    std::string commandLine = "e \"" + archive + "\" -o\"" + staging + "\" -r \"" + filter + "\"";
    if (overwrite) {
        commandLine += " -y";
    }
    log.DebugLvl(kFunction, 2, "Unzipping file [%s] from %s using cmd line [%s]", filter.c_str(),
                 archive.c_str(), commandLine.c_str());
    return archiver.RunCommandLine(commandLine);
}

}  // namespace

uint32_t CPatchInstallCommon::ExtractZipFile(const std::string& archiverPath,
                                             const std::string& archive,
                                             const std::string& destination,
                                             const std::string& filter, bool overwrite,
                                             bool quietFailures) {
    EvDebug log;
    const int failureLevel = quietFailures ? 2 : log.GetDebugLevel();
    bool created = false;
    if (!IsFolderExisted(destination)) {
        const CZuError error = CZuDirectory::Create(destination.c_str(), true);
        if (error.IsError() && !IsFolderExisted(destination)) {
            log.DebugLvl(kFunction, failureLevel,
                         "Failed to create directory [%s] with error [%ld:%s]", destination.c_str(),
                         error.GetErrorCode(), error.GetErrorText().c_str());
            return static_cast<uint32_t>(error.GetErrorCode());
        }
        if (error.IsError()) {
            // Another caller made the folder first; both extractions go on.
            log.DebugLvl(kFunction, failureLevel,
                         "Cannot create directory [%s] with code [%ld:%s], other thread might be "
                         "creating it. Continuing..",
                         destination.c_str(), error.GetErrorCode(), error.GetErrorText().c_str());
        } else {
            created = true;
        }
    }
    C7zip archiver(archiverPath, C7zip::FORMAT_7Z);
    CZuError result = archiver.Initialize();
    if (result.IsError()) {
        log.DebugLvl(kFunction, 0, "Failed to initialize the 7Zip object. Error:[%s]",
                     result.GetErrorText().c_str());
        if (created) {
            ::rmdir(destination.c_str());
        }
        return PATCH_STATUS_FAILED;
    }
    std::string staging;
    if (!MakeStagingFolder(destination, staging)) {
        result = CZuError(PATCH_STATUS_FILE_ERROR, "cannot create a folder beside the destination");
    } else {
        result = Unpack(archiver, log, archive, staging, filter, overwrite);
        std::string why;
        // Without a filter every entry replaces what is there, as the archiver does.
        if (result.IsSuccess() &&
            !MergeFolderInto(staging, destination, filter.empty() || overwrite, why)) {
            result = CZuError(PATCH_STATUS_FILE_ERROR, why);
        }
        CZuDirectory::Remove(staging.c_str(), true, false);
    }
    if (result.IsError()) {
        log.DebugLvl(kFunction, failureLevel, "Failed to unzip file %s. Error:[%s]",
                     archive.c_str(), result.GetErrorText().c_str());
        // Nothing of the archive reached the destination; a folder made here goes again unless
        // another caller has filled it meanwhile.
        if (created && ::rmdir(destination.c_str()) != 0 && errno != ENOTEMPTY) {
            log.DebugLvl(kFunction, failureLevel, "Cannot delete directory [%s] with error [%d]",
                         destination.c_str(), errno);
        }
        return PATCH_STATUS_EXTRACT_FAILED;
    }
    log.DebugLvl(kFunction, 2, "Successfully unzipped %s", archive.c_str());
    return 0;
}

}  // namespace nPatchDownload
