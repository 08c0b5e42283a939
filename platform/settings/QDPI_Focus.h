// The focus of the process: the name of the instance it works for.
#pragma once

#include <string>

class QDPI_Focus {
  public:
    // The focus set in this process, else the configured instance name ("Base"/"sInstanceName"),
    // else "". Safe while other threads set it.
    static std::string getFocus();
    static void setFocus(const char* name);  // null or "" clears it
};
