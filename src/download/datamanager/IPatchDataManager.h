// nPatchDownload::IPatchDataManager: the download engine's only source of configuration and of
// database facts, and the one place that records what a download produced. The retrieval objects
// and the remote software caches subsystem ask it; they never read the database, the settings or
// the list files themselves.
//
// Every operation returns a 32-bit status: 0 for success, otherwise a database status (100: no
// row), one of the 0x800000NN statuses of platform/base/PatchStatus.h, or an event message id
// (0x44xxxxxx) where an operation says so.
//
// This interface holds the operations that this library implements (CPatchDataManagerHV.h), in
// the fixed order of the manager's operations: a new one goes in its place, never at the end.
#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "platform/suite/media/CMediaConfiguration.h"
#include "platform/version/FullVersion.h"

namespace nPatchDownload {

class IPatchDataManager {
  public:
    // A configuration value from the platform settings: 0, or 0x8000000C (logged at level 2)
    // when the value is missing. GetDWORDVal writes `value` only when the read succeeds.
    virtual uint32_t GetStringVal(const std::string& key, const std::string& valueName,
                                  std::string& value) = 0;
    virtual uint32_t GetDWORDVal(const std::string& key, const std::string& valueName,
                                 uint32_t& value) = 0;

    // Fills the download source and the hotfix configuration source from the central server's
    // download configuration. 0x80000018 when it cannot be read; 0x8000000F when it is unusable,
    // and then the event sink holds the job error 0x44000005.
    virtual uint32_t QueryDownloadConfigs(CMediaConfiguration& downloadSource,
                                          CMediaConfiguration& hotfixSource) = 0;

    // The central server's installed version.
    virtual uint32_t GetHavrelInstalledVersion(FullVersion& version) = 0;

    // The software cache root: the setting "SoftwareCache"/"dHOME", else the folder the download
    // configuration names. Emptied on failure.
    virtual uint32_t GetSWCacheRoot(std::string& root) = 0;

    // A client's database release id and build text.
    virtual uint32_t GetClientReleaseBuildId(int clientId, int& releaseId, std::string& build) = 0;

    // The appliance operating systems of the managed domain: Windows ones and MSSQL ones. `flag`
    // is set to false and carries nothing.
    virtual uint32_t HasApplianceClient(bool& flag, std::set<std::string>& windowsNames,
                                        std::set<std::string>& mssqlNames) = 0;
    // Commits the appliance configuration file for the domain's appliances (looked up first).
    virtual uint32_t DoAppliancePatchCommit(const std::string& configFile) = 0;
    // Commits the appliance configuration file for the appliances given.
    virtual uint32_t DoAppliancePatchCommit(const std::string& configFile,
                                            const std::set<std::string>& windowsNames,
                                            const std::set<std::string>& mssqlNames) = 0;

    // The sync status and flag recorded for a remote cache in a sync-up job; 100 (outputs
    // untouched) when none is recorded.
    virtual uint32_t GetRCSyncStatus(int jobId, int clientId, int& status, int& flag) = 0;
    // Records them; a null pointer is written as 0. Returns the database's status (0, 100 or a
    // failure).
    virtual uint32_t SetRCSyncStatus(int jobId, int clientId, int* status, int* flag) = 0;

    // Virtual, so that a manager handed out by CreatePatchDataManager is destroyed whole through
    // this interface.
    virtual ~IPatchDataManager() = default;
};

}  // namespace nPatchDownload
