// Lookups in the legacy package table: the component names of release-8.0 clients mapped to the
// SIM package ids the installed-package records use. The table itself is the patch database
// client's (platform/suite/packages/CQdPatchesUpdateDBClient.cpp); every server holds a copy.
#include <strings.h>
#include <algorithm>
#include <string>
#include <vector>

#include "platform/suite/clients/ClientProperties.h"
#include "platform/suite/clients/QDClient.h"
#include "src/db/lookups/BinarySetOsMap.h"
#include "src/server/QDPatchesUpdateDBServer.h"

namespace {

// The virtual-server component: legacy id 1 like slot 14, but a SIM package of its own that only
// clients of a Unix update OS carry.
constexpr int kVirtualServerSlot = 132;
constexpr int kVirtualServerPackageId = 1101;
constexpr int kFirstUnixUpdateOs = 6;
constexpr int kLastUnixUpdateOs = 26;

bool SameName(const char* a, const std::string& b) {
    return a != nullptr && strcasecmp(a, b.c_str()) == 0;
}

}  // namespace

bool CQDPatchesUpdateDBServer::getSimPkgId80(const char* name, int& simPackageId,
                                             uint64_t clientId) {
    simPackageId = 0;
    if (name == nullptr)
        return false;
    if (SameName(m_packageTable[kVirtualServerSlot].m_name, name)) {
        const int id = static_cast<int>(clientId);
        int osId = 0;
        int binarySetId = 0;
        QDClient(id).getOperatingSystemId(osId);
        ClientProperties(id).getBinarySetID(binarySetId);
        int updateOsId = 0;
        bool isUnix = false;
        upd::db::GetOsIdFromSimOrBSId(m_log, osId, updateOsId, binarySetId, isUnix, 1);
        if (updateOsId < kFirstUnixUpdateOs || updateOsId > kLastUnixUpdateOs)
            return false;
        simPackageId = kVirtualServerPackageId;
        return true;
    }
    for (int slot = 0; slot < m_packageTableCount && slot < kPackageTableSize; ++slot) {
        if (SameName(m_packageTable[slot].m_name, name)) {
            simPackageId = static_cast<int>(m_packageTable[slot].m_simPackageId);
            return true;
        }
    }
    return false;
}

void CQDPatchesUpdateDBServer::GetApplist(std::string& list, int) {
    std::vector<long long> ids;
    std::size_t start = 0;
    while (start <= list.size()) {
        const auto comma = list.find(',', start);
        const std::string piece =
            list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (!piece.empty()) {
            for (const NameKey& slot : m_packageTable) {
                if (SameName(slot.m_name, piece)) {
                    ids.push_back(slot.m_legacyId == 1 ? kVirtualServerPackageId
                                                       : slot.m_simPackageId);
                    break;
                }
            }
        }
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    std::sort(ids.begin(), ids.end());
    list.clear();
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (i != 0)
            list += ",";
        list += std::to_string(ids[i]);
    }
}
