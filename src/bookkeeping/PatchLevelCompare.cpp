// The comparison of a cloud's clients with the baseline of each application type, and the texts
// of a patch level in the log and in the event of a client off the baseline.
#include <strings.h>

#include <string>

#include "platform/suite/clients/QDClient.h"
#include "platform/suite/events/EvEvent.h"
#include "src/bookkeeping/PatchLevelForFASTMWT.h"
#include "src/shared/records/JobEventIds.h"
#include "src/shared/text/StringHelpers.h"

namespace {

// Update texts in the log and the event are shortened to this many characters.
constexpr int kMaxUpdateTextLength = 258;

// "24", "24a" (minor number 1 is the letter a), or "None" without a service pack.
std::string FeatureReleaseText(const SPAndAddnlUpdate_t& level) {
    // The minor number is ignored here: a level with service pack 0 and minor number 3 still reads
    // "None".
    if (level.m_servicePack < 1)
        return "None";
    std::string text = std::to_string(level.m_servicePack);
    // Letters cover minor numbers 1 to 26, since 'a' + 26 - 1 is 'z'; beyond that the number
    // itself follows a dot. Service pack 24 thus gives "24z" for minor number 26 and "24.27" for
    // 27, while a minor number of 0 or less adds nothing.
    if (level.m_spMinorVersion > 0 && level.m_spMinorVersion <= 26)
        text += static_cast<char>('a' + level.m_spMinorVersion - 1);
    else if (level.m_spMinorVersion > 26)
        text += "." + std::to_string(level.m_spMinorVersion);
    return text;
}

// Names are joined with commas in list order. An empty list gives an empty string, so both callers
// test for that first and write "None" themselves.
std::string JoinedUpdates(const SPAndAddnlUpdate_t& level) {
    std::string text;
    for (const std::string& name : level.m_additionalUpdates) {
        if (!text.empty())
            text += ",";
        text += name;
    }
    return text;
}

}  // namespace

// The return value says whether the comparison could be carried out, and `verdict` holds its
// answer. A client off the baseline is therefore a true return with a false verdict. When a
// baseline or a patch level can't be read, the return is false and `verdict` keeps whatever the
// caller put in it.
bool PatchLevelForFASTMWT::checkIfAllClientsAreAtSamePatchLevel(bool& verdict) {
    static const char* const kFunction =
        "PatchLevelForFASTMWT::checkIfAllClientsAreAtSamePatchLevel";
    EvDebug& log = Log();
    if (m_appTypes.empty() || m_clients.empty()) {
        verdict = false;
        return false;
    }
    // A lone client has nothing to differ from, so it passes without a baseline being set or its
    // level being read.
    if (m_clients.size() == 1) {
        verdict = true;
        log.DebugLvl(kFunction, 1,
                     "Found only one client [%d] in cloud [%d]. Skipping patch level check.",
                     m_clients.front()->m_clientId, m_cloudId);
        return true;
    }
    for (const int32_t appType : m_appTypes) {
        // This has to precede the client loop: the comparison, the baseline log line and the
        // baseline texts of the event all read the m_baseline chosen here.
        if (!setBaseLine(appType)) {
            log.DebugLvl(kFunction, 0, "Failed to set base line for apptype [%d]", appType);
            return false;
        }
        logBaseLineStaus();
        for (const auto& client : m_clients) {
            const int clientId = client->m_clientId;
            COMPARE_PATCH_LEVEL_RESULT result = COMPARE_NONE;
            if (!comparePatchLevelToBaseLine(clientId, appType, result)) {
                log.DebugLvl(kFunction, 0,
                             "Failed to read patch level for client [%d] for apptype [%d]",
                             clientId, appType);
                return false;
            }
            if (result == COMPARE_MATCHES_BASELINE) {
                log.DebugLvl(kFunction, 1,
                             "Client [%d]: Patch level for for apptype [%d] matches base line",
                             clientId, appType);
                continue;
            }
            std::string clientRelease;
            std::string clientUpdates;
            std::string baseRelease;
            std::string baseUpdates;
            // Failing to get the texts only costs the log line and the event; the verdict below is
            // the same either way.
            if (getFormattedPathLevel(clientId, appType, clientRelease, clientUpdates)) {
                TruncatePatchString(clientUpdates, kMaxUpdateTextLength);
                log.DebugLvl(kFunction, 0,
                             "Client [%d]: Current patch level for AppType [%d] is [Feature "
                             "Release:%s] [Additional Updates:%s] and it does not match base line",
                             clientId, appType, clientRelease.c_str(), clientUpdates.c_str());
                // Ids of 0 select the current baseline instead of a client's level.
                if (getFormattedPathLevel(0, 0, baseRelease, baseUpdates)) {
                    TruncatePatchString(baseUpdates, kMaxUpdateTextLength);
                    std::string name;
                    // Without a readable name the event shows the client id as text.
                    if (QDClient(clientId).getName(name) != 0)
                        name = std::to_string(clientId);
                    m_message.SetMessageID(upd::events::kEventOffBaseline, true);
                    m_message << name << clientRelease << clientUpdates << baseRelease
                              << baseUpdates;
                }
            }
            // The first mismatch settles the answer, so later clients and application types aren't
            // examined and m_message describes this client only.
            verdict = false;
            return true;
        }
    }
    verdict = true;
    return true;
}

// An id below 1 leaves the previous baseline in place, whereas a valid id with no recorded level
// clears it, and comparisons then fail until another baseline is set.
bool PatchLevelForFASTMWT::setBaseLine(int appTypeId) {
    static const char* const kFunction = "PatchLevelForFASTMWT::setBaseLine";
    if (appTypeId < 1) {
        Log().DebugLvl(kFunction, 0, "Invalid AppType [%d]. Cannot set base line", appTypeId);
        return false;
    }
    const auto found = m_highestLevels.find(appTypeId);
    if (found == m_highestLevels.end() || found->second.m_level == nullptr) {
        Log().DebugLvl(kFunction, 0, "Could not find base line info for AppType [%d]", appTypeId);
        m_baseline = nullptr;
        return false;
    }
    m_baseline = found->second.m_level;
    m_baselineAppType = appTypeId;
    return true;
}

// Needs a baseline set beforehand for the same application type, because `appTypeId` picks the
// client's level but not the baseline. `result` is written only when true is returned.
bool PatchLevelForFASTMWT::comparePatchLevelToBaseLine(int clientId, int appTypeId,
                                                       COMPARE_PATCH_LEVEL_RESULT& result) {
    static const char* const kFunction = "PatchLevelForFASTMWT::comparePatchLevelToBaseLine";
    if (clientId < 1 || appTypeId < 1) {
        Log().DebugLvl(kFunction, 0, "Invalid ClientID/AppTypeID");
        return false;
    }
    if (m_baseline == nullptr) {
        Log().DebugLvl(kFunction, 0, "Error:Base line not set.");
        return false;
    }
    // The client recorded with the highest level for this type matches by definition, so its own
    // level isn't looked up.
    const auto highest = m_highestLevels.find(appTypeId);
    if (highest != m_highestLevels.end() && highest->second.m_clientId == clientId) {
        result = COMPARE_MATCHES_BASELINE;
        return true;
    }
    const SPAndAddnlUpdate_t* level = getPatchLevelForAppType(clientId, appTypeId);
    if (level == nullptr) {
        Log().DebugLvl(kFunction, 0,
                       "Error:Failed to get patch level of apptype [%d] for client [%d]", appTypeId,
                       clientId);
        return false;
    }
    // Comparing the list sizes here keeps the index of the loop below within both lists.
    bool same = level->m_servicePack == m_baseline->m_servicePack &&
                level->m_spMinorVersion == m_baseline->m_spMinorVersion &&
                level->m_additionalUpdates.size() == m_baseline->m_additionalUpdates.size();
    // Names are compared position by position, ignoring case: "A,B" matches "a,b" but not "B,A".
    for (std::size_t i = 0; same && i < level->m_additionalUpdates.size(); ++i)
        same = strcasecmp(level->m_additionalUpdates[i].c_str(),
                          m_baseline->m_additionalUpdates[i].c_str()) == 0;
    // Only equality counts; a level above the baseline is a mismatch too.
    result = same ? COMPARE_MATCHES_BASELINE : COMPARE_DOES_NOT_MATCH_BASELINE;
    return true;
}

bool PatchLevelForFASTMWT::getFormattedPathLevel(int clientId, int appTypeId,
                                                 std::string& featureRelease,
                                                 std::string& updates) {
    // Either id below 1 stands for the baseline, which may itself be unset; the output texts are
    // then left untouched.
    const SPAndAddnlUpdate_t* level =
        (clientId < 1 || appTypeId < 1) ? m_baseline : getPatchLevelForAppType(clientId, appTypeId);
    if (level == nullptr)
        return false;
    featureRelease = FeatureReleaseText(*level);
    updates = level->m_additionalUpdates.empty() ? std::string("None") : JoinedUpdates(*level);
    return true;
}

// Only writes to the log and returns true even with no baseline set, so the result carries no
// information.
bool PatchLevelForFASTMWT::logBaseLineStaus() {
    static const char* const kFunction = "PatchLevelForFASTMWT::logBaseLineStaus";
    if (m_baseline == nullptr || m_baselineAppType <= 0) {
        Log().DebugLvl(kFunction, 1, "Base line not set");
        return true;
    }
    std::string text = "AppType [" + std::to_string(m_baselineAppType) + "]";
    if (m_baseline->m_servicePack > 0)
        text += "Feature Release:" + FeatureReleaseText(*m_baseline);
    else
        text += "  Feature Release: None";
    if (m_baseline->m_additionalUpdates.empty())
        text += "  Additional Updates: None";
    else
        text += "  Additional Updates: " + JoinedUpdates(*m_baseline);
    Log().DebugLvl(kFunction, 1, "FAST Client Patch Base Line :%s", text.c_str());
    return true;
}
