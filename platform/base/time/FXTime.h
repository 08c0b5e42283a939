// Wall-clock time as the library reads it. Not scaled: the test time scale applies to waits only.
#pragma once

#include <cstdint>

class FXTime {
  public:
    // Seconds since the Unix epoch.
    static int64_t GetUnixTime();
};
