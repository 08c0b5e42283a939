// The cumulative update packs ("maintenance releases") of one service pack. The source publishes
// the packs of every service pack in "MaintenanceReleases.xml" under its lists root; the check
// takes the pack the version names (its pack number), else the newest the list has for the
// service pack, and for each operating system the files the pack's install map
// ("Config/CumulativeUpdatePackInstallMap.xml" in the pack's folder on the source) lists, read
// through the patch data manager, with the map and its ".description" themselves.
#pragma once

#include "src/download/retrieval/job/CComponentRetrieval.h"

namespace nPatchDownload {

class CCUPackRetrieval : public CComponentRetrieval {
  public:
    static constexpr const char* kPackList = "MaintenanceReleases.xml";
    static constexpr const char* kPackMap = "Config/CumulativeUpdatePackInstallMap.xml";

    CCUPackRetrieval(const FullVersion& version, std::set<tRetrievalSide> sides,
                     tRetrievalContext context)
        : CComponentRetrieval(ePatchTypeCUPacks, version, std::move(sides), std::move(context)) {}

  protected:
    uint32_t ListFiles(IMediaAccess& access) override;

  private:
    void ListSide(IMediaAccess& access, const tRetrievalSide& side, int number);
};

}  // namespace nPatchDownload
