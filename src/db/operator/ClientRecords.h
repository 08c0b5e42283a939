// The client records an operator's commands find by name and change: the client's row
// (APP_Client), its properties (APP_ClientProp), its appliance editions (simClientApplianceOS)
// and, for a client that holds a remote software cache, its update-agent row
// (PatchUpdateAgentInfo). The central server's own client is never a remote cache.
//
// Functions taking a connection run on it; the changes that take two statements run them as one
// transaction there (rolled back when either fails). Each returns false with the database's reason
// in `why` when a statement fails; values are always bound.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/base/Export.h"

namespace platform::db {
class DBConnection;
}

namespace upd::db {

// Which record a client's name finds, and which id it answers with.
enum class ClientByName {
    AnyClient,          // the client's id (the first row that has the name)
    LowestClient,       // the lowest id among the clients with the name
    RemoteCacheClient,  // the client's id when it has an update-agent row (even a deleted one)
    RemoteCacheHolder,  // the client's id when it holds a remote cache (a live agent row)
    RemoteCacheAgent,   // the id of the live agent row of the remote cache the client holds
};

// The id the name finds; std::nullopt with `why` empty when no record matches, with the reason
// when the records cannot be read.
UPD_EXPORT std::optional<int64_t> FindClientByName(ClientByName kind, const std::string& name,
                                                   std::string* why);

// Sets where the central server reaches the named client's communication service (no port: the
// system's default); `changed` is 0 when no client has the name.
UPD_EXPORT bool StoreClientAddress(platform::db::DBConnection& db, const std::string& name,
                                   const std::string& hostName, std::optional<int> port,
                                   long long* changed, std::string* why);

// Records that the client runs the appliance edition, with its main OS type, replacing an earlier
// record of the same edition.
UPD_EXPORT bool StoreApplianceEdition(platform::db::DBConnection& db, int64_t clientId,
                                      const std::string& edition, int mainOSType, std::string* why);

// Whether the remote cache on the client fetches its media itself from the content delivery
// network: the client's property "ForceClientSideDownload" ("1" or "0"), replacing the property
// under any spelling of its name.
UPD_EXPORT bool StoreForceClientSideDownload(platform::db::DBConnection& db, int64_t clientId,
                                             bool on, std::string* why);

}  // namespace upd::db
