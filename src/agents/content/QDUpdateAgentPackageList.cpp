// The package lists of a remote cache's content configuration: a chosen list closed over its
// dependencies, checked against the install media's package descriptions and given the
// platform's base packages; and what an older-release client needs to be upgraded from the cache.
#include <algorithm>
#include <list>
#include <string>
#include <vector>

#include "platform/msg/classes/EVGuiContentConfig.h"
#include "src/agents/agent/QDUpdateAgent.h"
#include "src/agents/content/ContentPackageList.h"
#include "src/db/lookups/CatalogueLookups.h"
#include "src/shared/catalog/OSTypeLookups.h"
#include "src/shared/files/FileHelpers.h"

namespace {

using EVGui::PatchUAContentConfig;

constexpr const char* kCheckFn = "[getPatchUAContentConfig]";
constexpr const char* kUpgradeFn = "[ComputePkgsToUpgrade]";

constexpr int64_t kNoPackages = 2;

// Base packages: Windows, and the two of Unix.
constexpr uint32_t kWindowsBasePackage = 1;
constexpr uint32_t kUnixBasePackages[] = {1002, 1003};
// The release whose clients get the base packages for an upgrade.
constexpr uint64_t kReleaseNeedingBasePackages = 12;
// Packages that bring in another one for an upgrade.
constexpr uint32_t kPackagesNeedingExtra[] = {713, 51};
constexpr uint32_t kExtraUpgradePackage = 453;

bool Holds(const std::vector<uint32_t>& ids, uint32_t id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// Adds the packages that each of `ids` depends on for binary set `bsId` (the packages themselves
// among them) to `out`. False, with a line under `fn`, when a walk fails (a loop among the
// descriptions): a list short of a dependency must not be used.
bool AddDependencies(QDPackageCache& cache, EvEvent& log, const char* fn,
                     const std::vector<uint32_t>& ids, int bsId, std::list<uint32_t>& out) {
    for (uint32_t id : ids) {
        bool reboot = false;
        if (!cache.GetDependentPackagesRecurs(id, out, reboot, bsId)) {
            log.DebugLvl(fn, 0,
                         "Failed to get the dependent packages of package %u for binary set %d", id,
                         bsId);
            return false;
        }
    }
    return true;
}

void AppendMissing(std::vector<uint32_t>& ids, uint32_t id) {
    if (!Holds(ids, id))
        ids.push_back(id);
}

std::string OSName(int64_t osId) {
    const char* name = GetOSNameFromId(static_cast<int>(osId));
    return name != nullptr ? name : std::to_string(osId);
}

// The packages' names joined by ","; a package without a name shows its id.
std::string PackageNames(const std::list<uint64_t>& ids) {
    std::string text;
    for (uint64_t id : ids) {
        std::string name;
        if (!GetPackageNameFromId(static_cast<int>(id), name))
            name = std::to_string(id);
        text += (text.empty() ? "" : ",") + name;
    }
    return text;
}

}  // namespace

// Step by step: dependencies, the platform check, the base packages and the database's
// adjustment. `descriptionRead` tells whether the package description of the entry's OS family
// could be read: without it every chosen package would look unsupported and the entry would
// silently turn into "no packages".
bool QDUpdateAgent::CheckSelectedPackages(CNMessageBase& entry, bool descriptionRead) {
    const int64_t osId = entry.GetIntOr(PatchUAContentConfig::kOsId, 0);
    const std::string osName = OSName(osId);
    const std::string chosenText = entry.GetStringOr(PatchUAContentConfig::kPkgList);
    std::vector<uint32_t> chosen;
    std::string bad;
    if (!upd::agents::ParsePackageIds(chosenText, chosen, bad)) {
        m_pEvent->DebugLvl(kCheckFn, 0,
                           "Package id list [%s] configured for OS [%s] holds [%s], which is no "
                           "package id",
                           chosenText.c_str(), osName.c_str(), bad.c_str());
        return false;
    }
    m_pEvent->DebugLvl(kCheckFn, 1, "Package id list selected to sync for OS [%s] is [%s]",
                       osName.c_str(), chosenText.c_str());
    if (!descriptionRead) {
        m_pEvent->DebugLvl(kCheckFn, 0,
                           "The package description for OS [%s] could not be read; the selected "
                           "packages cannot be checked",
                           osName.c_str());
        return false;
    }
    std::vector<int> bsIds;
    entry.GetIntList(PatchUAContentConfig::kBinarySetIds, bsIds);

    // Dependencies of every chosen package on every binary set of the OS.
    std::list<uint32_t> closure(chosen.begin(), chosen.end());
    for (int bsId : bsIds) {
        if (!AddDependencies(m_packageCache, *m_pEvent, kCheckFn, chosen, bsId, closure))
            return false;
    }
    std::vector<uint32_t> ids(closure.begin(), closure.end());
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    if (ids != chosen) {
        std::string text = upd::agents::JoinPackageIds(ids);
        StripTrailingChars(text, ',');
        entry.SetString(PatchUAContentConfig::kPkgList, text);
    }
    m_pEvent->DebugLvl(kCheckFn, 1, "Package id list after adding dependent packages is [%s]",
                       entry.GetStringOr(PatchUAContentConfig::kPkgList).c_str());

    // The packages that the description does not offer for the first binary set that lacks any.
    for (int bsId : bsIds) {
        std::list<uint64_t> notOffered;
        if (!m_packageCache.RemovePackagesNotApplicableToPlatform(
                std::list<uint64_t>(ids.begin(), ids.end()), notOffered, bsId)) {
            m_pEvent->DebugLvl(kCheckFn, 0,
                               "Failed to check the selected packages of OS [%s] against binary "
                               "set %d",
                               osName.c_str(), bsId);
            return false;
        }
        if (notOffered.empty())
            continue;
        ids.erase(std::remove_if(ids.begin(), ids.end(),
                                 [&](uint32_t id) {
                                     return std::find(notOffered.begin(), notOffered.end(), id) !=
                                            notOffered.end();
                                 }),
                  ids.end());
        m_pEvent->Debug(kCheckFn,
                        "User has selected the packages %s which is not supported on OS %s, "
                        "Please remove it from the Package configuration",
                        PackageNames(notOffered).c_str(), osName.c_str());
        if (!ids.empty()) {
            const std::string text = upd::agents::JoinPackageIds(ids);
            entry.SetString(PatchUAContentConfig::kPkgList, text);
            m_pEvent->Debug(kCheckFn, "Supported packages %s will be synced.", text.c_str());
        } else {
            m_pEvent->Debug(kCheckFn,
                            "There are no supported packages are selected. Skipping %s OS",
                            osName.c_str());
            entry.SetString(PatchUAContentConfig::kPkgList, "");
            entry.SetInt(PatchUAContentConfig::kSyncPackages, kNoPackages);
        }
        break;
    }
    if (ids.empty())
        return true;

    // The platform's base packages, then what the database makes of the list.
    if (IsUnix(static_cast<int>(osId))) {
        for (uint32_t id : kUnixBasePackages) AppendMissing(ids, id);
    } else {
        AppendMissing(ids, kWindowsBasePackage);
    }
    std::string list = upd::agents::JoinPackageIds(ids);
    upd::agents::AdjustPkgListForRemoteOperation(*m_pEvent, kCheckFn, static_cast<long>(m_jobId),
                                                 list,
                                                 upd::agents::AdjustedListOf::SelectedPackages);
    if (list != entry.GetStringOr(PatchUAContentConfig::kPkgList)) {
        entry.SetString(PatchUAContentConfig::kPkgList, list);
        m_pEvent->Debug(kCheckFn,
                        "Package list has been modified. Package list to use for OS [%s] is [%s]",
                        osName.c_str(), list.c_str());
    }
    return true;
}

bool QDUpdateAgent::ComputePkgsToUpgrade(uint64_t releaseId, int bsId,
                                         std::vector<uint32_t>& pkgIds) {
    if (!m_packageCache.isBinarySetSupported(bsId)) {
        m_pEvent->Debug(kUpgradeFn, "BinarySetId %d has been deprecated in the current release.",
                        bsId);
        return true;
    }
    if (releaseId == kReleaseNeedingBasePackages) {
        if (isUnixBsId(bsId)) {
            for (uint32_t id : kUnixBasePackages) AppendMissing(pkgIds, id);
        } else {
            pkgIds.push_back(kWindowsBasePackage);
        }
    }
    std::list<uint32_t> collected;
    if (!AddDependencies(m_packageCache, *m_pEvent, kUpgradeFn, pkgIds, bsId, collected))
        return false;
    collected.sort();
    collected.unique();
    for (uint32_t id : collected) AppendMissing(pkgIds, id);
    if (std::any_of(std::begin(kPackagesNeedingExtra), std::end(kPackagesNeedingExtra),
                    [&](uint32_t id) { return Holds(pkgIds, id); })) {
        pkgIds.push_back(kExtraUpgradePackage);
    }
    return true;
}
