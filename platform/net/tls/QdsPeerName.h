// The names that certificates may carry: 1 to 64 letters, digits, '.', '_' or '-', not starting
// with '.' or '-'. Such a name is safe in a file name, a log line and a SQL parameter alike.
#pragma once

#include <string_view>
#include "platform/base/Export.h"

namespace platform::net {

UPD_EXPORT bool IsValidQdsPeerName(std::string_view name);

}  // namespace platform::net
