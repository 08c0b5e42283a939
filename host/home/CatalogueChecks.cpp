#include "host/home/CatalogueChecks.h"

#include <algorithm>
#include <cctype>
#include <set>

#include "platform/base/PrintableText.h"
#include "platform/db/DBStatus.h"
#include "platform/suite/SuiteQuery.h"

namespace host {
namespace {

using platform::db::DB_SUCCESS;
using platform::db::DBRows;
using platform::db::DBValue;

// Release id 6 is release 1.0, the oldest a release id names.
constexpr int kOldestReleaseId = 6;
// How many catalogue entries a refusal names before it says "...".
constexpr std::size_t kNamesShown = 12;

int64_t IntOf(const DBValue& value) {
    int64_t number = 0;
    if (!value.isNull())
        value.toInt(&number);
    return number;
}

// "a, b and c" of the first kNamesShown texts, "..." after them.
std::string Listed(const std::vector<std::string>& names) {
    std::string text;
    const std::size_t shown = std::min(names.size(), kNamesShown);
    for (std::size_t i = 0; i < shown; ++i) {
        if (i > 0)
            text += i + 1 == shown && shown == names.size() ? " and " : ", ";
        text += names[i];
    }
    if (shown < names.size())
        text += ", ...";
    return text.empty() ? "none" : text;
}

}  // namespace

std::optional<std::string> WhyNotAKnownRelease(int releaseId) {
    platform::suite::SuiteQuery query("host client add", nullptr);
    DBRows rows;
    if (query.Rows("SELECT id FROM simAllVeltraneRel ORDER BY id", {}, &rows) != DB_SUCCESS)
        return "cannot read the release catalogue: " + query.error();
    std::set<int64_t> ids;
    for (const auto& row : rows) ids.insert(IntOf(row[0]));
    if (ids.count(releaseId) > 0)
        return std::nullopt;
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
    platform::suite::SuiteQuery query("host client add", nullptr);
    DBRows rows;
    if (query.Rows("SELECT name FROM simOperatingSystem ORDER BY id", {}, &rows) != DB_SUCCESS)
        return "cannot read the operating-system catalogue: " + query.error();
    std::vector<std::string> names;
    for (const auto& row : rows) {
        const std::string known = row[0].isNull() ? std::string() : row[0].toText();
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
    if (packageIds.empty())
        return std::nullopt;
    platform::suite::SuiteQuery query("host client add", nullptr);
    DBRows rows;
    if (query.Rows("SELECT id, Name FROM simPackage ORDER BY id", {}, &rows) != DB_SUCCESS)
        return "cannot read the package catalogue: " + query.error();
    std::set<int64_t> ids;
    std::vector<std::string> names;
    for (const auto& row : rows) {
        ids.insert(IntOf(row[0]));
        const std::string name = row[1].isNull() ? std::string() : row[1].toText();
        names.push_back(std::to_string(IntOf(row[0])) +
                        (name.empty() ? "" : " " + platform::base::PrintableText(name)));
    }
    for (int id : packageIds) {
        if (ids.count(id) == 0)
            return "package " + std::to_string(id) + " is not in the package catalogue (it holds " +
                   Listed(names) + ")";
    }
    return std::nullopt;
}

}  // namespace host
