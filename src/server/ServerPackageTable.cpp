// The legacy package table of release-8.0 clients, which name their installed packages by the
// component names of the old patch database.
#include "src/server/QDPatchesUpdateDBServer.h"

void CQDPatchesUpdateDBServer::SetPlatformList80() {
    for (NameKey& row : m_packageTable) row = NameKey{};
    const NameKey* known = CQdPatchesUpdateDBClient().GetPlatformList();
    if (known != nullptr) {
        for (int i = 0; i < kPackageTableSize; ++i) m_packageTable[i] = known[i];
    }
    m_packageTableCount = kPackageTableSize;
}
