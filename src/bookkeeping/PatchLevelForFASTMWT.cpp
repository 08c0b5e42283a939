// The patch levels of a cloud's clients: the exported entry, the reading of the cloud's rows, the
// client records and the highest level per application type.
#include "src/bookkeeping/PatchLevelForFASTMWT.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <new>

#include "platform/db/DBStatus.h"
#include "platform/db/table/DBFetch.h"
#include "platform/suite/events/EvEvent.h"
#include "src/db/procedures/bookkeeping/GetPatchLevelOfClientsInCloud.h"
#include "src/server/QDPatchesUpdateDBServer.h"
#include "src/shared/records/JobEventIds.h"

namespace {

// "None" in any case, null and the empty text all stand for no updates.
bool IsNoUpdates(const char* text) {
    // The null test has to come first because strcasecmp must not be given a null pointer. The
    // whole text has to be "None": a list such as "None,5" counts as updates.
    return text == nullptr || text[0] == '\0' || strcasecmp(text, "None") == 0;
}

}  // namespace

// Without a sink from the caller the object makes its own. That allocation does not throw: if it
// fails, m_event stays null and Log() falls back to m_noSinkLog, so the determination can still
// run.
PatchLevelForFASTMWT::PatchLevelForFASTMWT(int cloudId, EvEvent* eventSink,
                                           EvMessageContainer& message)
    : m_cloudId(cloudId), m_event(eventSink), m_message(message) {
    if (m_event == nullptr) {
        m_ownEvent.reset(new (std::nothrow) EvEvent());
        m_event = m_ownEvent.get();
        m_ownsEvent = m_event != nullptr;
    }
}

// Defaulted here and not in the header, because the header only forward-declares EvEvent and the
// unique_ptr member needs the complete type to delete it.
PatchLevelForFASTMWT::~PatchLevelForFASTMWT() = default;

EvDebug& PatchLevelForFASTMWT::Log() {
    if (m_event != nullptr)
        return *m_event;
    return m_noSinkLog;
}

// The return value says whether the question could be answered, and the verdict is the answer. A
// client with missing updates gives true with a false verdict; a row that cannot be read gives
// false with a false verdict. Nothing collected earlier is cleared, so a second call on the same
// object would add its rows to the old records.
bool PatchLevelForFASTMWT::areClientsAtSamePatchLevel(bool& verdict) {
    static const char* const kFunction = "PatchLevelForFASTMWT::areClientsAtSamePatchLevel";
    EvDebug& log = Log();
    // The failure event carries this blank when a fetch or the comparison fails; an error row or a
    // record that could not be added puts its own text in its place.
    std::string errorText = " ";
    bool failed = false;
    {
        GetPatchLevelOfClientsInCloud statement(nullptr);
        statement.setValues(m_cloudId);
        int counter = 0;
        for (;;) {
            const int rc = getNextRow(&statement, &counter, -1, 0);
            if (rc == platform::db::DB_NODATA)
                break;
            if (rc != platform::db::DB_SUCCESS) {
                // Rows that could not be read are no agreement: comparing only the rows read so
                // far could answer that the clients agree.
                log.DebugLvl(kFunction, 0,
                             "ERROR:Failed to read the patch level of clients for the cloud id "
                             "%d, Error:%s",
                             m_cloudId, statement.getErrorStr(rc).c_str());
                failed = true;
                break;
            }
            const auto* row = statement.getDataPtr();
            // A fetch that succeeds can still deliver the procedure's own error inside the row, so
            // oError is tested before the level columns are used.
            if (row->oError != 0) {
                errorText = row->oErrorStr != nullptr ? row->oErrorStr : "";
                log.DebugLvl(kFunction, 0,
                             "ERROR:Failed to get the patch level of clients for the cloud id "
                             "%d, Error:%s",
                             m_cloudId, errorText.c_str());
                failed = true;
                break;
            }
            // The first client with missing updates settles the answer, so the remaining rows are
            // not read. Returning from here also bypasses the failure block at the end, which
            // would set the determination-failed id on the same message.
            if (!IsNoUpdates(row->oMissingUpdates)) {
                m_message.SetMessageID(upd::events::kEventMissingUpdates, true);
                m_message << static_cast<int>(row->oClientId) << static_cast<int>(row->oAppTypeId)
                          << row->oMissingUpdates;
                log.DebugLvl(kFunction, 0,
                             "Error: Missing updates [%s] for client [%d] apptype [%d]. Will not "
                             "continue with check of patch level for other apptypes or clients.",
                             row->oMissingUpdates, row->oClientId, row->oAppTypeId);
                verdict = false;
                return true;
            }
            // The call copies the update text into strings of its own, so the records stay usable
            // after the statement is destroyed at the end of this block.
            if (!addClientPatchLevelForAppType(row->oClientId, row->oAppTypeId, row->oHighestSP,
                                               row->oSPMinorVersion, row->oAdditionalUpdates)) {
                char buffer[1024];
                std::snprintf(buffer, sizeof buffer,
                              "Failed to add patch level of apptype [%d] for client [%d]",
                              row->oAppTypeId, row->oClientId);
                errorText = buffer;
                log.DebugLvl(kFunction, 0, "%s", buffer);
                failed = true;
                break;
            }
        }
    }
    // The comparison runs only when the loop ended with DB_NODATA, that is, when the records cover
    // all the rows.
    if (!failed) {
        log.DebugLvl(kFunction, 1, "Found [%d] clients in cloud [%d] with [%zu] common apptypes",
                     m_clientCount, m_cloudId, m_appTypes.size());
        if (!checkIfAllClientsAreAtSamePatchLevel(verdict)) {
            log.DebugLvl(kFunction, 0,
                         "Error in determining if all clients in cloud [%d] are at same patch "
                         "level",
                         m_cloudId);
            failed = true;
            verdict = false;
        } else {
            log.DebugLvl(kFunction, 1,
                         "Successfully determined patch level of clients in cloud [%d]. Verdict "
                         "[%d]",
                         m_cloudId, verdict ? 1 : 0);
        }
    }
    // The failures above only set the flag and meet here, so the event is written in one place and
    // the verdict is false whatever the comparison left in it.
    if (failed) {
        m_message.SetMessageID(upd::events::kEventDeterminationFailed, true);
        m_message << errorText;
        verdict = false;
    }
    return !failed;
}

// Turns one row into a level, files it under its client, offers it as the highest of its type and
// notes the type. The level is allocated before the client is looked up, so a failed allocation
// does not leave a counted client without levels.
bool PatchLevelForFASTMWT::addClientPatchLevelForAppType(int clientId, int appTypeId,
                                                         int servicePack, int spMinorVersion,
                                                         const char* additionalUpdates) {
    static const char* const kFunction = "PatchLevelForFASTMWT::addClientPatchLevelForAppType";
    EvDebug& log = Log();
    std::unique_ptr<AppTypePatchLevel_t> level(new (std::nothrow) AppTypePatchLevel_t());
    if (!level) {
        log.DebugLvl(kFunction, 0, "Failed to allocate memory.");
        return false;
    }
    level->m_appTypeId = appTypeId;
    level->m_level.m_servicePack = servicePack;
    level->m_level.m_spMinorVersion = spMinorVersion;
    // Null becomes the empty text. That gives no update names but is not "None", so m_isEmpty
    // stays false for it even when both numbers are 0.
    const std::string text = additionalUpdates != nullptr ? additionalUpdates : "";
    const bool isNone = strcasecmp(text.c_str(), "None") == 0;
    level->m_level.m_isEmpty = servicePack == 0 && spMinorVersion == 0 && isNone;
    if (!isNone) {
        std::vector<std::string>& names = level->m_level.m_additionalUpdates;
        std::size_t start = 0;
        // Empty pieces are dropped and blanks are kept: "7,,12" gives "7" and "12". With "5," the
        // start moves to 2, the length of the text; the loop runs once more, finds neither a piece
        // nor a comma, and stops.
        while (start <= text.size()) {
            const std::size_t comma = text.find(',', start);
            const std::size_t end = comma == std::string::npos ? text.size() : comma;
            if (end > start)
                names.push_back(text.substr(start, end - start));
            if (comma == std::string::npos)
                break;
            start = comma + 1;
        }
        // Sorting makes the stored list independent of the order in the row. The order is that of
        // text, not of numbers: "12" comes before "5".
        std::sort(names.begin(), names.end());
    }
    ClientPatchLevel_t* client = getClientPatchRecHandle(clientId, true);
    if (client == nullptr) {
        log.DebugLvl(kFunction, 0, "Failed to get/add client record for client [%d]", clientId);
        return false;
    }
    // The address is taken before the move. Moving the unique_ptr does not move the level it owns,
    // so the pointer kept in m_highestLevels stays valid while the vectors grow.
    const SPAndAddnlUpdate_t* stored = &level->m_level;
    client->m_appTypes.push_back(std::move(level));
    computeHighestPatchLevelForAppType(clientId, appTypeId, stored);
    // Each type is listed once, in the order of its first appearance in the rows.
    if (std::find(m_appTypes.begin(), m_appTypes.end(), appTypeId) == m_appTypes.end())
        m_appTypes.push_back(appTypeId);
    return true;
}

// Searches linearly and returns a pointer that stays valid when more clients are added, since the
// vector holds owning pointers and not the records themselves. The count rises only after a record
// is stored, which keeps it equal to the size of m_clients.
ClientPatchLevel_t* PatchLevelForFASTMWT::getClientPatchRecHandle(int clientId, bool create) {
    for (const auto& client : m_clients)
        if (client->m_clientId == clientId)
            return client.get();
    if (!create)
        return nullptr;
    std::unique_ptr<ClientPatchLevel_t> made(new (std::nothrow) ClientPatchLevel_t());
    if (!made)
        return nullptr;
    made->m_clientId = clientId;
    m_clients.push_back(std::move(made));
    ++m_clientCount;
    return m_clients.back().get();
}

// Client id 0 is accepted but type id 0 is not; ids out of range give null without a log line. The
// lookup never creates a client, as that would add one without levels to the count.
SPAndAddnlUpdate_t* PatchLevelForFASTMWT::getPatchLevelForAppType(int clientId, int appTypeId) {
    static const char* const kFunction = "PatchLevelForFASTMWT::getPatchLevelForAppType";
    if (clientId < 0 || appTypeId <= 0)
        return nullptr;
    EvDebug& log = Log();
    ClientPatchLevel_t* client = getClientPatchRecHandle(clientId, false);
    if (client == nullptr) {
        log.DebugLvl(kFunction, 1, "Could not find patch record for client [%d]", clientId);
        return nullptr;
    }
    for (const auto& level : client->m_appTypes)
        if (level->m_appTypeId == appTypeId)
            return &level->m_level;
    log.DebugLvl(kFunction, 1, "Could not find patch level of apptype [%d] for client [%d]",
                 appTypeId, clientId);
    return nullptr;
}

// Compares in three steps, each reached only when the one before is equal: service pack, minor
// number, additional updates. Against a highest of 24 with minor 1 and update "5", a level of 24
// with minor 2 and no updates wins on the minor number alone. On a full tie the client recorded
// first stays the holder.
void PatchLevelForFASTMWT::computeHighestPatchLevelForAppType(int clientId, int appTypeId,
                                                              const SPAndAddnlUpdate_t* level) {
    if (level == nullptr)
        return;
    auto found = m_highestLevels.find(appTypeId);
    if (found == m_highestLevels.end() || found->second.m_level == nullptr) {
        m_highestLevels[appTypeId] = HighestPatchLevel_t{clientId, level};
        return;
    }
    const SPAndAddnlUpdate_t& highest = *found->second.m_level;
    bool replaces = false;
    if (level->m_servicePack != highest.m_servicePack) {
        replaces = level->m_servicePack > highest.m_servicePack;
    } else if (level->m_spMinorVersion != highest.m_spMinorVersion) {
        replaces = level->m_spMinorVersion > highest.m_spMinorVersion;
    } else if (!level->m_additionalUpdates.empty()) {
        // A level with updates beats one without. The comparison of the lists is needed only when
        // both have some, and must be above zero to replace.
        replaces = highest.m_additionalUpdates.empty() ||
                   CQDPatchesUpdateDBServer::compareAdditionalUpdates(
                       level->m_additionalUpdates, highest.m_additionalUpdates) > 0;
    }
    if (replaces)
        found->second = HighestPatchLevel_t{clientId, level};
}

// The log is separate from the object's, so it is there for rejected arguments and for the handler
// below. The id is checked before the pointers, so a bad id returns 0 even when they are null.
int areFastMWTClientsAtSamePatchLevel(int cloudId, bool* verdict, EvMessageContainer* message) {
    static const char* const kFunction = "areFastMWTClientsAtSamePatchLevel";
    EvDebug log;
    if (cloudId <= 0) {
        log.DebugLvl(kFunction, 0, "Invalid cloudId passed [%d]", cloudId);
        return 0;
    }
    if (verdict == nullptr || message == nullptr) {
        log.DebugLvl(kFunction, 0, "Null verdict or message passed for cloud [%d]", cloudId);
        return 0;
    }
    // Exceptions must not leave a function with C linkage. Growing a vector or string can still
    // throw although the records are allocated without throwing; such a failure becomes 0 with a
    // false verdict.
    try {
        PatchLevelForFASTMWT levels(cloudId, nullptr, *message);
        if (!levels.areClientsAtSamePatchLevel(*verdict)) {
            log.DebugLvl(kFunction, 0,
                         "Eror while determining patch level of FAST MWT clients from cloud [%d]",
                         cloudId);
            return 0;
        }
        return 1;
    } catch (const std::exception& e) {
        log.DebugLvl(kFunction, 0, "Failed to determine the patch level of cloud [%d]: %s", cloudId,
                     e.what());
        *verdict = false;
        return 0;
    }
}
