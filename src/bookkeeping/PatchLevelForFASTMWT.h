// Whether all clients of one cloud of data-agent clients ("FAST MWT clients") run the same patch
// level for each application type they have. The levels come from the database procedure
// GetPatchLevelOfClientsInCloud (one row per client and application type); per application type
// the highest level is the baseline, and every client is compared with it. The clients of a cloud
// run the same application types: a client without a level for a type is not known to agree, so
// the determination fails (0x44000143) rather than give a verdict.
// Problems reach the caller as one event message in the caller's EvMessageContainer:
//   0x44000050  a client has missing updates (client id, application type id, missing updates)
//   0x4400016F  a client is off the baseline (client name, its feature release and updates, the
//               baseline's feature release and updates)
//   0x44000143  the determination failed (the database's error text, or a single blank)
//
// A PatchLevelForFASTMWT lives for one determination on one thread; it owns its client records,
// and the baseline and the highest-level map point into them.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/Export.h"
#include "platform/log/EvDebug.h"
#include "src/shared/records/EvMessageContainer.h"

class EvEvent;

// A patch level: feature release (service pack), its minor number (1 stands for "a") and the
// sorted names of the additional updates.
struct SPAndAddnlUpdate_t {
    int32_t m_servicePack = 0;
    int32_t m_spMinorVersion = 0;
    std::vector<std::string> m_additionalUpdates;
    // Service pack and minor number 0 and the update text "None"; kept for the record, not read.
    bool m_isEmpty = false;
};

// The level of one application type on one client.
struct AppTypePatchLevel_t {
    int32_t m_appTypeId = 0;
    SPAndAddnlUpdate_t m_level;
};

// One client and its levels, in row order.
struct ClientPatchLevel_t {
    int32_t m_clientId = 0;
    std::vector<std::unique_ptr<AppTypePatchLevel_t>> m_appTypes;
};

// The client holding the highest level of an application type, and that level (not owned).
struct HighestPatchLevel_t {
    int32_t m_clientId = 0;
    const SPAndAddnlUpdate_t* m_level = nullptr;
};

class PatchLevelForFASTMWT {
  public:
    enum COMPARE_PATCH_LEVEL_RESULT {
        COMPARE_NONE = 0,
        COMPARE_MATCHES_BASELINE = 1,
        COMPARE_DOES_NOT_MATCH_BASELINE = 2,
    };

    // `eventSink` may be null: the object then logs through one of its own. `message` is the
    // caller's and must outlive the object.
    UPD_EXPORT PatchLevelForFASTMWT(int cloudId, EvEvent* eventSink, EvMessageContainer& message);
    UPD_EXPORT ~PatchLevelForFASTMWT();
    PatchLevelForFASTMWT(const PatchLevelForFASTMWT&) = delete;
    PatchLevelForFASTMWT& operator=(const PatchLevelForFASTMWT&) = delete;

    // The whole determination: reads the cloud's rows, then compares. True when it ran to its
    // end; `verdict` is true when every client agrees with the baseline of each type.
    UPD_EXPORT bool areClientsAtSamePatchLevel(bool& verdict);
    // Compares the clients collected so far, type by type. False when the comparison could not
    // be made (no rows, a baseline that cannot be set, a client without a level for a type).
    UPD_EXPORT bool checkIfAllClientsAreAtSamePatchLevel(bool& verdict);
    // Records one row; `additionalUpdates` is comma-separated ("None" or null for none).
    UPD_EXPORT bool addClientPatchLevelForAppType(int clientId, int appTypeId, int servicePack,
                                                  int spMinorVersion,
                                                  const char* additionalUpdates);
    // The client's level for the type, or null (logged).
    UPD_EXPORT SPAndAddnlUpdate_t* getPatchLevelForAppType(int clientId, int appTypeId);
    UPD_EXPORT bool setBaseLine(int appTypeId);
    UPD_EXPORT bool comparePatchLevelToBaseLine(int clientId, int appTypeId,
                                                COMPARE_PATCH_LEVEL_RESULT& result);
    // The client's record; with `create` a missing one is added.
    UPD_EXPORT ClientPatchLevel_t* getClientPatchRecHandle(int clientId, bool create);
    UPD_EXPORT bool logBaseLineStaus();
    // The feature release ("24a", or "None") and updates ("5,7", or "None") of the client's level
    // for the type; with a client or type below 1, of the baseline. False when there is none.
    UPD_EXPORT bool getFormattedPathLevel(int clientId, int appTypeId, std::string& featureRelease,
                                          std::string& updates);
    UPD_EXPORT void computeHighestPatchLevelForAppType(int clientId, int appTypeId,
                                                       const SPAndAddnlUpdate_t* level);

    int GetClientCount() const { return m_clientCount; }
    const std::vector<int32_t>& GetAppTypes() const { return m_appTypes; }

  private:
    // The event sink, or (when none could be made) a logger of the calling thread's log.
    EvDebug& Log();

    int32_t m_cloudId;
    std::vector<std::unique_ptr<ClientPatchLevel_t>> m_clients;
    std::vector<int32_t> m_appTypes;
    const SPAndAddnlUpdate_t* m_baseline = nullptr;
    EvEvent* m_event = nullptr;
    bool m_ownsEvent = false;
    std::unique_ptr<EvEvent> m_ownEvent;  // the sink made here when the creator gave none
    int32_t m_baselineAppType = 0;
    int32_t m_clientCount = 0;
    EvMessageContainer& m_message;
    std::map<int32_t, HighestPatchLevel_t> m_highestLevels;
    EvDebug m_noSinkLog;
};

extern "C" {

// Whether all clients of the cloud are at the same patch level for each application type of the
// cloud. 1 when the determination ran to its end (`verdict` then holds the answer), 0 otherwise; a
// problem found is put into `message`. A cloud id of 0 or below touches neither.
UPD_EXPORT int areFastMWTClientsAtSamePatchLevel(int cloudId, bool* verdict,
                                                 EvMessageContainer* message);

}  // extern "C"
