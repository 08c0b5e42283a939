// The binary-set name in what the platform detection tool "detect -pfinfo" prints: the text after
// the first "REALPLAT_ID=", cut at the last "PACKPLAT_ID=" that follows it, without white space
// at either end. Without "REALPLAT_ID=" the whole output is taken.
#pragma once

#include <string>

namespace upd::jobs {

std::string BinarySetNameFromOutput(const std::string& output);

}  // namespace upd::jobs
