// A cumulative update pack as the download engine holds it: the update record and the pack's
// UpdatePatches::UpdatePack message (number in field 1, transaction id in field 2, name in field
// 5).
#pragma once

#include "platform/msg/classes/UpdatePatchesVersions.h"
#include "src/shared/records/RetrievalRecords.h"

namespace nPatchDownload {

class tSupportedCUPackInCopy : public tSupportedUpdatesInCopyBase {
  public:
    UpdatePatches::UpdatePack m_updatePack;
};

}  // namespace nPatchDownload
