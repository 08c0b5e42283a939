#include "host/home/ClientLookup.h"

#include "platform/base/PrintableText.h"
#include "platform/db/DBStatus.h"
#include "platform/suite/SuiteQuery.h"

namespace host {

std::optional<int> OpenHomeForClient(const HostOptions& opts, HomeUse use, HomeLayout* home,
                                     const std::string& name, const ClientLookup& lookup,
                                     platform::db::DBRow* row) {
    if (auto exit = opts.OpenHome(use, home))
        return exit;
    platform::suite::SuiteQuery query("host client lookup", nullptr);
    platform::db::DBRows rows;
    if (query.Rows(lookup.sql, {platform::db::DBValue::Text(name)}, &rows) !=
        platform::db::DB_SUCCESS)
        return opts.Fail(lookup.readFailure + ": " + query.error(), 1);
    if (rows.empty())
        return opts.Fail(lookup.missing.empty()
                             ? "no client named '" + platform::base::PrintableText(name) + "'"
                             : lookup.missing,
                         1);
    *row = std::move(rows.front());
    return std::nullopt;
}

int64_t IntColumn(const platform::db::DBRow& row, std::size_t column) {
    int64_t value = 0;
    if (column >= row.size() || row[column].isNull() || !row[column].toInt(&value))
        return 0;
    return value;
}

}  // namespace host
