// The service packs a remote cache is configured for, and the central cache's service pack as
// the multi-cache records give it.
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/base/ClientIds.h"
#include "platform/db/DBStatus.h"
#include "platform/log/EvDebug.h"
#include "platform/msg/classes/UpdatePatchesVersions.h"
#include "platform/version/FullVersion.h"
#include "src/agents/agent/QDUpdateAgent.h"
#include "src/agents/sides/MultiCacheRecord.h"
#include "src/agents/sides/ServicePackOrder.h"
#include "src/db/SprocWrapper.h"
#include "src/db/lookups/CatalogueLookups.h"
#include "src/db/procedures/agents/SimGetRCConfiguredSPs.h"
#include "src/shared/catalog/OSTypeLookups.h"
#include "src/shared/catalog/UpdateEnums.h"
#include "src/shared/catalog/UpdateTableTypes.h"

namespace {

using platform::base::kCentralServerClientId;
using upd::agents::LookupMultiCacheRecord;

constexpr int kAnyOSFamily = 0;
constexpr int kCentralCacheLevel = 1;
constexpr int kWindowsOsIdOfFamily = 3;
constexpr int kUnixOsIdOfFamily = 16;

bool IsValidCacheLevel(int level) {
    return level == 0 || level == 1;
}

// The number at the front of a highest-SP text ("24" and "24a" are 24); 0 without one.
int LeadingNumber(const char* text) {
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text || errno != 0 || value < INT32_MIN || value > INT32_MAX)
        return 0;
    return static_cast<int>(value);
}

// Whether two service packs compare equal under a FullVersion compare kind (a release or build
// number that one of them leaves at 0 takes no part).
bool SameServicePack(const _SPVersion& a, const _SPVersion& b, int kind) {
    return upd::agents::CompareServicePacks(FullVersion(a), FullVersion(b), kind) == 0;
}

// The same service pack but for its hotfix (update) pack: release, build, SP major and minor,
// transaction and revision agree.
bool SameServicePackButHotfixPack(const _SPVersion& a, const _SPVersion& b) {
    return SameServicePack(a, b, FullVersion::eCompareSPTransaction);
}

// The listed service pack that counts as `sp` (equal under compare kind 2), or null.
const _SPVersion* FindListed(const std::vector<_SPVersion>& sps, const _SPVersion& sp) {
    for (const _SPVersion& listed : sps) {
        if (SameServicePack(listed, sp, FullVersion::eCompareSPTransactionUPNumber))
            return &listed;
    }
    return nullptr;
}

}  // namespace

void QDUpdateAgent::GetSupportedSPs(std::vector<_SPVersion>& sps, int clientId,
                                    std::map<_SPVersion, std::set<int>>& osMap,
                                    _SPVersion spToSync) {
    static const char* const kFn = "GetSupportedSPs";
    EvDebug log;

    // 1. The service pack to sync, when it is a whole one.
    if (spToSync.getMajorNum() != 0 && spToSync.getTransactionId() != 0 &&
        spToSync.getRevisionId() != 0) {
        sps.push_back(spToSync);
        log.DebugLvl(kFn, 1, "Added SP [%s] to supported list for client [%d]",
                     spToSync.getSPFolderNameStr().c_str(), clientId);
    }

    // 2. The central cache's current service pack, unless it is the service pack to sync but for
    //    its hotfix pack (then it would be synced twice).
    UpdatePatches::SPVersion central;
    if (GetSPVersionInfo(kCentralServerClientId, kAnyOSFamily, kCentralCacheLevel, central, 0) ==
        0) {
        const _SPVersion centralSP(central);
        const std::string name = centralSP.getSPFolderNameStr();
        if (!SameServicePackButHotfixPack(centralSP, spToSync)) {
            sps.push_back(centralSP);
            log.DebugLvl(kFn, 1, "Added SP [%s] to supported list for client [%d]", name.c_str(),
                         clientId);
        } else {
            log.DebugLvl(kFn, 2,
                         "No need to add same SP [%s] only with HPK difference for remote cache "
                         "sync",
                         name.c_str());
        }
    }

    // 3. The service packs configured for the remote cache, as one XML document.
    std::string xml;
    {
        SprocWrapper<SimGetRCConfiguredSPs, SimGetRCConfiguredSPs_t> wrapper(kFn, nullptr);
        if (SimGetRCConfiguredSPs* cursor = wrapper.getCursor()) {
            cursor->setIsolationType(kIsolationReadUncommitted);
            cursor->setValues(clientId);
        }
        std::string error;
        const int rc = wrapper.getXMLFromCursor(xml, &error, false, false);
        if (rc != 0) {
            log.Debug(kFn,
                      "Failed to query RC configured servicepack information with error [%d:%s]",
                      rc, error.c_str());
        }
    }
    log.DebugLvl(kFn, 10, "XML is [%s]", xml.c_str());

    // 4. Read the document.
    UpdatePatches::InstalledVerOs document;
    if (document.unserialize(xml) != 0) {
        log.Debug(kFn, "Failed to serialize XML string [%s]", xml.c_str());
        return;
    }
    const std::vector<CNMessageBase>* entries =
        document.GetObjectList(UpdatePatches::InstalledVerOs::kInstalledVersions);
    if (entries == nullptr) {
        log.DebugLvl(kFn, 1, "There are no Available SPVersions configured for RC [%d]", clientId);
        return;
    }

    // 5. Each configured service pack with the OS ids configured for it.
    using UpdatePatches::InstalledVersions;
    for (const CNMessageBase& entry : *entries) {
        const CNMessageBase* full = entry.GetObject(InstalledVersions::kFullVersion);
        if (full == nullptr) {
            log.DebugLvl(kFn, 2, "fullVersion is not set for current verOs");
            continue;
        }
        const std::vector<CNMessageBase>* oses = entry.GetObjectList(InstalledVersions::kOSInfo);
        if (oses == nullptr) {
            log.DebugLvl(kFn, 2, "No os entries found, continuing");
            continue;
        }
        const _SPVersion sp{FullVersion(UpdatePatches::FullVersion(*full))};
        const std::string spName = sp.getSPFolderNameStr();
        const _SPVersion* listed = FindListed(sps, sp);

        std::set<int> osIds;
        for (const CNMessageBase& os : *oses) {
            std::int64_t osId = 0;
            if (!os.GetInt(UpdatePatches::OSInfo::kOsId, osId)) {
                log.DebugLvl(kFn, 2, "OS ID is not set in XML [%s], continuing", xml.c_str());
                continue;
            }
            // An id without a row of OSTypesInfo (0 is "unknown") names no side that can be
            // synced.
            if (osId < 1 || osId >= kOSTypeCount) {
                log.DebugLvl(kFn, 1, "OS ID [%lld] of SP [%s] is not a known OS, continuing",
                             static_cast<long long>(osId), spName.c_str());
                continue;
            }
            const char* osName = GetOSNameFromId(static_cast<int>(osId));
            log.DebugLvl(kFn, 1, "Side [%s:%s] supported for RC [%d]", spName.c_str(),
                         osName != nullptr ? osName : "", clientId);
            osIds.insert(static_cast<int>(osId));
        }
        if (osIds.empty())
            continue;
        // The map is keyed by the service pack as the list holds it, so that a caller walking
        // the list finds every entry's OS ids.
        _SPVersion key = sp;
        if (listed != nullptr) {
            key = *listed;
        } else {
            sps.push_back(sp);
            log.DebugLvl(kFn, 1, "Added SP [%s] to supported list for RC [%d]", spName.c_str(),
                         clientId);
        }
        osMap[key] = std::move(osIds);
    }
}

int QDUpdateAgent::GetSPVersionInfo(int uaClientId, int osFamily, int cacheLevel,
                                    UpdatePatches::SPVersion& sp, int clientId) {
    static const char* const kFn = "GetSPVersionInfo";
    EvDebug log;
    if (!IsValidCacheLevel(cacheLevel)) {
        log.Debug(kFn, "Invalid input cache level [%d].", cacheLevel);
        return -1;
    }
    GetPatchMultiCacheInfo_t record;
    bool found = false;
    if (osFamily == PushUpdOSType_Windows || osFamily == PushUpdOSType_Unix) {
        const int osId =
            osFamily == PushUpdOSType_Windows ? kWindowsOsIdOfFamily : kUnixOsIdOfFamily;
        const int rc = LookupMultiCacheRecord(uaClientId, osId, cacheLevel, clientId, record);
        if (rc == platform::db::DB_NODATA) {
            log.Debug(kFn, "Empty data pointer retrieved using OS Id [%d] and cache level [%d]",
                      osId, cacheLevel);
            return -2;
        }
        if (rc != platform::db::DB_SUCCESS) {
            log.Debug(kFn, "Failed to find DVD root using OS Id [%d] and cache level [%d]", osId,
                      cacheLevel);
            return rc;
        }
        found = true;
    } else if (osFamily == kAnyOSFamily) {
        std::vector<int> osIds;
        if (!getNewOsIdList(osIds)) {
            log.Debug(kFn, "Failed to get all supported OS list");
            return -1;
        }
        for (int osId : osIds) {
            const int rc = LookupMultiCacheRecord(uaClientId, osId, cacheLevel, clientId, record);
            if (rc == platform::db::DB_SUCCESS) {
                found = true;
                break;
            }
            if (rc == platform::db::DB_NODATA) {
                log.Debug(kFn,
                          "Empty data pointer retrieved using OS Id [%d] and cache level [%d], "
                          "continuing",
                          osId, cacheLevel);
            } else {
                log.DebugLvl(kFn, 10,
                             "Cannot find SP Version Info using OS Id [%d] and cache level [%d], "
                             "continuing",
                             osId, cacheLevel);
            }
        }
    }
    if (!found)
        return -1;

    log.DebugLvl(kFn, 2, "SPName = [%s]", upd::agents::ServicePackFolderName(record).c_str());
    using UpdatePatches::SPVersion;
    sp.SetInt(SPVersion::kSPNumber, LeadingNumber(record.oHighestSP));
    sp.SetInt(SPVersion::kSPMinor, 0);
    sp.SetInt(SPVersion::kTransactionId, record.oTransactionId);
    sp.SetInt(SPVersion::kRevisionId, record.oRevisionId);
    sp.SetInt(SPVersion::kRelId, record.oRelease);
    return 0;
}
