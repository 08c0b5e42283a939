/*
 * Adds the agent row for a known client unless it has one already. The checks run from client to
 * existing row to field lengths, and the insert comes last, so a failed check writes nothing.
 * Failures are gathered in `why`, which decides the return code at the end.
 */
#include "src/db/lookups/UpdateAgentRegistration.h"

#include <string.h>

#include "platform/base/SafeString.h"
#include "platform/db/DBStatus.h"
#include "platform/db/table/DBFetch.h"
#include "platform/suite/clients/QDClient.h"
#include "src/db/cursors/GetPatchUpdateAgentInfo.h"
#include "src/db/tables/PatchUpdateAgentInfo.h"

int RegisterUpdateAgent(const UpdateAgentRegistration& request, int* agentId, std::string* error) {
    std::string why;
    const QDClient client(request.clientName.c_str(), false);
    if (!client.exists()) {
        why = "no client named '" + request.clientName + "'";
    } else {
        GetPatchUpdateAgentInfo existing(nullptr);
        existing.setValues(client.getClientId(), 1);
        int counter = 0;
        const int rc = getNextRow(&existing, &counter, -1, 0);
        // Returns from here because this outcome needs its own code, 1, while the shared ending
        // knows only success and error.
        if (rc == platform::db::DB_SUCCESS) {
            if (agentId != nullptr)
                *agentId = existing.CDBCursor::getDataPtr()->id;
            if (error != nullptr)
                *error = "client '" + request.clientName + "' holds an update agent already";
            return 1;
        }
        // Only a clear "no data" allows the insert; after a failed read it is unknown whether a
        // row exists.
        if (rc != platform::db::DB_NODATA) {
            why = "cannot read the update agents: " + existing.getErrorStr(rc);
        } else {
            PatchUpdateAgentInfo row(nullptr);
            // `r` points into the buffer of `row`, so filling it sets what rowInsert stores, and
            // the new id is read from it afterwards.
            PatchUpdateAgentInfo_t* r = row.getDataPtr();
            r->clientId = client.getClientId();
            r->isLocalDrive = 1;
            r->isEnabled = request.enabled ? 1 : 0;
            r->autoSyncWithHV = 1;
            if (strcpy_s(r->cachePath, request.cachePath.c_str()) != 0 ||
                strcpy_s(r->username, request.userName.c_str()) != 0 ||
                strcpy_s(r->passwd, request.password.c_str()) != 0) {
                why = "the cache path, user name or password is too long";
            } else if (row.rowInsert(false) != platform::db::DB_SUCCESS) {
                why = "cannot store the update agent (see the log)";
            } else if (agentId != nullptr) {
                *agentId = r->id;
            }
            ::explicit_bzero(r->passwd, sizeof r->passwd);
        }
    }
    // On success this sets the caller's error text to empty.
    if (error != nullptr)
        *error = why;
    return why.empty() ? platform::db::DB_SUCCESS : platform::db::DB_ERROR;
}
