// What every package of one patch-level report needs to know of the reporting client. A report's
// packages all belong to one client: these are read once, before the report's write transaction,
// rather than once per package inside it (where SQLite's single writer would wait on them).
#pragma once

#include <string>

#include "platform/log/LogLineFold.h"

class EvDebug;

namespace upd::server {

struct ReportClientFacts {
    std::string name;  // the client name the report carries
    int clientId = 0;  // 0: no such client
    int releaseId = 0;
    int updateOsId = 0;  // the operating system id of the update tables, from the binary set
    // The report's lines of each package stored: a few whole, then counts (a report may list
    // thousands of packages).
    platform::log::LogLineFold storedLines{20, 1000};
};

// Reads the facts of the client named `name` (logging as the package store always did).
ReportClientFacts ReadReportClientFacts(EvDebug& log, const std::string& name);

}  // namespace upd::server
