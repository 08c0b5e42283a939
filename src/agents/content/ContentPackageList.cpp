/*
 * Converts package-id lists between text and numbers, and has the database adjust such a list.
 * Parsing splits at commas, trims each item and converts it strictly, stopping at the first bad
 * one. The adjustment works on the text alone, so a caller that needs numbers from an adjusted
 * list has to parse it afterwards.
 */
#include "src/agents/content/ContentPackageList.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>

#include "platform/db/DBStatus.h"
#include "platform/db/table/DBFetch.h"
#include "platform/log/EvDebug.h"
#include "src/db/procedures/agents/SimAdjustPkgListForRemoteOperation.h"

namespace upd::agents {
namespace {

std::string Trimmed(const std::string& item) {
    const size_t first = item.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return "";
    const size_t last = item.find_last_not_of(" \t\r\n");
    return item.substr(first, last - first + 1);
}

// The digit check comes first because strtoull itself would take a sign or leading blanks: "-1"
// would wrap round to a huge number.
bool ToPackageId(const std::string& item, uint32_t& id) {
    if (item.empty() || item.find_first_not_of("0123456789") != std::string::npos)
        return false;
    errno = 0;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(item.c_str(), &end, 10);
    // errno catches what overflows 64 bits, the comparison what overflows 32: 4294967295 passes
    // and 4294967296 fails.
    if (errno != 0 || *end != '\0' || value > UINT32_MAX)
        return false;
    id = static_cast<uint32_t>(value);
    return true;
}

}  // namespace

bool ParsePackageIds(const std::string& text, std::vector<uint32_t>& ids, std::string& badItem) {
    size_t start = 0;
    // With <= the loop also looks at the empty item after a trailing comma: "3," has size 2, and
    // the second pass starts at 2, finds nothing and moves `start` to 3, which ends the loop.
    while (start <= text.size()) {
        size_t end = text.find(',', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string item = Trimmed(text.substr(start, end - start));
        if (!item.empty()) {
            uint32_t id = 0;
            if (!ToPackageId(item, id)) {
                badItem = item;
                return false;
            }
            ids.push_back(id);
        }
        start = end + 1;
    }
    return true;
}

std::string JoinPackageIds(const std::vector<uint32_t>& ids) {
    std::string text;
    for (uint32_t id : ids) text += std::to_string(id) + ",";
    return text;
}

void AdjustPkgListForRemoteOperation(EvDebug& log, const char* function, long jobId,
                                     std::string& list, AdjustedListOf whose) {
    SimAdjustPkgListForRemoteOperation statement(nullptr);
    statement.setValues(list.c_str(), 0, 0, 0, 0, 0, 0);
    const int rc = getOneRow(&statement, false, -1, 0);
    // DB_NODATA is no error here; it falls through to the null check below and leaves the list
    // alone.
    if (rc != platform::db::DB_SUCCESS && rc != platform::db::DB_NODATA) {
        log.DebugLvl(function, 0, jobId,
                     "SimAdjustPkgListForRemoteOperation failed with error [%s]",
                     statement.getErrorStr(rc).c_str());
        return;
    }
    const char* adjusted =
        rc == platform::db::DB_SUCCESS ? statement.getDataPtr()->o_pkgList : nullptr;
    if (adjusted == nullptr)
        return;
    // The text is copied into `list` while `statement`, which supplied the pointer, still exists.
    list = adjusted;
    if (whose == AdjustedListOf::SelectedPackages)
        log.Debug(function, "Adjusted selected package list to [%s]", list.c_str());
    else
        log.Debug(function, "Adjusted client package list to [%s]", list.c_str());
}

}  // namespace upd::agents
