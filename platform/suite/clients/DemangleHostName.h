// The mangled network host name of a client: the name under which the platform reaches it.
//
//   <host name>[*<client name>[*<port>]]
//
// '*' separates the parts (it occurs in neither host nor client names); the port is the client's
// session port, a decimal number from 1 to 65535. A plain host name is a mangled name without
// client name and port.
#pragma once

#include <string>

// Splits a mangled name. False (outputs cleared) for an empty host part, more than three parts or
// a port that is not a number from 1 to 65535.
bool DemangleHostName(const std::string& mangled, std::string& hostName, std::string& clientName,
                      unsigned& port);
bool DemangleHostName(const std::string& mangled, std::string& hostName, std::string& clientName);

// The mangled form of a host name, a client name and a port (0: none).
std::string MangleHostName(const std::string& hostName, const std::string& clientName,
                           unsigned port = 0);
