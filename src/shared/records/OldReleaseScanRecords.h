// Records of the scan of an old-release cache: one per operating-system folder found, and the
// walk's context.
#pragma once

#include <cstdint>
#include <list>
#include <set>
#include <string>

class EvDebug;

struct tOldReleaseCacheContent {
    int32_t m_releaseId = 0;      // release number + 5
    int32_t m_releaseNumber = 0;  // before the first "." of the release folder's name
    int32_t m_osId = 0;
    std::string m_servicePack;  // the service-pack folder's name after "SP" ("12", "12a")
    std::set<std::string> m_additionalUpdates;
    bool m_spFound = false;
};

// The context of the walk; the log must outlive it.
struct tOldReleaseContent {
    explicit tOldReleaseContent(EvDebug& log) : m_log(log) {}

    std::string m_currentPath;
    tOldReleaseCacheContent m_current;
    std::list<tOldReleaseCacheContent> m_records;
    EvDebug& m_log;
};
