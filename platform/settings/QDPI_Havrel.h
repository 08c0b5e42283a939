// The central server's identity as this installation knows it.
#pragma once

#include <cstddef>
#include <string>

class QDPI_Havrel {
  public:
    // The managed domain's id ("Base"/"nTrelloxId"); 0 when it is not configured.
    static unsigned long getTrelloxId();
    // The central server's host name; 1 when known (see QDPlatformInfo::getHavrelHostName).
    static int getHavrelHostName(std::string& name);
    static int getHavrelHostName(char* buffer, size_t size);
};
