// The listing of a software cache by release and operating system (the update cache fills it;
// the update server, the bookkeeping, the remote-cache code and the cache conversion read it), and
// how to reach one cache. Plain values: copies are deep and independent.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/version/SPVersion.h"
#include "src/shared/catalog/UpdateTableTypes.h"
#include "src/shared/records/INIInfoForPatch.h"

// One operating system of one release. The update cache's initialisation, not this constructor,
// sets the "nothing listed" state (OS id 0, service-pack major -1, valid flag true).
struct UpdatesForOS {
    int32_t m_osId = 0;
    _SPVersion m_spVersion;  // the highest service pack found
    bool m_spValid = false;
    std::vector<std::string> m_additionalUpdates;
    std::vector<std::string> m_spUpdates;    // the service pack's own updates
    std::vector<INIInfoForPatch> m_iniInfo;  // one per update
};

// One release: its id (0: the position carries nothing), an entry per OS id 0..34 (same index),
// and the OS ids that the cache's owner needs for this release.
struct UpdatesForVersion {
    int32_t m_releaseId = 0;
    std::array<UpdatesForOS, kOSTypeCount> m_updatesForOS;
    std::vector<int32_t> m_needOSIds;
};

// A whole listing: one entry per row of ReleasesSupported, same index.
struct UpdatesAtCache {
    std::array<UpdatesForVersion, kReleaseCount> m_updatesForVersion;
};

// How to reach one cache; passed by value. The flag and the two last texts are carried for the
// suite's other libraries and not read here.
struct CacheProp {
    std::string m_cachePath;
    std::string m_userName;
    std::string m_password;
    bool m_flag = false;
    std::string m_text1;
    std::string m_text2;
};
