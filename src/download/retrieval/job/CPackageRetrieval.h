// The packages of one service pack: for each operating system, the files of its install media as
// the source lists them in the service pack's media file list, "MediaFiles.xml" beside the
// service pack's folders (an UpdatePatches::FilesForRel message: per OS, the files with their
// paths below the service pack's folder and their checksums). Cumulative update packs and hotfixes
// are the other two types'.
#pragma once

#include "src/download/retrieval/job/CComponentRetrieval.h"

namespace nPatchDownload {

class CPackageRetrieval : public CComponentRetrieval {
  public:
    static constexpr const char* kMediaFileList = "MediaFiles.xml";

    CPackageRetrieval(const FullVersion& version, std::set<tRetrievalSide> sides,
                      tRetrievalContext context)
        : CComponentRetrieval(ePatchTypePackages, version, std::move(sides), std::move(context)) {}

  protected:
    uint32_t ListFiles(IMediaAccess& access) override;
};

}  // namespace nPatchDownload
