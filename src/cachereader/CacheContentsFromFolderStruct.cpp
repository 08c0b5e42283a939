// The contents of the side-by-side central cache for one OS, found through the server's
// folder-structure reader: the update server's members GetCacheContentsFromFolderStruct and
// GetVersionToUse. Of the versions the cache holds for the OS the greatest is used; for the
// staging cache only versions newer than the one the central server has installed count.
#include "platform/fs/QDInstallCommonUtils.h"
#include "platform/log/EvDebug.h"
#include "platform/suite/media/FolderLayout.h"
#include "platform/suite/media/IFolderStruct.h"
#include "platform/version/FullVersion.h"
#include "platform/version/SPVersion.h"
#include "src/db/lookups/DownloadModel.h"
#include "src/server/QDPatchesUpdateDBServer.h"
#include "src/shared/cachelayout/CacheDescriptionFiles.h"
#include "src/shared/cachelayout/SideFolder.h"
#include "src/shared/catalog/OSTypeLookups.h"
#include "src/shared/files/FileHelpers.h"

namespace {

// The text serves the debug log only. It joins the release, service-pack and transaction part with
// the update pack's number and transaction id, so two versions that differ only in their update
// pack can be told apart in the log.
std::string Text(const FullVersion& version) {
    return version.formatted_str(FullVersion::eFormatReleaseSPTransaction) + "_CU" +
           version.GetStr(FullVersion::eUPNumber) + "_" +
           version.GetStr(FullVersion::eUPTransactionId);
}

}  // namespace

// Picks the greatest of `versions`, after dropping those not above the installed version when
// `stagingOnly` is set. The list is taken by value, so the erasing below leaves the caller's list
// whole. `version` is written only on success; on false it keeps what the caller put there.
bool CQDPatchesUpdateDBServer::GetVersionToUse(FullVersion& version,
                                               std::vector<FullVersion> versions, DBtran*,
                                               bool stagingOnly) {
    const char* function = "GetVersionToUse";
    // The installed version only narrows the choice for the staging cache; without that option
    // a central server whose own version cannot be read still lists its cache.
    FullVersion installed;
    if (stagingOnly && !GetHVPatchInfo(installed))
        return false;
    // The level is tested first because the arguments of a log call are built even when the line
    // is not written, here once for each version.
    if (m_log.GetDebugLevel() > 1) {
        m_log.DebugLvl(function, 2, "Before cleaning up, all versions found is:");
        for (const FullVersion& v : versions)
            m_log.DebugLvl(function, 2, "   [%s]", Text(v).c_str());
    }
    if (stagingOnly) {
        // The header has no increment: a kept version advances the iterator in the body, and a
        // dropped one takes the iterator that erase returns, since erasing invalidates the old
        // one.
        for (auto it = versions.begin(); it != versions.end();) {
            // Strictly greater, so the installed version itself goes too: with A < B < C in the
            // cache and B installed, only C stays.
            if (it->Compare(installed, FullVersion::eCompareAll) > 0) {
                ++it;
                continue;
            }
            m_log.DebugLvl(function, 8,
                           "Removing version [%s] from the list since it is lower or equal than "
                           "HV version [%s] and stagingOnly option is set to true",
                           Text(*it).c_str(), Text(installed).c_str());
            it = versions.erase(it);
        }
    }
    if (m_log.GetDebugLevel() > 1) {
        m_log.DebugLvl(function, 2, "After cleaning up, versions found is:");
        for (const FullVersion& v : versions)
            m_log.DebugLvl(function, 2, "   [%s]", Text(v).c_str());
    }
    // Reached with an empty input list as well as when the filter removed everything; front()
    // below needs at least one element.
    if (versions.empty()) {
        m_log.DebugLvl(function, 1, "Not found valid versions to use with stagingOnly set to [%s]",
                       stagingOnly ? "true" : "false");
        return false;
    }
    const FullVersion* greatest = &versions.front();
    for (const FullVersion& v : versions) {
        // On a tie the earlier entry stays, as only a strictly greater one replaces it.
        if (v.Compare(*greatest, FullVersion::eCompareAll) > 0)
            greatest = &v;
    }
    version = *greatest;
    m_log.DebugLvl(function, 2, "Version to use is [%s]", Text(version).c_str());
    return true;
}

// Works in steps that each depend on the last: list the versions held for the OS, choose one, read
// its version file, then use the version read to find the packages and loose updates.
// `additionalUpdates` is touched only in the last step, so a false return leaves it as it came in.
bool CQDPatchesUpdateDBServer::GetCacheContentsFromFolderStruct(FullVersion& version,
                                                                std::string& additionalUpdates,
                                                                int osId, DBtran* tran,
                                                                bool stagingOnly, bool wholeNames) {
    const char* function = "GetCacheContentsFromFolderStruct";
    const char* name = GetOSNameFromId(osId);
    // A std::string must not be built from a null pointer, so an OS id without a name becomes an
    // empty name.
    const std::string osName = name != nullptr ? name : "";
    m_log.DebugLvl(function, 2, "Checking cache contents for OS [%s]", osName.c_str());
    const std::vector<FullVersion> versions = GetFullVersionsInCacheForOS(osName);
    if (versions.empty() || m_folderStruct == nullptr) {
        m_log.DebugLvl(function, 0, "No feature release found in cache for OS [%s]",
                       osName.c_str());
        version = FullVersion(_SPVersion(0));
        return false;
    }
    // Nothing chosen leaves service pack 0, whose version file the cache does not hold.
    FullVersion chosen = version;
    // The result is not tested: on false `chosen` still holds the version passed in, and the
    // version file lookup below decides the outcome.
    GetVersionToUse(chosen, versions, tran, stagingOnly);
    m_log.DebugLvl(function, 2, "Found Version [%s] for OS [%s]", Text(chosen).c_str(),
                   osName.c_str());

    const std::string versionFile =
        m_folderStruct->GetFilePath(UpdatePatches::eVersionFile, osName, chosen, false);
    _SPVersion sp;
    // The empty path is tested first, so no read is tried without a file name; `sp` then keeps its
    // default value for the comparison below.
    if (versionFile.empty() ||
        !SetSPVersionFromVersionFile(sp, versionFile, static_cast<int64_t>(m_jobId),
                                     upd::db::GetIsUsingNewDownload())) {
        // This only selects the log level, 0 when `sp` is above 0.0 and 2 otherwise; both cases
        // return false.
        if (_SPVersion::CompareSPVersionMajorMinor(sp, _SPVersion(0, 0)) > 0)
            m_log.DebugLvl(function, 0, "Cannot read feature release information for [%s]",
                           versionFile.c_str());
        else
            m_log.DebugLvl(function, 2,
                           "Skipping reading unsupported feature release information for [%s]",
                           versionFile.c_str());
        return false;
    }
    // The folders below are looked up with the version read from the file, while the caller is
    // given `chosen`.
    const FullVersion read(sp);
    const std::string packages = upd::cachelayout::SideFolder(*m_folderStruct, osName, read);
    m_log.DebugLvl(function, 2, "Scanning directory [%s] for packages", packages.c_str());
    if (packages.empty() || IsFileEmpty(packages.c_str())) {
        m_log.DebugLvl(function, 0, "There are no packages in the folder %s", packages.c_str());
        return false;
    }
    const std::string looseUpdates =
        m_folderStruct->GetFolderPath(platform::layout::kLooseUpdatesFolder, osName, read, false);
    m_log.DebugLvl(function, 2, "Scanning directory [%s] for packages", looseUpdates.c_str());
    // A missing folder gives an empty list and not a failure, so a cache with packages but no
    // loose updates still succeeds. Without `wholeNames`, entries "A_12" and "B" give "12,B,": the
    // part after the last underscore, or the whole name if it has none.
    GetLooseUpdatesList(looseUpdates, additionalUpdates, wholeNames);
    // Set last, so a failure after the choice leaves the caller's `version` unchanged.
    version = chosen;
    return true;
}
