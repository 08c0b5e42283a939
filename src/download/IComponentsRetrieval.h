// nPatchDownload::IComponentsRetrieval: the per-version work of one component type (packages,
// cumulative update packs, updates) of a software retrieval, implemented by the host's download
// engine.
//
// This header holds the interface's static helpers that build folder-structure readers for the
// retrieval framework and fetch a media information file. The readers they make answer only paths
// below the media root they were given (src/layout/read/FolderStructConfined.h).
#pragma once

#include <cstdint>
#include <string>

#include "platform/suite/media/IFolderStruct.h"
#include "platform/version/FullVersion.h"
#include "src/download/tFolderStructParam.h"
#include "src/server/ServerExport.h"

namespace nPatchDownload {

class IMediaAccess;
class IPatchEvent;

// Results of the helpers below (0 is success).
constexpr uint32_t CR_STATUS_FILE_MISSING = 0x8000000F;  // fetched, but not found on disk
constexpr uint32_t CR_STATUS_BAD_TEMPLATE = 0x80000021;  // the description does not decode

class UPD_SERVER_EXPORT IComponentsRetrieval {
  public:
    virtual ~IComponentsRetrieval() = default;

    // Fills `params`: the template, the version, the separator, and exactly the variables
    // "MEDIAROOT" (the media root), "VERSION", "BUILD", "SPMAJOR", "TRANSACTIONID", "REVISIONID"
    // and "CUNUMBER" (the version's numbers as decimal text).
    static void fillInFolderStructParams(tFolderStructParam& params, const FullVersion& version,
                                         const std::string& xmlTemplate,
                                         const std::string& mediaRoot,
                                         const std::string& separator);
    // Builds a reader from `params`. 0 with `reader` set (the caller releases it with
    // DestroyFolderStructReader); CR_STATUS_BAD_TEMPLATE when the template does not decode; else
    // the creation's status, which may be 0 with a null reader: callers test both.
    static uint32_t ConstructFolderStructObjects(tFolderStructParam& params,
                                                 QDInstallCommonUtils::IFolderStruct*& reader,
                                                 IPatchEvent& sink);
    // Fetches the media information file `remote` to `local`. The access's status (with the job
    // error 0x44000046) when the fetch fails; CR_STATUS_FILE_MISSING when it reported success but
    // no file is there.
    static uint32_t GetDVDInfoFile(IMediaAccess& access, const std::string& remote,
                                   const std::string& local, IPatchEvent& sink);
};

}  // namespace nPatchDownload
