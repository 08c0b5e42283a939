// Rows of the process-wide operating-system, release and update-type tables (UpdateTables.h).
// Plain records: the tables are exported data that the suite's other libraries read directly.
#pragma once

#include <string>
#include "platform/base/Export.h"

// Sizes of the three tables.
constexpr int kOSTypeCount = 35;     // operating-system ids 0..34
constexpr int kReleaseCount = 3;     // the releases the central server supports
constexpr int kUpdateTypeCount = 2;  // 0 service packs, 1 updates

// One operating system. `id` equals the row's index once the table is filled.
struct UPD_EXPORT TK_OSType {
    int id = 0;
    std::string name;       // folder and display name, for example "linux-x8664"
    std::string shortName;  // prefix of its update file names, for example "win"
    int supported = 0;      // 1 when the current releases support it
};

// One supported release: its three-part name ("11.0.0") and its release id (major + 5).
struct UPD_EXPORT TK_ReleaseInfo {
    std::string name;
    int id = 0;  // 0 in an empty row
};

// One update type: {0, "ServicePacks"} or {1, "Updates"}; the names are folder names too.
struct UPD_EXPORT TK_UpdateType {
    int id = 0;
    std::string name;
};
