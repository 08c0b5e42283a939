// The parts of a cache update request of the new download model: the media set of one side (its
// service-pack version, package ids, top-level updates and update pack), the PatchInformation
// records of the updates in a side's folders, and the version conversions and side comparison
// the request builder and the suite's other libraries use.
#pragma once

#include <cstdint>
#include <list>

#include "platform/base/Export.h"
#include "platform/log/EvDebug.h"
#include "platform/msg/classes/UpdatePatchesCacheUpdate.h"
#include "platform/msg/classes/UpdatePatchesVersions.h"
#include "platform/version/FullVersion.h"
#include "platform/version/SPVersion.h"
#include "src/shared/records/SupportedCUPackInCopy.h"
#include "src/shared/records/tRetrievalSide.h"

class QDUpdateCache;
namespace QDInstallCommonUtils {
class IFolderStruct;
}

namespace UpdatePatches {
// Folder kinds of a side that the cache update request reads through the folder-structure reader.
enum DirectoryType : int {
    eTopLevelUpdatesFolder = 3,  // the side's loose updates
    eUpdatePackFolder = 9,       // the cumulative update pack
    eUpdatePackUpdatesFolder = 10,
};
}  // namespace UpdatePatches

// Appends to `patches` one record per update folder found, in the order of `kinds` and then of
// each folder's listing: the folder of each kind is asked of `reader` for the side's OS and
// version, and each update's "Config/update.ini" is read through `cache`. A kind the reader has no
// folder for, or whose folder cannot be listed, adds nothing. False (logged under
// "AddPatchesToPatchList") when an update's INI file cannot be read or its name has no update
// number, or when the reader or the side is missing.
UPD_EXPORT bool AddPatchesToPatchList(EvDebug& log, int jobId,
                                      std::list<UpdatePatches::DirectoryType>& kinds,
                                      std::list<UpdatePatches::PatchInformation>& patches,
                                      QDUpdateCache& cache,
                                      QDInstallCommonUtils::IFolderStruct* reader,
                                      const nPatchDownload::tRetrievalSide* side);

// The media set of one side. The update pack comes from `description` when given (its number,
// transaction id and name), else from the version's fields 8 and 9 with an empty name; it carries
// the listed updates and the pack updates only when there are listed updates.
UPD_EXPORT UpdatePatches::MediaSet GetMediaSet(
    const std::list<UpdatePatches::PatchInformation>& listedUpdates,
    const std::list<UpdatePatches::PatchInformation>& packUpdates,
    const std::list<UpdatePatches::PatchInformation>& topLevelUpdates,
    const std::list<int>& packageIds, const FullVersion& version,
    const nPatchDownload::tSupportedCUPackInCopy* description, int osId);
// The same for a side: its version and OS id. A null side gives an empty media set.
UPD_EXPORT UpdatePatches::MediaSet GetMediaSet(
    const std::list<UpdatePatches::PatchInformation>& listedUpdates,
    const std::list<UpdatePatches::PatchInformation>& packUpdates,
    const std::list<UpdatePatches::PatchInformation>& topLevelUpdates,
    const std::list<int>& packageIds, const nPatchDownload::tRetrievalSide* side,
    const nPatchDownload::tSupportedCUPackInCopy* description);

// The service-pack message of a version: release id (release + 5, or 16 for release 0), build (80
// for 0), service-pack number and minor, transaction and revision ids, friendly name.
UPD_EXPORT UpdatePatches::SPVersion GetSPVersionFromFullVersion(const FullVersion& version);
UPD_EXPORT UpdatePatches::SPVersion GetSPVersionFromSPVersion(const _SPVersion& version);

// A copy of the side's version.
UPD_EXPORT FullVersion GetFullVersionFromTRetrievalSide(const nPatchDownload::tRetrievalSide& side);
// The service-pack part of the side's version only (release, build and service pack; no update
// pack).
UPD_EXPORT FullVersion GetFullVersionFromTRetrievalSide(nPatchDownload::tRetrievalSide& side);

// True when both sides are given, name the same OS and have equal versions (compare kind 3).
UPD_EXPORT bool SameSide(const nPatchDownload::tRetrievalSide* first,
                         const nPatchDownload::tRetrievalSide* second);
