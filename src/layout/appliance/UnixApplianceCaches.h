// The download engine's conversation with the Unix remote caches (the download engine's
// IUnixApplianceCaches), on the central server's update server: which repository data the caches
// need (ComputeRepoDataFilesRequired, every enabled Unix remote cache, platform description
// used), then, with that data in the central cache, the OS patch files they name
// (ComputeAllUnixApplianceOSPatchesRequired, which also keeps each answer as the cache's mini
// configuration).
#pragma once

#include <memory>

#include "src/download/retrieval/appliance/UnixApplianceCaches.h"

namespace upd::layout::appliance {

// The conversation for one download job.
std::unique_ptr<nPatchDownload::IUnixApplianceCaches> MakeUnixApplianceCaches();

// Installs MakeUnixApplianceCaches as the download engine's factory.
void RegisterUnixApplianceCaches();

}  // namespace upd::layout::appliance
