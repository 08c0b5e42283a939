// What the commands on one named client do first: open the instance home, then read the client's
// row by its name. A failure is one line on standard error (HostOptions::Fail) and the exit status
// the command returns: the home's own, or 1 when the row cannot be read or there is none.
#pragma once

#include <optional>
#include <string>

#include "cli/HomeLayout.h"
#include "cli/HostOptions.h"
#include "platform/db/statement/DBValue.h"
#include "src/db/operator/ClientRecords.h"

namespace host {

struct ClientLookup {
    // Which record the name finds; the row read holds its id.
    upd::db::ClientByName kind = upd::db::ClientByName::AnyClient;
    // The line when the query fails, before the database's reason.
    std::string readFailure = "cannot read the clients";
    // The line when no row has the name; empty: "no client named 'NAME'".
    std::string missing;
};

// Opens the home for `use` and reads the first row of the lookup into `row`; std::nullopt when
// both succeeded, else the exit status after the line.
std::optional<int> OpenHomeForClient(const HostOptions& opts, HomeUse use, HomeLayout* home,
                                     const std::string& name, const ClientLookup& lookup,
                                     platform::db::DBRow* row);

// The row's column as an integer; 0 when it is NULL or no integer.
int64_t IntColumn(const platform::db::DBRow& row, std::size_t column);

}  // namespace host
