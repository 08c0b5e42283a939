/*
 * Sets up the object and provides its simpler members: a settings check, the listing of update
 * folders and the sum of disk space. GetUpdatesOnUnix passes the caller's vector through a small
 * context struct to CollectUpdateFolder, which CZuDirectory::Walk calls back with the entries it
 * finds. GetSpaceNeededAtCache reads no disk: it adds up INI records already in the listing, so
 * these have to be filled in first.
 */
#include "src/cache/QDUpdateCache.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "platform/fs/CZuDirectory.h"
#include "platform/settings/QDPlatformInfo.h"
#include "platform/settings/SettingsNames.h"
#include "src/cache/compare/PageArena.h"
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
    // The flag is static, so all objects share it. exchange sets it and returns the old value in
    // one step, so even with several threads just one caller sees false and logs.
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

// Defined here, not in the header, because the unique_ptr member needs the complete PageArena type
// to delete it, and the header only forward-declares that class.
QDUpdateCache::~QDUpdateCache() = default;

void QDUpdateCache::SetPackageOsTypes() {
    std::vector<int>& windows = m_packageOsTypes[1];
    windows.insert(windows.end(), {1, 2, 3});
    m_packageOsTypes[2].push_back(5);
}

namespace {

// Folder texts are at most 1023 characters, and so are the entry paths built from them.
constexpr size_t kLongestUpdatePath = 1023;

struct UpdateFolderWalk {
    std::vector<std::string>* updates;
};

// One entry of an updates folder: a sub-folder (or a link to one) with a valid local update name.
// The walk's listing says which entries are folders, without a stat of each.
CZuError CollectUpdateFolder(const char* parent, const char* name, bool isFolder, void* context) {
    auto* walk = static_cast<UpdateFolderWalk*>(context);
    // The 1 counts the joining slash: with a parent of 1000 characters, a 22-character name gives
    // 1023 and passes, while one of 23 is skipped.
    if (!isFolder || std::strcmp(name, "Config") == 0 ||
        std::strlen(parent) + 1 + std::strlen(name) > kLongestUpdatePath) {
        return CZuError();
    }
    if (isUpdateFileStrValid(name, UPDATETYPE_UPDATE, UPDATE_FILE_LOC_LOCAL)) {
        walk->updates->push_back(name);
    }
    return CZuError();
}

}  // namespace

bool QDUpdateCache::GetUpdatesOnUnix(const char* folder, std::vector<std::string>* updates) {
    if (folder == nullptr || updates == nullptr || std::strlen(folder) > kLongestUpdatePath) {
        return true;
    }
    // The entries' own level only; a folder that cannot be listed adds nothing.
    UpdateFolderWalk walk{updates};
    CZuDirectory::Walk(folder, &walk, 0, true, CollectUpdateFolder);
    return true;
}

bool QDUpdateCache::GetUpdatesOnWin(const char* /*folder*/, std::vector<std::string>* /*updates*/) {
    return true;
}

bool QDUpdateCache::GetSpaceNeededAtCache(UpdatesAtCache listing, uint64_t& total) {
    total = 0;
    for (const UpdatesForVersion& release : listing.m_updatesForVersion) {
        // Id 0 marks a position with no release. Skipping it rather than stopping keeps filled
        // positions after a gap in the sum.
        if (release.m_releaseId == 0) {
            continue;
        }
        // The cap keeps the index below kOSTypeCount even if the lookup reports more; a count of 0
        // or less adds nothing.
        const int osCount = std::min(GetNumOSForRelease(release.m_releaseId), kOSTypeCount);
        for (int os = 0; os < osCount; ++os) {
            for (const INIInfoForPatch& ini : release.m_updatesForOS[os].m_iniInfo) {
                total += ini.SpaceReqd;
            }
        }
    }
    return true;
}
