// Small records of the update server and the software jobs: job-manager updates, baseline status,
// the nodes of a clustered central server, client statuses, the package-to-client map, installed
// update information and the remove-updates job's client record.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <list>
#include <map>
#include <string>

#include "platform/version/FullVersion.h"
#include "src/shared/records/PInfo.h"

// The job and client of a job-manager status update.
struct DataForJMUpdate {
    uint32_t m_jobId = 0;
    uint32_t m_clientId = 0;
};

// The folded baseline status of one client (GetUpdateStatus); status 2 marks a client below the
// baseline.
struct _BaselineStatus {
    int32_t m_status = 0;  // a BASELINESTATUS value
    std::string m_text1;   // service pack ("SP" + the package's service-pack text)
    std::string m_text2;   // updates of the package
    std::string m_text3;   // name of the machine whose packages were read
};

// One node of a clustered central server.
struct NodeDetails {
    std::string m_shortName;
    int32_t m_clientId = 0;
    int32_t m_value = 0;
};

// A client's status in a job of the job manager: the job status code (4003: the uninstall needs
// a reboot; 4013: the uninstall completed) and the client's state in the job (1 completed; 0, 2
// and 3 ended without completion; any other value still running).
struct JMClientStatus {
    static constexpr int32_t kRebootNeeded = 4003;
    static constexpr int32_t kUninstallCompleted = 4013;
    static constexpr int32_t kStateCompleted = 1;

    // Whether the state ends the job for the client without completion.
    static constexpr bool EndedWithoutCompletion(int32_t state) {
        return state == 0 || state == 2 || state == 3;
    }

    int32_t m_clientStatus = 0;
    int32_t m_clientState = 0;
    std::string m_text1;
    std::string m_text2;
};

// SIM package id to the client that has it installed.
struct SimPkgIdToClientIdMap {
    // The client of the package; -1 when the map is not loaded or the package is not in it.
    int32_t GetClientId(int32_t packageId) const {
        if (!m_loaded) {
            return -1;
        }
        const auto it = m_map.find(packageId);
        return it == m_map.end() ? -1 : it->second;
    }

    bool m_loaded = false;
    std::map<int32_t, int32_t> m_map;
};

// The patch level reported for one installed package.
struct QDSimInstallUpdateInfo {
    FullVersion m_version;
    std::string m_additionalUpdates;
    std::string m_missingUpdates;
};

struct RemoveUpdatesOptions;

// One client of an update job: the job and client, the client's texts and packages, the reboot
// flags and the remove-updates options. The suite's job service builds the record, so its fields
// keep this order and these widths: two 32-bit values, five texts (malloc'd, owned by the record,
// freed by ReleaseTexts, which the remove-updates body calls once), the package list (the PInfo
// elements belong to the job), three one-byte flags and the options' address (the options record
// belongs to the job's caller). Copies copy every field (the list by value, the pointers as they
// are, so a copy shares the texts of its source); the destructor frees only the list.
struct ZulmarinUpdateClientInfo {
    int32_t m_jobId = 0;
    int32_t m_clientId = 0;  // 2 is the central server itself
    char* m_clientName = nullptr;
    char* m_hostName = nullptr;
    char* m_text3 = nullptr;
    std::list<PInfo*> m_packages;
    char* m_text4 = nullptr;
    char* m_text5 = nullptr;
    bool m_flag1 = false;
    bool m_rebootRequired = false;
    bool m_delayedReboot = false;
    RemoveUpdatesOptions* m_options = nullptr;

    // Frees the five texts and leaves them null.
    void ReleaseTexts() {
        for (char** text : {&m_clientName, &m_hostName, &m_text3, &m_text4, &m_text5}) {
            std::free(*text);
            *text = nullptr;
        }
    }
};
static_assert(sizeof(ZulmarinUpdateClientInfo::m_clientName) == 8 &&
                  sizeof(ZulmarinUpdateClientInfo::m_options) == 8,
              "ZulmarinUpdateClientInfo: its texts and the options' address are 64-bit values");

// One client of an install-updates request that an update agent (a remote cache) carries out: the
// job and client of the job events, the request's integers, texts and flags, and the updates to
// install. The roles of the texts belong to the caller and the agent; where each goes in the
// request is fixed (the request's field number is given with each). The list's entries belong to
// the caller.
struct ZulmarinUpdateClientUAInfo {
    int32_t m_jobId = 0;          // field 16, and the job of the job events
    int32_t m_clientId = 0;       // the client of the job events
    int32_t m_value3 = 0;         // not sent
    int32_t m_value4 = 0;         // field 18
    int32_t m_value5 = 0;         // field 19
    std::string m_text1;          // field 2
    std::string m_text2;          // field 1
    std::string m_text3;          // field 6; empty with no patches and mode 0: nothing to send
    std::list<PInfo*> m_patches;  // fields 12 and 13
    std::string m_text4;          // field 3
    std::string m_text5;          // field 9
    std::string m_text6;          // field 10
    std::string m_text7;          // field 7, null when empty
    std::string m_text8;          // field 8, null when empty
    uint8_t m_flag1 = 0;          // field 11
    uint8_t m_flag2 = 0;          // field 14
    uint8_t m_flag3 = 0;          // field 15
};
