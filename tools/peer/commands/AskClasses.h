// The questions a client puts to the host as XML messages, for `upd-peer ask --help`: each class
// the host answers, what it asks, and its fields as the message catalog gives them.
#pragma once

#include <string>

namespace peer {

// The text --help prints after the options: per class its name and tag, what it asks, and its
// fields "name (type)", with how a field of objects or lists is given.
std::string AskClassesHelp();

}  // namespace peer
