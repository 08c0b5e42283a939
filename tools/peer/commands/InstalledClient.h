// The installation of the client the peer plays: its packages, their service pack and the updates
// installed on them, in the folder that upd-samplecache --client-folder writes (the layout is
// described in tools/samplecache/ClientFolder.h). Remove-updates and uninstall jobs change it;
// the patch-level report is read from it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace peer {

class InstalledClient {
  public:
    explicit InstalledClient(std::filesystem::path folder) : m_folder(std::move(folder)) {}

    const std::filesystem::path& Folder() const { return m_folder; }
    // The installed package ids, ascending.
    std::vector<int> Packages() const;
    // The package's level as a patch-level report states it: "ServicePack:30" followed by
    // ";AdditionalUpdates:11,12" when updates are installed. Empty when the package is not
    // installed or its service pack cannot be read.
    std::string UpdateString(int packageId) const;
    // Takes installed updates off every package: all of them, or those installed after
    // `installedAfter`. The number removed, or -1 with the reason in `why`.
    int RemoveUpdates(std::optional<int64_t> installedAfter, std::string& why) const;
    // Installs updates (their ids, 1 to 999999999) on every installed package, stamped as
    // installed at `now`; an update already installed stays as it is. The number of packages
    // changed, or -1 with the reason in `why` (nothing is installed then when an id is bad or no
    // package is installed).
    int InstallUpdates(const std::vector<int>& updateIds, int64_t now, std::string& why) const;
    // Uninstalls a package (its folder goes). False with `why` when it is not installed or its
    // folder cannot be removed.
    bool RemovePackage(int packageId, std::string& why) const;

  private:
    std::filesystem::path PackageFolder(int packageId) const {
        return m_folder / "Packages" / std::to_string(packageId);
    }

    std::filesystem::path m_folder;
};

struct Target;

// Sends the patch-level report of the installation to the host (message 0x3C000012, as
// `upd-peer report`), on behalf of a job and with the client's status in it when given. False with
// the reason in `summary` (also when the host refused to store the report), else the reply's status
// there.
bool ReportInstalledLevel(const Target& target, const InstalledClient& client, std::string& summary,
                          int32_t jobId = 0, int32_t jobStatus = 0);

// A patch-level report of `client` (host name and client name) for every installed package,
// in the text form `upd-peer report` reads.
std::string PatchLevelDescription(const InstalledClient& client, const std::string& name);

}  // namespace peer
