/*
 * Parses the current connection string and opens a separate connection from it; either step can
 * fail with null and its reason.
 */
#include "host/home/HomeDatabase.h"

#include "platform/db/connection/DBConnectInfo.h"

namespace host {

std::unique_ptr<platform::db::DBConnection> OpenHomeDatabase(std::string* why) {
    platform::db::DBConnectInfo info;
    if (!platform::db::ParseConnectionString(platform::db::CurrentDBConnectionString(), &info, why))
        return nullptr;
    return platform::db::DBConnection::Open(info, why);
}

}  // namespace host
