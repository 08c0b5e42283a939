// nPatchDownload::CPatchDataManager: the part of a patch data manager that needs no database, the
// two configuration reads, over the platform settings (platform/settings/QDPlatformInfo.h). It
// keeps the event sink through which every log line and every job error of an operation goes.
#pragma once

#include <cstdint>
#include <string>

#include "src/download/datamanager/IPatchDataManager.h"

namespace nPatchDownload {

class IPatchEvent;

class CPatchDataManager : public IPatchDataManager {
  public:
    // `sink` is owned by the creator and must outlive the manager.
    explicit CPatchDataManager(IPatchEvent& sink);
    ~CPatchDataManager() override = default;
    CPatchDataManager(const CPatchDataManager&) = delete;
    CPatchDataManager& operator=(const CPatchDataManager&) = delete;

    uint32_t GetStringVal(const std::string& key, const std::string& valueName,
                          std::string& value) override;
    uint32_t GetDWORDVal(const std::string& key, const std::string& valueName,
                         uint32_t& value) override;

  protected:
    IPatchEvent& m_sink;
};

}  // namespace nPatchDownload
