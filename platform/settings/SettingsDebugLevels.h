// Log levels from the settings: "EvDebug"/"nDebugLevel_<log name>" for one log, else
// "EvDebug"/"nDebugLevel" for all. UseSettingsForDebugLevels installs this as the log's level
// source; the settings library does so on its own when it is linked in.
#pragma once

namespace platform {

void UseSettingsForDebugLevels();

}  // namespace platform
