// The updates (hotfixes) of one service pack. The source publishes them in "HotfixList.xml" under
// its lists root; the patch data manager keeps those newer than the version, of supported
// operating systems and of the local visibility level, and names each one's file on the source.
// The check looks for each in the loose updates folder of the side's operating system.
#pragma once

#include "src/download/retrieval/job/CComponentRetrieval.h"

namespace nPatchDownload {

class CUpdateRetrieval : public CComponentRetrieval {
  public:
    static constexpr const char* kHotfixList = "HotfixList.xml";

    CUpdateRetrieval(const FullVersion& version, std::set<tRetrievalSide> sides,
                     tRetrievalContext context)
        : CComponentRetrieval(ePatchTypeUpdates, version, std::move(sides), std::move(context)) {}

  protected:
    uint32_t ListFiles(IMediaAccess& access) override;
};

}  // namespace nPatchDownload
