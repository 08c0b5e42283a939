// Small records of the update server and the software jobs: job-manager updates, baseline status,
// the nodes of a clustered central server, client statuses, the package-to-client map, installed
// update information and the remove-updates job's client record.
#pragma once

#include <cstdint>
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

// A client's status in the job manager; status 4003 means that a reboot is needed.
struct JMClientStatus {
    static constexpr int32_t kRebootNeeded = 4003;

    int32_t m_clientStatus = 0;
    uint8_t m_data[20] = {};  // carried for the job manager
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

// One client of a remove-updates job. The package list holds pointers the job owns; the record
// destroys only the list.
struct ZulmarinUpdateClientInfo {
    int32_t m_value1 = 0;
    int32_t m_value2 = 0;
    int64_t m_value3 = 0;
    int64_t m_value4 = 0;
    int64_t m_value5 = 0;
    std::list<PInfo*> m_packages;
    int64_t m_value6 = 0;
    int64_t m_value7 = 0;
    bool m_flag1 = false;
    bool m_flag2 = false;
    bool m_flag3 = false;
    int64_t m_value8 = 0;
};
