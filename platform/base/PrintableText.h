// Text from outside (peers' names and messages, stored event arguments, files) made safe to write
// where people read it: a log line, a terminal, a table. Control characters would otherwise forge
// lines (a line feed) or drive the terminal (ESC and the C1 controls). Printable text, UTF-8
// included, stays as it is.
#pragma once

#include <string>
#include <string_view>
#include "platform/base/Export.h"

namespace platform::base {

// Each control character (bytes 0x00-0x1F except tab, 0x7F, and the UTF-8 forms of U+0080 to
// U+009F) becomes "\xNN" (its bytes, two hex digits each); everything else is kept.
UPD_EXPORT std::string PrintableText(std::string_view text);

}  // namespace platform::base
