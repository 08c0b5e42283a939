// What the commands on one named client do first: open the instance home, then find the id of
// the client's record by its name. A failure is one line on standard error (HostOptions::Fail) and
// the exit status the command returns: the home's own, or 1 when the record cannot be read or
// there is none.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "cli/HomeLayout.h"
#include "cli/HostOptions.h"
#include "src/db/operator/ClientRecords.h"

namespace host {

struct ClientLookup {
    // Which record the name finds: the client's, or its update agent's.
    upd::db::ClientByName kind = upd::db::ClientByName::AnyClient;
    // The line when the query fails, before the database's reason.
    std::string readFailure = "cannot read the clients";
    // The line when no row has the name; empty: "no client named 'NAME'".
    std::string missing;
};

// Opens the home for `use` and sets `id` to the id of the record the lookup finds; std::nullopt
// when both succeeded, else the exit status after the line.
std::optional<int> OpenHomeForClient(const HostOptions& opts, HomeUse use, HomeLayout* home,
                                     const std::string& name, const ClientLookup& lookup,
                                     int64_t* id);

}  // namespace host
