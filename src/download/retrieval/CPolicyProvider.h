// nPatchDownload::CPolicyProvider: the settings of one download or copy job, built by the host
// before it builds the job's retrieval. The framework reads them only through the getters; the
// host fills them through the setters. The policy owns the folder-structure readers of the packs
// it found among loose updates and releases them when it goes.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "platform/msg/classes/UpdatePatchesAppliance.h"
#include "platform/suite/media/IFolderStruct.h"
#include "platform/version/FullVersion.h"
#include "src/server/ServerExport.h"
#include "src/shared/jobs/IPatchThreadPool.h"
#include "src/shared/records/tRetrievalSide.h"

namespace nPatchDownload {

class UPD_SERVER_EXPORT CPolicyProvider {
  public:
    // The job kind of a copy-software job; every other kind downloads.
    static constexpr int32_t kCopyJob = 4;
    // Caller types the framework knows: 2 installs updates, 3 may clean up old media.
    static constexpr int32_t kCallerInstallsUpdates = 2;
    static constexpr int32_t kCallerCleansUp = 3;

    using tApplianceSources = std::map<UpdatePatches::QDApplianceMainOSType, std::string>;
    using tSideFolderStructs = std::map<tRetrievalSide, QDInstallCommonUtils::IFolderStruct*>;

    CPolicyProvider() = default;
    virtual ~CPolicyProvider();
    CPolicyProvider(const CPolicyProvider&) = delete;
    CPolicyProvider& operator=(const CPolicyProvider&) = delete;

    bool IsCopy() const { return m_jobKind == kCopyJob; }
    bool IsDownload() const { return !IsCopy(); }
    void GetCheckFileTPParams(tThreadPoolParams& params) const { params = m_checkFileParams; }
    void GetGetFileTPParams(tThreadPoolParams& params) const { params = m_getFileParams; }
    FullVersion GetHavrelSP() const { return m_havrelSP; }
    FullVersion GetCandidateVersion() const { return m_candidateVersion; }
    bool GetUseInstallerCache() const { return m_useInstallerCache; }
    tApplianceSources& RetrieveApplianceOSes() { return m_applianceSources; }
    // Replaces `sides` with the policy's packs found among loose updates; the readers stay the
    // policy's.
    void GetCUPacksInLooseUpdates(tSideFolderStructs& sides) const {
        sides = m_cuPacksInLooseUpdates;
    }
    int32_t GetCallerType() const { return m_callerType; }

    void SetJobKind(int32_t kind) { m_jobKind = kind; }
    void SetCheckFileTPParams(const tThreadPoolParams& params) { m_checkFileParams = params; }
    void SetGetFileTPParams(const tThreadPoolParams& params) { m_getFileParams = params; }
    void SetHavrelSP(const FullVersion& version) { m_havrelSP = version; }
    void SetCandidateVersion(const FullVersion& version) { m_candidateVersion = version; }
    void SetUseInstallerCache(bool use) { m_useInstallerCache = use; }
    void SetCallerType(int32_t type) { m_callerType = type; }
    // Takes the reader (released with DestroyFolderStructReader when replaced or when the policy
    // goes).
    void AddCUPackInLooseUpdates(const tRetrievalSide& side,
                                 QDInstallCommonUtils::IFolderStruct* reader);

  private:
    int32_t m_jobKind = 0;
    tThreadPoolParams m_checkFileParams;
    tThreadPoolParams m_getFileParams;
    FullVersion m_havrelSP;
    FullVersion m_candidateVersion;
    bool m_useInstallerCache = false;
    tApplianceSources m_applianceSources;
    tSideFolderStructs m_cuPacksInLooseUpdates;
    int32_t m_callerType = 0;
};

}  // namespace nPatchDownload
