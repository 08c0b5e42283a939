// A count of bytes as the console and the log tell it: "0 B", "812 B", "257.1 KiB", "3.4 MiB".
// One form for every size an operator reads, so that what a check says a side needs and what a
// run says it fetched can be set side by side.
#pragma once

#include <cstdint>
#include <string>

#include "platform/base/Export.h"

namespace platform::base {

// Bytes below 1024 as a whole number of B; larger ones in the largest binary unit (KiB, MiB, GiB,
// TiB) that keeps the number at 1 or more, with one decimal.
UPD_EXPORT std::string ByteSizeText(double bytes);
inline std::string ByteSizeText(uint64_t bytes) {
    return ByteSizeText(static_cast<double>(bytes));
}

}  // namespace platform::base
