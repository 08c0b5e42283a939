// The session statuses a logged text gives as a bare decimal number ("Failed to connect to the
// remote machine Error 150994985:..."), named for the operator who reads the text on the console.
#pragma once

#include <string>

namespace host {

// The text with each "Error <number>" whose number is a session status followed by the status in
// hexadecimal and what it means: "Error 150994985 (0x09000029, the address could not be
// reached)". Other numbers and the rest of the text stay as they are.
std::string WithErrorCodesNamed(const std::string& text);

}  // namespace host
