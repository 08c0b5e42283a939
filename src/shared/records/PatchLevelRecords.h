// The patch levels of the clients of a cloud, compared per application type.
#pragma once

#include <cstdint>
#include <list>
#include <string>
#include <vector>

// One patch level: the feature release (service pack), its minor number (1 for "a", 2 for "b"...)
// and the sorted additional-update names. The empty-level flag is set when the release and minor
// are 0 and the update text is "None".
struct SPAndAddnlUpdate_t {
    int32_t m_servicePack = 0;
    int32_t m_spMinor = 0;
    std::list<std::string> m_additionalUpdates;
    bool m_noPatchLevel = false;
};

struct AppTypePatchLevel_t {
    int32_t m_appType = 0;
    SPAndAddnlUpdate_t m_level;
};

// A client and its levels per application type; the pointers are owned by the comparison.
struct ClientPatchLevel_t {
    int32_t m_clientId = 0;
    std::vector<AppTypePatchLevel_t*> m_appTypeLevels;
};
