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

namespace upd::records {

// The name of a baseline status as logs, reports and displays show it; null for a value that is
// none of the statuses above. This is the one place the names are spelled.
constexpr const char* BaselineStatusName(int status) {
    switch (status) {
        case BASELINE_UNKNOWN:
            return "BASELINE_UNKNOWN";
        case MATCH_BASELINE:
            return "MATCH_BASELINE";
        case BELOW_BASELINE:
            return "BELOW_BASELINE";
        case ABOVE_BASELINE:
            return "ABOVE_BASELINE";
        case NOT_APLICABLE:
            return "NOT_APLICABLE";
        case HAS_DIAG_UPDATES:
            return "HAS_DIAG_UPDATES";
        case OTHER_SOFTWARE:
            return "OTHER_SOFTWARE";
        default:
            return nullptr;
    }
}

}  // namespace upd::records
