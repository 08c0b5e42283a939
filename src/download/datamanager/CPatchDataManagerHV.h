// nPatchDownload::CPatchDataManagerHV: the central server's patch data manager over the suite's
// database. Two ways create one: the host's download engine through CreatePatchDataManager
// (PatchDataManagerFactory.h), for the life of a download job; the remote software caches
// subsystem directly on its own stack, for one call:
//
//     CPatchDebug sink(log);
//     int status = 0;
//     nPatchDownload::CPatchDataManagerHV manager(sink, status);
//     if (status != 0) ...  // the managed domain's id could not be read
//
// A manager is used by one thread at a time and has no lock. Every operation builds its database
// statement, runs it and releases it before returning; the manager keeps no connection.
#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "src/download/datamanager/CPatchDataManager.h"

namespace nPatchDownload {

class CPatchDataManagerHV : public CPatchDataManager {
  public:
    // Registers the update messages and reads the managed domain's id ("Base"/"nTrelloxId").
    // `status` is 0, or 0x8000000F when that id reads as 0; the manager may be destroyed either
    // way.
    CPatchDataManagerHV(IPatchEvent& sink, int& status);
    ~CPatchDataManagerHV() override = default;

    uint32_t QueryDownloadConfigs(CMediaConfiguration& downloadSource,
                                  CMediaConfiguration& hotfixSource) override;
    // Fills `hotfixSource` in the HTTP form from the URL prefix, whose scheme (http:// or
    // https://, any letter case) gives the protocol; 0x8000000F for any other scheme.
    uint32_t constructHotfixConfig(const std::string& localCache, const std::string& urlPrefix,
                                   bool useToken, CMediaConfiguration& hotfixSource);

    uint32_t GetHavrelInstalledVersion(FullVersion& version) override;
    uint32_t GetSWCacheRoot(std::string& root) override;
    uint32_t GetClientReleaseBuildId(int clientId, int& releaseId, std::string& build) override;

    uint32_t HasApplianceClient(bool& flag, std::set<std::string>& windowsNames,
                                std::set<std::string>& mssqlNames) override;
    uint32_t DoAppliancePatchCommit(const std::string& configFile) override;
    uint32_t DoAppliancePatchCommit(const std::string& configFile,
                                    const std::set<std::string>& windowsNames,
                                    const std::set<std::string>& mssqlNames) override;
    // The common body of both commits: commits the file's text with the appliance version list,
    // refreshes the appliances' eligibility, and when no appliance is named removes the file and
    // then its folder if that is left empty. A missing path or unreadable file is nothing to
    // commit (0).
    uint32_t doAppliancePatchCommitImpl(const std::string& configFile,
                                        const std::set<std::string>& windowsNames,
                                        const std::set<std::string>& mssqlNames);

    uint32_t GetRCSyncStatus(int jobId, int clientId, int& status, int& flag) override;
    uint32_t SetRCSyncStatus(int jobId, int clientId, int* status, int* flag) override;

    // The managed domain's id as read at construction; 0 when it could not be read.
    int GetTrelloxId() const { return m_trelloxId; }

  private:
    int32_t m_trelloxId = 0;
};

}  // namespace nPatchDownload
