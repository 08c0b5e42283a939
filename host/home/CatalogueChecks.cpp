/*
 * Checks a client's release, operating system and package ids against catalogue rows read from the
 * database on each call. Every check returns nothing for a usable value, and a failed read counts
 * as a refusal with the database's reason. Refusals that quote the catalogue share one helper,
 * which caps how many entries are named.
 */
#include "host/home/CatalogueChecks.h"

#include <algorithm>
#include <cctype>
#include <set>

#include "platform/base/PrintableText.h"
#include "src/db/operator/CatalogueListings.h"

namespace host {
namespace {

// Release id 6 is release 1.0, the oldest a release id names.
constexpr int kOldestReleaseId = 6;
// How many catalogue entries a refusal names before it says "...".
constexpr std::size_t kNamesShown = 12;

// "a, b and c" of the first kNamesShown texts, "..." after them.
std::string Listed(const std::vector<std::string>& names) {
    std::string text;
    const std::size_t shown = std::min(names.size(), kNamesShown);
    for (std::size_t i = 0; i < shown; ++i) {
        // "and" is used only before the true last name: three names give "a, b and c", while
        // thirteen give twelve joined by commas and then "...".
        if (i > 0)
            text += i + 1 == shown && shown == names.size() ? " and " : ", ";
        text += names[i];
    }
    if (shown < names.size())
        text += ", ...";
    return text.empty() ? "none" : text;
}

}  // namespace

// Accepts a listed id, or one from 6 up to just below the lowest listed. With 14 and 16 listed, 6
// to 13 pass, while 5, 15 and 17 are refused.
std::optional<std::string> WhyNotAKnownRelease(int releaseId) {
    std::vector<int64_t> listed;
    std::string why;
    if (!upd::db::ReadCatalogueReleaseIds(&listed, &why))
        return "cannot read the release catalogue: " + why;
    const std::set<int64_t> ids(listed.begin(), listed.end());
    if (ids.count(releaseId) > 0)
        return std::nullopt;
    // The empty test must come first, since begin() of an empty set cannot be dereferenced.
    if (!ids.empty() && releaseId >= kOldestReleaseId && releaseId < *ids.begin())
        return std::nullopt;  // a legacy client, older than every release served
    std::vector<std::string> names;
    for (int64_t id : ids) names.push_back(std::to_string(id));
    return "release " + std::to_string(releaseId) + " is not known (the catalogue holds " +
           Listed(names) +
           (ids.empty()
                ? std::string()
                : "; older clients from release " + std::to_string(kOldestReleaseId) + " on") +
           ")";
}

std::optional<std::string> WhyNotAKnownOperatingSystem(const std::string& name,
                                                       const std::string& addOption) {
    std::vector<std::string> catalogue;
    std::string why;
    if (!upd::db::ReadOperatingSystemNames(&catalogue, &why))
        return "cannot read the operating-system catalogue: " + why;
    std::vector<std::string> names;
    for (const std::string& known : catalogue) {
        // The four-iterator form compares lengths too, so a mere prefix does not match. The casts
        // matter because tolower is undefined for negative char values.
        if (std::equal(known.begin(), known.end(), name.begin(), name.end(), [](char a, char b) {
                return std::tolower(static_cast<unsigned char>(a)) ==
                       std::tolower(static_cast<unsigned char>(b));
            }))
            return std::nullopt;
        names.push_back(platform::base::PrintableText(known));
    }
    return "no operating system '" + platform::base::PrintableText(name) +
           "' in the catalogue (it holds " + Listed(names) + "; " + addOption + " adds it)";
}

std::optional<std::string> WhyNotKnownPackages(const std::vector<int>& packageIds) {
    // Without ids the answer needs no database, so an unreadable catalogue does not refuse the
    // client.
    if (packageIds.empty())
        return std::nullopt;
    std::vector<upd::db::CataloguePackage> packages;
    std::string why;
    if (!upd::db::ReadPackageCatalogue(&packages, &why))
        return "cannot read the package catalogue: " + why;
    std::set<int64_t> ids;
    std::vector<std::string> names;
    for (const auto& package : packages) {
        ids.insert(package.id);
        names.push_back(
            std::to_string(package.id) +
            (package.name.empty() ? "" : " " + platform::base::PrintableText(package.name)));
    }
    // Follows the caller's order, so the first unknown id given is the one reported.
    for (int id : packageIds) {
        if (ids.count(id) == 0)
            return "package " + std::to_string(id) + " is not in the package catalogue (it holds " +
                   Listed(names) + ")";
    }
    return std::nullopt;
}

}  // namespace host
