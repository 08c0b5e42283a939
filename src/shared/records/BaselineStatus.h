// The baseline status of a client or a remote cache: how its software compares with the central
// server's patch level. The values are bits of the stored status (PatchUpdateAgentInfo.inSyncWithHV
// for a remote cache, the installed-package records for a client).
#pragma once

enum BASELINESTATUS : int {
    BASELINE_UNKNOWN = 0,
    MATCH_BASELINE = 1,
    BELOW_BASELINE = 2,
    ABOVE_BASELINE = 4,
    NOT_APLICABLE = 8,
    HAS_DIAG_UPDATES = 16,
    OTHER_SOFTWARE = 32,
};
