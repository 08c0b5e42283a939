#include "host/home/ClientLookup.h"

#include "platform/base/PrintableText.h"

namespace host {

std::optional<int> OpenHomeForClient(const HostOptions& opts, HomeUse use, HomeLayout* home,
                                     const std::string& name, const ClientLookup& lookup,
                                     platform::db::DBRow* row) {
    if (auto exit = opts.OpenHome(use, home))
        return exit;
    std::string why;
    const auto id = upd::db::FindClientByName(lookup.kind, name, &why);
    if (!id && !why.empty())
        return opts.Fail(lookup.readFailure + ": " + why, 1);
    if (!id)
        return opts.Fail(lookup.missing.empty()
                             ? "no client named '" + platform::base::PrintableText(name) + "'"
                             : lookup.missing,
                         1);
    *row = {platform::db::DBValue::Int(*id)};
    return std::nullopt;
}

int64_t IntColumn(const platform::db::DBRow& row, std::size_t column) {
    int64_t value = 0;
    if (column >= row.size() || row[column].isNull() || !row[column].toInt(&value))
        return 0;
    return value;
}

}  // namespace host
