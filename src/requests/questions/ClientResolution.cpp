// The client a question is about.
#include "src/requests/questions/ClientResolution.h"

#include "platform/base/ClientIds.h"
#include "platform/msg/CNMessageBase.h"
#include "platform/suite/clients/QDClient.h"

namespace upd::requests {

// A usable id decides alone. If id 77 is not registered, the result is clientId 0 even when the
// request also gives a valid name.
AskedClient ResolveAskedClient(const CNMessageBase& request, int idPosition, int namePosition,
                               bool idZeroCounts) {
    AskedClient client;
    const int64_t id = request.GetIntOr(idPosition, 0);
    // Without idZeroCounts, an id set to 0 falls through to the name.
    if (request.isSet(idPosition) && (id != 0 || idZeroCounts)) {
        client.named = true;
        client.explicitZero = id == 0;
        client.label = "id " + std::to_string(id);
        // Checked before narrowing to int: 4294967298 would otherwise typically become 2, the
        // central server. Out-of-range ids keep clientId 0 and read as not found.
        if (id > 0 && id <= INT32_MAX) {
            const QDClient record(static_cast<int>(id));
            client.clientId = record.getClientId();
            if (client.clientId != 0)
                record.getReleaseId(client.releaseId);
        }
        return client;
    }
    if (!request.isSet(namePosition))
        return client;
    client.named = true;
    const std::string name = request.GetStringOr(namePosition);
    client.label = name;
    // A name that is set but empty still counts as named, yet is not looked up.
    if (!name.empty()) {
        const QDClient record(name.c_str(), false);
        client.clientId = record.getClientId();
        if (client.clientId != 0)
            record.getReleaseId(client.releaseId);
    }
    return client;
}

int CentralServerReleaseId() {
    int releaseId = 0;
    QDClient(platform::base::kCentralServerClientId).getReleaseId(releaseId);
    return releaseId;
}

std::string ClientNotFoundText(const AskedClient& client) {
    return "Client [" + client.label + "] not found.";
}

}  // namespace upd::requests
