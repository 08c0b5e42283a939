// Log levels from the settings: "EvDebug"/"nDebugLevel_<log name>" for one log, else
// "EvDebug"/"nDebugLevel" for all; log rotation from "EvDebug"/"nMaxLogBytes" and
// "EvDebug"/"nLogFilesKept". UseSettingsForDebugLevels installs these as the log's sources; the
// settings library does so on its own when it is linked in.
#pragma once

namespace platform::settings {

void UseSettingsForDebugLevels();

}  // namespace platform::settings
