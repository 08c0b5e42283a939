/*
 * Gathers what a report needs about one client, starting from nothing but its name: the name leads
 * to the client id, and that to the binary set.
 */
#include "src/server/ReportClientFacts.h"

#include "platform/log/EvDebug.h"
#include "platform/suite/clients/ClientProperties.h"
#include "platform/suite/clients/QDClient.h"
#include "src/db/lookups/BinarySetOsMap.h"

namespace upd::server {

ReportClientFacts ReadReportClientFacts(EvDebug& log, const std::string& name) {
    ReportClientFacts facts;
    facts.name = name;
    QDClient client(name.c_str(), false);
    int osId = 0;
    int binarySetId = 0;
    client.getReleaseId(facts.releaseId);
    client.getOperatingSystemId(osId);
    facts.clientId = client.getClientId();
    ClientProperties(facts.clientId).getBinarySetID(binarySetId);
    bool isUnix = false;
    // Works from both ids read above; the Unix flag it also fills is not passed on.
    upd::db::GetOsIdFromSimOrBSId(log, osId, facts.updateOsId, binarySetId, isUnix, 1);
    return facts;
}

}  // namespace upd::server
