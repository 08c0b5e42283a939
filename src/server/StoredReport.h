// What storing one patch-level report hands from step to step, and what it leaves to its caller.
// The store itself stays with the database; work that follows from the report but has nothing to
// do with the database (moving the central server's staged updates into its cache) is the caller's
// to ask for once the store is over.
#pragma once

#include "platform/base/CZuString.h"

namespace upd::server {

// One report while it is stored: the job its lines carry, and the text of its last refusal or
// failure ("" while there is none). The steps and the package store write the text here; the
// server's error text takes it once, when the store is over, for the reply and the callers.
struct ReportRun {
    long job = 0;
    CZuString errorText;
};

struct StoredReport {
    // The report's job (0: none): the work its caller asks for after the store logs with it.
    long job = 0;
    // Every package of the report was stored (the result of setPatchInfoInDB).
    bool stored = false;
    // The report was the central server's own, and its client has a release (so its packages
    // were looked at): the updates waiting in the staging cache may now join the regular cache.
    bool centralServerReported = false;
};

}  // namespace upd::server
