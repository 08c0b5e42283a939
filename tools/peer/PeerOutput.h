// Lines the peer program prints about what it does, whole even when sessions print at once.
#pragma once

#include <cstdint>
#include <string>

namespace peer {

void Say(const std::string& line);
std::string Hex(uint32_t value);
const char* FormatName(int format);

}  // namespace peer
