// The settings of the instance, kept in "<home>/settings.ini". Reads see the file as the last
// finished write left it (a parsed copy is kept while the file does not change). A write takes an
// exclusive lock on "<home>/settings.ini.lock" (flock, so writers of all processes take turns),
// re-reads the file, changes it and replaces it atomically (temporary file, fsync, rename), so a
// reader in any process sees either the old or the new file, never a part of one.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/settings/SettingsDocument.h"

namespace platform::settings {

// "<home>/settings.ini"; empty when no home is set.
std::filesystem::path SettingsFile();

std::optional<std::string> Read(const std::string& section, const std::string& name);
std::optional<SettingsValueList> ReadSection(const std::string& section);
// The settings as one parsed copy, for a caller that reads several values at once: the file is
// looked at once for all of them rather than once for each.
std::shared_ptr<const SettingsDocument> ReadDocument();

// False (and a logged error) for invalid names or values, no home, or a failed write.
bool Write(const std::string& section, const std::string& name, const std::string& value);
// True when the value existed and is gone.
bool Remove(const std::string& section, const std::string& name);

}  // namespace platform::settings
