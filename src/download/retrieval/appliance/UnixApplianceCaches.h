// From feature release 23 on, the Unix appliance patch files a download fetches are those the
// Unix remote caches name: each is told the platform description, answers the repository data it
// needs, receives that data once the download has it, and names the OS patch files of its
// appliance clients. That conversation belongs to the cache layout's appliance code, which sits
// above the download engine, so the shared library installs it here when it is loaded
// (src/ApplianceCachesOnLoad.cpp) and tests that link the static libraries install it
// themselves. Without it a job of feature release 23 or above cannot list the Unix appliance
// patch files and fails rather than fetch none.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/version/FullVersion.h"
#include "src/download/retrieval/appliance/tQDApplainceFilesInfo.h"

namespace nPatchDownload {

// One download's conversation with the Unix remote caches; the two steps are taken in order.
class IUnixApplianceCaches {
  public:
    virtual ~IUnixApplianceCaches() = default;
    // The repository data files (paths relative to the cache root, "QDAppliance/...") that the
    // Unix remote caches with appliance clients need for `version`, added to `files`. The names of
    // the caches that could not be asked are appended to `failedCaches`; false when there are
    // such caches (the others' files are there all the same).
    virtual bool RepoDataFilesRequired(const FullVersion& version, std::set<std::string>& files,
                                       std::vector<std::string>& failedCaches) = 0;
    // Once those files are in the central cache: hands each remote cache its files and merges
    // the OS patch files it names into `files` (its appliance OSes' lists, the files in
    // `retrievedFiles`, paths behind "QDAppliance/"). As above for the caches that fail.
    virtual bool OSPatchFilesRequired(tQDApplainceFilesInfo& files,
                                      std::vector<std::string>& failedCaches) = 0;
};

// Makes the conversation for one download job (null when it cannot be made).
using UnixApplianceCachesFactory = std::unique_ptr<IUnixApplianceCaches> (*)();

// Installs the factory (null removes it). Set before the first job runs.
void SetUnixApplianceCachesFactory(UnixApplianceCachesFactory factory);
UnixApplianceCachesFactory GetUnixApplianceCachesFactory();

}  // namespace nPatchDownload
