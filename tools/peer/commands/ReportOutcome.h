// What became of each package of a patch-level report, read from the host's reply: its status
// (0 stored, 1 not stored, 100 stored below the baseline) and its text, which names every package
// the host refused and why. The status stays the host's; these lines say which packages it
// stored and which it refused.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace peer {

// Lines "stored: ..." and "not stored: PACKAGE: reason" for the packages sent (their ids as
// the report named them), in the order sent. `client` names the reporting client in the fix a
// reason suggests.
std::vector<std::string> ReportOutcomeLines(const std::vector<std::string>& packages,
                                            int32_t status, const std::string& text,
                                            const std::string& client);

}  // namespace peer
