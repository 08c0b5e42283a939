// The working content configuration of a remote cache for one run: the stored configuration (or
// the default one), its entries of the central server's release treated for the run, entries
// that let older-release clients behind the cache be upgraded from it, and the appliance OSes
// of the cache's clients.
#include <algorithm>
#include <exception>
#include <list>
#include <new>
#include <string>
#include <vector>

#include "platform/msg/classes/EVGuiContentConfig.h"
#include "platform/msg/classes/UpdatePatchesAppliance.h"
#include "platform/suite/clients/ClientProperties.h"
#include "platform/version/FullVersion.h"
#include "src/agents/agent/QDUpdateAgent.h"
#include "src/agents/content/ContentPackageList.h"
#include "src/db/lookups/CatalogueLookups.h"
#include "src/db/lookups/RemoteCacheContent.h"
#include "src/server/QDPatchesUpdateDBServer.h"
#include "src/shared/catalog/OSTypeLookups.h"
#include "src/shared/identity/PlatformIdentity.h"

namespace {

using EVGui::PatchUAContentConfig;
using EVGui::PatchUAContentConfigs;

constexpr const char* kFn = "[getPatchUAContentConfig]";

// Package selection kinds of an entry.
constexpr int64_t kNothingConfigured = 0;
// The kind that SetDefaultContent gives to each entry it makes.
constexpr int64_t kAllPackages = 1;
// An entry of this kind is logged as skipped, yet TreatCentralEntry still turns package sync on
// and sync-all off for it.
constexpr int64_t kNoPackages = 2;
constexpr int64_t kListedPackages = 3;

// setPatchUAContent: store the working configuration.
constexpr int kSaveContent = 1;
// Field 6 of every entry made here.
constexpr int64_t kMadeHere = 1;

// The remote-machine platform-type bits the update server takes.
constexpr uint64_t kPlatformTypeBit = 4;
// Both bits are passed on as masked values, not as 0 or 1: platform types 6 give 4 and 2, and
// platform types 1 give 0 and 0.
constexpr uint64_t kAltPlatformTypeBit = 2;
constexpr int kCentralPlatformType = 1;

// Appliance OS patches for Unix remote caches: from release id 16 and service pack 15 on.
constexpr uint64_t kLastReleaseWithoutUnixAppliance = 15;
// The last service pack that is still refused, as the comparison is <=; 15 is the first one
// accepted.
constexpr long long kLastSPWithoutUnixAppliance = 14;

// A missing field reads as 0. An entry without a release id therefore never matches the central
// release, which is checked to be positive, and one without a selection kind counts as nothing
// configured.
int64_t IntField(const CNMessageBase& m, int position) {
    return m.GetIntOr(position, 0);
}

// An id without a name is shown as its number, so log lines and the list of skipped OSes still
// identify it.
std::string OSName(int64_t osId) {
    const char* name = GetOSNameFromId(static_cast<int>(osId));
    return name != nullptr ? name : std::to_string(osId);
}

bool HasRelease(const std::vector<CNMessageBase>& entries, int64_t releaseId) {
    return std::any_of(entries.begin(), entries.end(), [&](const CNMessageBase& e) {
        return IntField(e, PatchUAContentConfig::kRelId) == releaseId;
    });
}

// A message that has no list at all counts as an empty one.
size_t ApplianceOSCount(const UpdatePatches::QDApplianceOSInfoList& list) {
    const auto* entries = list.GetObjectList(UpdatePatches::QDApplianceOSInfoList::kOSInfoList);
    return entries != nullptr ? entries->size() : 0;
}

void ClearApplianceOSes(UpdatePatches::QDApplianceOSInfoList& list) {
    if (auto* entries = list.MutableObjectList(UpdatePatches::QDApplianceOSInfoList::kOSInfoList))
        entries->clear();
}

}  // namespace

// The steps depend on their order. The central release and the package descriptions must be known
// before the entries are treated; treating them settles m_syncAllPackages, which decides whether
// upgrade entries are added; and those need the update server made for the remote cache, while the
// appliance OSes are read through the one for the central server. On false, `configs` may be
// partly filled, the default configuration may already be stored, and m_pServer may be empty or
// still be the remote cache's.
bool QDUpdateAgent::getPatchUAContentConfig(PatchUAContentConfigs& configs,
                                            UpdatePatches::QDApplianceOSInfoList& applianceOSes) {
    if (!getPatchUAContent(m_uaProp.clientId, configs)) {
        m_pEvent->Debug(kFn, "Failed to get the configured update agent content info");
        return false;
    }
    // Everything below is decided against the central server's release; an unknown one would
    // pass for "nothing configured" and overwrite the stored configuration with the default.
    const int centralReleaseId = getHVReleaseID();
    if (centralReleaseId <= 0) {
        m_pEvent->DebugLvl(kFn, 0, "Failed to get the release of the central server");
        return false;
    }
    // Neither flag being true is no failure at this point; TreatCentralEntry hands the matching
    // one to CheckSelectedPackages when an entry names packages.
    bool windowsRead = false;
    bool unixRead = false;
    LoadPackageDescriptions(windowsRead, unixRead);

    std::vector<CNMessageBase> entries;
    if (const auto* stored = configs.GetObjectList(PatchUAContentConfigs::kConfigs))
        entries = *stored;
    // Entries of other releases are kept only beside at least one of the central release. With a
    // central release 16, a configuration that knows only release 15 is emptied here and treated
    // like one never made.
    if (!HasRelease(entries, centralReleaseId))
        entries.clear();
    // The default is made only for a cache of the central release itself. For a cache of another
    // release the list stays empty, and only the upgrade step below can still add entries to it.
    if (entries.empty() && m_uaProp.releaseId == static_cast<uint64_t>(centralReleaseId)) {
        if (!SetDefaultContent(entries, configs))
            return false;
    }

    m_pEvent->Debug(kFn, "Configured update agent content for the syncup:");
    std::string skippedOSNames;
    // Entries of other releases pass through untreated and stay in the configuration as they were
    // stored.
    for (CNMessageBase& entry : entries) {
        if (IntField(entry, PatchUAContentConfig::kRelId) != centralReleaseId)
            continue;
        if (!TreatCentralEntry(entry, windowsRead, unixRead, skippedOSNames))
            return false;
    }
    // `entries` is a copy of the message's list, so the treated entries have to be put back before
    // AddUpgradeEntries merges into `configs`.
    configs.SetObjectList(PatchUAContentConfigs::kConfigs, entries);
    // Each name was added with a comma in front, so substr(1) turns ",A,B" into "A,B"; the check
    // for empty keeps that call within the text.
    if (!skippedOSNames.empty()) {
        m_pEvent->DebugLvl(kFn, 2,
                           "There are no packages configured for the OS [%s].It will be skipped "
                           "for the syncup.",
                           skippedOSNames.substr(1).c_str());
    }

    // The associated clients are asked through an update server for the remote cache.
    if (!ReplaceServer(m_uaProp.netHostName,
                       static_cast<int>(m_uaProp.platformTypes & kPlatformTypeBit),
                       static_cast<int>(m_uaProp.platformTypes & kAltPlatformTypeBit))) {
        return false;
    }
    // m_syncAllPackages is read only now because any entry treated above may have cleared it. A
    // cache that takes all packages needs no separate upgrade lists.
    if (!m_syncAllPackages && !AddUpgradeEntries(configs, centralReleaseId))
        return false;
    // Puts the central server's update server back, which ReadApplianceOSes then uses and which
    // stays in m_pServer after the run's configuration is made.
    if (!ReplaceServer(m_hvHostName, kCentralPlatformType, kCentralPlatformType))
        return false;
    return ReadApplianceOSes(applianceOSes);
}

// Loads the package descriptions; when the agent's own media location does not hold them, the
// media folder of the central cache's service pack is tried. A failure is logged and the run
// goes on: only the steps that need a description refuse without it.
void QDUpdateAgent::LoadPackageDescriptions(bool& windowsRead, bool& unixRead) {
    unixRead = m_packageCache.ReadUnixPackageDetails(0);
    windowsRead = m_packageCache.ReadWinPackageDetails();
    // One missing description is enough to go on to the fallback, where both are read again.
    if (unixRead && windowsRead)
        return;
    std::string folder = m_hvPatchDir;
    m_pEvent->DebugLvl(kFn, 1, "Havrel cache directory is [%s]", folder.c_str());
    // `folder` goes in as the central patch directory and comes back as the service pack's media
    // folder. On failure the flags keep the results of the first attempt.
    if (GetServicePackDVDRootPath(folder, 0, 0, 0) != 0) {
        m_pEvent->DebugLvl(kFn, 0, "Unable to find the SP level of HV software cache.");
        return;
    }
    m_pEvent->DebugLvl(kFn, 1, "Feature Release at Havrel is [%s]", folder.c_str());
    // The second argument tells the two locations apart: false for the Unix folder, true for the
    // Windows one. Both are set before the reading that depends on them.
    m_packageCache.setDvdLocation(folder + "/" + "Unix", false);
    m_packageCache.setDvdLocation(folder + "/" + "Windows", true);
    // From here on the flags speak for the fallback folder alone; the earlier results are
    // overwritten.
    windowsRead = m_packageCache.ReadWinPackageDetails();
    if (!windowsRead)
        m_pEvent->DebugLvl(kFn, 0, "Failed to read windows package details");
    unixRead = m_packageCache.ReadUnixPackageDetails(0);
    if (!unixRead)
        m_pEvent->DebugLvl(kFn, 0, "Failed to read Unix package details");
}

// The default configuration: all packages of every OS of the default update-OS list, stored so
// that the console shows what the cache holds. `entries` becomes that list.
bool QDUpdateAgent::SetDefaultContent(std::vector<CNMessageBase>& entries,
                                      PatchUAContentConfigs& configs) {
    m_pEvent->Debug(kFn,
                    "Configured package selection for the remote cache %s is empty. It will be "
                    "treated as syncAllPackages",
                    m_uaProp.clientName.c_str());
    entries.clear();
    // The entries get no binary sets and no package list. Their kind, all packages, leaves
    // m_syncAllPackages untouched when TreatCentralEntry handles them next.
    for (int32_t osId : m_defaultUpdateOSList) {
        PatchUAContentConfig entry;
        entry.SetInt(PatchUAContentConfig::kUAClientId, m_uaProp.clientId);
        entry.SetInt(PatchUAContentConfig::kRelId, static_cast<int64_t>(m_uaProp.releaseId));
        entry.SetInt(PatchUAContentConfig::kOsId, osId);
        entry.SetInt(PatchUAContentConfig::kSyncPackages, kAllPackages);
        entry.SetInt(PatchUAContentConfig::kSyncUpdates, kMadeHere);
        entries.push_back(entry);
    }
    // The message must hold the new list before the call below, which stores `configs` and not
    // `entries`.
    configs.SetObjectList(PatchUAContentConfigs::kConfigs, entries);
    m_pEvent->Debug(kFn,
                    "Setting default configuration(SyncAllPackages) for remote cache %s in "
                    "PatchUAContentConfig table.",
                    m_uaProp.clientName.c_str());
    // A default that cannot be stored ends the run, so that the cache is not synced by a
    // configuration that the database does not show.
    if (!setPatchUAContent(configs, kSaveContent)) {
        m_pEvent->Debug(kFn,
                        "Failed to set the default configuration to the remote cache. Skipping "
                        "the syncup..");
        return false;
    }
    return true;
}

// One entry of the central server's release: its binary sets narrowed to what the install media
// offer, the agent's flags, and a chosen package list checked.
bool QDUpdateAgent::TreatCentralEntry(CNMessageBase& entry, bool windowsRead, bool unixRead,
                                      std::string& skippedOSNames) {
    // The selection kind drives the agent's flags: 0 changes neither, 1 turns m_packageSync on,
    // and 2 and 3 also turn m_syncAllPackages off. Nothing here sets a flag back, so a single
    // entry of kind 2 or 3 decides for the whole run, whatever the order of the entries.
    const int64_t osId = IntField(entry, PatchUAContentConfig::kOsId);
    const int64_t kind = IntField(entry, PatchUAContentConfig::kSyncPackages);
    const std::string osName = OSName(osId);
    const bool syncsPackages = kind == kAllPackages || kind == kListedPackages;
    if (!syncsPackages)
        skippedOSNames += "," + osName;
    const std::string pkgList = entry.GetStringOr(PatchUAContentConfig::kPkgList);
    if (!pkgList.empty()) {
        m_pEvent->Debug(kFn,
                        "RelId:[%lu], osId:[%lu], OSName:[%s], syncPackages:[%lu], "
                        "syncUpdates:[%lu], PkgList:[%s]",
                        static_cast<unsigned long>(IntField(entry, PatchUAContentConfig::kRelId)),
                        static_cast<unsigned long>(osId), osName.c_str(),
                        static_cast<unsigned long>(kind), syncsPackages ? 1UL : 0UL,
                        pkgList.c_str());
    }

    const bool unix = IsUnix(static_cast<int>(osId));
    std::vector<int> bsIds;
    entry.GetIntList(PatchUAContentConfig::kBinarySetIds, bsIds);
    // Only Unix entries are narrowed; the binary sets of a Windows entry are written back as they
    // were read.
    if (unix && !ValidUnixBinarySets(bsIds)) {
        m_pEvent->DebugLvl(kFn, 0,
                           "Failed to get the list of valid binary set ids from "
                           "unixPackages.xml");
        return false;
    }
    entry.SetIntList(PatchUAContentConfig::kBinarySetIds, bsIds);

    if (kind != kNothingConfigured)
        m_packageSync = true;
    if (kind == kNoPackages || kind == kListedPackages) {
        m_syncAllPackages = false;
        // The flag of the entry's own platform goes along, so a missing Unix description does not
        // matter to a Windows entry. An empty list has nothing to check and passes.
        if (!pkgList.empty() && !CheckSelectedPackages(entry, unix ? unixRead : windowsRead))
            return false;
    }
    return true;
}

// Keeps the binary sets that the Unix package description lists, in its order.
bool QDUpdateAgent::ValidUnixBinarySets(std::vector<int>& bsIds) {
    // The package cache works on std::list, hence the copies in both directions. `bsIds` is
    // replaced only on success and keeps its old content on failure.
    std::list<int> valid;
    if (!m_packageCache.getValidBSIDLst(std::list<int>(bsIds.begin(), bsIds.end()), valid))
        return false;
    bsIds.assign(valid.begin(), valid.end());
    return true;
}

// Swaps the update server that the agent's later database calls go through. The central host stays
// the same in each swap; `remoteHost` and the two platform values say which machine the server
// acts for. Pointers or references into the old server are invalid after the call.
bool QDUpdateAgent::ReplaceServer(const std::string& remoteHost, int platformType,
                                  int altPlatformType) {
    // The old server is destroyed before the new one is made, so a failure leaves m_pServer empty.
    // The callers must stop on false, as the next step would go through a null pointer.
    m_pServer.reset();
    try {
        // std::nothrow covers only the allocation, which then gives null; an exception from the
        // constructor still gets out and is caught below.
        m_pServer.reset(new (std::nothrow) CQDPatchesUpdateDBServer(
            m_hvHostName.c_str(), 1, remoteHost.c_str(), platformType, nullptr, m_jobId,
            altPlatformType, false));
    } catch (const std::exception& e) {
        m_pEvent->DebugLvl(kFn, 0, "Cannot make the update server: %s", e.what());
    }
    if (!m_pServer) {
        m_pEvent->DebugLvl(kFn, 0, "Failed to allocate memory");
        return false;
    }
    return true;
}

// Entries that let clients behind the cache be upgraded from it: the associated clients of the
// central release are merged as they are; those of older releases become entries of the
// central release with what their upgrade needs.
bool QDUpdateAgent::AddUpgradeEntries(PatchUAContentConfigs& configs, int centralReleaseId) {
    // Requires that m_pServer is the server made for the remote cache. Entries are merged into
    // `configs` one by one, so a failure part way leaves the earlier ones there; nothing is stored
    // in the database by this method.
    m_pEvent->Debug(kFn,
                    "SyncAllPackages is not selected. Calculating the OS information for the "
                    "syncup to upgrade the lesser release clients.");
    PatchUAContentConfigs associated;
    if (!m_pServer->GetAssocUpdateOsAndPkgsForUA(m_uaProp.clientId, associated)) {
        m_pEvent->DebugLvl(kFn, 0,
                           "Failed to get the associated list of Rel,OS and package list of the "
                           "remote cache.");
        return false;
    }
    // The list is copied out of `associated`, and a missing list leaves it empty, in which case
    // the method succeeds without adding anything.
    std::vector<CNMessageBase> entries;
    if (const auto* list = associated.GetObjectList(PatchUAContentConfigs::kConfigs))
        entries = *list;
    const unsigned long centralRel = static_cast<unsigned long>(centralReleaseId);
    for (const CNMessageBase& item : entries) {
        const PatchUAContentConfig entry(item);
        const int64_t releaseId = IntField(entry, PatchUAContentConfig::kRelId);
        const int64_t osId = IntField(entry, PatchUAContentConfig::kOsId);
        // An entry of the central release already says what its clients need and is merged
        // unchanged. Every other entry goes on to be rewritten below.
        if (releaseId == centralReleaseId) {
            const std::string list = entry.GetStringOr(PatchUAContentConfig::kPkgList);
            if (!findAndInsertInUAContentConfigLst(&configs, entry)) {
                m_pEvent->DebugLvl(kFn, 0,
                                   "Failed to insert the ReleaseId %lu, OSId %lu, PackageList %s "
                                   "in the associated list of Rel,OS and packages for the remote "
                                   "cache",
                                   centralRel, static_cast<unsigned long>(osId), list.c_str());
                return false;
            }
            m_pEvent->DebugLvl(kFn, 1,
                               "Successfully inserted the ReleaseId %lu, OSId %lu, PackageList "
                               "%s in the associated list of Rel,OS and packages for the remote "
                               "cache",
                               centralRel, static_cast<unsigned long>(osId), list.c_str());
            continue;
        }

        // Starting from a copy keeps the client id and the updates field. Release and kind are
        // replaced at once, binary sets and package list further down, so the result asks for the
        // central release's packages while `releaseId` still holds the clients' own release.
        PatchUAContentConfig upgrade(entry);
        upgrade.SetInt(PatchUAContentConfig::kRelId, centralReleaseId);
        upgrade.SetInt(PatchUAContentConfig::kSyncPackages, kListedPackages);
        // An OS outside the default update list is dropped without a log line and before its
        // package list is looked at, so a bad list there does not fail the run.
        if (std::find(m_defaultUpdateOSList.begin(), m_defaultUpdateOSList.end(), osId) ==
            m_defaultUpdateOSList.end()) {
            continue;
        }
        std::vector<uint32_t> pkgIds;
        std::string bad;
        // The list was parsed once when it was read, but the database may have replaced it after
        // that check, so it is parsed again before numbers are taken from it.
        if (!upd::agents::ParsePackageIds(entry.GetStringOr(PatchUAContentConfig::kPkgList), pkgIds,
                                          bad)) {
            m_pEvent->DebugLvl(kFn, 0,
                               "The package list of the associated clients of release %lu and OS "
                               "%lu holds [%s], which is no package id",
                               static_cast<unsigned long>(releaseId),
                               static_cast<unsigned long>(osId), bad.c_str());
            return false;
        }
        upgrade.SetInt(PatchUAContentConfig::kOsId, osId);
        std::vector<int> bsIds;
        // The entry came with the single binary set of its clients; the upgrade takes all those
        // found for the OS instead.
        if (!getBsidForOsIdLst({static_cast<int>(osId)}, bsIds)) {
            m_pEvent->DebugLvl(kFn, 0, "Failed to get the binary sets of OS [%s]",
                               OSName(osId).c_str());
            return false;
        }
        // As for the configured entries, Unix binary sets are narrowed to the package
        // description's and Windows ones are left alone.
        if (IsUnix(static_cast<int>(osId)) && !ValidUnixBinarySets(bsIds)) {
            m_pEvent->DebugLvl(kFn, 0,
                               "Failed to get the list of valid binary set ids from "
                               "unixPackages.xml");
            return false;
        }
        upgrade.SetIntList(PatchUAContentConfig::kBinarySetIds, bsIds);
        // The same `pkgIds` goes through the call for each binary set, starting with the packages
        // the clients have, so the list joined below covers all the sets together. Without binary
        // sets it stays the clients' own list. The clients' old release is passed, not the central
        // one.
        for (int bsId : bsIds) {
            if (!ComputePkgsToUpgrade(static_cast<uint64_t>(releaseId), bsId, pkgIds)) {
                m_pEvent->DebugLvl(kFn, 0,
                                   "Failed to compute the list of packages needs to be configured "
                                   "for the upgrade of relId %lu, bsId %d",
                                   static_cast<unsigned long>(releaseId), bsId);
                return false;
            }
        }
        // Ids 3 and 20 become "3,20,"; the trailing comma is part of the format, and
        // ParsePackageIds skips the empty item it leaves.
        const std::string list = upd::agents::JoinPackageIds(pkgIds);
        upgrade.SetString(PatchUAContentConfig::kPkgList, list);
        if (!findAndInsertInUAContentConfigLst(&configs, upgrade)) {
            m_pEvent->DebugLvl(kFn, 0,
                               "Failed to insert the ReleaseId %lu, OSId %d, PackageList %s in "
                               "the associated list of Rel,OS and packages for the remote cache",
                               centralRel, static_cast<int>(osId), list.c_str());
            return false;
        }
        m_pEvent->DebugLvl(kFn, 1,
                           "Successfully inserted the ReleaseId %lu, OSId %d, PackageList %s in "
                           "the associated list of Rel,OS and packages for the remote cache",
                           centralRel, static_cast<int>(osId), list.c_str());
    }
    return true;
}

// The appliance OSes of the cache's clients. A Unix remote cache gets none when its installed
// version cannot be read or is below release id 16 or service pack 15: such a cache cannot
// take Unix appliance OS patches, and an empty list is what tells the sync-up to leave them out.
bool QDUpdateAgent::ReadApplianceOSes(UpdatePatches::QDApplianceOSInfoList& applianceOSes) {
    // The pointer refers to the text held in m_uaProp and is valid only as long as clientName is
    // not changed.
    const char* name = m_uaProp.clientName.c_str();
    // A failed lookup is logged and does not end the method; the starting 0 gives isUnixBsId a
    // defined value to judge even if nothing was written.
    int bsId = 0;
    if (ClientProperties(m_uaProp.clientId).getBinarySetID(bsId) != 0)
        m_pEvent->DebugLvl(kFn, 1, "No binary set is recorded for client [%d]", m_uaProp.clientId);
    // This failure is the only one that ends the run here; the later checks just empty the list
    // and still return true.
    if (m_pServer->GetQDApplianceOSListFromDB(m_uaProp.clientId, applianceOSes) != 0) {
        m_pEvent->DebugLvl(kFn, 0, "Failed to check if software cache [%s] has appliance client",
                           name);
        return false;
    }
    // Without appliance OSes there is nothing to withhold, so the installed version is not asked
    // for.
    if (ApplianceOSCount(applianceOSes) == 0) {
        m_pEvent->DebugLvl(kFn, 1, "Remote software cache [%s] does not have appliance client",
                           name);
        return true;
    }
    m_pEvent->DebugLvl(kFn, 1, "Remote software cache [%s] has Appliance client", name);
    // A cache that is not on Unix keeps the whole list, without any check of its release or
    // service pack.
    if (!isUnixBsId(bsId))
        return true;
    FullVersion installed;
    if (!m_pServer->GetSPInstalledOnClient(m_uaProp.clientId, installed)) {
        m_pEvent->DebugLvl(kFn, 1,
                           "Cannot to get client version installed on remote cache [%s]. "
                           "Skipping syncing of UNIX appliance OS patches.",
                           name);
        // The list was already filled above, so it has to be emptied explicitly; returning alone
        // would let the OSes through.
        ClearApplianceOSes(applianceOSes);
        return true;
    }
    // Failing either limit empties the list: release 15 with service pack 20 and release 16 with
    // service pack 14 both lose it, while release 16 with service pack 15 keeps it. The release
    // comes from the agent's record, the service pack from the version read above.
    if (m_uaProp.releaseId <= kLastReleaseWithoutUnixAppliance ||
        installed.Get(FullVersion::eSPMajor) <= kLastSPWithoutUnixAppliance) {
        m_pEvent->DebugLvl(kFn, 1,
                           "Syncing of UNIX appliance OS patches is not applicable for remote "
                           "cache installed with service pack less than V11 SP15");
        ClearApplianceOSes(applianceOSes);
    }
    return true;
}
