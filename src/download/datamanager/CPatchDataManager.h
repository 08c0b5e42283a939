// nPatchDownload::CPatchDataManager: the part of a patch data manager that needs no database: the
// two configuration reads over the platform settings (platform/settings/QDPlatformInfo.h), and the
// maintenance-release (CU) pack list and the file list of one pack, read from the XML list files
// the host's download engine fetched. It keeps the event sink through which every log line and
// every job error of an operation goes, and the packs the last list reads kept.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/msg/classes/UpdatePatchesDownloadLists.h"
#include "src/download/datamanager/IPatchDataManager.h"

namespace nPatchDownload {

class IPatchEvent;

class CPatchDataManager : public IPatchDataManager {
  public:
    // The maintenance-release packs kept from pack list files (GetAllCUPacksList), in the order
    // found; GetCUFilesList accepts only their numbers.
    struct tCUPackConfig {
        uint64_t reserved = 0;  // kept at 0; nothing reads it
        std::vector<UpdatePatches::UpdatePack> packs;
        void Clear() {
            reserved = 0;
            packs.clear();
        }
    };

    // Orders download records by file path (byte-wise): a set under it keeps one record per
    // path, the first inserted.
    struct tBinaryV11Less {
        bool operator()(const UpdatePatches::BinaryV11& a,
                        const UpdatePatches::BinaryV11& b) const {
            return a.GetStringOr(UpdatePatches::BinaryV11::kPath) <
                   b.GetStringOr(UpdatePatches::BinaryV11::kPath);
        }
    };

    // The loaded hotfix list (GetAllUpdatesList): the checksum the caller gave for the file (0:
    // nothing loaded), the version it was loaded for, the hotfixes kept, by update
    // operating-system id, in file order, and the names refused for leading out of the updates
    // folder, by the same id (GetUpdatesList fails for such an id).
    struct tUpdatesConfig {
        uint64_t checksum = 0;
        FullVersion version;
        std::map<uint32_t, std::list<UpdatePatches::HotfixListEntry>> hotfixes;
        std::map<uint32_t, std::vector<std::string>> refused;
        void Clear() {
            checksum = 0;
            version = FullVersion();
            hotfixes.clear();
            refused.clear();
        }
    };

    // `sink` is owned by the creator and must outlive the manager.
    explicit CPatchDataManager(IPatchEvent& sink);
    ~CPatchDataManager() override = default;
    CPatchDataManager(const CPatchDataManager&) = delete;
    CPatchDataManager& operator=(const CPatchDataManager&) = delete;

    uint32_t GetStringVal(const std::string& key, const std::string& valueName,
                          std::string& value) override;
    uint32_t GetDWORDVal(const std::string& key, const std::string& valueName,
                         uint32_t& value) override;

    // Keeps the packs of the entries whose service pack equals `version`'s (compare kind 1),
    // appending to the packs of earlier calls. 0 also when no entry matches; the file read's
    // status when it cannot be read; 0x8000000F when it is no pack list.
    uint32_t GetAllCUPacksList(const std::string& cuPackListFile, const FullVersion& version,
                               tUpdatePackSet* packs, std::string* fileText) override;
    // Appends, one per path and in path order, the binaries and configuration files of the pack
    // file for the packages asked for, each path being `baseFolder` followed by the name the pack
    // file gives. A name that would lead out of the base folder (absolute, or with a ".."
    // element) is refused and logged, and then no file of the pack is appended: 0x80000010, as
    // when the pack file cannot be loaded.
    uint32_t GetCUFilesList(const std::string& cuPackFile, const std::string& baseFolder,
                            int cuNumber, std::vector<UpdatePatches::BinaryV11>& files,
                            std::set<int> packageIds) override;

    // The packs kept so far.
    const tCUPackConfig& CUPackConfig() const { return m_cuPackConfig; }

  protected:
    IPatchEvent& m_sink;
    tCUPackConfig m_cuPackConfig;
};

}  // namespace nPatchDownload
