// The sync-up driver: the set-up of a run (the central cache's properties and contents, the
// central server's version), the selection of the remote caches from their agent rows, and the
// building of each cache's work items. The items are run and their results written back by the
// dispatch (SyncupRun.h).
#include "src/agents/syncup/SyncupUpdateAgents.h"

#include <string.h>

#include <algorithm>
#include <array>
#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "platform/base/CZuString.h"
#include "platform/base/ClientIds.h"
#include "platform/base/ReleaseLayout.h"
#include "platform/db/DBStatus.h"
#include "platform/db/table/DBFetch.h"
#include "platform/log/EvDebug.h"
#include "platform/log/FailureStep.h"
#include "platform/msg/XMLSerializationSupport.h"
#include "platform/msg/classes/EVGuiContentConfig.h"
#include "platform/msg/classes/UpdatePatchesAppliance.h"
#include "platform/msg/classes/UpdatePatchesInstallMaps.h"
#include "platform/settings/QDPI_Havrel.h"
#include "platform/settings/QDPlatformInfo.h"
#include "platform/settings/SettingsNames.h"
#include "platform/suite/clients/QDClient.h"
#include "platform/suite/clients/QDGlobalParam.h"
#include "platform/suite/password/QDPassword.h"
#include "platform/version/FullVersion.h"
#include "platform/version/SPVersion.h"
#include "src/agents/agent/QDUpdateAgent.h"
#include "src/agents/cacherequest/NothingCompared.h"
#include "src/agents/contentdelivery/ContentDeliveryMap.h"
#include "src/agents/sides/ServicePackOrder.h"
#include "src/agents/syncup/SyncupRun.h"
#include "src/cache/QDUpdateCache.h"
#include "src/db/cursors/GetPatchUpdateAgentInfo.h"
#include "src/db/reports/ContentDeliveryHandover.h"
#include "src/download/datamanager/CPatchDataManagerHV.h"
#include "src/server/QDPatchesUpdateDBServer.h"
#include "src/shared/catalog/OSTypeLookups.h"
#include "src/shared/catalog/ReleaseTable.h"
#include "src/shared/catalog/UpdateTables.h"
#include "src/shared/files/FileHelpers.h"
#include "src/shared/jobs/CPatchDebug.h"
#include "src/shared/records/BaselineStatus.h"
#include "src/shared/records/JobEventIds.h"

using platform::base::IsOlderRelease;
using platform::base::IsSideBySideRelease;

namespace {

constexpr const char* kFunction = "[SyncupUpdateAgents]";
using platform::base::kCentralServerClientId;
// The data manager's record of a cache's classic sync in a job (the content-delivery one is
// upd::db::kContentDeliveryFlag).
constexpr int kRCClassicSync = 1;
// Package selection kinds of a content entry that take part in a sync.
constexpr int64_t kAllPackages = 1;
// A content entry that stores no kind is read as 0 by the callers' GetIntOr default. It then
// matches neither this value nor the one above and stays out of the sync.
constexpr int64_t kListedPackages = 3;
// The content-delivery download needs the remote cache's client at release 11 (the release
// number of release id 16), feature release 22 or later.
constexpr long long kContentDeliveryMinRelease = 11;
constexpr long long kContentDeliveryMinFeatureRelease = 22;
constexpr size_t kHostNameRoom = 1024;
constexpr size_t kClearPasswordRoom = 1024;

using MissingMedia = std::map<std::string, std::set<std::string>>;
using AgentRow = GetPatchUpdateAgentInfo_t;

// Wipes a row's password column when the row goes.
struct RowWiper {
    // Held by reference, so the rows wiped are the ones the vector holds when the scope ends,
    // including those read after this object was made. It must be declared after the vector, as
    // Run does: locals are destroyed in reverse order, and the vector must still own its rows at
    // that moment.
    std::vector<AgentRow>& rows;
    ~RowWiper() {
        for (AgentRow& row : rows) ::explicit_bzero(row.passwd, sizeof row.passwd);
    }
};

// Wipes the password column of a row copy on every way out of the scope.
struct PasswordWiper {
    // Meant for a method that works on its own copy of a row, as Sync does. RowWiper reaches only
    // the rows in Run's vector, not such a copy.
    AgentRow& row;
    ~PasswordWiper() { ::explicit_bzero(row.passwd, sizeof row.passwd); }
};

// What the run must tell its caller when it ends early.
enum class CacheOutcome { Next, Abort };

// Carries one run from set-up to dispatch and is used once. Run calls SetUp, which reads the
// central cache and the central server's version, then reads the agent rows and takes them one by
// one through Sync or Baseline. Those two queue work items in m_run.items under the client id, or
// record in m_run why a cache failed. Nothing is executed until DispatchSyncupRun gets m_run after
// the last row, so an abort in the middle of the selection leaves no item running.
class SyncupDriver {
  public:
    // The references and pointers are kept, not copied, so what they name must outlive the driver.
    // The lists and counters passed as pointers may be null and are tested where they are used.
    // What the dispatch needs goes into m_run; the rest stays in members for the building of the
    // items.
    SyncupDriver(std::string& failedItems, std::string& missingMedia, uint64_t jobId, bool sync,
                 SyncUpMode mode, std::list<uint64_t>* failedClients, AkamaiDownloadMap* cdnClients,
                 std::list<UAStatus*>* statuses, SyncUpCallerType callerType,
                 std::string requestText, int64_t* filesToSyncCount,
                 QDPatchUpdateClnt* progressClient, SyncupReport* report, SyncupLiveCounts* live,
                 SyncupRoute route)
        : m_missingMediaReport(missingMedia),
          m_mode(mode),
          m_cdnClients(cdnClients),
          m_statuses(statuses),
          m_callerType(callerType),
          m_requestText(std::move(requestText)),
          m_route(std::move(route)),
          m_job(static_cast<long>(jobId)) {
        m_run.jobId = jobId;
        m_run.sync = sync;
        m_run.log = &m_log;
        m_run.failedItems = &failedItems;
        m_run.failedClients = failedClients;
        m_run.filesToSyncCount = filesToSyncCount;
        m_run.progressClient = progressClient;
        m_run.report = report;
        m_run.live = live;
    }
    // The body runs before the members are destroyed, so the strings still own their buffers. An
    // empty string has size 0 and nothing is written. explicit_bzero is used because an ordinary
    // memset just before destruction may be dropped by the optimiser.
    ~SyncupDriver() {
        for (std::string* clear : {&m_hvPassword, &m_hvProp.m_password, &m_mediaProp.m_password})
            ::explicit_bzero(clear->data(), clear->size());
    }
    // m_run.log points at this object's own m_log, so a copied driver would log through the
    // original and dangle once that is gone.
    SyncupDriver(const SyncupDriver&) = delete;
    SyncupDriver& operator=(const SyncupDriver&) = delete;

    bool Run(int32_t agentId, bool selectOnly, const std::list<uint64_t>& selection);

  private:
    bool SetUp();
    bool ReadCentralCache();
    bool MakeDataManager();
    void ReadAdditionalMedia(CacheProp& hvProp);
    void ListCentralCache(const CacheProp& hvProp, const CacheProp& mediaProp);
    bool ReadRows(int32_t agentId, std::vector<AgentRow>& rows);
    bool IsSelected(const AgentRow& row, const std::string& name, bool selectOnly,
                    const std::list<uint64_t>& selection);
    bool IsPassedOver(const AgentRow& row, const std::string& name);
    UAStatus* StatusOf(uint64_t clientId) const;
    void Skip(const AgentRow& row, const std::string& name, const char* why);
    void FailCache(const AgentRow& row, const std::string& name, const std::string& reason);
    bool NoServicePackKnown(const AgentRow& row, const std::string& name,
                            const EVGui::PatchUAContentConfigs& configs,
                            const std::vector<_SPVersion>& sps);
    void FailWhenNothingCompared(const AgentRow& row, const std::string& name);

    CacheOutcome Baseline(AgentRow row, const std::string& name, UAStatus* uaStatus,
                          int recordedStatus, int recordedFlag);
    bool SendToContentDelivery(SyncupUA& item, int clientId, const std::string& name);
    CacheOutcome Sync(AgentRow row, const std::string& name, UAStatus* uaStatus);
    CacheOutcome AddApplianceItem(const AgentRow& row, UAStatus* uaStatus,
                                  const UpdatePatches::QDApplianceOSInfoList& appliances);
    CacheOutcome AddSideItems(const AgentRow& row, UAStatus* uaStatus,
                              const EVGui::PatchUAContentConfig& entry,
                              const std::vector<_SPVersion>& sps,
                              const std::map<_SPVersion, std::set<int>>& osMap,
                              UASideStatus*& lastSideStatus);
    CacheOutcome AddAdditionalMediaItem(const AgentRow& row, UASideStatus* sideStatus);

    std::unique_ptr<QDUpdateAgent> MakeAgent(const AgentRow& row) const;
    std::unique_ptr<SyncupUA> MakeItem(std::unique_ptr<QDUpdateAgent>& agent, SyncupSideType type,
                                       UASideStatus* sideStatus, UAStatus* uaStatus);
    void WriteRCSyncStatus(int clientId, int status, int flag);
    void WriteMissingMedia(const std::string& clientName);

    // Declared before m_run, which holds a pointer to it. Members are destroyed in reverse order,
    // so the log is still there while the run, its items and their agents are torn down.
    EvDebug m_log;
    SyncupRun m_run;
    std::string& m_missingMediaReport;
    SyncUpMode m_mode;
    // Read by IsPassedOver to leave out caches already handed over, and extended by
    // SendToContentDelivery after a request was sent. It belongs to the caller.
    AkamaiDownloadMap* m_cdnClients;
    // The caller's status objects, updated in place. The list may be absent, may hold null entries
    // and need not name every cache; StatusOf turns all of these into a null result.
    std::list<UAStatus*>* m_statuses;
    SyncUpCallerType m_callerType;
    std::string m_requestText;
    SyncupRoute m_route;
    long m_job;

    std::string m_hostName;
    std::string m_patchDir;
    // The central cache's properties and those of its install media, with the password in
    // clear text; wiped when the run ends.
    std::string m_hvPassword;
    CacheProp m_hvProp;
    CacheProp m_mediaProp;
    // Set by ReadCentralCache. SetUp uses it to look up the central server's client record, and
    // MakeAgent passes it to the agents.
    uint64_t m_trelloxId = 0;
    // Filled by MakeDataManager. It is the yardstick for the service packs: AddSideItems compares
    // each one with it, and every item gets a copy.
    FullVersion m_hvVersion;
    int m_hvReleaseId = 0;
    std::string m_hvShortName;
    nPatchDownload::CPatchDebug m_debug;
    // Built in SetUp, after m_debug, which is passed to its constructor. Standing below m_debug it
    // is also destroyed before it.
    std::unique_ptr<nPatchDownload::CPatchDataManagerHV> m_dataManager;
    std::unique_ptr<QDUpdateCache> m_cache;  // lists and prints the central cache
    // Holds only the cache in hand, from service pack text to the OS names whose media the central
    // cache lacks. WriteMissingMedia turns it into text and empties it for the next cache.
    MissingMedia m_missingMedia;
    // The cache being synced: whether anything of it was compared with the central cache (a
    // side found held or sent, appliance OSes, additional media, or sides its caller chose), and
    // why sides were not.
    bool m_compared = false;
    std::vector<std::string> m_notComparedNotes;
};

// The order matters. ReadCentralCache yields the id from which the central server's client is
// built, that client yields the short name that ReadAdditionalMedia looks up, and only then are
// the properties complete enough to be shared with the items. A false return ends the run before
// any agent row is read.
bool SyncupDriver::SetUp() {
    if (!EnsureSyncupThreadPool(m_log, m_run.jobId))
        return false;
    std::array<char, kHostNameRoom> host{};
    if (QDPlatformInfo::getHavrelHostName(host.data(), host.size()) != 1) {
        m_log.DebugLvl(kFunction, 0, m_job, "getHavrelHostName failed !!!");
        return false;
    }
    m_hostName = host.data();
    if (!ReadCentralCache() || !MakeDataManager())
        return false;
    QDClient hv(static_cast<int>(m_trelloxId));
    hv.getReleaseId(m_hvReleaseId);
    hv.getShortName(m_hvShortName);
    // Must come before the shared copy on the next line. Work items and the additional-media test
    // in Sync read the flag and the path from that copy, and later changes to m_hvProp would not
    // reach them.
    ReadAdditionalMedia(m_hvProp);
    m_run.hvCacheProp = std::make_shared<const CacheProp>(m_hvProp);
    m_run.hvMediaProp = std::make_shared<const CacheProp>(m_mediaProp);
    ListCentralCache(*m_run.hvCacheProp, *m_run.hvMediaProp);
    return true;
}

// Fills both property sets, the regular cache and the install media. They start out equal and can
// differ only in their path; the password is put into both at the end, once it has been decrypted.
bool SyncupDriver::ReadCentralCache() {
    CacheProp& hvProp = m_hvProp;
    std::string stored;
    // A central cache reached without an account has no user name and password rows: those two
    // count as empty, any other failed read ends the run.
    auto optional = [](int rc) { return rc == 0 || rc == platform::db::DB_NODATA; };
    if (QDGlobalParam::getHavrelPatchDirectory(hvProp.m_cachePath) != 0 ||
        !optional(QDGlobalParam::getHavrelPatchDirectoryUserName(hvProp.m_userName)) ||
        !optional(QDGlobalParam::getHavrelPatchDirectoryPassword(stored))) {
        m_log.DebugLvl(kFunction, 0, m_job, "getHavrelPatchDirectory failed !!!");
        return false;
    }
    m_patchDir = hvProp.m_cachePath;

    CacheProp& mediaProp = m_mediaProp;
    // Copied before the password is known, which is why m_password is assigned to both sets
    // further down.
    mediaProp = hvProp;
    // With the new download layout the service packs may lie under a root of their own. When that
    // root is not found, mediaProp keeps the regular cache path and the run goes on, so the
    // packages are then looked for there.
    if (QDUpdateAgent::GetIsUsingNewDownload()) {
        std::string root = m_patchDir;
        if (QDUpdateAgent::GetServicePackDVDRootPath(root, 0, 0, kCentralServerClientId) == 0) {
            m_log.DebugLvl(kFunction, 1, m_job, "SP in HV regular cache is %s", root.c_str());
            mediaProp.m_cachePath = root;
        } else {
            m_log.DebugLvl(kFunction, 0, m_job,
                           "Unable to find the SP level of HV regular software cache.");
        }
    }

    // An empty stored password is not passed to decrypt at all, and the clear password stays
    // empty. The stack buffer is wiped after its text has been appended, whether or not the
    // decrypt succeeded.
    if (!stored.empty()) {
        std::array<char, kClearPasswordRoom> clear{};
        // A password that does not decrypt leaves the central cache without one; the decrypt
        // logs why.
        if (QDPassword::decrypt(stored.c_str(), clear.data(), clear.size()))
            m_hvPassword.append(clear.data());
        ::explicit_bzero(clear.data(), clear.size());
    }
    hvProp.m_password = m_hvPassword;
    mediaProp.m_password = m_hvPassword;

    ::explicit_bzero(stored.data(), stored.size());
    m_trelloxId = QDPI_Havrel::getTrelloxId();
    return true;
}

// The constructor reports its failure through `status`, not by its return, so the object exists
// either way and must not be used before the check. The installed version is read here because
// every later service pack decision depends on it; without it the run ends.
bool SyncupDriver::MakeDataManager() {
    int status = 0;
    m_dataManager = std::make_unique<nPatchDownload::CPatchDataManagerHV>(m_debug, status);
    if (status != 0) {
        m_log.DebugLvl(kFunction, 0, m_job,
                       "Failed to create patch data manager objects with error code [%d].", status);
        return false;
    }
    const unsigned versionStatus = m_dataManager->GetHavrelInstalledVersion(m_hvVersion);
    if (versionStatus != 0) {
        m_log.DebugLvl(kFunction, 0, m_job,
                       "Failed to get Havrel installed Version with error code [%d].",
                       static_cast<int>(versionStatus));
        return false;
    }
    return true;
}

// Leaves the setting in m_flag and the folder in m_text1. Both a missing value and a value of 0
// mean disabled, and the path is then empty. Sync reads the flag again to decide whether a cache
// gets an additional-media item.
void SyncupDriver::ReadAdditionalMedia(CacheProp& hvProp) {
    static const char* const kSection = platform::settings::kUpdateFlagsSection;
    static const char* const kName = platform::settings::kEnableQDAdditionalSyncMediaValue;
    uint32_t value = 0;
    bool enabled = false;
    if (QDPlatformInfo::getNumber(kSection, kName, &value) == 1) {
        m_log.DebugLvl(kFunction, 2, m_job, "Registry [%s\\%s] is set (value=%u)", kSection, kName,
                       value);
        enabled = value != 0;
        m_log.DebugLvl(kFunction, 2, m_job,
                       enabled ? "Syncing of addtional media to remote caches is enabled"
                               : "Syncing of addtional media to remote caches is disabled");
    } else {
        m_log.DebugLvl(kFunction, 2, m_job,
                       "Registry [%s\\%s] is not found, addtional media to remote caches will "
                       "not be synced ",
                       kSection, kName);
    }
    hvProp.m_flag = enabled;
    hvProp.m_text1.clear();
    if (!enabled)
        return;
    std::string path;
    QDUpdateAgent::GetUAAdditonalSyncMediaPath(m_hvShortName, path);
    std::error_code error;
    // The configured path is used when it exists. Otherwise the folder QDAdditionalSyncMedia below
    // the patch directory takes its place: with a patch directory of /cache the result is
    // /cache/QDAdditionalSyncMedia before WinPath is applied. The fallback itself is not tested
    // for existence.
    if (path.empty()) {
        m_log.DebugLvl(kFunction, 2, m_job,
                       "Additonal sync media path is not set in VtGlobalparam for Havrel");
        path = m_patchDir + "/" + "QDAdditionalSyncMedia";
    } else if (!std::filesystem::exists(path, error)) {
        // The overload with an error code does not throw. A path that cannot be examined gives
        // false and is treated like one that does not exist.
        m_log.DebugLvl(kFunction, 2, m_job,
                       "Additonal sync media path [%s] specified in VtGlobalParam for Havrel "
                       "does not exist",
                       path.c_str());
        path = m_patchDir + "/" + "QDAdditionalSyncMedia";
    }
    WinPath(path);
    hvProp.m_text1 = path;
    m_log.DebugLvl(kFunction, 2, m_job, "Using [%s] as additonal sync media path for Havrel",
                   path.c_str());
}

// Lists the central cache once for the whole run, so that the items share one result and do not
// each read the cache again. Both listings are created whatever the mode, and the one the mode
// does not ask for is left without a read from the cache but is never null.
void SyncupDriver::ListCentralCache(const CacheProp& hvProp, const CacheProp& mediaProp) {
    UpdatePatches::RegisterSubsystem();
    auto updates = std::make_shared<UpdatesAtCache>();
    auto packages = std::make_shared<UpdatePatches::PackagesAtCache>();
    m_cache = std::make_unique<QDUpdateCache>(m_run.jobId, QDUpdateAgent::GetIsUsingNewDownload());
    QDUpdateCache& cache = *m_cache;
    cache.InitCacheInfo(updates.get());
    SetReleasesSupported();
    SetOSTypesInfo();
    SetUpdateTypesInfo();
    // SYNC_UPDATES reads only the updates, SYNC_PACKAGES only the packages, and the combined mode
    // reads both. The updates come from the regular cache path and the packages from the media
    // path, which can be different folders.
    if (m_mode == SYNC_UPDATES || m_mode == SYNC_UPDATES_AND_PACKAGES)
        cache.GetAllUpadtesFromCache(hvProp, updates.get(), false);
    if (m_mode == SYNC_PACKAGES || m_mode == SYNC_UPDATES_AND_PACKAGES)
        cache.GetPackageInfoFromCache(mediaProp, m_hvReleaseId, *packages);
    // Handed over only after the reads are done. From here on the listings are shared with the
    // work items on the pool's threads and are to be treated as read-only.
    m_run.hvCacheUpdates = std::move(updates);
    m_run.hvCachePackages = std::move(packages);
}

// Appends the rows in cursor order. Running out of rows is the normal end, even when none was
// found, and returns true with the vector as it is. A fetch that fails halfway returns false and
// Run gives up, so a run never works on part of the selection.
bool SyncupDriver::ReadRows(int32_t agentId, std::vector<AgentRow>& rows) {
    // The rows are read whole before any cache is handled, so that no cursor stays open while
    // the selection reads and writes other tables.
    GetPatchUpdateAgentInfo cursor(nullptr);
    cursor.setValues(agentId, 0);
    int counter = 0;
    for (;;) {
        const int rc = getNextRow(&cursor, &counter, -1, 0);
        if (rc == platform::db::DB_NODATA)
            return true;
        if (rc != platform::db::DB_SUCCESS) {
            m_log.DebugLvl(kFunction, 0, m_job,
                           "Open cursor for GetPatchUpdateAgentInfo failed with error [%s]",
                           cursor.getErrorStr(rc).c_str());
            return false;
        }
        // The stored form of the password: the agents keep only that form.
        rows.push_back(*cursor.CDBCursor::getDataPtr());
    }
}

// Without `selectOnly` the selection list is ignored and every row passes. With it, an empty list
// selects nothing. An unselected cache gets no entry in the report, unlike one that IsPassedOver
// leaves out.
bool SyncupDriver::IsSelected(const AgentRow& row, const std::string& name, bool selectOnly,
                              const std::list<uint64_t>& selection) {
    if (!selectOnly)
        return true;
    const auto clientId = static_cast<uint64_t>(row.clientId);
    if (std::find(selection.begin(), selection.end(), clientId) == selection.end()) {
        m_log.DebugLvl(kFunction, 1, m_job,
                       "Update Agent [%s] with clientId [%d] is not selected for the syncup. "
                       "Skipping..",
                       name.c_str(), row.clientId);
        return false;
    }
    m_log.DebugLvl(kFunction, 1, m_job,
                   "Update Agent [%s] with clientId [%d] is selected for the syncup", name.c_str(),
                   row.clientId);
    return true;
}

// A disabled or deconfigured cache, and one the content delivery network serves in this job, do
// not take part.
bool SyncupDriver::IsPassedOver(const AgentRow& row, const std::string& name) {
    const auto clientId = static_cast<unsigned long>(row.clientId);
    if (row.isEnabled == 0) {
        m_log.DebugLvl(kFunction, 1, m_job,
                       "Remote cache clientName [%s] with clientid [%lu] is disabled. SyncUp not "
                       "opted for it.",
                       name.c_str(), clientId);
        Skip(row, name, "disabled");
        return true;
    }
    if (row.isDeleted != 0) {
        m_log.DebugLvl(kFunction, 1, m_job,
                       "Software Cache [%s] is a deconfigured client, skipping syncup.",
                       name.c_str());
        Skip(row, name, "deconfigured");
        return true;
    }
    if (upd::agents::ContentDeliveryMapHolds(m_cdnClients, clientId)) {
        m_log.DebugLvl(kFunction, 2, m_job,
                       "Software Cache [%s] is a being downloaded using akamai download, "
                       "skipping it.",
                       name.c_str());
        Skip(row, name, "downloading from the content delivery network in this job");
        return true;
    }
    return false;
}

void SyncupDriver::Skip(const AgentRow& row, const std::string& name, const char* why) {
    // SyncupOutcomeOf can return null, hence the test here and at the other places that write to
    // an outcome.
    if (SyncupCacheOutcome* outcome =
            SyncupOutcomeOf(m_run, static_cast<uint64_t>(row.clientId), name))
        outcome->skipped = why;
}

// A cache that fails before any item is made: reported as a failed item of its kind would be.
void SyncupDriver::FailCache(const AgentRow& row, const std::string& name,
                             const std::string& reason) {
    const auto clientId = static_cast<uint64_t>(row.clientId);
    // A sync run and a baseline run keep failed caches in different places, the first as an inSync
    // entry set to false, the second in the failedBaselines set. The results pass runs after this,
    // so the failure must be recorded even though no item exists to carry it.
    m_run.result = false;
    if (m_run.sync)
        m_run.inSync[clientId] = false;
    else
        m_run.failedBaselines.insert(clientId);
    // Only a baseline run adds to the caller's list. In a sync run the same list is input: Sync
    // reads it to find the caches the caller has already given up.
    if (!m_run.sync && m_run.failedClients != nullptr)
        m_run.failedClients->push_back(clientId);
    // Builds a list separated by commas: after failures of caches a and b the text is \"a, b\". A
    // cache whose name could not be read adds nothing, so no empty element appears; its client id
    // is still recorded above.
    if (!name.empty()) {
        if (!m_run.failedItems->empty())
            *m_run.failedItems += ", ";
        *m_run.failedItems += name;
    }
    if (SyncupCacheOutcome* outcome = SyncupOutcomeOf(m_run, clientId, name)) {
        outcome->failed = true;
        outcome->reasons.push_back(reason);
    }
}

// Whether the cache holds media of the side-by-side releases (a content entry above release 15
// that syncs packages) while no service pack is known to sync or compare them: neither the
// central server's installed version, nor the central cache's records, nor the cache's own
// configuration names one. Such a cache cannot be said to be in step; it fails with what is
// missing.
bool SyncupDriver::NoServicePackKnown(const AgentRow& row, const std::string& name,
                                      const EVGui::PatchUAContentConfigs& configs,
                                      const std::vector<_SPVersion>& sps) {
    using Config = EVGui::PatchUAContentConfig;
    // One known service pack is enough to go on. The configuration is only looked at when there is
    // none.
    if (!sps.empty())
        return false;
    std::vector<Config> entries;
    configs.GetObjectList(EVGui::PatchUAContentConfigs::kConfigs, entries);
    const bool holdsNewReleases =
        std::any_of(entries.begin(), entries.end(), [](const Config& entry) {
            // Both conditions must hold for the same entry. A missing release id or package kind
            // is read as 0; a kind of 0 is neither all packages nor listed packages, so such an
            // entry does not make the cache fail.
            const int64_t kind = entry.GetIntOr(Config::kSyncPackages, 0);
            return IsSideBySideRelease(static_cast<int>(entry.GetIntOr(Config::kRelId, 0))) &&
                   (kind == kAllPackages || kind == kListedPackages);
        });
    if (!holdsNewReleases)
        return false;
    const std::string version = m_hvVersion.formatted_str(FullVersion::eFormatSPAndUpdatePack);
    m_log.DebugLvl(kFunction, 0, m_job,
                   "No service pack to sync or compare for software cache [%s]: the installed "
                   "version of Havrel [%s] names none, the Havrel cache records none and none is "
                   "configured for the cache",
                   name.c_str(), version.c_str());
    // The caller gets true and must stop handling this cache, because FailCache has already
    // recorded the result and a second report would name it twice.
    FailCache(row, name,
              "no service pack to sync or compare: the central server's installed version (" +
                  version +
                  ") names none, the central cache records none, and none is configured for "
                  "the cache");
    return true;
}

// A cache of a sync run that nothing was compared for (no side found held or sent, no appliance
// OS, no additional media) is not in step: nothing is known of it. It fails with why, and its
// state is written as unknown.
void SyncupDriver::FailWhenNothingCompared(const AgentRow& row, const std::string& name) {
    // Called after all of the cache's items were considered. One side found held, one item queued
    // or one side its caller did not want is enough to pass, even if other sides left notes.
    if (m_compared)
        return;
    // No note means that no side got as far as being refused with a reason, for example because
    // the cache has no content entries or none that selects packages. The reason is then built
    // from the release ids of the cache and of the central server.
    if (m_notComparedNotes.empty()) {
        int cacheReleaseId = 0;
        QDClient(row.clientId).getReleaseId(cacheReleaseId);
        upd::agents::AddNote(m_notComparedNotes,
                             upd::agents::NothingConfiguredNote(cacheReleaseId, m_hvReleaseId));
    }
    const std::string reason = upd::agents::NothingComparedReason(m_notComparedNotes);
    m_log.DebugLvl(kFunction, 0, m_job, "Nothing to sync or compare for software cache [%s]: %s",
                   name.c_str(), reason.c_str());
    FailCache(row, name, reason);
    // Kept apart from the ordinary failures so that the results pass can tell a cache with unknown
    // state from one that was compared and found lacking.
    m_run.notCompared.insert(static_cast<uint64_t>(row.clientId));
}

// Returns the first entry with this client id. Null means the caller wants no status for the
// cache, and the users of the result test for it before they mark anything.
UAStatus* SyncupDriver::StatusOf(uint64_t clientId) const {
    if (m_statuses == nullptr)
        return nullptr;
    for (UAStatus* status : *m_statuses) {
        if (status != nullptr && status->clientId == clientId)
            return status;
    }
    return nullptr;
}

// Selects the caches and builds their items, then hands everything to the dispatch. A false return
// before that point means that no item was started; after it, the result is false as soon as one
// cache or item counted as failed.
bool SyncupDriver::Run(int32_t agentId, bool selectOnly, const std::list<uint64_t>& selection) {
    if (!SetUp())
        return false;
    std::vector<AgentRow> rows;
    // Placed right after the vector, so that each of the returns below wipes the rows while the
    // vector still holds them.
    RowWiper wiper{rows};
    if (!ReadRows(agentId, rows))
        return false;
    if (m_run.sync) {
        m_log.DebugLvl(kFunction, 1, m_job, "Havrel Cache Info :");
        m_log.DebugLvl(kFunction, 1, m_job, "Update for 10.0- release(s) from HV cache");
        // PrintCacheInfo takes a pointer it could write through, and the listing is shared with
        // the items, so it is given a copy.
        UpdatesAtCache listing = *m_run.hvCacheUpdates;
        m_cache->PrintCacheInfo(&listing);
    } else {
        // A notice to the central server's service, which the run goes on without.
        const platform::log::BestEffortStep notice;
        if (QDUpdateAgent::sendClearCachedBaseline(m_run.jobId))
            m_log.DebugLvl(kFunction, 1, m_job, "Successfully cleared cached baseline responses.");
        else
            m_log.DebugLvl(kFunction, 1, m_job, "Cannot clear cached baseline responses.");
    }

    // Starts as success and is only ever cleared while the rows are handled. If no row is found or
    // selected, nothing clears it in this loop and the dispatch still runs with an empty item
    // list.
    m_run.result = true;
    for (const AgentRow& row : rows) {
        // A row whose client name cannot be read still takes part: the agent reads the cache's
        // own client record again.
        std::string name;
        if (QDClient(row.clientId).getName(name) != 0)
            m_log.DebugLvl(kFunction, 0, m_job, "Unable to get clientName for clientId [%d]",
                           row.clientId);
        if (!IsSelected(row, name, selectOnly, selection))
            continue;
        // Both stay 0 for a run without a job. Baseline then sees neither a classic flag nor a
        // recorded status left by another run.
        int recordedStatus = 0;
        int recordedFlag = 0;
        // A run without a job starts clean: what an earlier run without a job recorded under the
        // same id is no statement about this one.
        if (SyncupRunHasJob(m_run.jobId))
            m_dataManager->GetRCSyncStatus(static_cast<int>(m_run.jobId), row.clientId,
                                           recordedStatus, recordedFlag);
        if (recordedStatus == upd::events::kEventInSync) {
            m_log.DebugLvl(kFunction, 1, m_job,
                           "Remote cache clientName [%s] with clientid [%lu] is already in sync. "
                           "continuing.",
                           name.c_str(), static_cast<unsigned long>(row.clientId));
            Skip(row, name, "already in sync in this job");
            continue;
        }
        if (IsPassedOver(row, name))
            continue;
        SyncupOutcomeOf(m_run, static_cast<uint64_t>(row.clientId), name);  // it takes part
        // May be null, and then the items carry no status to update. The status object belongs to
        // the caller and must live until the dispatch has returned, since the items point into it.
        UAStatus* uaStatus = StatusOf(static_cast<uint64_t>(row.clientId));
        const CacheOutcome outcome =
            m_run.sync ? Sync(row, name, uaStatus)
                       : Baseline(row, name, uaStatus, recordedStatus, recordedFlag);
        // Abort comes from a failed item allocation. Items queued for earlier caches are dropped
        // with it, whereas a cache that fails for its own reasons returns Next and lets the others
        // go on.
        if (outcome == CacheOutcome::Abort)
            return false;  // the run's items and agents go with m_run, none of them ran
    }
    return DispatchSyncupRun(m_run);
}

// Each call builds a fresh agent from the row as it is at that moment, so autoSyncWithHV must have
// its final value first. An item takes its agent over, which is why every item needs one of its
// own and the configuration is read through a temporary one.
std::unique_ptr<QDUpdateAgent> SyncupDriver::MakeAgent(const AgentRow& row) const {
    return std::make_unique<QDUpdateAgent>(m_trelloxId, m_run.jobId, m_hostName.c_str(), &row,
                                           m_patchDir);
}

// Takes the agent out of the caller's pointer, which is null afterwards on success and on failure
// alike. Anything still needed from the agent, such as the client name for the log, has to be read
// before the call.
std::unique_ptr<SyncupUA> SyncupDriver::MakeItem(std::unique_ptr<QDUpdateAgent>& agent,
                                                 SyncupSideType type, UASideStatus* sideStatus,
                                                 UAStatus* uaStatus) {
    // The nothrow form turns a lack of memory into a null result, which the callers pass on as
    // Abort. Other exceptions still go up to the entry function.
    std::unique_ptr<SyncupUA> item(new (std::nothrow) SyncupUA);
    if (!item) {
        m_log.DebugLvl(kFunction, 0, m_job, "Failed to allocate memory");
        agent.reset();
        return nullptr;
    }
    item->agent = std::move(agent);
    item->syncMode = m_mode;
    // These are shared pointers. Every item refers to the same properties and listings and keeps
    // them alive by itself, without copying them.
    item->hvCacheProp = m_run.hvCacheProp;
    item->hvCacheUpdates = m_run.hvCacheUpdates;
    item->hvCachePackages = m_run.hvCachePackages;
    item->sideStatus = sideStatus;
    item->jobId = m_run.jobId;
    item->callerType = m_callerType;
    item->requestText = m_requestText;
    item->route = m_route;
    item->hvVersion = m_hvVersion;
    // The counter is shared by all items of the run, which the pool may execute at the same time,
    // so it must only be touched under this lock. The lock lives in m_run, and the dispatch waits
    // for the pool before it reads the total.
    item->fileCountLock = &m_run.fileCountLock;
    item->filesToSyncCount = m_run.filesToSyncCount;
    item->live = m_run.live;
    item->uaStatus = uaStatus;
    item->sideType = type;
    // Failure is the starting value. An item that the pool refuses never runs and is therefore
    // still seen as failed by the results pass.
    item->succeeded = false;
    return item;
}

// The id narrows to int and the two values are passed by address, which is why they are parameters
// held by value here. A later call for the same job and cache replaces the earlier record; the
// fallback from content delivery to classic sync relies on that.
void SyncupDriver::WriteRCSyncStatus(int clientId, int status, int flag) {
    m_dataManager->SetRCSyncStatus(static_cast<int>(m_run.jobId), clientId, &status, &flag);
}

// Ends in one of three ways: the cache fails because no service pack is known, the content
// delivery network takes it over, or a single item is queued that asks for its baseline. The first
// two leave nothing for the pool. Only a failed allocation aborts the run.
CacheOutcome SyncupDriver::Baseline(AgentRow row, const std::string& rowName, UAStatus* uaStatus,
                                    int recordedStatus, int recordedFlag) {
    // The item then asks the cache for its baseline instead of syncing it.
    row.autoSyncWithHV = 0;
    m_log.DebugLvl(kFunction, 1, m_job,
                   "Setting Auto-Sync to disable because the SyncUp Flag is false");
    // Built after autoSyncWithHV was set to 0 and before the row's password is wiped on the next
    // line, because the agent is made from the row.
    std::unique_ptr<QDUpdateAgent> agent = MakeAgent(row);
    ::explicit_bzero(row.passwd, sizeof row.passwd);
    agent->SetSyncRemoteKestrumServer(true);
    agent->SetProp();
    // Read now because MakeItem takes the agent away. If it is empty, the name Run has read is
    // used for the failure report.
    const std::string name = agent->GetUAClientName();
    int cacheReleaseId = 0;
    // The service pack check applies only when the cache's release can be read and is not one of
    // the older ones. If the configuration cannot be read either, the check is left out and the
    // baseline is requested all the same.
    if (QDClient(row.clientId).getReleaseId(cacheReleaseId) == 0 &&
        !IsOlderRelease(cacheReleaseId)) {
        // What the baseline request compares: the same service packs a sync would send.
        EVGui::PatchUAContentConfigs configs;
        UpdatePatches::QDApplianceOSInfoList appliances;
        std::vector<_SPVersion> sps;
        std::map<_SPVersion, std::set<int>> osMap;
        if (MakeAgent(row)->getPatchUAContentConfig(configs, appliances)) {
            QDUpdateAgent::GetSupportedSPs(sps, row.clientId, osMap, _SPVersion(m_hvVersion));
            if (NoServicePackKnown(row, name.empty() ? rowName : name, configs, sps))
                return CacheOutcome::Next;
        }
    }
    // The cache is asked as a whole, so the item has no side type and no side status. Results for
    // its sides can be reached only through uaStatus.
    std::unique_ptr<SyncupUA> item = MakeItem(agent, SideNone, nullptr, uaStatus);
    if (!item)
        return CacheOutcome::Abort;

    bool classic = true;
    // Content delivery is tried only if the job has not already recorded this cache as classic or
    // as not in sync. For example, a first run with nothing recorded has status 0 and flag 0 and
    // goes on to the client's setting, while a repeat that finds flag 1 stays classic without
    // asking. A request that fails gives `classic` true again.
    if (recordedFlag != kRCClassicSync && recordedStatus != upd::events::kEventNotInSync &&
        QDUpdateAgent::checkDBIsForceClientSideDownloadSet(row.clientId))
        classic = !SendToContentDelivery(*item, row.clientId, name);
    if (classic) {
        m_log.DebugLvl(kFunction, 1, m_job, "Using Classic sync way for RC [%s]", name.c_str());
        // Written before the item is queued. After a failed content-delivery request this replaces
        // the flag that SendToContentDelivery had put there for the same job and cache.
        WriteRCSyncStatus(row.clientId, 0, kRCClassicSync);
        m_run.items[row.clientId].push_back(std::move(item));
        m_log.DebugLvl(kFunction, 1, m_job, "Added RC for finding baseline on software cache [%s]",
                       name.c_str());
    }
    // In a baseline run the missing media can come only from the content-delivery request, which
    // is given m_missingMedia. It is reported whether or not that request succeeded.
    WriteMissingMedia(name);
    return CacheOutcome::Next;
}

// Returns true only when the request was sent, and the caller then drops the item instead of
// queueing it. Each false return means that the cache is still to be handled by classic sync, so
// none of them counts as a failure of the cache.
bool SyncupDriver::SendToContentDelivery(SyncupUA& item, int clientId, const std::string& name) {
    FullVersion installed;
    CQDPatchesUpdateDBServer server;
    if (!server.GetSPInstalledOnClient(clientId, installed)) {
        m_log.DebugLvl(kFunction, 1, m_job,
                       "Cannot to get client version installed on remote cache [%s]. Using "
                       "Classic Sync",
                       name.c_str());
        return false;
    }
    if (installed.Get(FullVersion::eRelease) < kContentDeliveryMinRelease ||
        installed.Get(FullVersion::eSPMajor) < kContentDeliveryMinFeatureRelease) {
        m_log.DebugLvl(kFunction, 1, m_job,
                       "RC Sync is not applicable using Akamai Download for clients below FR22, "
                       "Using Classic Sync for client [%s]",
                       name.c_str());
        return false;
    }
    // The job's sync status names the cache as handed to the content delivery network before
    // the request goes: the central server takes the cache's download reports for this job only
    // then, and a quick cache may report before the request's answer is read. A request that
    // fails leaves the classic sync's status in its place.
    WriteRCSyncStatus(clientId, 0, upd::db::kContentDeliveryFlag);
    if (!item.agent->SendAkamaiSyncRequest(&item, m_missingMedia)) {
        m_log.DebugLvl(kFunction, 1, m_job,
                       "Failed to send akamai download request to RC [%s], falling back to "
                       "Classic sync",
                       name.c_str());
        return false;
    }
    m_log.DebugLvl(kFunction, 1, m_job, "Successfully sent akamai download request to RC [%s]",
                   name.c_str());
    // Entered only after the request succeeded. IsPassedOver looks in the same map, so a later run
    // that is given this map does not handle the cache a second time.
    upd::agents::ContentDeliveryMapEnter(m_cdnClients, static_cast<uint64_t>(clientId));
    if (SyncupCacheOutcome* outcome = SyncupOutcomeOf(m_run, static_cast<uint64_t>(clientId), name))
        outcome->contentDelivery = true;
    return true;  // the item and its agent go when the caller's pointer does
}

// Builds the items of one cache in a fixed order: appliance media, then the sides, then additional
// media. Next is returned both for a cache that is ready and for one recorded as failed; only a
// failed item allocation gives Abort.
CacheOutcome SyncupDriver::Sync(AgentRow row, const std::string& name, UAStatus* uaStatus) {
    PasswordWiper wiper{row};
    const auto clientId = static_cast<uint64_t>(row.clientId);
    // Assumed in step until something says otherwise. The entry must exist even if no item is
    // queued, because the results pass writes the state of the caches found in this map.
    m_run.inSync[row.clientId] = true;
    // The caller may already know that a cache failed. Its statuses are then all set to failed and
    // no item is built, so the cache is not contacted, but its entry in inSync remains and is
    // written as not in step.
    if (m_run.failedClients != nullptr &&
        std::find(m_run.failedClients->begin(), m_run.failedClients->end(), clientId) !=
            m_run.failedClients->end()) {
        m_run.inSync[row.clientId] = false;
        m_run.result = false;
        if (uaStatus != nullptr) {
            for (UASideStatus& side : uaStatus->sideStatuses) side.status = UASyncStatus_Failed;
            for (UAApplianceOSSideStatus& appliance : uaStatus->applianceStatuses)
                appliance.status = UASyncStatus_Failed;
        }
        if (SyncupCacheOutcome* outcome = SyncupOutcomeOf(m_run, clientId, name)) {
            outcome->failed = true;
            outcome->reasons.push_back("reported failed by the caller");
        }
        return CacheOutcome::Next;
    }
    // Both belong to one cache, while the driver handles many. Without the reset, a cache compared
    // earlier would hide that nothing was compared for this one, and its notes would appear in the
    // wrong reason.
    m_compared = false;
    m_notComparedNotes.clear();
    // Every item of the cache then syncs it.
    row.autoSyncWithHV = 1;
    m_log.DebugLvl(kFunction, 1, m_job,
                   "Setting Auto-Sync to enable because the SyncUp Flag is true");

    EVGui::PatchUAContentConfigs configs;
    UpdatePatches::QDApplianceOSInfoList appliances;
    if (!MakeAgent(row)->getPatchUAContentConfig(configs, appliances)) {
        m_log.DebugLvl(kFunction, 0, m_job,
                       "Failed to get the configured update agent content info");
        m_run.inSync[row.clientId] = false;
        if (SyncupCacheOutcome* outcome = SyncupOutcomeOf(m_run, clientId, name)) {
            outcome->failed = true;
            outcome->reasons.push_back("its content configuration cannot be read");
        }
        return CacheOutcome::Next;
    }
    std::vector<_SPVersion> sps;
    std::map<_SPVersion, std::set<int>> osMap;
    // `sps` lists the service packs to consider for each content entry, and `osMap` says for which
    // OS ids a service pack is configured. AddSideItems consults the map only for service packs
    // older than the central server's.
    QDUpdateAgent::GetSupportedSPs(sps, row.clientId, osMap, _SPVersion(m_hvVersion));
    if (NoServicePackKnown(row, name, configs, sps))
        return CacheOutcome::Next;

    // Comes before the sides, so the appliance item is the cache's first and goes out in the first
    // pass of QueueSyncupItems. The sides follow in later passes.
    if (AddApplianceItem(row, uaStatus, appliances) == CacheOutcome::Abort)
        return CacheOutcome::Abort;

    // Carried through all entries by reference. What remains after the loop is the status of the
    // last side looked at, or null, and it is attached to the additional-media item.
    UASideStatus* lastSideStatus = nullptr;
    std::vector<EVGui::PatchUAContentConfig> entries;
    configs.GetObjectList(EVGui::PatchUAContentConfigs::kConfigs, entries);
    for (const EVGui::PatchUAContentConfig& entry : entries) {
        if (AddSideItems(row, uaStatus, entry, sps, osMap, lastSideStatus) == CacheOutcome::Abort)
            return CacheOutcome::Abort;
    }
    // Additional media is sent only for the driver's own caller type, not for a push install, and
    // only when SetUp found the setting enabled.
    if (m_run.hvCacheProp->m_flag && m_callerType == SyncUpCaller_Own &&
        AddAdditionalMediaItem(row, lastSideStatus) == CacheOutcome::Abort)
        return CacheOutcome::Abort;

    // Has to follow every step that can set m_compared. Run earlier, it would fail caches that get
    // only appliance or additional media.
    FailWhenNothingCompared(row, name);
    WriteMissingMedia(name);
    return CacheOutcome::Next;
}

// Sorts the configured appliance OSes into those already valid, which are marked done, and those
// to be sent. However many are to be sent, they travel in a single item.
CacheOutcome SyncupDriver::AddApplianceItem(
    const AgentRow& row, UAStatus* uaStatus,
    const UpdatePatches::QDApplianceOSInfoList& appliances) {
    const auto clientId = static_cast<unsigned long>(row.clientId);
    std::vector<UpdatePatches::QDApplianceOSInfo> oses;
    appliances.GetObjectList(UpdatePatches::QDApplianceOSInfoList::kOSInfoList, oses);
    if (oses.empty())
        return CacheOutcome::Next;
    // An empty applianceStatuses list, or no status object at all, is how a push install says that
    // it does not need appliance media.
    if (m_callerType == SyncUpCaller_PushInstall &&
        (uaStatus == nullptr || uaStatus->applianceStatuses.empty())) {
        m_log.DebugLvl(kFunction, 1, m_job,
                       "Appliance cache sync is not required for synced by push install for the "
                       "client [%lu], skipping it.",
                       clientId);
        m_compared = true;  // what the push install needs of the cache is its caller's choice
        return CacheOutcome::Next;
    }
    m_log.DebugLvl(kFunction, 1, m_job, "Appliance cache will be synced for the client [%lu]",
                   clientId);
    m_compared = true;  // each appliance OS is found valid or sent
    UpdatePatches::QDApplianceOSInfoList toSync;
    for (const UpdatePatches::QDApplianceOSInfo& os : oses) {
        const auto type = static_cast<int>(os.GetIntOr(UpdatePatches::QDApplianceOSInfo::kType, 0));
        const std::string osName = os.GetStringOr(UpdatePatches::QDApplianceOSInfo::kName);
        if (QDUpdateAgent::IsApplianceOSValidForRC(row.clientId, type, osName)) {
            m_log.DebugLvl(kFunction, 1, m_job,
                           "Appliance cache for os [%s] is valid will be skipped for the client "
                           "[%lu]",
                           osName.c_str(), clientId);
            if (uaStatus == nullptr)
                continue;
            for (UAApplianceOSSideStatus& status : uaStatus->applianceStatuses) {
                // Type and name must both match, since that pair is also what the validity test
                // was given. Only the first matching status is marked.
                if (status.osInfo.GetIntOr(UpdatePatches::QDApplianceOSInfo::kType, 0) == type &&
                    status.osInfo.GetStringOr(UpdatePatches::QDApplianceOSInfo::kName) == osName) {
                    status.status = UASyncStatus_Done;
                    break;
                }
            }
        } else {
            m_log.DebugLvl(kFunction, 1, m_job,
                           "Appliance cache for os [%s] is invalid will be synced for the client "
                           "[%lu]",
                           osName.c_str(), clientId);
            toSync.AppendObject(UpdatePatches::QDApplianceOSInfoList::kOSInfoList, os);
        }
    }
    // If every OS was valid there is nothing to send and no item is made. The cache still counts
    // as compared.
    const auto* listed = toSync.GetObjectList(UpdatePatches::QDApplianceOSInfoList::kOSInfoList);
    if (listed == nullptr || listed->empty())
        return CacheOutcome::Next;
    std::unique_ptr<QDUpdateAgent> agent = MakeAgent(row);
    agent->SetProp();
    // Taken before MakeItem, which leaves `agent` null.
    const std::string name = agent->GetUAClientName();
    std::unique_ptr<SyncupUA> item = MakeItem(agent, SideApplianceMedia, nullptr, uaStatus);
    if (!item)
        return CacheOutcome::Abort;
    // Only the invalid OSes are handed over, so the item does not send again what was found valid.
    item->applianceOSList = toSync;
    m_run.items[row.clientId].push_back(std::move(item));
    m_log.DebugLvl(kFunction, 1, m_job,
                   "Added appliance media for Syncing up software cache on  [%s]", name.c_str());
    return CacheOutcome::Next;
}

// Takes one content entry, which stands for one OS, through all service packs. A side ends up
// held, refused with a note or queued as an item. Refusals do not fail the cache directly; they
// matter in FailWhenNothingCompared when no other side could be compared.
CacheOutcome SyncupDriver::AddSideItems(const AgentRow& row, UAStatus* uaStatus,
                                        const EVGui::PatchUAContentConfig& entry,
                                        const std::vector<_SPVersion>& sps,
                                        const std::map<_SPVersion, std::set<int>>& osMap,
                                        UASideStatus*& lastSideStatus) {
    using Config = EVGui::PatchUAContentConfig;
    const auto clientId = static_cast<unsigned long>(row.clientId);
    const int64_t kind = entry.GetIntOr(Config::kSyncPackages, 0);
    const auto osId = static_cast<int>(entry.GetIntOr(Config::kOsId, 0));
    const auto relId = static_cast<int>(entry.GetIntOr(Config::kRelId, 0));
    const std::string packages = entry.GetStringOr(Config::kPkgList);
    const auto osIdText = static_cast<unsigned long>(osId);
    // A stored entry may name an OS id this system does not know: no side of it can be synced
    // or reported by name.
    const char* osName = GetOSNameFromId(osId);
    if (osName == nullptr) {
        m_log.DebugLvl(kFunction, 0, m_job,
                       "Content entry of OSId [%lu] for client [%lu] names no known OS, skipping "
                       "it",
                       osIdText, clientId);
        return CacheOutcome::Next;
    }
    if (kind != kAllPackages && kind != kListedPackages) {
        m_log.DebugLvl(kFunction, 2, m_job,
                       "Package list for OSId [%lu] is empty skipping syncup for client [%lu], "
                       "package list [%s]",
                       osIdText, clientId, packages.c_str());
        return CacheOutcome::Next;
    }
    m_log.DebugLvl(kFunction, 1, m_job,
                   "Package list for OSId [%lu] is not empty launching syncup for client [%lu], "
                   "package list [%s]",
                   osIdText, clientId, packages.c_str());
    for (const _SPVersion& sp : sps) {
        // Release numbers and release ids are 5 apart: release 11 has id 16 and release 10 has id
        // 15. The sum is what the caller's side statuses and the release test below work with.
        const int sideRelId = sp.getReleaseVersion() + 5;
        const std::string folder = sp.getSPFolderNameStr();
        const char* side = folder.c_str();
        UASideStatus* sideStatus = nullptr;
        if (uaStatus != nullptr) {
            // A status belongs to the side only if release id, OS id and service pack all agree.
            // Without a match sideStatus stays null, which `mark` accepts silently.
            for (UASideStatus& candidate : uaStatus->sideStatuses) {
                if (candidate.releaseId == sideRelId && candidate.osId == osId &&
                    candidate.version.Compare(FullVersion(sp),
                                              FullVersion::eCompareSPTransaction) == 0) {
                    sideStatus = &candidate;
                    break;
                }
            }
        }
        // Set before any of the skips below, so a skipped side counts as the last one too. If that
        // side has no status, the value goes back to null even though an earlier side had one.
        lastSideStatus = sideStatus;
        auto mark = [&](int32_t status) {
            if (sideStatus != nullptr)
                sideStatus->status = status;
        };
        // A push install lists the sides it needs in its status object, so a side without a status
        // is not wanted. If there is no status object at all, nothing can be concluded from that
        // and the side is handled normally.
        if (m_callerType == SyncUpCaller_PushInstall && uaStatus != nullptr &&
            sideStatus == nullptr) {
            m_log.DebugLvl(kFunction, 2, m_job,
                           "Side [%s:%lu] Client [%lu] is not required for push update, skipping "
                           "syncup.",
                           side, osIdText, clientId);
            m_compared = true;  // the push install does not need the side
            continue;
        }
        // Both the entry's own release and the service pack's must be side-by-side ones. A service
        // pack of release 10 gives id 15 and is refused, one of release 11 gives id 16 and passes.
        // The log and the note name the entry's id if that one is too low, otherwise the service
        // pack's.
        if (!IsSideBySideRelease(relId) || !IsSideBySideRelease(sideRelId)) {
            m_log.DebugLvl(kFunction, 1, m_job,
                           "Side [%s:%lu] Rel[%d] Client [%lu] is skipped, as 10.0 and lower "
                           "releases syncup is not supported, please use Havrel cache instead.",
                           side, osIdText, !IsSideBySideRelease(relId) ? relId : sideRelId,
                           clientId);
            upd::agents::AddNote(
                m_notComparedNotes,
                upd::agents::UnsyncedReleaseNote(!IsSideBySideRelease(relId) ? relId : sideRelId));
            continue;
        }
        if (upd::agents::CompareServicePacks(m_hvVersion, FullVersion(sp),
                                             FullVersion::eCompareSPTransaction) > 0) {
            // Reached only if the central server is at a later service pack than this one. Such an
            // older side must be configured explicitly: if the map holds OS ids 3 and 5 for it, an
            // entry for 5 goes on and one for 7 is marked failed. The central server's own service
            // pack or a later one needs no entry in the map.
            const auto configured = osMap.find(sp);
            if (configured == osMap.end() || configured->second.count(osId) == 0) {
                m_log.DebugLvl(kFunction, 2, m_job,
                               "Side [%s:%lu] Client [%lu] is not supported, skipping syncup.",
                               side, osIdText, clientId);
                upd::agents::AddNote(m_notComparedNotes,
                                     upd::agents::OlderUnconfiguredNote(folder));
                mark(UASyncStatus_Failed);
                continue;
            }
        }
        // The side rows say what the cache holds as its last baseline reported it; a cache that
        // the same baseline found below the baseline lacks files of some side it holds, and
        // which one the rows cannot say; and a cache whose state is not compared (its last
        // baseline failed or compared nothing) may have changed since the rows were written.
        // Either way every side the central cache serves is synced: the cache is asked.
        if (QDUpdateAgent::IsSideValidInMultiCache(row.clientId, relId, sp, osId)) {
            // The held side is trusted only when the cache's recorded state is neither below the
            // baseline nor unknown. In those two states the code falls through, and the side still
            // has to pass the central cache test before it is queued.
            if (row.inSyncWithHV != BELOW_BASELINE && row.inSyncWithHV != BASELINE_UNKNOWN) {
                m_log.DebugLvl(kFunction, 2, m_job,
                               "Side [%s:%lu] Client [%lu] is valid, skipping syncup.", side,
                               osIdText, clientId);
                mark(UASyncStatus_Done);
                m_compared = true;
                continue;
            }
            m_log.DebugLvl(kFunction, 1, m_job,
                           row.inSyncWithHV == BELOW_BASELINE
                               ? "Side [%s:%lu] Client [%lu] is held, but the cache is below the "
                                 "baseline: proceeding for syncup."
                               : "Side [%s:%lu] Client [%lu] is held, but the cache's state is "
                                 "not compared: proceeding for syncup.",
                           side, osIdText, clientId);
        }
        // Checked after the remote cache's own state, so a side already held there is accepted
        // even if the central cache does not have it.
        if (!QDUpdateAgent::IsSideHeldByCentralCache(relId, sp, osId)) {
            m_log.DebugLvl(kFunction, 0, m_job,
                           "Side [%s:%lu] is invalid on HV, skipping syncup for the side for "
                           "client [%lu].",
                           side, osIdText, clientId);
            mark(UASyncStatus_Failed);
            // Missing media is reported to the caller only for entries with an explicit package
            // list. For entries that take all packages the side is marked failed and noted, but
            // not named in the text. The set keeps each OS name once per service pack.
            if (kind == kListedPackages)
                m_missingMedia[sp.ToStr(true)].insert(osName);
            upd::agents::AddNote(m_notComparedNotes, upd::agents::CentralCacheLacksNote(folder));
            continue;
        }
        m_log.DebugLvl(kFunction, 2, m_job,
                       "Side [%s:%lu] Client [%lu] is invalid, proceeding for syncup.", side,
                       osIdText, clientId);
        // The agent is tied to this one side by content, OS and service pack, so it cannot be
        // reused for the next side.
        std::unique_ptr<QDUpdateAgent> agent = MakeAgent(row);
        agent->setUAContent(entry);
        agent->setOSId(osId);
        agent->setSPToBeSynced(sp);
        agent->SetSyncRemoteKestrumServer(true);
        agent->SetProp();
        const std::string name = agent->GetUAClientName();
        // A side item reports through its own side status and gets no cache-wide status, the
        // reverse of the appliance and baseline items.
        std::unique_ptr<SyncupUA> item = MakeItem(agent, SideServicePackOS, sideStatus, nullptr);
        if (!item)
            return CacheOutcome::Abort;
        // The position in this list decides the pass in which the item is queued. The second side
        // of a cache waits until the other caches have had an item queued, because items of one
        // cache lock each other out.
        m_run.items[row.clientId].push_back(std::move(item));
        m_compared = true;
        m_log.DebugLvl(kFunction, 1, m_job,
                       "Added side [%s:%lu] for Syncing up software cache on  [%s]", side, osIdText,
                       name.c_str());
    }
    return CacheOutcome::Next;
}

// Queued without comparing anything first, yet it sets m_compared, so a cache that gets nothing
// but additional media is not failed as uncompared.
CacheOutcome SyncupDriver::AddAdditionalMediaItem(const AgentRow& row, UASideStatus* sideStatus) {
    m_log.DebugLvl(kFunction, 1, m_job, "Additional media will be synced for the client [%lu]",
                   static_cast<unsigned long>(row.clientId));
    std::unique_ptr<QDUpdateAgent> agent = MakeAgent(row);
    agent->SetProp();
    const std::string name = agent->GetUAClientName();
    // The last side status taken for the cache goes with the item (none is taken otherwise).
    std::unique_ptr<SyncupUA> item = MakeItem(agent, SideAdditionalMedia, sideStatus, nullptr);
    if (!item)
        return CacheOutcome::Abort;
    m_run.items[row.clientId].push_back(std::move(item));
    m_compared = true;
    m_log.DebugLvl(kFunction, 1, m_job,
                   "Added Additional media for Syncing up software cache on  [%s]", name.c_str());
    return CacheOutcome::Next;
}

// For a client rc1 with service pack text S lacking the OSes A and B this appends \"rc1 [S: A,
// B]\". Service packs and OS names come out sorted, because they are kept in a map and sets.
void SyncupDriver::WriteMissingMedia(const std::string& clientName) {
    for (const auto& [spText, osNames] : m_missingMedia) {
        std::string list;
        for (const std::string& os : osNames) {
            if (!list.empty())
                list += ", ";
            list += os;
        }
        // The caller's text grows across all caches of the run, so the separator depends on that
        // text and not on the position in this cache's map.
        if (!m_missingMediaReport.empty())
            m_missingMediaReport += ", ";
        m_missingMediaReport += CZuString::Format("{1} [{2}: {3}]", clientName, spText, list);
    }
    // Needed because the map is shared by all caches; otherwise the next one would be reported
    // with this cache's missing media.
    m_missingMedia.clear();
}

}  // namespace

// The selection is taken by value because the exported signature does so.
bool SyncupUpdateAgents(
    int32_t agentId, std::string& failedItems, std::string& missingMedia, uint64_t jobId, bool sync,
    SyncUpMode mode, bool /*unused1*/, bool selectOnly,
    std::list<uint64_t> selection,  // NOLINT(performance-unnecessary-value-param)
    std::list<uint64_t>* failedClients, AkamaiDownloadMap* cdnClients, bool /*unused2*/,
    std::list<UAStatus*>* statuses, SyncUpCallerType callerType, std::string requestText,
    int64_t* filesToSyncCount, QDPatchUpdateClnt* progressClient) {
    // This entry point offers no report, so the run fills a local one that is dropped on return.
    // The results reach the caller through the texts, lists and counters it passed.
    SyncupReport none;
    return SyncupUpdateAgentsWithReport(none, agentId, failedItems, missingMedia, jobId, sync, mode,
                                        selectOnly, selection, failedClients, cdnClients, statuses,
                                        callerType, std::move(requestText), filesToSyncCount,
                                        progressClient);
}

// The shortest of the reporting forms. It passes null for the live counts, which the dispatch
// takes to mean that none are kept.
bool SyncupUpdateAgentsWithReport(SyncupReport& report, int32_t agentId, std::string& failedItems,
                                  std::string& missingMedia, uint64_t jobId, bool sync,
                                  SyncUpMode mode, bool selectOnly,
                                  const std::list<uint64_t>& selection,
                                  std::list<uint64_t>* failedClients, AkamaiDownloadMap* cdnClients,
                                  std::list<UAStatus*>* statuses, SyncUpCallerType callerType,
                                  std::string requestText, int64_t* filesToSyncCount,
                                  QDPatchUpdateClnt* progressClient) {
    return SyncupUpdateAgentsWithReport(report, agentId, failedItems, missingMedia, jobId, sync,
                                        mode, selectOnly, selection, failedClients, cdnClients,
                                        statuses, callerType, std::move(requestText),
                                        filesToSyncCount, progressClient, nullptr);
}

// Adds the live counts and passes a default-constructed route. All the shorter forms end in the
// overload below, so the run and its error handling exist only once.
bool SyncupUpdateAgentsWithReport(SyncupReport& report, int32_t agentId, std::string& failedItems,
                                  std::string& missingMedia, uint64_t jobId, bool sync,
                                  SyncUpMode mode, bool selectOnly,
                                  const std::list<uint64_t>& selection,
                                  std::list<uint64_t>* failedClients, AkamaiDownloadMap* cdnClients,
                                  std::list<UAStatus*>* statuses, SyncUpCallerType callerType,
                                  std::string requestText, int64_t* filesToSyncCount,
                                  QDPatchUpdateClnt* progressClient, SyncupLiveCounts* live) {
    return SyncupUpdateAgentsWithReport(report, agentId, failedItems, missingMedia, jobId, sync,
                                        mode, selectOnly, selection, failedClients, cdnClients,
                                        statuses, callerType, std::move(requestText),
                                        filesToSyncCount, progressClient, live, SyncupRoute{});
}

bool SyncupUpdateAgentsWithReport(SyncupReport& report, int32_t agentId, std::string& failedItems,
                                  std::string& missingMedia, uint64_t jobId, bool sync,
                                  SyncUpMode mode, bool selectOnly,
                                  const std::list<uint64_t>& selection,
                                  std::list<uint64_t>* failedClients, AkamaiDownloadMap* cdnClients,
                                  std::list<UAStatus*>* statuses, SyncUpCallerType callerType,
                                  std::string requestText, int64_t* filesToSyncCount,
                                  QDPatchUpdateClnt* progressClient, SyncupLiveCounts* live,
                                  const SyncupRoute& route) {
    // Cleared before anything can fail, so a report object used again does not show the caches of
    // an earlier run.
    report.clear();
    // The entry is called by the update server's requests and by the suite's other libraries:
    // whatever goes wrong inside ends here, as a failed run.
    try {
        // Built inside the try block so that a failure in its constructor is caught as well. When
        // an exception leaves Run, the driver is destroyed on the way to the handler, which wipes
        // the clear passwords and releases the items still held in m_run.
        SyncupDriver driver(failedItems, missingMedia, jobId, sync, mode, failedClients, cdnClients,
                            statuses, callerType, std::move(requestText), filesToSyncCount,
                            progressClient, &report, live, route);
        return driver.Run(agentId, selectOnly, selection);
    } catch (const std::exception& e) {
        // The driver and its log are already gone here, so the message needs a log of its own.
        EvDebug log;
        log.DebugLvl(kFunction, 0, static_cast<long>(jobId), "The sync-up run failed: %s",
                     e.what());
    } catch (...) {
        EvDebug log;
        log.DebugLvl(kFunction, 0, static_cast<long>(jobId), "The sync-up run failed");
    }
    // Reached only after an exception. What was added to the caller's texts and lists up to then
    // stays there.
    return false;
}
