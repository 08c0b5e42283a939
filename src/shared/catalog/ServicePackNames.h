// Reading service-pack versions out of texts, folder names and media locations.
#pragma once

#include <string>

#include "platform/base/Export.h"
#include "platform/version/SPVersion.h"

// Reads the service-pack number out of a text that mentions "ServicePack" (for example
// "ServicePack 24a [Missing for ...]") into the major and minor numbers of `version`; a text
// without it gives 0 and 0. When `missing` is given it is set to true if the text says
// "<number> [Missing for". Always true.
UPD_EXPORT bool parseUpdateStr(const std::string& text, _SPVersion& version, bool* missing);

// Parses a service-pack folder name "SP<sp>_<transaction>_R<revision>": `version` receives the
// name (the text before the first "_"), the transaction id (the text between the first and the
// last "_", so none in "SP24_5") and the revision (after the last "_" and one more character), each
// read as far as it is a number (src/shared/DecimalText.h: "0x" hexadecimal, "010" ten); its
// other fields are left as they were.
UPD_EXPORT void GetSPversionFromSPFolderName(const std::string& folderName, _SPVersion& version);

// The major and minor number of the first service-pack folder ("SP...") in the service-pack
// folder that belongs to a media location and operating system. False when there is none or
// the folder cannot be read (logged).
UPD_EXPORT bool getServicePackNumber(const std::string& mediaLocation, int osId,
                                     _SPVersion& version);

// The prefix ("<os>_<name>_") of the first valid local update name in a folder. False when the
// folder cannot be opened or holds no such entry.
UPD_EXPORT bool GetUnixUpdatePrefix(const char* folder, std::string& prefix);
