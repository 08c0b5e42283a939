// The precedence by which the baseline values of a client's packages fold into one status.
#pragma once

namespace upd::bookkeeping {

// `flags` is the OR of the packages' BASELINESTATUS values; `seenPackage` whether any package was
// listed, `hasUnknown` whether a readable row had the value 0. The first rule that holds wins:
// nothing listed or "not applicable" 8; for release 14 and older a counted diagnostic update 16;
// below the baseline 2; for newer releases a counted diagnostic update 16; an unknown package 0;
// above 4; at the baseline 1; else `current` (so "other software" alone changes nothing).
// Diagnostic updates count only when `ignoreDiagnostic` is false.
int DecideBaselineStatus(bool seenPackage, bool hasUnknown, int flags, int releaseId,
                         bool ignoreDiagnostic, int current);

}  // namespace upd::bookkeeping
