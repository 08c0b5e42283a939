// A comma-separated list as the database stores it ("11,21,22,23,": some writers close it with a
// comma), as the console shows it: "11, 21, 22, 23".
#pragma once

#include <string>

namespace host {

// The list's items, empty ones (a closing or doubled comma) left out, joined by ", "; "" for a
// list without items.
std::string ListText(const std::string& stored);

}  // namespace host
