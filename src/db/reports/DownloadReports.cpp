#include "src/db/reports/DownloadReports.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/time/FXTime.h"
#include "platform/db/DBStatus.h"
#include "platform/db/connection/DBtran.h"
#include "platform/dbcatalog/schema/DownloadReportStatements.h"
#include "platform/log/EvDebug.h"
#include "platform/msg/classes/UpdatePatchesAkamai.h"
#include "platform/settings/NumberSetting.h"
#include "platform/settings/SettingsNames.h"
#include "platform/suite/SuiteQuery.h"
#include "src/db/reports/ContentDeliveryHandover.h"
#include "src/db/reports/DownloadReportRecord.h"
#include "src/db/reports/DownloadReportRows.h"

namespace {

using upd::db::DownloadReportRecord;
using UpdatePatches::AkamaiDownloadResp;
namespace rows = upd::db::reports;

constexpr const char* kSetFn = "SetAkamaiDownloadStatus";

// One change of the reports: a transaction in which no other writer of the table runs (SQLite's
// transaction takes the write lock; on PostgreSQL the table is locked against other writers, so a
// merge never works from a row another writer is changing). Rolled back unless committed.
class ReportsChange {
  public:
    bool Begin(std::string& why) {
        if (m_tran.startTran() != 0) {
            why = "cannot start a database transaction: " + m_tran.getLastError();
            return false;
        }
        platform::suite::SuiteQuery query("DownloadReports", &m_tran);
        if (m_tran.engine() == platform::db::DBEngine::PostgreSQL &&
            query.Exec(platform::db::schema::LockDownloadReportsSql(), {}) !=
                platform::db::DB_SUCCESS) {
            why = "cannot lock the download reports: " + query.error();
            return false;
        }
        return true;
    }
    bool Commit(std::string& why) {
        if (m_tran.commitTran() != 0) {
            why = "cannot commit the download reports: " + m_tran.getLastError();
            return false;
        }
        return true;
    }
    DBtran* tran() { return &m_tran; }

  private:
    DBtran m_tran;
};

// The rows one cache may keep: the setting shared out among the registered remote caches, at
// least one each.
bool ShareOfLimit(DBtran* tran, long long& share, long long& limit, long long& caches,
                  std::string& why) {
    limit = platform::settings::NumberSetting<long long>(
        platform::settings::kUpdateFlagsSection,
        platform::settings::kMaxContentDeliveryReportsValue, 1, kMaxDownloadReportsLimit,
        kDefaultMaxDownloadReports);
    if (!rows::CountRemoteCaches(tran, caches, why))
        return false;
    share = std::max(1LL, limit / std::max(1LL, caches));
    return true;
}

// Whether the client's report for the job may be dropped: only when losing it loses nothing a
// job waits for, that is when the job no longer waits for the client's outcome (the poller recorded
// it, or the job holds no content-delivery handover of the client). The poller reads the reports
// without removing them, so an ended report it has read and one it has not look alike; only the
// handover tells them apart. False with the reason when the handover cannot be read.
bool MayDrop(DBtran* tran, const DownloadReportRecord& record, bool& mayDrop, std::string& why) {
    const upd::db::Handover handover =
        upd::db::ReadHandover(tran, record.jobId, record.clientId, why);
    mayDrop =
        handover == upd::db::Handover::OutcomeTaken || handover == upd::db::Handover::NotHanded;
    return handover != upd::db::Handover::Unreadable;
}

// Why the client's share has no room: its reports are all of downloads under way, or of ended
// downloads whose jobs (`waiting`, oldest first) still wait for them.
std::string NoRoomReason(int clientId, long long kept, long long share, long long limit,
                         long long caches, const std::vector<long long>& waiting) {
    std::string why = "client [" + std::to_string(clientId) + "] keeps " + std::to_string(kept) +
                      " download report(s), its share of the limit (" + std::to_string(share) +
                      " of " + std::to_string(limit) + " among " + std::to_string(caches) +
                      " remote cache(s), setting " + platform::settings::kUpdateFlagsSection + "/" +
                      platform::settings::kMaxContentDeliveryReportsValue +
                      "), and none of a download that has ended";
    if (waiting.empty())
        return why;
    return why + " whose job no longer waits for its outcome (" + std::to_string(waiting.size()) +
           " ended download(s) not taken by their job yet, the oldest of job [" +
           std::to_string(waiting.front()) + "])";
}

// Makes room for one more row of the client within its share: while its share is full, drops the
// client's own report of the download that ended longest ago among those no job waits for any
// more (MayDrop). False with the reason when none is left to drop.
bool MakeRoom(EvDebug& log, DBtran* tran, int clientId, std::string& why) {
    long long share = 0, limit = 0, caches = 0, kept = 0;
    if (!ShareOfLimit(tran, share, limit, caches, why) ||
        !rows::CountClientRecords(tran, clientId, kept, why))
        return false;
    if (kept < share)
        return true;
    std::vector<DownloadReportRecord> ended;
    if (!rows::EndedRecordsOldestFirst(tran, clientId, ended, why))
        return false;
    std::vector<long long> waiting;
    for (auto it = ended.begin(); kept >= share; ++it) {
        if (it == ended.end()) {
            why = NoRoomReason(clientId, kept, share, limit, caches, waiting);
            return false;
        }
        bool mayDrop = false;
        if (!MayDrop(tran, *it, mayDrop, why))
            return false;
        if (!mayDrop) {
            waiting.push_back(it->jobId);
            continue;
        }
        long long removed = 0;
        if (!rows::DeleteRecord(tran, it->jobId, clientId, removed, why))
            return false;
        log.DebugLvl(kSetFn, 1,
                     "Dropped the download report of client [%d] for job [%lld], whose download "
                     "has ended, to keep the client within its share of [%lld] report(s)",
                     clientId, it->jobId, share);
        kept -= std::max(1LL, removed);
    }
    return true;
}

// The checks and the write of one report, on `tran`.
bool TakeReport(EvDebug& log, DBtran* tran, long long jobId, int clientId,
                const AkamaiDownloadResp& report, DownloadReportRecord& merged, bool& isNew,
                std::string& why) {
    why = upd::db::HandoverRefusal(tran, jobId, clientId);
    if (!why.empty())
        return false;
    std::optional<DownloadReportRecord> kept;
    if (!rows::ReadRecord(tran, jobId, clientId, kept, why))
        return false;
    isNew = !kept;
    merged = kept.value_or(DownloadReportRecord{.jobId = jobId, .clientId = clientId});
    bool failureStands = false;
    if (!upd::db::MergeReport(report, merged, failureStands, why))
        return false;
    if (failureStands)
        log.DebugLvl(kSetFn, 1,
                     "Client [%d] reported success for job [%lld] after a failure [%lld]; the "
                     "failure stands",
                     clientId, jobId, static_cast<long long>(merged.resultCode));
    merged.reportedAt = FXTime::GetUnixTime();
    if (isNew && !MakeRoom(log, tran, clientId, why))
        return false;
    return rows::WriteRecord(tran, merged, !isNew, why);
}

}  // namespace

bool SetAkamaiDownloadStatus(long long jobId, int clientId, const AkamaiDownloadResp& report,
                             std::string& why) {
    EvDebug log;
    ReportsChange change;
    DownloadReportRecord merged;
    bool isNew = false;
    if (!change.Begin(why) ||
        !TakeReport(log, change.tran(), jobId, clientId, report, merged, isNew, why) ||
        !change.Commit(why)) {
        log.DebugLvl(kSetFn, 0, "The download report of client [%d] for job [%lld] is not kept: %s",
                     clientId, jobId, why.c_str());
        return false;
    }
    const std::string counts = upd::db::CountsText(merged);
    if (isNew)
        log.DebugLvl(kSetFn, 2,
                     "Appened client [%d], jobId[%lld] to cached baseline list. Kept: %s", clientId,
                     jobId, counts.c_str());
    else
        log.DebugLvl(kSetFn, 2, "Already existing client = [%d], jobId [%lld]. Kept: %s", clientId,
                     jobId, counts.c_str());
    return true;
}

bool SetAkamaiDownloadStatus(long long jobId, int clientId, AkamaiDownloadResp& report) {
    std::string why;
    return SetAkamaiDownloadStatus(jobId, clientId, static_cast<const AkamaiDownloadResp&>(report),
                                   why);
}

bool FindAkamaiDownloadStatus(long long jobId, int clientId, AkamaiDownloadResp& out) {
    std::optional<DownloadReportRecord> kept;
    std::string why;
    if (!rows::ReadRecord(nullptr, jobId, clientId, kept, why) || !kept)
        return false;
    out = upd::db::MessageOf(*kept);
    return true;
}

bool GetAkamaiDownloadStatus(long long jobId, int clientId, AkamaiDownloadResp& out) {
    static const char* const kFn = "GetAkamaiDownloadStatus";
    EvDebug log;
    ReportsChange change;
    std::optional<DownloadReportRecord> kept;
    std::string why;
    if (!change.Begin(why) || !rows::ReadRecord(change.tran(), jobId, clientId, kept, why)) {
        log.DebugLvl(kFn, 0, "Cannot read the download report of client [%d], jobId [%lld]: %s",
                     clientId, jobId, why.c_str());
        return false;
    }
    if (!kept) {
        log.DebugLvl(kFn, 10, "No status found for client = [%d], jobId [%lld]", clientId, jobId);
        return false;
    }
    // A final report (the download has ended) is handed out once.
    long long removed = 0;
    if (kept->ended && (!rows::DeleteRecord(change.tran(), jobId, clientId, removed, why) ||
                        !change.Commit(why))) {
        log.DebugLvl(kFn, 0,
                     "Cannot remove the final download report of client [%d], jobId [%lld]: %s",
                     clientId, jobId, why.c_str());
        return false;
    }
    log.DebugLvl(kFn, 10, "Found downloadStatus for client = [%d], jobId [%lld]", clientId, jobId);
    out = upd::db::MessageOf(*kept);
    return true;
}

bool GetAkamaiDownloadStatusList(long long jobId, UpdatePatches::AkamaiDownloadStatusResp& out) {
    static const char* const kFn = "GetAkamaiDownloadStatusList";
    EvDebug log;
    std::vector<DownloadReportRecord> records;
    std::string why;
    if (!rows::ReadJobRecords(nullptr, jobId, records, why)) {
        log.DebugLvl(kFn, 0, "Cannot read the download reports of job [%lld]: %s", jobId,
                     why.c_str());
        return false;
    }
    std::vector<AkamaiDownloadResp> reports;
    for (const DownloadReportRecord& record : records) {
        log.DebugLvl(kFn, 10, "Found downloadStatus for client = [%d], jobId [%lld]",
                     record.clientId, jobId);
        reports.push_back(upd::db::MessageOf(record));
    }
    if (!reports.empty())
        out.SetObjectList(UpdatePatches::AkamaiDownloadStatusResp::kDownloadStatus, reports);
    return true;
}

bool ClearAkamaiDownloadStatus(long long jobId) {
    static const char* const kFn = "ClearAkamaiDownloadStatus";
    EvDebug log;
    ReportsChange change;
    std::vector<int> clients;
    std::string why;
    if (!change.Begin(why) || !rows::DeleteJobRecords(change.tran(), jobId, clients, why) ||
        !change.Commit(why)) {
        log.DebugLvl(kFn, 0, "Cannot clear the download reports of job [%lld]: %s", jobId,
                     why.c_str());
        return false;
    }
    for (int clientId : clients)
        log.DebugLvl(kFn, 10, "Cleared downloadStatus for client = [%d], jobId [%lld]", clientId,
                     jobId);
    return true;
}

bool ClearAkamaiDownloadStatusOfClient(long long jobId, int clientId) {
    static const char* const kFn = "ClearAkamaiDownloadStatus";
    EvDebug log;
    long long cleared = 0;
    std::string why;
    if (!rows::DeleteRecord(nullptr, jobId, clientId, cleared, why)) {
        log.DebugLvl(kFn, 0, "Cannot clear the download report of client [%d], jobId [%lld]: %s",
                     clientId, jobId, why.c_str());
        return false;
    }
    if (cleared != 0)
        log.DebugLvl(kFn, 10, "Cleared downloadStatus for client = [%d], jobId [%lld]", clientId,
                     jobId);
    return true;
}
