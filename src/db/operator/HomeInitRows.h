// What a fresh central server's database holds, as the home's init seeds it: the release rows,
// the package catalogue the install media carry, the binary sets' update operating systems, the
// central server as its own client (with its installation folder), the central software cache's
// folder, a status row and a message row per job event, and the marks of the instance the
// database belongs to (two global parameters).
//
// Rows that exist are kept; with `refresh` the values that name the home's folders follow the
// home, and message texts left as placeholders get their text. Everything is written in one
// transaction on the caller's connection: all of it or nothing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/Export.h"

namespace platform::db {
class DBConnection;
}

namespace upd::db {

// The global parameters that record which instance the database belongs to: the SHA-256 of the
// instance CA's certificate, and a known text stored through the instance's password key.
inline constexpr const char* kInstanceCaParam = "Instance CA Fingerprint";
inline constexpr const char* kInstanceKeyParam = "Instance Key Check";

// One job event's message row.
struct EventMessageSeed {
    int64_t id = 0;
    std::string text;         // its text, or the placeholder when none is known
    int argCount = 0;         // the placeholders ({1} .. {9}) in the text
    bool known = false;       // whether `text` is the event's own text
    std::string placeholder;  // the text init writes for an event without one
};

struct HomeSeed {
    bool refresh = false;
    std::string clientName;        // the central server's client name
    std::string hostName;          // and network host name
    std::string installDirectory;  // the home
    std::string patchDirectory;    // the central software cache's folder
    std::vector<EventMessageSeed> events;
    std::string caFingerprint;
    std::string keyCheck;
};

// Seeds the rows; `written` counts the rows inserted or changed. False with the database's reason
// in `why` (nothing written) when a statement fails.
UPD_EXPORT bool SeedHomeRows(platform::db::DBConnection& db, const HomeSeed& seed,
                             long long* written, std::string* why);

// The instance marks the database records ("" for one it does not); `recorded` says whether it
// records either. False with the reason in `why` when they cannot be read.
UPD_EXPORT bool ReadInstanceMarks(platform::db::DBConnection& db, std::string* caFingerprint,
                                  std::string* keyCheck, bool* recorded, std::string* why);

}  // namespace upd::db
