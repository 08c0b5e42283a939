// The request of one software-cache operation (delete a cache, sync a remote cache, test a cache
// location, update the database from the central cache), as the suite's other libraries hand it
// to CQDPatchesUpdateDBServer::PerformOperationOnSWAgentCache. The central server's own cache is
// client 2's.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/msg/classes/AppClientQueries.h"

// Operation numbers.
enum SWCacheOperationType : int32_t {
    SWCacheOp_Delete = 1,
    SWCacheOp_Sync = 2,
    SWCacheOp_Test = 3,
    SWCacheOp_UpdateDB = 4,
};

struct SWCacheOperation {
    int32_t clientId = 0;         // the client whose cache is meant (2: the central server)
    int32_t operation = 0;        // SWCacheOperationType
    std::string clientName;       // display name; when set it names the client in log lines
    bool deleteUpdates = false;   // delete: clear the update contents
    bool deletePackages = false;  // delete: clear the package contents
    std::string cachePath;        // test: the location to test
    // test: the account for the location (user name, password as a protected text).
    App::UserAccount account;
    // delete: the parts to delete, "<major>.<feature release>" (11.24) or "QDAppliance_Windows".
    std::vector<std::string> deleteList;
};
