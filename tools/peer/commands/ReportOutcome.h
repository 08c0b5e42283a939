// What became of each package of a patch-level report, read from the host's reply: its status
// (0 stored, 1 not stored, 100 the client is below the baseline) and its text, which names every
// package the host refused and why. Status 100 takes precedence over 0 and 1, so it says nothing
// of the store: the text does, sent only when some package was not stored. The status stays the
// host's; the outcome says which packages it stored and which it refused, so that the peer's
// words about a status 1 or 100 are true of the report.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace peer {

struct ReportOutcome {
    std::vector<std::string> stored;   // the packages stored, as the report named them
    std::vector<std::string> refused;  // the packages refused, as the report named them
    // Components of an older client the host took without a record (no SIM package).
    std::vector<std::string> unrecorded;
    bool wholeRefused = false;   // a refusal of the report itself: nothing was stored
    bool belowBaseline = false;  // status 100: the client is below the baseline
    // Lines "stored: ..." and "not stored: PACKAGE: reason", in the order sent; empty for a
    // status the host does not give.
    std::vector<std::string> lines;
};

// Reads the reply of a report of `packages` (their ids, or for a client of release id 13 and
// below the component names, as the report named them). `text` is the reply's text, null when the
// host sent none (it sends one only when not every package was stored). `client` names the
// reporting client in the fix a reason suggests.
ReportOutcome ReadReportOutcome(const std::vector<std::string>& packages, int32_t status,
                                const std::string* text, const std::string& client);

// Whether the reply says that some package (or the whole report) was not stored: status 1, or
// status 100 with a text. Any status the host does not give counts as a refusal too.
bool ReportRefused(int32_t status, bool textSent);

// The SIM package id the host stores a reported package under: the id itself for a number, the
// legacy package table's id for a component name of an older client; 0 when it knows none.
int HostPackageId(const std::string& package);

}  // namespace peer
