// The steps of 'upd-host init', one per area that keeps files or rows in the home. Each step is
// idempotent: on a home that already has what it makes, it changes nothing unless `refresh` is set,
// and then it keeps every piece of data the home already holds.
#pragma once

#include <ostream>
#include <string>

#include "cli/HomeLayout.h"

namespace host {

struct InitContext {
    const HomeLayout& home;
    bool refresh = false;  // --force: bring an existing home up to date
    std::string database;  // --database: the connection string the home uses ("" keeps SQLite)
    std::ostream& out;     // progress lines for the user
    std::ostream& err;     // reasons for failure
};

// settings.ini with the values through which the library finds its folders.
bool InitSettings(const InitContext& ctx);
// The database: schema, schema version and the rows a fresh central server has.
bool InitDatabase(const InitContext& ctx);
// The instance CA, the host's certificate and key (mode 0600).
bool InitCertificates(const InitContext& ctx);
// The key file for stored passwords (mode 0600).
bool InitPasswordKey(const InitContext& ctx);

}  // namespace host
