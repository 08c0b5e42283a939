/*
 * Keeps one owned reader per side, destroyed when another replaces it or when the policy goes.
 */
#include "src/download/retrieval/CPolicyProvider.h"

namespace nPatchDownload {

CPolicyProvider::~CPolicyProvider() {
    for (auto& [side, reader] : m_cuPacksInLooseUpdates) DestroyFolderStructReader(reader);
}

void CPolicyProvider::AddCUPackInLooseUpdates(const tRetrievalSide& side,
                                              QDInstallCommonUtils::IFolderStruct* reader) {
    auto [it, added] = m_cuPacksInLooseUpdates.emplace(side, reader);
    // Adding the stored reader again must not destroy it, or the map would keep a dangling
    // pointer.
    if (!added && it->second != reader) {
        DestroyFolderStructReader(it->second);
        it->second = reader;
    }
}

}  // namespace nPatchDownload
