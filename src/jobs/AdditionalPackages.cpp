// Additional packages of install jobs: the installers (ids 6000 to 6999) that the central cache
// is missing, and the install, post-install and uninstall commands of an install package list.
//
// Both look rows of the additional-package table up by the central server's binary set, the value
// its BinarySetId column holds: the commands are read with the same key as the missing-package
// scan, so that a package the scan finds gets its commands too.
#include <string>
#include <vector>

#include "platform/base/ClientIds.h"
#include "platform/db/DBStatus.h"
#include "platform/db/table/DBFetch.h"
#include "platform/msg/classes/TMMsgJobOption.h"
#include "platform/settings/QDPlatformInfo.h"
#include "platform/settings/SettingsNames.h"
#include "platform/suite/clients/ClientProperties.h"
#include "src/db/tables/SimAdditionalPackage.h"
#include "src/db/tables/SimPackage.h"
#include "src/server/QDPatchesUpdateDBServer.h"
#include "src/server/ServerSettings.h"
#include "src/shared/cachelayout/CachePaths.h"
#include "src/shared/files/FileHelpers.h"

namespace {

// Finds the additional packages whose installers the cache lacks, and fills the commands of a
// package list from the same table. The scan first collects the package ids, then settles the two
// cache folders to search, and last checks each id against its table row and the disk. The command
// fill edits the response's packages in place. The scan answers 0 when a database read or a
// setting fails, while the fill tolerates failed lookups and answers 1.
constexpr const char* kMissing = "ComputeMissingAdditionalPackages";
constexpr int kFirstAdditionalPackage = 6000;
constexpr int kEndAdditionalPackages = 7000;
constexpr int kWin32OsId = 1;
constexpr int kWinX64OsId = 3;

// The cache's additional-package folder of an OS (one trailing separator of the cache folder
// dropped), without its trailing separator.
std::string AdditionalPackageFolder(std::string cacheDir, int osId) {
    // Only one separator goes: "/cache/" becomes "/cache", while "/cache//" keeps one.
    if (!cacheDir.empty() && (cacheDir.back() == '/' || cacheDir.back() == '\\'))
        cacheDir.pop_back();
    FindMiscPkgPath(cacheDir, osId);
    while (!cacheDir.empty() && cacheDir.back() == '/') cacheDir.pop_back();
    return cacheDir;
}

// A file of zero length counts as absent, so its package is reported missing again.
bool InstallerPresent(const std::string& folder, const char* name) {
    const std::string path = folder + "/" + name;
    return isFilePresent(path.c_str()) && !IsFileEmpty(path.c_str());
}

}  // namespace

// Ids are appended to `missing`, which is not cleared first. After a 0 it may hold the ids found
// before the failure, so the list is complete only when 1 comes back.
int CQDPatchesUpdateDBServer::ComputeMissingAdditionalPackages(std::list<int>& missing) {
    const long job = static_cast<long>(m_jobId);
    uint64_t releaseId = 0;
    int osId = 0, binarySetId = 0;
    GetHavrelOSInfo(releaseId, osId, binarySetId, nullptr);

    // The ids are gathered in a block of their own, so the table object of this scan is gone
    // before the lookups per package begin.
    std::vector<int> packageIds;
    {
        SimPackage packages(nullptr);
        // The range is half open: 6000 and 6999 match, 7000 does not.
        packages.setWhere("id >= %d AND id < %d", kFirstAdditionalPackage, kEndAdditionalPackages);
        int counter = 0, rc = 0;
        while ((rc = getNextRow(&packages, &counter, -1, 0)) == platform::db::DB_SUCCESS)
            packageIds.push_back(static_cast<int>(packages.getDataPtr()->id));
        // The loop stops on any result but success, and only "no data" is its normal end. A table
        // without such ids therefore passes here with an empty list.
        if (rc != platform::db::DB_NODATA) {
            m_log.DebugLvl(kMissing, 0, job, "Failed to read the additional packages: %s",
                           packages.getErrorStr(rc).c_str());
            return 0;
        }
    }
    std::string home;
    if (QDPlatformInfo::getString(platform::settings::kBaseSection,
                                  platform::settings::kVeltraneHomeValue, home) != 1 ||
        home.empty()) {
        m_log.DebugLvl(kMissing, 0, job, "Cannot determine Veltrane Home folder");
        return 0;
    }
    std::string cacheDir;
    if (!GetHavrelCacheDir(cacheDir, nullptr) || cacheDir.empty()) {
        m_log.DebugLvl(kMissing, 0, job, "Failed to get Havrel Patch Directory Location");
        return 0;
    }
    const std::string first = AdditionalPackageFolder(cacheDir, osId);
    // The second folder is that of the other Windows type: OS 1 gives 3, and OS 3 gives 1. Any
    // other OS id also gives 1.
    const std::string second =
        AdditionalPackageFolder(cacheDir, osId == kWin32OsId ? kWinX64OsId : kWin32OsId);

    for (const int packageId : packageIds) {
        SimAdditionalPackage row(nullptr);
        row.setWhere("PkgId = %d AND BinarySetId=%d", packageId, binarySetId);
        const int rc = getOneRow(&row, false, -1, 0);
        // Without a row there is no installer name to look for, so the package is missing whatever
        // the cache holds.
        if (rc == platform::db::DB_NODATA) {
            missing.push_back(packageId);
            continue;
        }
        if (rc != platform::db::DB_SUCCESS) {
            m_log.DebugLvl(kMissing, 0, job, "Failed to read additional package [%d]: %s",
                           packageId, row.getErrorStr(rc).c_str());
            return 0;
        }
        // The name points into the row's own data and is valid only while `row` lives, which is
        // this pass of the loop.
        const char* name = row.getDataPtr()->Name;
        // An installer in either folder is enough.
        if (!InstallerPresent(first, name) && !InstallerPresent(second, name))
            missing.push_back(packageId);
    }
    return 1;
}

int CQDPatchesUpdateDBServer::insertInstAndPostInstCmds(TMMsg::InstallPackageListResp& response) {
    int binarySetId = 0;
    ClientProperties(platform::base::kCentralServerClientId).getBinarySetID(binarySetId);
    // A response without a package list is left untouched and counts as done.
    if (response.GetObjectList(TMMsg::InstallPackageListResp::kPackages) == nullptr)
        return 1;
    auto* packages = response.MutableObjectList(TMMsg::InstallPackageListResp::kPackages);
    using Info = TMMsg::InstallPackageInfo;
    for (auto& package : *packages) {
        SimAdditionalPackage row(nullptr);
        row.setWhere("PkgId = %d AND BinarySetId=%d",
                     static_cast<int>(package.GetIntOr(Info::kPackageId, 0)), binarySetId);
        // A package without a row, or whose row cannot be read, keeps the commands it came with,
        // and the remaining packages are still handled.
        if (getOneRow(&row, false, -1, 0) != platform::db::DB_SUCCESS)
            continue;
        const auto* data = row.getDataPtr();
        const std::pair<int, const char*> commands[] = {
            {Info::kInstallCmd, data->InstallCmd},
            {Info::kPostInstallCmd, data->PostInstallCmd},
            {Info::kUninstallCmd, data->UnInstallCmd}};
        // Empty commands are skipped, so the message field stays as it was instead of being set to
        // an empty text.
        for (const auto& [field, command] : commands)
            if (command != nullptr && command[0] != '\0')
                package.SetString(field, command);
    }
    return 1;
}

int CQDPatchesUpdateDBServer::AddNewAdditionalPackages() {
    return 1;
}
