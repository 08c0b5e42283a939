// QDPackageCache: binary sets of the Unix platforms and which packages apply to a binary set.
#include <strings.h>
#include <algorithm>

#include "src/packages/DescriptionLists.h"
#include "src/packages/QDPackageCache.h"
#include "src/shared/catalog/OSTypeLookups.h"

using namespace UpdatePatches;
using packages::IntField;

namespace {

bool Contains(const std::list<int>& ids, int64_t id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

}  // namespace

const PackageDetails& QDPackageCache::DetailsForBsId(int bsId) const {
    return isUnixBsId(bsId) ? m_unixPackageDetails : m_winPackageDetails;
}

int64_t QDPackageCache::getBSIdFromUnixOSName(const std::string& osName) {
    std::string scratch;
    return getBSInfoFromUnixOSName(osName.c_str(), scratch);
}

int64_t QDPackageCache::getBSInfoFromUnixOSName(const char* osName, std::string& platformName) {
    static const char* const kTag = "[getBSInfoFromUnixOSName]";
    if (osName == nullptr) {
        m_log.DebugLvl(kTag, 0, static_cast<long>(m_jobId), "No operating-system name given");
        return 0;
    }
    if (!ReadUnixPackageDetails(0)) {
        m_log.DebugLvl(kTag, 0, static_cast<long>(m_jobId),
                       "Failed to read Unix Package Details.Exiting.");
        return -1;
    }
    int64_t result = 0;
    if (const auto* platforms = packages::PlatformEntries(m_unixPackageDetails)) {
        for (const CNMessageBase& platform : *platforms) {
            const auto* sets = platform.GetObjectList(ProcInfo::kBinarySets);
            if (sets == nullptr) {
                continue;
            }
            for (const CNMessageBase& set : *sets) {
                std::string name;
                if (set.GetString(BSInfoV11::kName, name) &&
                    strcasecmp(name.c_str(), osName) == 0) {
                    result = IntField(set, BSInfoV11::kBsId);
                    platformName = platform.GetStringOr(ProcInfo::kName);
                    m_procName = platformName;
                    break;
                }
            }
        }
    }
    m_log.DebugLvl(kTag, 1, static_cast<long>(m_jobId), "Found BS ID [%lu] for [%s]",
                   static_cast<unsigned long>(result), osName);
    return result;
}

bool QDPackageCache::getOSNamesUnderBSIDLst(std::list<int> bsIds, std::list<std::string>& osNames,
                                            bool quiet) {
    static const char* const kTag = "QDPackageCache::getOSNamesUnderBSIDLst";
    if (!ReadUnixPackageDetails(0)) {
        if (!quiet) {
            m_log.DebugLvl(kTag, 0, static_cast<long>(m_jobId),
                           "Failed to read Unix Package Details.");
        }
        return false;
    }
    if (const auto* platforms = packages::PlatformEntries(m_unixPackageDetails)) {
        for (const CNMessageBase& platform : *platforms) {
            if (Contains(bsIds, IntField(platform, ProcInfo::kBsId))) {
                osNames.push_back(platform.GetStringOr(ProcInfo::kName));
                m_log.DebugLvl(kTag, 2, static_cast<long>(m_jobId),
                               "OsName from UnixPackageXML <%s>", osNames.back().c_str());
            }
        }
    }
    return true;
}

bool QDPackageCache::getBSNamesUnderBSIDLst(std::list<int> bsIds, std::list<std::string>& bsNames) {
    static const char* const kTag = "QDPackageCache::getBSNamesUnderBSIDLst";
    if (!ReadUnixPackageDetails(0)) {
        m_log.DebugLvl(kTag, 0, static_cast<long>(m_jobId),
                       "Failed to read Unix Package Details.Exiting.");
        return false;
    }
    if (const auto* platforms = packages::PlatformEntries(m_unixPackageDetails)) {
        for (const CNMessageBase& platform : *platforms) {
            if (!Contains(bsIds, IntField(platform, ProcInfo::kBsId))) {
                continue;
            }
            if (const auto* sets = platform.GetObjectList(ProcInfo::kBinarySets)) {
                for (const CNMessageBase& set : *sets) {
                    bsNames.push_back(set.GetStringOr(BSInfoV11::kName));
                    m_log.DebugLvl(kTag, 2, static_cast<long>(m_jobId),
                                   "OsName from UnixPackageXML <%s>", bsNames.back().c_str());
                }
            }
        }
    }
    return true;
}

bool QDPackageCache::getValidBSIDLst(std::list<int> bsIds, std::list<int>& validIds) {
    if (const auto* platforms = packages::PlatformEntries(m_unixPackageDetails)) {
        for (const CNMessageBase& platform : *platforms) {
            const int64_t id = IntField(platform, ProcInfo::kBsId);
            if (Contains(bsIds, id)) {
                validIds.push_back(static_cast<int>(id));
                m_log.DebugLvl("[getValidBSIDLst]", 2, static_cast<long>(m_jobId), "bsid <%d>",
                               static_cast<int>(id));
            }
        }
    }
    return true;
}

bool QDPackageCache::isBinarySetSupported(int bsId) {
    const auto* entries = packages::PackageEntries(DetailsForBsId(bsId));
    if (entries == nullptr) {
        return false;
    }
    return std::any_of(entries->begin(), entries->end(), [bsId](const CNMessageBase& e) {
        return IntField(e, PkgDetails::kBsId) == bsId;
    });
}

bool QDPackageCache::RemovePackagesNotApplicableToPlatform(std::list<uint64_t> pkgIds,
                                                           std::list<uint64_t>& notApplicable,
                                                           int bsId) {
    std::vector<uint64_t> applicable;
    if (const auto* entries = packages::PackageEntries(DetailsForBsId(bsId))) {
        for (const CNMessageBase& e : *entries) {
            if (IntField(e, PkgDetails::kBsId) == bsId) {
                applicable.push_back(static_cast<uint64_t>(IntField(e, PkgDetails::kPackageId)));
            }
        }
    }
    std::sort(applicable.begin(), applicable.end());
    for (uint64_t id : pkgIds) {
        if (!std::binary_search(applicable.begin(), applicable.end(), id)) {
            notApplicable.push_back(id);
        }
    }
    return true;
}
