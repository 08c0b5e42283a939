// Registering a client of the managed domain in the suite's client tables: its APP_Client row,
// its binary set (property "BinarySetID") and the packages installed on it (installed-package
// records, "Package Sync"). Everything is written on one transaction, or nothing.
#pragma once

#include <string>
#include <vector>

#include "platform/base/Export.h"
#include "platform/base/ReleaseLayout.h"

struct ClientRegistration {
    std::string name;      // the client name, also the name its certificate carries
    std::string hostName;  // network host name; the name when empty
    std::string osName;    // operating system; added to simOperatingSystem when new; "" none
    int releaseId = platform::base::kCurrentRelease;
    int binarySetId = 0;  // 0: none recorded
    std::vector<int> packageIds;
    std::string installDirectory;  // where the suite is installed on the client; "" unknown
    // When a client of that name exists: record `packageIds` as installed on it and leave the
    // rest of its registration as it is.
    bool addPackagesToExisting = false;
};

// 0 with the new client's id; 1 when a client of that name exists already (compared without
// regard to case; `clientId` is then its id, and its packages were recorded when asked); 1000 on
// a database error, with nothing written. `error` says why.
UPD_EXPORT int RegisterClient(const ClientRegistration& request, int* clientId, std::string* error);
