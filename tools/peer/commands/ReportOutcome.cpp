#include "tools/peer/commands/ReportOutcome.h"

namespace peer {
namespace {

// The part of the host's text (refusals joined by "; ") that names the package; "" when none.
std::string RefusalOf(const std::string& package, const std::string& text) {
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find("; ", start);
        if (end == std::string::npos)
            end = text.size();
        const std::string part = text.substr(start, end - start);
        if (part.find("SIMPKGID [" + package + "]") != std::string::npos ||
            part.rfind("[" + package + "] :", 0) == 0)
            return part;
        start = end + 2;
    }
    return {};
}

// The host's reason in the operator's words, with the host's own text after it.
std::string Explain(const std::string& package, const std::string& refusal,
                    const std::string& client) {
    std::string meaning;
    if (refusal.find("Failed to get Client ID associated with SIMPKGID") != std::string::npos)
        meaning = "package " + package + " is not registered on the client (upd-host client add " +
                  client + " --add-packages --packages " + package + " records it)";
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

std::vector<std::string> ReportOutcomeLines(const std::vector<std::string>& packages,
                                            int32_t status, const std::string& text,
                                            const std::string& client) {
    if (status != 0 && status != 1 && status != 100)
        return {};
    std::vector<std::string> stored;
    std::vector<std::string> refused;
    for (const std::string& package : packages) {
        const std::string refusal = status == 0 ? std::string() : RefusalOf(package, text);
        if (refusal.empty())
            stored.push_back(package);
        else
            refused.push_back("not stored: " + package + ": " + Explain(package, refusal, client));
    }
    // A refusal that names no package (an unknown client, a transaction that failed) is the
    // whole report's: nothing of it was stored.
    if (status == 1 && refused.empty())
        return {"stored: none (the report as a whole was refused)"};
    std::vector<std::string> lines = {"stored: " + Joined(stored)};
    lines.insert(lines.end(), refused.begin(), refused.end());
    return lines;
}

}  // namespace peer
