/*
 * Opens the home before the query, and turns each failure into one line and an exit status.
 */
#include "host/home/ClientLookup.h"

#include "platform/base/PrintableText.h"

namespace host {

std::optional<int> OpenHomeForClient(const HostOptions& opts, HomeUse use, HomeLayout* home,
                                     const std::string& name, const ClientLookup& lookup,
                                     int64_t* id) {
    if (auto exit = opts.OpenHome(use, home))
        return exit;
    std::string why;
    const auto found = upd::db::FindClientByName(lookup.kind, name, &why);
    // An empty result has two meanings: with a reason the query failed, without one no row has the
    // name. This test must therefore precede the plain one below.
    if (!found && !why.empty())
        return opts.Fail(lookup.readFailure + ": " + why, 1);
    if (!found)
        return opts.Fail(lookup.missing.empty()
                             ? "no client named '" + platform::base::PrintableText(name) + "'"
                             : lookup.missing,
                         1);
    *id = *found;
    return std::nullopt;
}

}  // namespace host
