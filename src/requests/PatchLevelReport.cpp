// A client's patch-level report: checked against the session, stored, and answered.
#include "src/requests/PatchLevelReport.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/base/ClientIds.h"
#include "platform/base/ReleaseLayout.h"
#include "platform/db/connection/DBtran.h"
#include "platform/log/LogLineFold.h"
#include "platform/net/CQdNetwork.h"
#include "platform/suite/clients/ClientProperties.h"
#include "platform/suite/clients/QDClient.h"
#include "platform/xdr/QDSPRecords.h"
#include "platform/xdr/qdsDatabuf_v2.h"
#include "src/db/lookups/JobStatusLookups.h"
#include "src/server/JobStatusReporting.h"
#include "src/server/QDPatchesUpdateDBServer.h"
#include "src/server/ReportClientFacts.h"
#include "src/server/ReportStoreGate.h"
#include "src/server/ServerSettings.h"
#include "src/server/StoredReport.h"
#include "src/shared/catalog/LegacyPackageIds.h"
#include "src/shared/catalog/OSTypeLookups.h"
#include "src/shared/records/BaselineStatus.h"

using platform::base::IsLegacyRelease;

namespace {

using platform::base::kCentralServerClientId;
constexpr int kBelowBaseline = 2;
constexpr int kReplyStored = 0;
constexpr int kReplyNotStored = 1;
constexpr int kReplyBelowBaseline = 100;
// Packages one report may list: a client reports each package it has installed, a few dozen at
// most. A report far longer is refused before anything is stored: stored, it would hold the
// database's writer for seconds and hold back every other client's report.
constexpr uint32_t kMostReportedPackages = 4096;
// The report's lines per package: the first few whole, then one line per this many with a count.
constexpr std::size_t kWholePackageLines = 20;
constexpr std::size_t kPackageLinesPerCount = 1000;
// The reply is built in a buffer of the server's send-buffer size, of which the data buffer may
// use one byte less. Only the reply record is read from it (it is encoded apart), so only the
// record starts zeroed: the rest is never read.
constexpr std::size_t kReplyBufferSize = 65489;
constexpr std::size_t kReplyCapacity = 65488;

const char* OrEmpty(const char* text) {
    return text != nullptr ? text : "";
}

bool EqualsNoCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

// The SIM package id a report of a newer client gives as text: a positive decimal number, else 0.
int PackageIdFromText(const char* text) {
    if (text == nullptr || *text == '\0')
        return 0;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || value <= 0 || value > 0x7FFFFFFF)
        return 0;
    return static_cast<int>(value);
}

// The report's lines, of every step of its store, carry the name they always carried.
constexpr const char* kStoreFunction = "CQDPatchesUpdateDBServer::setPatchInfoInDB";

// The report's transaction, shared by its packages: each package is one statement, undone alone
// when it fails (a savepoint of its own), so that the packages stored before a failing one stay
// and the others go on. Rolled back when the store leaves without committing.
class ReportTransaction {
  public:
    ReportTransaction() = default;
    ~ReportTransaction() {
        if (m_tran && m_tran->isStarted())
            m_tran->rollbackTran();
    }
    ReportTransaction(const ReportTransaction&) = delete;
    ReportTransaction& operator=(const ReportTransaction&) = delete;

    // Starts the transaction; false with the engine's error otherwise (the packages then take a
    // transaction each).
    bool Start(std::string& error) {
        m_tran = std::make_unique<DBtran>();
        m_tran->setStatementSavepoints(true);
        if (m_tran->startTran() != 0) {
            error = m_tran->getLastError();
            m_tran.reset();
            return false;
        }
        return true;
    }
    // The started transaction, or null.
    DBtran* get() { return m_tran.get(); }
    bool Commit(std::string& error) {
        if (m_tran->commitTran() != 0) {
            error = m_tran->getLastError();
            m_tran->rollbackTran();
            return false;
        }
        return true;
    }

  private:
    std::unique_ptr<DBtran> m_tran;
};

// Why a report is refused before anything of it is stored; empty when it is not. Every lookup of a
// report goes by the client name it carries: a session may report only for the client its
// certificate names. (A caller in process has no session.)
CZuString ReportRefusal(const QDSP_RemoteSPUpdateReq80& request, CQdNetwork* network) {
    const std::string claimed = OrEmpty(request.clientName);
    if (network != nullptr) {
        const std::string authenticated = network->GetRemoteClientName();
        if (claimed.empty() || !EqualsNoCase(claimed, authenticated))
            return CZuString::Format(
                "The report names client [{1}] but the session belongs to client [{2}]; it was "
                "not stored",
                claimed, authenticated);
    }
    if (request.packageCount > kMostReportedPackages)
        return CZuString::Format(
            "The report of client [{1}] lists {2} packages, more than the {3} one report may "
            "list; it was not stored",
            claimed, static_cast<uint64_t>(request.packageCount),
            static_cast<uint64_t>(kMostReportedPackages));
    return CZuString();
}

}  // namespace

bool CQDPatchesUpdateDBServer::replywithprocessing(QDSP_RemoteSPUpdateReq80* request) {
    static const char* const kFunction = "CQDPatchesUpdateDBServer::replywithprocessing";
    const long job = static_cast<long>(m_jobId);
    const std::unique_ptr<unsigned char[]> storage(new unsigned char[kReplyBufferSize]);
    std::memset(storage.get(), 0, sizeof(QDSP_RemoteSPUpdateRsp));
    qdsDatabuf_v2 reply;
    reply.AttachExternal(storage.get(), kReplyCapacity, sizeof(QDSP_RemoteSPUpdateRsp));
    QDSP_RemoteSPUpdateRsp* answer = reply.Record<QDSP_RemoteSPUpdateRsp>();
    m_log.DebugLvl(kFunction, 1, job, "Processing message <%s>", "QDSP_RemoteSPUpdateReq80");

    const std::string peer = m_network != nullptr ? m_network->GetPeerName() : std::string();
    // The reply to a request without data logs a failed send with a blank after "Error:"; every
    // other reply without one.
    auto send = [&](const char* function, bool emptyRequest) {
        const char* failed = emptyRequest ? "Failed to send message <%lx> to <%s>. Error: %s"
                                          : "Failed to send message <%lx> to <%s>. Error:%s";
        if (m_network == nullptr) {
            m_log.DebugLvl(function, 0, job, failed,
                           static_cast<unsigned long>(QDSP_MSG_REMOTE_SP_UPDATE_RSP), peer.c_str(),
                           "no session");
            return false;
        }
        bool timedOut = false;
        const CZuError error =
            m_network->SendXDRMessage(QDSP_MSG_REMOTE_SP_UPDATE_RSP, &reply, 0, -1, &timedOut);
        if (error.IsError()) {
            m_log.DebugLvl(function, 0, job, failed,
                           static_cast<unsigned long>(QDSP_MSG_REMOTE_SP_UPDATE_RSP), peer.c_str(),
                           error.GetErrorText().c_str());
            return false;
        }
        return true;
    };

    std::string errorText;
    if (request == nullptr) {
        m_log.DebugLvl(kFunction, 0, job, "No data in the message <%s>",
                       "QDSP_RemoteSPUpdateReq80");
        m_errorText = "Null receive data buffer";
        errorText = m_errorText.str();
        answer->errorText = errorText.data();
        answer->status = kReplyNotStored;
        send(kFunction, true);
        return false;
    }

    const std::string claimed = OrEmpty(request->clientName);
    const CZuString refusal = ReportRefusal(*request, m_network.get());
    if (!refusal.IsEmpty()) {
        m_errorText = refusal;
        m_log.DebugLvl(kFunction, 0, job, "%s", m_errorText.c_str());
        errorText = m_errorText.str();
        answer->errorText = errorText.data();
        answer->status = kReplyNotStored;
        m_log.DebugLvl(kFunction, 1, job, "Reply back to the client");
        return send(kFunction, false);
    }

    m_log.DebugLvl(kFunction, 1, job, "Calling setPatchInfoInDB function");
    const upd::server::StoredReport outcome = StorePatchReport(*request);
    // The central server's own report lets the updates waiting in its staging cache in, before
    // its reply.
    ConvertStagedCacheAfterReport(outcome);
    const bool stored = outcome.stored;
    if (stored) {
        answer->errorText = nullptr;
        answer->status = kReplyStored;
    } else {
        errorText = m_errorText.str();
        answer->errorText = errorText.data();
        answer->status = kReplyNotStored;
    }

    // A newer client that is below the baseline is told so, whether or not every package was
    // stored; the text of a failure goes with it.
    QDClient client(claimed.c_str(), false);
    if (!client.exists())
        m_log.DebugLvl(kFunction, 0, job, "Error getting client id for %s, using client name %s",
                       OrEmpty(request->clientHost), claimed.c_str());
    int releaseId = 0;
    if (client.exists() && client.getReleaseId(releaseId) == 0 && !IsLegacyRelease(releaseId)) {
        _BaselineStatus status;
        GetUpdateStatus(static_cast<uint64_t>(client.getClientId()), status, true);
        answer->status = upd::requests::PatchReportReplyStatus(stored, releaseId, status.m_status);
    }

    m_log.DebugLvl(kFunction, 1, job, "Reply back to the client");
    return send(kFunction, false);
}

bool CQDPatchesUpdateDBServer::setPatchInfoInDB(QDSP_RemoteSPUpdateReq80& request) {
    const upd::server::StoredReport outcome = StorePatchReport(request);
    ConvertStagedCacheAfterReport(outcome);
    return outcome.stored;
}

upd::server::StoredReport CQDPatchesUpdateDBServer::StorePatchReport(
    QDSP_RemoteSPUpdateReq80& request) {
    // The server works for the report's job from here on: the members the store calls, and the
    // server's calls after it, log with it.
    m_jobId = request.jobId > 0 ? static_cast<uint64_t>(request.jobId) : 0;
    upd::server::ReportRun run{.job = static_cast<long>(m_jobId), .errorText = CZuString()};
    const upd::server::StoredReport outcome = StoreReportInRun(request, run);
    // The text of the report's last refusal ("" when none) is the server's error text, which the
    // reply and the callers read.
    m_errorText = run.errorText;
    return outcome;
}

upd::server::StoredReport CQDPatchesUpdateDBServer::StoreReportInRun(
    const QDSP_RemoteSPUpdateReq80& request, upd::server::ReportRun& run) {
    upd::server::StoredReport outcome;
    outcome.job = run.job;

    // The database work of the report, up to its version string and summary, takes a slot among
    // the reports storing at once; it is given back when the store ends.
    upd::server::ReportStoreSlot slot;
    upd::server::ReportClientFacts client = LookUpReportingClient(request, run);
    const int clientId = client.clientId;
    if (client.releaseId == 0) {
        // Status 1 says the report was not stored and its text why: a client the instance has
        // not registered (or whose row names no release) is named in it.
        m_log.DebugLvl(kStoreFunction, 0, run.job, "Failed to get release Id of client [%lu]",
                       static_cast<unsigned long>(clientId));
        run.errorText = CZuString::Format("Failed to get release Id of client [{1}]",
                                          OrEmpty(request.clientName));
        return outcome;
    }

    outcome.stored = StoreReportedPackages(request, client, run);
    if (clientId != 0 && request.jobId > 0)
        StoreReportedJobStatus(request, clientId, run);

    // The version strings and the installed-update summary share one writer's turn.
    bool versionStored = false;
    bool summaryStored = false;
    RefreshReportedClient(clientId, slot, versionStored, summaryStored);
    if (!versionStored)
        m_log.DebugLvl(kStoreFunction, 0, run.job,
                       "Failed to update the version string for the Client [%lu] ",
                       static_cast<unsigned long>(clientId));
    if (!summaryStored)
        m_log.DebugLvl(kStoreFunction, 0, run.job,
                       "2. Failed to populate update summary string in database");
    outcome.centralServerReported = clientId == kCentralServerClientId;
    return outcome;
}

upd::server::ReportClientFacts CQDPatchesUpdateDBServer::LookUpReportingClient(
    const QDSP_RemoteSPUpdateReq80& request, const upd::server::ReportRun& run) {
    const long job = run.job;
    const char* name = OrEmpty(request.clientName);
    // The client is read once for the whole report (and its packages), before its transaction.
    upd::server::ReportClientFacts client = upd::server::ReadReportClientFacts(m_log, name);
    if (client.clientId == 0)
        m_log.DebugLvl(kStoreFunction, 0, job,
                       "Error getting client id for %s, using client name %s",
                       OrEmpty(request.clientHost), name);
    if (!GetInstalledPackagesMap(static_cast<uint64_t>(client.clientId)))
        m_log.DebugLvl(kStoreFunction, 0, job,
                       "Failed to get SIMPKGID to ClientId Map for client [%lu]",
                       static_cast<unsigned long>(client.clientId));
    return client;
}

bool CQDPatchesUpdateDBServer::StoreReportedPackages(const QDSP_RemoteSPUpdateReq80& request,
                                                     upd::server::ReportClientFacts& client,
                                                     upd::server::ReportRun& run) {
    const long job = run.job;
    const char* name = client.name.c_str();
    bool result = true;
    // Each package is stored on its own: a failing one is logged and the others go on.
    ReportTransaction tran;
    std::string tranError;
    if (!tran.Start(tranError))
        m_log.DebugLvl(kStoreFunction, 0, job,
                       "Failed to start transaction [%s]; the packages of client [%s] are "
                       "stored one by one",
                       tranError.c_str(), name);
    m_log.DebugLvl(kStoreFunction, 1, job, "Computing the updates");
    platform::log::LogLineFold packageLines(kWholePackageLines, kPackageLinesPerCount);
    auto countLines = [&](bool atEnd) {
        if (const std::size_t n = packageLines.Due(atEnd))
            m_log.DebugLvl(kStoreFunction, 1, job,
                           "%zu more packages of client [%s] were computed (their lines are "
                           "left out)",
                           n, name);
        if (const std::size_t n = client.storedLines.Due(atEnd))
            m_log.DebugLvl(kStoreFunction, 1, job,
                           "%zu more packages of client [%s] were added (their lines are left "
                           "out)",
                           n, name);
    };
    // Every package refused is named in the reply's text, not only the last one, so that the
    // client learns which of its packages were stored.
    std::vector<std::string> refusals;
    for (uint32_t i = 0; i < request.packageCount && request.packages != nullptr; ++i) {
        countLines(false);
        if (!StoreReportedPackage(request.packages[i], client, tran.get(), packageLines, run)) {
            refusals.push_back(run.errorText.str());
            result = false;
        }
    }
    countLines(true);
    if (refusals.size() > 1) {
        std::string all;
        for (const std::string& text : refusals) all += (all.empty() ? "" : "; ") + text;
        run.errorText = all.c_str();
    }
    // The baselines of the clients whose packages were reported are recomputed in the same
    // transaction (one writer's turn for the report), each as a statement that is undone
    // alone when it fails: a failed recompute never takes the stored packages with it.
    std::vector<std::pair<int, bool>> resets = RecomputeReportedBaselines(tran.get());
    if (tran.get() != nullptr && !tran.Commit(tranError)) {
        run.errorText = CZuString::Format("Failed to store the patch level of client [{1}]: {2}",
                                          name, tranError);
        m_log.DebugLvl(kStoreFunction, 0, job, "%s", run.errorText.c_str());
        result = false;
        for (auto& reset : resets) reset.second = false;
    }
    const char* host = OrEmpty(request.clientHost);
    for (const auto& [owner, reset] : resets) {
        if (!reset)
            m_log.DebugLvl(kStoreFunction, 0, job,
                           "Failed to update baseline status for client [%s]", host);
        else
            m_log.DebugLvl(kStoreFunction, 1, job,
                           "Successfully updated baseline status for client [%s]", host);
    }
    return result;
}

bool CQDPatchesUpdateDBServer::StoreReportedPackage(const QDSP_PlatformPatchInfo& entry,
                                                    upd::server::ReportClientFacts& client,
                                                    DBtran* tran, platform::log::LogLineFold& lines,
                                                    upd::server::ReportRun& run) {
    const long job = run.job;
    const char* package = OrEmpty(entry.package);
    int simPackageId = 0;
    if (!ResolveReportedPackage(package, client, simPackageId, run))
        return false;
    if (simPackageId == 0)
        return true;
    if (lines.Whole())
        m_log.DebugLvl(kStoreFunction, 1, job,
                       "ClientID[%lu] Package[%s] SIMPKGID[%d] UpdateStr[%s]",
                       static_cast<unsigned long>(client.clientId), package, simPackageId,
                       OrEmpty(entry.updateString));
    return StorePackageUpdateInfo(client.name.c_str(), simPackageId, OrEmpty(entry.updateString),
                                  &client, tran, run);
}

bool CQDPatchesUpdateDBServer::ResolveReportedPackage(const char* package,
                                                      const upd::server::ReportClientFacts& client,
                                                      int& simPackageId,
                                                      upd::server::ReportRun& run) {
    const long job = run.job;
    const auto unknown = [&] {
        run.errorText = CZuString::Format("[{1}] : Unknown Application or Platform Name", package);
        m_log.DebugLvl(kStoreFunction, 0, job, "%s", run.errorText.c_str());
    };
    const auto skipped = [&] {
        m_log.DebugLvl(kStoreFunction, 1, job, "Package [%s] has no SIM package; skipping it",
                       package);
        simPackageId = 0;
        return true;
    };
    simPackageId = 0;
    if (!IsLegacyRelease(client.releaseId)) {
        // A newer client names the SIM package by its id.
        simPackageId = PackageIdFromText(package);
        if (simPackageId != 0)
            return true;
        unknown();
        return false;
    }
    if (getSimPkgId80(package, simPackageId, static_cast<uint64_t>(client.clientId))) {
        if (simPackageId == 0)
            return skipped();
        return true;
    }
    if (EqualsNoCase(package, upd::catalog::kLegacyNwfsName)) {
        simPackageId = upd::catalog::kLegacyNwfsPackageId;
        return true;
    }
    // A component without a SIM package: nothing to store for it.
    if (EqualsNoCase(package, "NDS"))
        return skipped();
    unknown();
    simPackageId = 0;
    if (std::string(package).find("JobType") == std::string::npos)
        return false;
    // The job type an 8.0 client passes as a package is ignored, not refused.
    run.errorText = CZuString::Format(
        "[{1}] is passed as package name as the 8.0 client doesn't support to pass the jobType "
        "for updating the jobStatus. Ignoring it..",
        package);
    m_log.DebugLvl(kStoreFunction, 0, job, "%s", run.errorText.c_str());
    return true;
}

std::vector<std::pair<int, bool>> CQDPatchesUpdateDBServer::RecomputeReportedBaselines(
    DBtran* tran) {
    std::vector<std::pair<int, bool>> resets;
    if (!m_simPkgClientMap.m_loaded)
        return resets;
    std::set<int> seen;
    for (const auto& [package, owner] : m_simPkgClientMap.m_map) {
        if (seen.insert(owner).second)
            resets.emplace_back(owner, UpdateBaselineStatusSIM90(owner, 0, tran, true));
    }
    return resets;
}

void CQDPatchesUpdateDBServer::StoreReportedJobStatus(const QDSP_RemoteSPUpdateReq80& request,
                                                      int clientId,
                                                      const upd::server::ReportRun& run) {
    const long job = run.job;
    const int reportedStatus = request.jobStatus;
    int binarySetId = 0;
    ClientProperties(clientId).getBinarySetID(binarySetId);
    if (isUnixBsId(binarySetId))
        getEventMsgIdForJobStatus(reportedStatus, m_eventMessage);
    else
        m_eventMessage.SetMessageID(reportedStatus, true);
    fnHVUpdateDBJMStatusNew(request.jobId, m_eventMessage, clientId, "", "", "");
    bool isNode = false;
    if (!isHVNode(static_cast<uint64_t>(clientId), isNode) || !isNode ||
        clientId == kCentralServerClientId)
        return;
    m_eventMessage.SetMessageID(reportedStatus, true);
    if (fnHVUpdateDBJMStatusNew(request.jobId, m_eventMessage, kCentralServerClientId, "", "",
                                "") == 1)
        m_log.DebugLvl(kStoreFunction, 1, job, "Updated Havrel node [%lu] status set in JM : [%d]",
                       static_cast<unsigned long>(clientId), reportedStatus);
    else
        m_log.DebugLvl(kStoreFunction, 0, job,
                       "Failed to update Havrel node ZulmarinUpdate status for client "
                       "[%lu], JobId [%d], status [%d] in DB",
                       static_cast<unsigned long>(clientId), request.jobId, reportedStatus);
}

void CQDPatchesUpdateDBServer::ConvertStagedCacheAfterReport(
    const upd::server::StoredReport& report) {
    if (!report.centralServerReported)
        return;
    // The lines keep the name and the job of the store, after whose lines they have always come.
    const long job = report.job;
    std::string cacheDir;
    if (!GetHavrelCacheDir(cacheDir, nullptr)) {
        m_log.DebugLvl(kStoreFunction, 0, job, "Failed to get Havrel Patch directory from table");
        return;
    }
    std::error_code ec;
    if (!std::filesystem::is_directory(std::filesystem::path(cacheDir) / "QDMedia-Staging", ec))
        return;
    m_log.DebugLvl(kStoreFunction, 1, job,
                   "Calling convert cache to copy updates from waiting cache to regular cache if "
                   "needed.");
    if (!ConvertCache(true, false, false, false, nullptr))
        m_log.DebugLvl(kStoreFunction, 0, job, "ConvertCache has failed");
}

namespace upd::requests {

int PatchReportReplyStatus(bool stored, int releaseId, int foldedBaseline) {
    if (!IsLegacyRelease(releaseId) && foldedBaseline == kBelowBaseline)
        return kReplyBelowBaseline;
    return stored ? kReplyStored : kReplyNotStored;
}

bool ServePatchLevelReport(CQDPatchesUpdateDBServer& server, qdsDatabuf_v2& request) {
    return server.replywithprocessing(request.Record<QDSP_RemoteSPUpdateReq80>());
}

}  // namespace upd::requests
