// The names that certificates may carry: 1 to 64 letters, digits, '.', '_' or '-', not starting
// with '.' or '-'. Such a name is safe in a file name, a log line and a SQL parameter alike.
//
// A certificate name is a client name, and client names compare without regard to case
// everywhere (the database looks clients up so): "BRANCH-15" and "branch-15" are one client.
// Every comparison of certificate names goes through SameQdsPeerName or QdsPeerNameKey, so that
// issuing, revoking and counting sessions follow the same rule as the client lookups.
#pragma once

#include <string>
#include <string_view>

#include "platform/base/Export.h"

namespace platform::net {

UPD_EXPORT bool IsValidQdsPeerName(std::string_view name);

// Whether two certificate names name the same client (ASCII letters compared without case).
UPD_EXPORT bool SameQdsPeerName(std::string_view a, std::string_view b);

// The form of a name under which maps and sets keep it: its ASCII letters in lower case.
UPD_EXPORT std::string QdsPeerNameKey(std::string_view name);

// The name a host's own certificate carries unless told otherwise: the machine's short name (up
// to the first '.') when that is a valid name, else "central". The name clients know the host by,
// and the one a remote cache on the same machine takes its orders from by default.
UPD_EXPORT std::string DefaultQdsHostName();

}  // namespace platform::net
