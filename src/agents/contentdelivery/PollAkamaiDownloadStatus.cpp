// The poller of the remote caches' downloads from the content delivery network: one status query
// to the central server every 5 seconds, each cache's outcome recorded once, the job's progress
// fed from the summed counters, and the job's reports cleared at the end.
#include "src/agents/contentdelivery/PollAkamaiDownloadStatus.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/ClientIds.h"
#include "platform/clock/Clock.h"
#include "platform/log/EvDebug.h"
#include "platform/log/FailureStep.h"
#include "platform/msg/classes/UpdatePatchesAkamai.h"
#include "platform/net/QdsAddress.h"
#include "platform/settings/QDPlatformInfo.h"
#include "platform/settings/SettingsNames.h"
#include "platform/suite/clients/DemangleHostName.h"
#include "platform/suite/clients/QDClient.h"
#include "platform/suite/packages/QDPatchUpdateClnt.h"
#include "src/db/reports/ContentDeliveryHandover.h"
#include "src/db/tables/PatchUpdateAgentInfo.h"
#include "src/download/datamanager/CPatchDataManagerHV.h"
#include "src/server/QDPatchesUpdateDBServer.h"
#include "src/server/remote/RemoteSettings.h"
#include "src/shared/jobs/CPatchDebug.h"
#include "src/shared/records/JobEventIds.h"

namespace {

using UpdatePatches::AkamaiDownloadReq;
using UpdatePatches::AkamaiDownloadResp;
using UpdatePatches::AkamaiDownloadStatusResp;

constexpr const char* kFn = "PollAkamaiDownloadStatus";
constexpr unsigned kPollIntervalMs = 5000;
// AkamaiDownloadReq operations.
constexpr int kQueryResults = 3;
constexpr int kClearResults = 4;
constexpr int kCentralPlatformType = 1;
// Without progress for this long the outstanding caches are given up (the sync-up time-out).
constexpr unsigned long kDefaultGiveUpSecs = 7200;

// One poll run: the central server's update server, the data manager that records the job sync
// statuses, the caches reported so far and the counters last reported to the progress client.
class DownloadPoll {
  public:
    DownloadPoll(AkamaiDownloadMap& downloads, QDPatchUpdateClnt* progress, bool& done,
                 int64_t jobId, SyncupRoute route)
        : m_route(std::move(route)),
          m_downloads(downloads),
          m_progress(progress),
          m_done(done),
          m_jobId(jobId),
          m_job(static_cast<long>(jobId)),
          m_sink(m_log),
          m_manager(m_sink, m_managerStatus) {}

    AkamaiDownloadPollEnd Run();

  private:
    bool Finished();
    bool HasEntries();
    std::string StatusHost();
    bool Query(AkamaiDownloadStatusResp& reply);
    // Records the results of the reply; true when something changed (a result or a counter).
    bool Record(const AkamaiDownloadStatusResp& reply);
    void RecordResult(int clientId, int resultCode);
    struct Counters {
        int64_t toDownload = 0;
        int64_t downloaded = 0;
    };
    bool ReportProgress(const std::map<int64_t, Counters>& counters);
    void GiveUpOutstanding();
    void ClearResults();

    const SyncupRoute m_route;
    AkamaiDownloadMap& m_downloads;
    QDPatchUpdateClnt* m_progress;
    bool& m_done;
    const int64_t m_jobId;
    const long m_job;
    EvDebug m_log;
    nPatchDownload::CPatchDebug m_sink;
    int m_managerStatus = 0;  // not tested: only the job sync statuses are written through it
    nPatchDownload::CPatchDataManagerHV m_manager;
    std::unique_ptr<CQDPatchesUpdateDBServer> m_server;
    std::set<uint64_t> m_reported;
    // Per cache (its client id) the highest counters seen, and the files downloaded reported.
    std::map<int64_t, Counters> m_highest;
    int64_t m_downloaded = 0;
};

// The central server as the poller reaches it: the mangled host name the settings give when they
// give one, else that of the central server's own client row (its network host name, name and
// session port), to which the sync-up driver sends the download requests themselves; so the
// status queries go where an operator set the central server's address ("upd-host settings set
// "central address"/"central port""), not to the default port of the machine's name.
std::string CentralServerHost() {
    std::string host;
    if (QDPlatformInfo::getString(platform::settings::kBaseSection,
                                  platform::settings::kHavrelHostNameMangledValue, host) == 1 &&
        !host.empty())
        return host;
    if (QDClient(platform::base::kCentralServerClientId).getNetworkHostnameMangled(host) == 0 &&
        !host.empty())
        return host;
    QDPlatformInfo::findHavrelHostNameMangled(host);
    return host;
}

// "HOST:PORT" of a mangled host name, the system's default port when it names none.
std::string Address(const std::string& mangled) {
    std::string host, client;
    unsigned port = 0;
    if (!DemangleHostName(mangled, host, client, port))
        return mangled;
    const unsigned shown = port != 0 ? port : platform::net::kQdsDefaultPort;
    return (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" +
           std::to_string(shown);
}

unsigned long GiveUpSecs() {
    const unsigned long minutes =
        upd::server::remote::ConfiguredMinutes(platform::settings::kSyncup10PlusTimeOutValue);
    return minutes != 0 ? minutes * 60 : kDefaultGiveUpSecs;
}

// A count of a reply: 0 when it is not set, or below 0 (no download has such a count).
int64_t SetCounter(const AkamaiDownloadResp& entry, int position) {
    int64_t value = 0;
    return entry.GetInt(position, value) && value > 0 ? value : 0;
}

// The sum of two counts of 0 or more, held at the largest number instead of passing it: a reply
// may list counts that no download has, and the progress is then full, never wrapped.
int64_t AddCounts(int64_t a, int64_t b) {
    int64_t sum = 0;
    return __builtin_add_overflow(a, b, &sum) ? std::numeric_limits<int64_t>::max() : sum;
}

AkamaiDownloadPollEnd DownloadPoll::Run() {
    m_log.DebugLvl(kFn, 1, m_job, "Akamai status poll Thread has started..");
    AkamaiDownloadPollEnd end;
    const std::string statusHost = StatusHost();
    end.where = Address(statusHost);
    if (m_route.direct)
        m_log.DebugLvl(kFn, 1, m_job,
                       "The status queries go where the download requests went: [%s]",
                       statusHost.c_str());
    m_server.reset(new (std::nothrow) CQDPatchesUpdateDBServer(
        statusHost.c_str(), 1, statusHost.c_str(), kCentralPlatformType, nullptr,
        static_cast<uint64_t>(m_jobId), kCentralPlatformType, false));
    if (!m_server) {
        m_log.DebugLvl(kFn, 0, m_job, "Failed to allocate memory");
        GiveUpOutstanding();
        end.kind = AkamaiDownloadPollEnd::Kind::QueryFailed;
        end.reason = "no memory for the status queries";
        return end;
    }
    const auto giveUpAfter = std::chrono::seconds(GiveUpSecs());
    auto giveUpAt = platform::clock::ScaledDeadline(giveUpAfter);
    while (!Finished()) {
        if (HasEntries()) {
            AkamaiDownloadStatusResp reply;
            if (!Query(reply)) {
                CZuString why;
                m_server->GetErrorMsg(why);
                m_log.DebugLvl(kFn, 0, m_job,
                               "Failed to receive XML response for AkamaiDownloadStatusResp");
                m_log.DebugLvl(kFn, 0, m_job, "The status query to [%s] failed: %s",
                               end.where.c_str(), why.c_str());
                GiveUpOutstanding();
                end.kind = AkamaiDownloadPollEnd::Kind::QueryFailed;
                end.reason = why.str();
                break;
            }
            if (Record(reply))
                giveUpAt = platform::clock::ScaledDeadline(giveUpAfter);
            if (std::chrono::steady_clock::now() >= giveUpAt) {
                // The caches given up fail for this reason, which is where the time ran out.
                platform::log::FailureStep step;
                m_log.DebugLvl(kFn, 0, m_job,
                               "No download report changed for [%lu] seconds; the remote caches "
                               "that have not reported are taken as not synced",
                               static_cast<unsigned long>(giveUpAfter.count()));
                step.Failed();
                GiveUpOutstanding();
                end.kind = AkamaiDownloadPollEnd::Kind::TimedOut;
                break;
            }
        } else {
            giveUpAt = platform::clock::ScaledDeadline(giveUpAfter);
        }
        ZUSLEEP_InTeRnAl(kPollIntervalMs);
    }
    // The outcomes are recorded by now: the clearing of the reports fails none of them.
    const platform::log::BestEffortStep clearing;
    ClearResults();
    return end;
}

// Where the status queries go: the central server, or on a direct route where the requests for
// the first cache of the map went (waiting until the driver has entered one, or has ended).
std::string DownloadPoll::StatusHost() {
    if (!m_route.direct)
        return CentralServerHost();
    uint64_t first = 0;
    while (first == 0) {
        {
            std::lock_guard<std::mutex> lock(AkamaiDownloadMapLock());
            if (!m_downloads.empty())
                first = m_downloads.begin()->first;
            else if (m_done)
                break;
        }
        if (first == 0)
            ZUSLEEP_InTeRnAl(kPollIntervalMs);
    }
    std::string cacheMangled;
    QDClient(static_cast<int>(first)).getNetworkHostnameMangled(cacheMangled);
    std::string central;
    return SyncupRouteTarget(m_route, central, cacheMangled);
}

// Every cache entered has reported and the host will enter no more.
bool DownloadPoll::Finished() {
    std::lock_guard<std::mutex> lock(AkamaiDownloadMapLock());
    return m_downloads.size() == m_reported.size() && m_done;
}

bool DownloadPoll::HasEntries() {
    std::lock_guard<std::mutex> lock(AkamaiDownloadMapLock());
    return !m_downloads.empty();
}

bool DownloadPoll::Query(AkamaiDownloadStatusResp& reply) {
    AkamaiDownloadReq request;
    request.SetUInt64(AkamaiDownloadReq::kJobId, static_cast<uint64_t>(m_jobId));
    request.SetInt(AkamaiDownloadReq::kOperation, kQueryResults);
    return m_server->SendAndReceiveAkamaiStatusReq(&request, &reply);
}

bool DownloadPoll::Record(const AkamaiDownloadStatusResp& reply) {
    std::vector<AkamaiDownloadResp> entries;
    if (!reply.GetObjectList(AkamaiDownloadStatusResp::kDownloadStatus, entries) || entries.empty())
        return false;
    bool changed = false;
    std::map<int64_t, Counters> counters;
    for (const AkamaiDownloadResp& entry : entries) {
        Counters& cache = counters[entry.GetIntOr(AkamaiDownloadResp::kUAClientId, 0)];
        cache.toDownload =
            AddCounts(cache.toDownload, SetCounter(entry, AkamaiDownloadResp::kFilesToDownload));
        cache.downloaded =
            AddCounts(cache.downloaded, SetCounter(entry, AkamaiDownloadResp::kFilesDownloaded));
    }
    for (const AkamaiDownloadResp& entry : entries) {
        if (!entry.isSet(AkamaiDownloadResp::kResultCode))
            continue;
        const int clientId = static_cast<int>(entry.GetIntOr(AkamaiDownloadResp::kUAClientId, 0));
        // A report that names no cache (no id, or one no cache can have) cannot be recorded.
        if (clientId <= 0) {
            m_log.DebugLvl(kFn, 1, m_job,
                           "Ignoring a download result without a valid client id [%d]", clientId);
            continue;
        }
        if (m_reported.count(static_cast<uint64_t>(clientId)) != 0)
            continue;
        RecordResult(clientId,
                     static_cast<int>(entry.GetIntOr(AkamaiDownloadResp::kResultCode, 0)));
        changed = true;
    }
    return ReportProgress(counters) || changed;
}

// One cache's final outcome: the map, the job sync status and the cache's row.
void DownloadPoll::RecordResult(int clientId, int resultCode) {
    int state = 0;
    int packageStatus = 0;
    int baseline = 0;
    if (resultCode == 0) {
        m_log.DebugLvl(kFn, 1, m_job, "UA with client Id[%d] is Successfully synced.", clientId);
        state = upd::events::kEventInSync;
        packageStatus = 1;
        baseline = 1;
    } else {
        m_log.DebugLvl(kFn, 1, m_job, "Error [%d] Occurred while syncing UA with client Id[%d]",
                       resultCode, clientId);
        state = upd::events::kEventNotInSync;
        packageStatus = 0;
        baseline = 2;
    }
    {
        std::lock_guard<std::mutex> lock(AkamaiDownloadMapLock());
        m_downloads[static_cast<uint64_t>(clientId)] = static_cast<uint32_t>(state);
    }
    m_reported.insert(static_cast<uint64_t>(clientId));
    int flag = upd::db::kContentDeliveryFlag;
    m_manager.SetRCSyncStatus(static_cast<int>(m_jobId), clientId, &state, &flag);

    PatchUpdateAgentInfo table(nullptr);
    table.setWhere("clientId = %d", clientId);
    if (table.rowUpdate("PackageStatus = %d, InSyncWithHV = %d", packageStatus, baseline) != 0)
        m_log.DebugLvl(kFn, 0, m_job,
                       "Failed to set [PackageStatus and InSyncWithHV] flag for updateAgent with "
                       "ID [%d] to [%d][%d]",
                       clientId, packageStatus, baseline);
}

// Reports how far the counters grew since the previous reports. Each cache's counters are
// compared with the highest this poll has seen of that cache, so a report that leaves the list or
// shrinks reports nothing and is not counted again when it comes back: the job's progress never
// goes back and never counts a file twice. True when a counter grew.
bool DownloadPoll::ReportProgress(const std::map<int64_t, Counters>& counters) {
    int64_t moreToDownload = 0;
    int64_t moreDownloaded = 0;
    for (const auto& [clientId, now] : counters) {
        Counters& seen = m_highest[clientId];
        if (now.toDownload > seen.toDownload) {
            moreToDownload = AddCounts(moreToDownload, now.toDownload - seen.toDownload);
            seen.toDownload = now.toDownload;
        }
        if (now.downloaded > seen.downloaded) {
            moreDownloaded = AddCounts(moreDownloaded, now.downloaded - seen.downloaded);
            seen.downloaded = now.downloaded;
        }
    }
    if (moreToDownload == 0 && moreDownloaded == 0)
        return false;
    if (m_progress != nullptr) {
        if (moreToDownload > 0) {
            const long long previous = m_progress->getTotalFilesToDownload();
            m_progress->setTotalFilesToDownload(AddCounts(previous, moreToDownload));
            m_log.DebugLvl(kFn, 8, m_job,
                           "set files to download [%lld], previously Total files to download "
                           "[%lld]",
                           static_cast<long long>(moreToDownload), previous);
        }
        if (moreDownloaded > 0) {
            // What the progress client holds stops at the largest number too.
            const long long held = m_progress->getFilesDownloaded();
            const long long room = std::numeric_limits<int64_t>::max() - std::max(held, 0LL);
            m_progress->addFilesDownloaded(std::min<long long>(moreDownloaded, room));
            m_log.DebugLvl(kFn, 8, m_job, "Add files count [%lld], previously transferred [%lld]",
                           static_cast<long long>(moreDownloaded),
                           static_cast<long long>(m_downloaded));
        }
        m_progress->sendUpdate();
    }
    m_downloaded = AddCounts(m_downloaded, moreDownloaded);
    return true;
}

// Every cache of the map that has not reported is taken as not synced (job sync status only:
// its row keeps what the request left).
void DownloadPoll::GiveUpOutstanding() {
    std::vector<int> outstanding;
    {
        std::lock_guard<std::mutex> lock(AkamaiDownloadMapLock());
        for (auto& [clientId, state] : m_downloads) {
            if (m_reported.count(clientId) != 0)
                continue;
            state = upd::events::kEventNotInSync;
            m_reported.insert(clientId);
            outstanding.push_back(static_cast<int>(clientId));
        }
    }
    for (int clientId : outstanding) {
        int state = upd::events::kEventNotInSync;
        int flag = upd::db::kContentDeliveryFlag;
        m_manager.SetRCSyncStatus(static_cast<int>(m_jobId), clientId, &state, &flag);
    }
}

void DownloadPoll::ClearResults() {
    AkamaiDownloadReq request;
    request.SetUInt64(AkamaiDownloadReq::kJobId, static_cast<uint64_t>(m_jobId));
    request.SetInt(AkamaiDownloadReq::kOperation, kClearResults);
    if (m_server && m_server->SendAndReceiveAkamaiStatusReq(&request, nullptr))
        m_log.DebugLvl(kFn, 1, m_job, "Successfully to cleared AkamaiDownloadStatus");
    else
        m_log.DebugLvl(kFn, 0, m_job, "Failed to clear AkamaiDownloadStatus");
}

}  // namespace

AkamaiDownloadPollEnd PollAkamaiDownloadStatusAt(AkamaiDownloadMap* downloads,
                                                 QDPatchUpdateClnt* progress, bool* done,
                                                 int64_t jobId, const SyncupRoute& route) {
    AkamaiDownloadPollEnd end;
    if (downloads == nullptr || done == nullptr) {
        EvDebug log;
        log.DebugLvl(kFn, 0, static_cast<long>(jobId),
                     "No content-delivery map or done flag given; nothing is polled");
        end.kind = AkamaiDownloadPollEnd::Kind::QueryFailed;
        end.reason = "no content-delivery map or done flag given";
        return end;
    }
    std::unique_ptr<DownloadPoll> poll(new (std::nothrow)
                                           DownloadPoll(*downloads, progress, *done, jobId, route));
    if (!poll) {
        EvDebug log;
        log.DebugLvl(kFn, 0, static_cast<long>(jobId), "Failed to allocate memory");
        end.kind = AkamaiDownloadPollEnd::Kind::QueryFailed;
        end.reason = "no memory for the poll";
        return end;
    }
    return poll->Run();
}

void PollAkamaiDownloadStatus(AkamaiDownloadMap* downloads, QDPatchUpdateClnt* progress,
                              bool* /*unused*/, bool* done, int64_t jobId) {
    PollAkamaiDownloadStatusAt(downloads, progress, done, jobId, SyncupRoute{});
}
