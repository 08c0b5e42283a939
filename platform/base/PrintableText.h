// Text from outside (peers' names and messages, stored event arguments, files) made safe to write
// where people read it: a log line, a terminal, a table. Control characters would otherwise forge
// lines (a line feed) or drive the terminal (ESC and the C1 controls, which a terminal may take
// from a lone byte 0x9B as well as from its UTF-8 form), the bidirectional marks, overrides and
// isolates would show a text in another order than it has, the line and paragraph separators
// would break a line where a viewer reads two, and the other invisible format characters (the
// zero-width space, the byte order mark) would make two different names look the same. Printable
// text, UTF-8 included, stays as it is.
#pragma once

#include <string>
#include <string_view>
#include "platform/base/Export.h"

namespace platform::base {

// Each of these becomes "\xNN" (its bytes, two hex digits each): the control characters (bytes
// 0x00-0x1F except tab, 0x7F), the C1 controls U+0080 to U+009F (in UTF-8, and a byte 0x80-0x9F
// that is no part of a well-formed UTF-8 sequence), and every format character and line or
// paragraph separator (Unicode categories Cf, Zl and Zp: FormatCharacters.h), the bidirectional
// marks, embeddings, overrides and isolates among them. Everything else is kept, bytes that are
// not UTF-8 (Latin-1 text, say) included.
UPD_EXPORT std::string PrintableText(std::string_view text);

}  // namespace platform::base
