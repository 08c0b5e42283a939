// Questions about the installation: the active node of a clustered central server, and whether
// client connectivity checks retry.
#pragma once

#include <string>
#include "platform/base/Export.h"

// The settings key of this instance: "SOFTWARE\Quindle_Systems\Veltrane\<focus>".
UPD_EXPORT std::string GetProductKey();
// Reads "sPhysicalNodeName" under the product key into `name` (cleared first); the settings
// layer's status (1 read, 0 not).
UPD_EXPORT int GetPhysicalNodeNameFromReg(std::string& name);
// The client id of the active node: 2 (the central server itself) when no physical node is
// configured; the id of the client of that name otherwise. A name that no client has is
// logged and gives false with the id 2.
UPD_EXPORT bool GetHVActiveNodeClientId(unsigned long& clientId);
// Whether "UpdateFlags"/"nUseRetryForClientConnectivityCheck" is set to a value other than 0.
// Read on the first call; the answer holds for the life of the process.
UPD_EXPORT bool isConnectWithRetryRegistrySet();
// The release id of the central server's own client (client id 2); 0 when it cannot be read.
UPD_EXPORT int getHVReleaseID();
