#include "src/cache/QDUpdateCache.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "platform/fs/CZuDirectory.h"
#include "platform/fs/CZuFile.h"
#include "platform/settings/QDPlatformInfo.h"
#include "platform/settings/SettingsNames.h"
#include "src/shared/catalog/OSTypeLookups.h"
#include "src/shared/catalog/UpdateNaming.h"

QDUpdateCache::QDUpdateCache(uint64_t jobId, bool newDownload)
    : m_jobId(jobId), m_event(static_cast<long>(jobId)), m_newDownload(newDownload) {}

bool QDUpdateCache::IsReducedSPAllowedInCache() {
    static std::atomic<bool> logged{false};
    unsigned long value = 0;
    if (!QDPlatformInfo::getNumber(platform::settings::kUpdateFlagsSection,
                                   platform::settings::kAllowReducedUpdatesValue, &value) ||
        value == 0) {
        return false;
    }
    if (!logged.exchange(true)) {
        m_event.DebugLvl("IsReducedSPAllowedInCache", 1, static_cast<long>(m_jobId),
                         "Registry hook [%s\\%s] is present to allow reduced servicepack/updates "
                         "in cache (%lu)",
                         platform::settings::kUpdateFlagsSection,
                         platform::settings::kAllowReducedUpdatesValue, value);
    }
    return true;
}

QDUpdateCache::QDUpdateCache(uint64_t number, std::string text, uint64_t jobId, bool newDownload)
    : m_number(number),
      m_text(std::move(text)),
      m_jobId(jobId),
      m_event(static_cast<long>(jobId)),
      m_newDownload(newDownload) {}

void QDUpdateCache::SetPackageOsTypes() {
    std::vector<int>& windows = m_packageOsTypes[1];
    windows.insert(windows.end(), {1, 2, 3});
    m_packageOsTypes[2].push_back(5);
}

bool QDUpdateCache::GetUpdatesOnUnix(const char* folder, std::vector<std::string>* updates) {
    // Folder texts are at most 1023 characters, and so are the entry paths built from them.
    constexpr size_t kLongestPath = 1023;
    if (folder == nullptr || updates == nullptr || std::strlen(folder) > kLongestPath) {
        return true;
    }
    CZuDirectory directory;
    if (directory.Open(folder).IsError()) {
        return true;
    }
    SZuDirEntry entry;
    bool end = false;
    while (!directory.GetEntry(entry, end).IsError() && !end) {
        const std::string& name = entry.name;
        if (name == "." || name == ".." || name == "Config") {
            continue;
        }
        const std::string path = std::string(folder) + "/" + name;
        struct stat info {};
        if (path.size() > kLongestPath || CZuFile::Stat(path.c_str(), &info).IsError()) {
            continue;
        }
        if (isUpdateFileStrValid(name.c_str(), UPDATETYPE_UPDATE, UPDATE_FILE_LOC_LOCAL) &&
            S_ISDIR(info.st_mode)) {
            updates->push_back(name);
        }
    }
    directory.Close();
    return true;
}

bool QDUpdateCache::GetUpdatesOnWin(const char* /*folder*/, std::vector<std::string>* /*updates*/) {
    return true;
}

bool QDUpdateCache::GetSpaceNeededAtCache(UpdatesAtCache listing, uint64_t& total) {
    total = 0;
    for (const UpdatesForVersion& release : listing.m_updatesForVersion) {
        if (release.m_releaseId == 0) {
            continue;
        }
        const int osCount = std::min(GetNumOSForRelease(release.m_releaseId), kOSTypeCount);
        for (int os = 0; os < osCount; ++os) {
            for (const INIInfoForPatch& ini : release.m_updatesForOS[os].m_iniInfo) {
                total += ini.SpaceReqd;
            }
        }
    }
    return true;
}
