// The archiver object of the install helpers. It extracts 7z, zip and tar archives (with their
// usual compressions) in-process through libarchive; no archiver program is ever started, so the
// archiver path given at construction is only kept for messages.
//
// Every entry is confined to the destination folder: absolute names, ".." components, links whose
// target leaves the folder, and device or pipe entries fail the whole extraction before anything is
// written (see platform/suite/ArchiveExtractor.h). Errors are returned, never thrown, and logged.
#pragma once

#include <string>

#include "platform/base/CZuError.h"

class C7zip {
  public:
    // The archive format the caller expects. Reading detects the real format by itself, so the
    // value only has to be one of these; the install helpers pass FORMAT_7Z (2).
    enum CompressionFormat : int {
        FORMAT_DETECT = 0,
        FORMAT_ZIP = 1,
        FORMAT_7Z = 2,
        FORMAT_TAR = 3,
    };

    C7zip(std::string archiverPath, CompressionFormat format);
    C7zip(const C7zip&) = delete;
    C7zip& operator=(const C7zip&) = delete;

    // Must succeed before anything is extracted; fails for an unknown format value.
    CZuError Initialize();

    // Every entry of `archive` with its folders below `destination` (created when missing).
    CZuError ExtractFilesWithFullPathsFromArchive(const std::string& archive,
                                                  const std::string& destination);

    // Runs one archiver command line. Only the extraction command
    //     e "ARCHIVE" -o"DESTINATION" -r "FILTER" [-y]
    // is accepted (platform/suite/ArchiveCommandLine.h); it is parsed here, never by a shell. Every
    // file whose name matches FILTER, in any folder of the archive, lands directly in DESTINATION;
    // without -y files that exist already are kept.
    CZuError RunCommandLine(const std::string& commandLine);

    const std::string& GetArchiverPath() const { return m_archiverPath; }

  private:
    CZuError CheckInitialized(const char* function) const;

    std::string m_archiverPath;
    CompressionFormat m_format;
    bool m_initialized = false;
};
