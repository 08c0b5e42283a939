// The repository-data and configuration files a Unix appliance remote cache needs, gathered per
// remote cache, and their push from the central cache.
#include <string.h>

#include <algorithm>
#include <map>

#include "platform/db/DBStatus.h"
#include "platform/db/table/DBFetch.h"
#include "platform/msg/classes/UpdatePatchesAppliance.h"
#include "platform/suite/clients/ClientProperties.h"
#include "platform/suite/clients/QDClient.h"
#include "src/db/cursors/GetPatchUpdateAgentInfo.h"
#include "src/layout/appliance/ApplianceNames.h"
#include "src/layout/appliance/RemoteCacheConnection.h"
#include "src/server/QDPatchesUpdateDBServer.h"
#include "src/shared/catalog/OSTypeLookups.h"

namespace appliance = upd::layout::appliance;
using UpdatePatches::RemClientInfo;

namespace {

// Pushes cache-relative files from the central cache to the remote cache, one folder at a time
// (a push names one folder and plain file names).
bool PushCacheFiles(CQDPatchesUpdateDBServer& server, const std::string& centralRoot,
                    const std::string& remoteRoot, const std::set<std::string>& files) {
    // Groups the files by the part before the last slash: "a/b/c.xml" lands under "a/b" as
    // "c.xml", and a bare "c.xml" lands under the empty key, which stands for the cache root
    // itself. An empty set gives an empty map, so nothing is pushed and the result is true.
    std::map<std::string, std::list<std::string>> byFolder;
    for (const std::string& file : files) {
        const std::size_t slash = file.rfind('/');
        const std::string folder = slash == std::string::npos ? "" : file.substr(0, slash);
        byFolder[folder].push_back(file.substr(slash == std::string::npos ? 0 : slash + 1));
    }
    for (const auto& [folder, names] : byFolder) {
        // The same relative folder is appended to both roots, so a file has the same place in
        // either cache. The empty key takes the bare root, which avoids a trailing slash.
        const std::string local = folder.empty() ? centralRoot : centralRoot + "/" + folder;
        const std::string remote = folder.empty() ? remoteRoot : remoteRoot + "/" + folder;
        // The first folder that fails ends the push. Folders already pushed, in name order, are
        // not taken back, so a false result can leave part of the files on the remote cache.
        if (!server.CopylooseFiles(local.c_str(), remote.c_str(), names, nullptr, nullptr, true))
            return false;
    }
    return true;
}

}  // namespace

// Called on the server object made for one remote cache. Returns 0 with cache-relative names added
// to `files`, or 1 on failure. The names are either a fixed pair or, with platform info, the paths
// the remote cache itself reports. `remote` is a copy, so nothing done to it here reaches the
// identity the caller later uses as a map key.
int CQDPatchesUpdateDBServer::GetRepodataFilesList(RemClientInfo& central, RemClientInfo remote,
                                                   std::set<std::string>& files,
                                                   bool usePlatformInfo) {
    static const char* const kTag = "GetRepodataFilesList";
    const long job = static_cast<long>(m_jobId);
    std::string name;
    if (!appliance::ConnectToRemoteCache(*this, kTag, remote, name))
        return 1;
    m_log.DebugLvl(kTag, 1, job,
                   "Successfully connected to remote cache [%s], checking if mantrel upgrade is in "
                   "progress",
                   name.c_str());
    // Asked before anything is pushed or listed. The 1 returned here makes
    // ComputeRepoDataFilesRequired count the cache as failed, not as skipped.
    if (IsMantrelUpgradeRunningOnRC()) {
        m_log.DebugLvl(kTag, 0, job,
                       "Mantrel upgrade might be in progress, cannot transfer UNIX appliance "
                       "configuration files to remote cache [%s]",
                       name.c_str());
        return 1;
    }
    m_log.DebugLvl(kTag, 1, job, "Mantrel upgrade is not progress on remote client [%s]",
                   name.c_str());
    // Without platform info nothing is pushed and the remote cache is not asked for paths. The two
    // fixed names go in as they are, with no appliance folder put in front.
    if (!usePlatformInfo) {
        files.insert(appliance::kFixedConfigFile);
        files.insert(appliance::kFixedRepoDataFile);
        return 0;
    }
    // The upgrade question released its session: the push needs a new one.
    const int clientId = static_cast<int>(remote.GetIntOr(RemClientInfo::kClientId, 0));
    if (!appliance::GiveSessionAndAttach(*this, kTag, clientId, name, false))
        return 1;
    m_log.DebugLvl(kTag, 1, job, "Trying to copy PlatformInfo_Unix file to remote cache [%s]",
                   name.c_str());
    // The platform file is sent before the remote cache is asked for its repository paths below;
    // if the push fails, that question is not asked.
    if (!PushCacheFiles(*this, central.GetStringOr(RemClientInfo::kCachePath),
                        remote.GetStringOr(RemClientInfo::kCachePath),
                        {appliance::kPlatformInfoFile})) {
        m_log.DebugLvl(kTag, 0, job,
                       "Failed to send UNIX platform info config file to remote cache [%s]",
                       name.c_str());
        return 1;
    }
    m_log.DebugLvl(kTag, 1, job,
                   "Sucessfully transfered UNIX platform info config file to remote cache [%s]",
                   name.c_str());
    std::set<std::string> paths;
    // A nonzero result fails the call. Success with no paths is accepted: `files` then stays as it
    // was and the result is 0.
    if (RetrieveRepoDataPathFromRC(name, paths) != 0) {
        m_log.DebugLvl(kTag, 0, job, "Failed to retrieve path of repodata from Remote cache [%s]",
                       name.c_str());
        return 1;
    }
    for (const std::string& path : paths) {
        m_log.DebugLvl(kTag, 1, job, "Repo data path is set to [%s]", path.c_str());
        // The reported paths are relative to the appliance folder, while PushCacheFiles wants
        // names relative to the cache root. A path "x/y.xml" therefore becomes kApplianceFolder +
        // "/x/y.xml". The set drops repeated paths.
        files.insert(std::string(appliance::kApplianceFolder) + "/" + path);
    }
    return 0;
}

// The push of the second step: it sends the names GetRepodataFilesList gathered for this cache,
// once they are present in the central cache. It opens its own connection and does not rely on one
// left by the first step. An empty set succeeds as soon as the connection stands.
int CQDPatchesUpdateDBServer::CopyUnixAppOSConfigFilesToRemoteCache(RemClientInfo& central,
                                                                    RemClientInfo remote,
                                                                    std::set<std::string>& files) {
    static const char* const kTag = "[CopyUnixAppOSConfigFilesToRemoteCache]";
    const long job = static_cast<long>(m_jobId);
    std::string name;
    if (!appliance::ConnectToRemoteCache(*this, kTag, remote, name))
        return 1;
    m_log.DebugLvl(kTag, 1, job, "Connected to remote cache [%s]", name.c_str());
    m_log.DebugLvl(kTag, 1, job,
                   "Trying to copy UNIX appliance configuration files to remote cache [%s]",
                   name.c_str());
    // Both roots come from the identities' cache paths, so each of them must have kCachePath
    // filled in before this call.
    if (!PushCacheFiles(*this, central.GetStringOr(RemClientInfo::kCachePath),
                        remote.GetStringOr(RemClientInfo::kCachePath), files)) {
        m_log.DebugLvl(kTag, 0, job,
                       "Failed to send UNIX appliance configuration files to remote cache [%s]",
                       name.c_str());
        return 1;
    }
    m_log.DebugLvl(kTag, 0, job,
                   "Sucessfully transfered UNIX appliance configuration files to remote cache [%s]",
                   name.c_str());
    return 0;
}

// Filters the agent rows down to enabled Unix caches with appliance clients, then asks each one
// through its own server object. One cache's failure does not stop the others. The result is false
// when the central identity cannot be built, the cursor fails or a cache fails its file list;
// caches that are merely skipped do not count. `required` keeps the entries of the caches that
// succeeded even when the result is false.
bool CQDPatchesUpdateDBServer::ComputeRepoDataFilesRequired(
    std::list<uint64_t>& selectedClientIds, bool allCaches,
    std::map<RemClientInfo, std::set<std::string>, tRemClientInfoLess>& required,
    std::vector<std::string>& failedCaches, FullVersion& version, bool usePlatformInfo) {
    static const char* const kTag = "ComputeRepoDataFilesRequired";
    const long job = static_cast<long>(m_jobId);
    RemClientInfo central;
    // Each later push starts from the central identity, so without it the call ends before
    // `required` or `failedCaches` is touched.
    if (!appliance::BuildCentralIdentity(m_log, kTag, job, central))
        return false;

    // The rows are read whole first, so that no cursor stays open during the exchanges.
    std::vector<GetPatchUpdateAgentInfo_t> rows;
    // A cursor error ends the reading but not the work: the rows read so far are still processed,
    // and the flag turns the final result to false.
    bool cursorFailed = false;
    {
        GetPatchUpdateAgentInfo cursor(nullptr);
        cursor.setValues(0, 0);
        int counter = 0;
        for (;;) {
            const int rc = getNextRow(&cursor, &counter, -1, 0);
            if (rc == platform::db::DB_NODATA)
                break;
            if (rc != platform::db::DB_SUCCESS) {
                m_log.DebugLvl(kTag, 0, job,
                               "Open cursor for GetPatchUpdateAgentInfo failed with error [%s]",
                               cursor.getErrorStr(rc).c_str());
                cursorFailed = true;
                break;
            }
            // The row is copied out of the cursor and the copy's password wiped before it enters
            // the vector, so the vector never holds one. explicit_bzero is used because a compiler
            // may drop a plain memset whose result is not read.
            GetPatchUpdateAgentInfo_t row = *cursor.CDBCursor::getDataPtr();
            ::explicit_bzero(row.passwd, sizeof row.passwd);
            rows.push_back(row);
        }
    }

    bool errors = false;
    for (const GetPatchUpdateAgentInfo_t& row : rows) {
        const int clientId = row.clientId;
        std::string clientName;
        // The name serves the log and `failedCaches`, not the decisions below, so a failed lookup
        // clears it and the cache is still considered.
        if (QDClient(clientId).getName(clientName) != 0) {
            m_log.DebugLvl(kTag, 1, job, "Unable to get clientName for clientId [%d]", clientId);
            clientName.clear();
        }
        // From here to the OS list, each check that does not hold skips the cache without setting
        // `errors`, so a skipped cache neither appears in `failedCaches` nor makes the result
        // false.
        if (row.isDeleted != 0) {
            m_log.DebugLvl(kTag, 1, job,
                           "Software Cache [%s] is a deconfigured client, skipping "
                           "ComputeQDApplianceUnixOSPatches request.",
                           clientName.c_str());
            continue;
        }
        if (row.isEnabled == 0) {
            m_log.DebugLvl(kTag, 1, job,
                           "Software Cache [%s] is not enabled, skipping "
                           "ComputeQDApplianceUnixOSPatches request.",
                           clientName.c_str());
            continue;
        }
        int binarySetId = 0;
        ClientProperties(clientId).getBinarySetID(binarySetId);
        if (!isUnixBsId(binarySetId)) {
            m_log.DebugLvl(kTag, 1, job,
                           "Software Cache [%s] is not UNIX client, skipping "
                           "ComputeQDApplianceUnixOSPatches request.",
                           clientName.c_str());
            continue;
        }
        // With `allCaches` the list is not looked at and may be empty, which is how
        // UnixApplianceCaches calls this. Without it an empty list selects no cache. The id is
        // cast to the list's element type for the comparison.
        if (!allCaches && std::find(selectedClientIds.begin(), selectedClientIds.end(),
                                    static_cast<uint64_t>(clientId)) == selectedClientIds.end()) {
            m_log.DebugLvl(kTag, 1, job,
                           "Software Cache [%s] with clientId [%d] is not selected for the syncup, "
                           "skipping ComputeQDApplianceUnixOSPatches request.",
                           clientName.c_str(), clientId);
            continue;
        }
        int releaseId = 0;
        // An unreadable release id or installed version leaves the checks below without a basis,
        // so the cache is skipped.
        if (QDClient(clientId).getReleaseId(releaseId) != 0) {
            m_log.DebugLvl(kTag, 0, job, "Unable to get client release ID for clientId [%d]",
                           clientId);
            continue;
        }
        FullVersion installed;
        if (!GetSPInstalledOnClient(clientId, installed)) {
            m_log.DebugLvl(kTag, 1, job,
                           "Cannot to get client version installed on clientId [%d]. Skipping "
                           "computation of UNIX appliance OS patches.",
                           clientId);
            continue;
        }
        const long long featureRelease = installed.Get(2);
        // Both numbers must pass: release 16 with feature release 15 goes on, while release 16
        // with feature release 14, or release 15 with feature release 20, is skipped.
        if (releaseId <= 15 || featureRelease <= 14) {
            m_log.DebugLvl(kTag, 1, job,
                           "Computation of UNIX appliance OS patches is not applicable for remote "
                           "cache installed with feature release less than V11 SP15");
            continue;
        }
        // The platform file needs feature release 23 or later as well as the caller's wish.
        // Feature releases 15 to 22 are still served, but GetRepodataFilesList then gives them the
        // two fixed names.
        const bool platformInfo = usePlatformInfo && featureRelease > 22;
        if (featureRelease <= 22)
            m_log.DebugLvl(kTag, 1, job,
                           "Client installed has version [%d] installed, not using "
                           "PlatformInfo_Unix file",
                           static_cast<int>(featureRelease));
        m_log.DebugLvl(kTag, 1, job,
                       "Checking if remote software cache [%s] has any Unix Appliance client",
                       clientName.c_str());
        UpdatePatches::QDApplianceOSInfoList osList;
        // The database tells whether this cache has appliance clients at all. A failed query and
        // an empty list both skip the cache, so no connection is made for it.
        if (GetQDApplainceUnixOSListFromDB(clientId, osList, version) != 0) {
            m_log.DebugLvl(kTag, 1, job,
                           "Failed to check if software cache [%s] has UNIX Appliance client",
                           clientName.c_str());
            continue;
        }
        const auto* oses = osList.GetObjectList(UpdatePatches::QDApplianceOSInfoList::kOSInfoList);
        if (oses == nullptr || oses->empty()) {
            m_log.DebugLvl(kTag, 1, job,
                           "Remote software cache [%s] does not have any UNIX Appliance client",
                           clientName.c_str());
            continue;
        }
        m_log.DebugLvl(kTag, 1, job, "Remote software cache [%s] has UNIX appliance client",
                       clientName.c_str());
        const appliance::RemoteCacheFacts facts =
            appliance::ReadRemoteCacheFacts(m_log, kTag, job, clientId);
        auto server = appliance::MakeRemoteCacheServer(central, facts, m_jobId);
        RemClientInfo remote;
        // This identity becomes the key in `required` and is all the second step gets about the
        // cache: it reads the client id back to look up the facts, and the cache path as the root
        // of its push. Both must therefore be set here.
        remote.SetInt(RemClientInfo::kClientId, clientId);
        remote.SetString(RemClientInfo::kHostName, facts.mangledHost);
        remote.SetString(RemClientInfo::kCachePath, row.cachePath);
        remote.SetInt(RemClientInfo::kReleaseId, releaseId);
        std::set<std::string> files;
        if (server->GetRepodataFilesList(central, remote, files, platformInfo) != 0) {
            m_log.DebugLvl(kTag, 0, job,
                           "Failed to send UNIX appliance configuration files to remote cache [%s]",
                           facts.logName.c_str());
            // The cache is recorded and left out of `required`, so the second step does not ask it
            // for OS patch files.
            failedCaches.push_back(clientName);
            errors = true;
            continue;
        }
        m_log.DebugLvl(kTag, 2, job,
                       "Successfully get all config files for Remote cache client [%s]",
                       facts.logName.c_str());
        // emplace leaves an existing key and its value alone, so an entry from an earlier call
        // with the same map is erased first. If the map held {a} for this cache and the answer is
        // now {b}, the result is {b}, under the fresh identity.
        required.erase(remote);
        required.emplace(remote, std::move(files));
    }
    if (errors || cursorFailed) {
        m_log.DebugLvl(kTag, 0, job, "There were errors while computing UNIX appliance OS patches");
        return false;
    }
    return true;
}
