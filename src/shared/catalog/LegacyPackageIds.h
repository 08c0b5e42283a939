// The SIM package ids the component names of clients of release id 13 and below stand for. Such a
// client reports its packages by component name; the host stores each under the SIM package id
// the legacy package table gives the name, and names it by that id when it refuses it. A program
// that reads the host's refusals (the peer's report) matches them by the same ids.
#pragma once

#include <string>

#include "platform/base/Export.h"

namespace upd::catalog {

// The NetWare file-system component: reported by older clients, carried by no slot of the legacy
// package table, stored under a SIM package of its own.
inline constexpr const char* kLegacyNwfsName = "NWFS";
inline constexpr int kLegacyNwfsPackageId = 2001;

// The SIM package id of the component `name` (compared without case): the first slot of the
// legacy package table that carries it, or the NetWare file-system component's; 0 when no slot
// does, or the component has no SIM package (the host stores nothing for it). The
// virtual-server component's id is the one a client of a Unix update OS is stored under.
UPD_EXPORT int LegacyPackageId(const std::string& name);

}  // namespace upd::catalog
