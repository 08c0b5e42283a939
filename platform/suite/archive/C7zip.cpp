/*
 * Puts the archiver interface of the install helpers on top of ExtractArchive. Initialize checks
 * the format and opens the way for the two extracting methods, which return an error until it has
 * succeeded. Both translate their arguments into ExtractOptions and leave the byte bounds unset,
 * so the settings or defaults apply. Failures pass through Logged on their way to the caller.
 */
#include "platform/suite/archive/C7zip.h"

#include <cerrno>

#include "platform/base/FXErrorUtil.h"
#include "platform/log/EvDebug.h"
#include "platform/suite/archive/ArchiveCommandLine.h"
#include "platform/suite/archive/ArchiveExtractor.h"

namespace {

// Returns the error unchanged, so it can wrap a return value. The text goes in as an argument for
// "%s", because names from an archive may hold percent signs that would be read as a format.
CZuError Logged(const char* function, CZuError error) {
    if (error.IsError()) {
        EvDebug log;
        log.Debug(function, "%s", error.GetErrorText().c_str());
    }
    return error;
}

}  // namespace

C7zip::C7zip(std::string archiverPath, CompressionFormat format)
    : m_archiverPath(std::move(archiverPath)), m_format(format) {}

CZuError C7zip::Initialize() {
    // The enum has int as its base, so a cast can bring in other numbers; these match no case and
    // reach the error below.
    switch (m_format) {
        case FORMAT_DETECT:
        case FORMAT_ZIP:
        case FORMAT_7Z:
        case FORMAT_TAR:
            m_initialized = true;
            return CZuError::Success();
    }
    return Logged("C7zip::Initialize",
                  FXErrorUtil::ErrorHResult(EINVAL,
                                            "Unsupported compression format [" +
                                                std::to_string(static_cast<int>(m_format)) + "]",
                                            FX_LOCATION));
}

// Logs the failure itself under the caller's name, so callers return it without logging again.
CZuError C7zip::CheckInitialized(const char* function) const {
    if (m_initialized)
        return CZuError::Success();
    return Logged(function, FXErrorUtil::ErrorHResult(EINVAL, "The archiver is not initialized",
                                                      FX_LOCATION));
}

CZuError C7zip::ExtractFilesWithFullPathsFromArchive(const std::string& archive,
                                                     const std::string& destination) {
    const char* function = "C7zip::ExtractFilesWithFullPathsFromArchive";
    if (auto err = CheckInitialized(function); err.IsError())
        return err;
    // The filter stays empty, which selects every entry.
    platform::archive::ExtractOptions options;
    options.keepFolders = true;
    options.overwrite = true;
    return Logged(function, platform::archive::ExtractArchive(archive, destination, options));
}

CZuError C7zip::RunCommandLine(const std::string& commandLine) {
    const char* function = "C7zip::RunCommandLine";
    if (auto err = CheckInitialized(function); err.IsError())
        return err;
    platform::archive::ExtractCommand command;
    std::string why;
    // Nothing has been opened or written at this point, so a refused command line has no effect on
    // the disk.
    if (!platform::archive::ParseExtractCommand(commandLine, command, why))
        return Logged(function,
                      FXErrorUtil::ErrorHResult(
                          EINVAL, "Refused archiver command line [" + commandLine + "]: " + why,
                          FX_LOCATION));
    platform::archive::ExtractOptions options;
    // The accepted command extracts flat: with the filter "*.dll", bin/x/a.dll lands as a.dll
    // directly in the destination.
    options.keepFolders = false;
    options.filter = command.filter;
    options.overwrite = command.overwrite;
    return Logged(function,
                  platform::archive::ExtractArchive(command.archive, command.destination, options));
}
