// Small readings of the text that a command printed or a file holds, as the tests compare it.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

// The text without its trailing newlines (a command's one-line answer, a port file).
std::string Trimmed(std::string text);
// Whether the text holds `what` anywhere.
bool Has(const std::string& text, const std::string& what);
// The first line of the text that holds `what` (without its newline), or "" when none does.
std::string LineWith(const std::string& text, const std::string& what);
// The text's lines without their newlines; a last line without one counts, no empty line follows
// the last newline.
std::vector<std::string> Lines(const std::string& text);

}  // namespace testsupport
