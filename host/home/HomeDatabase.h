// A connection of its own to the database of the home the command opened (HostOptions::OpenHome
// chose the home and the access), for a command that writes several rows as one change.
#pragma once

#include <memory>
#include <string>

#include "platform/db/connection/DBConnection.h"

namespace host {

// Null, with the reason in `why`, when the database cannot be reached.
std::unique_ptr<platform::db::DBConnection> OpenHomeDatabase(std::string* why);

}  // namespace host
