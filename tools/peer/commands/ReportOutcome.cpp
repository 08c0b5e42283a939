#include "tools/peer/commands/ReportOutcome.h"

#include <cstdlib>

#include "src/shared/catalog/LegacyPackageIds.h"

namespace peer {
namespace {

// The part of the host's text (refusals joined by "; ") that names the package; "" when none.
// The host names a package it could not resolve by the text the report gave ("[NAME] : ..."),
// and one it resolved by the SIM package id it stored it under ("SIMPKGID [ID]"), which for a
// component name of an older client is not the text the report gave.
std::string RefusalOf(const std::string& package, const std::string& text) {
    const int id = HostPackageId(package);
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find("; ", start);
        if (end == std::string::npos)
            end = text.size();
        const std::string part = text.substr(start, end - start);
        if ((id > 0 && part.find("SIMPKGID [" + std::to_string(id) + "]") != std::string::npos) ||
            part.rfind("[" + package + "] :", 0) == 0)
            return part;
        start = end + 2;
    }
    return {};
}

// The host's reason in the operator's words, with the host's own text after it.
std::string Explain(const std::string& package, const std::string& refusal,
                    const std::string& client) {
    const std::string id = std::to_string(HostPackageId(package));
    const std::string named = id == package ? package : package + " (SIM package " + id + ")";
    std::string meaning;
    if (refusal.find("Failed to get Client ID associated with SIMPKGID") != std::string::npos)
        meaning = "package " + named + " is not registered on the client (upd-host client add " +
                  client + " --add-packages --packages " + id + " records it)";
    else if (refusal.find("Unknown Application or Platform Name") != std::string::npos)
        meaning = "no package of that name is known";
    return meaning.empty() ? refusal : meaning + "; the host said: " + refusal;
}

std::string Joined(const std::vector<std::string>& items) {
    std::string all;
    for (const std::string& item : items) all += (all.empty() ? "" : ", ") + item;
    return all.empty() ? std::string("none") : all;
}

}  // namespace

int HostPackageId(const std::string& package) {
    if (package.empty())
        return 0;
    if (package.find_first_not_of("0123456789") == std::string::npos) {
        const long long value = package.size() > 10 ? 0 : std::atoll(package.c_str());
        return value > 0 && value <= 0x7FFFFFFF ? static_cast<int>(value) : 0;
    }
    return upd::catalog::LegacyPackageId(package);
}

bool ReportRefused(int32_t status, bool textSent) {
    if (status == 0)
        return false;
    return status != 100 || textSent;
}

ReportOutcome ReadReportOutcome(const std::vector<std::string>& packages, int32_t status,
                                const std::string* text, const std::string& client) {
    ReportOutcome outcome;
    if (status != 0 && status != 1 && status != 100)
        return outcome;
    outcome.belowBaseline = status == 100;
    // Status 100 takes precedence over 1: with a text, packages were refused all the same.
    const bool someRefused = ReportRefused(status, text != nullptr);
    const std::string said = text != nullptr ? *text : std::string();
    std::vector<std::string> refusals;
    std::vector<std::string> notes;
    for (const std::string& package : packages) {
        const std::string refusal = someRefused ? RefusalOf(package, said) : std::string();
        if (refusal.empty() && HostPackageId(package) == 0) {
            // Taken without a refusal, yet no SIM package: a component of an older client the
            // host keeps no record of.
            outcome.unrecorded.push_back(package);
            notes.push_back("not stored: " + package +
                            ": the host keeps no record of it (a component without a SIM package)");
        } else if (refusal.empty()) {
            outcome.stored.push_back(package);
        } else {
            outcome.refused.push_back(package);
            refusals.push_back("not stored: " + package + ": " + Explain(package, refusal, client));
        }
    }
    // A refusal that names no package (an unknown client, a transaction that failed) is the
    // whole report's: nothing of it was stored.
    if (someRefused && outcome.refused.empty()) {
        outcome.wholeRefused = true;
        outcome.stored.clear();
        outcome.unrecorded.clear();
        outcome.refused = packages;
        outcome.lines = {"stored: none (the report as a whole was refused)"};
        return outcome;
    }
    // The packages stored are the client's level now, and that level is below the baseline.
    const bool below = outcome.belowBaseline && !outcome.stored.empty();
    outcome.lines = {"stored: " + Joined(outcome.stored) +
                     (below ? " (the client is below the baseline)" : "")};
    outcome.lines.insert(outcome.lines.end(), refusals.begin(), refusals.end());
    outcome.lines.insert(outcome.lines.end(), notes.begin(), notes.end());
    return outcome;
}

}  // namespace peer
