// A client's version string and installed-update summary, refreshed after its installed packages
// change, and the parsing of the update-info text that the summary is made from.
#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/base/InstanceHome.h"
#include "platform/clock/Clock.h"
#include "platform/db/connection/DBtran.h"
#include "platform/db/table/DBFetch.h"
#include "platform/log/EvDebug.h"
#include "platform/settings/SettingsNames.h"
#include "platform/suite/clients/ClientProperties.h"
#include "platform/version/SPVersion.h"
#include "src/db/procedures/bookkeeping/SetInstalledUpdateSummary.h"
#include "src/db/procedures/bookkeeping/UpdateVersionStringProp.h"
#include "src/server/QDPatchesUpdateDBServer.h"
#include "src/server/ReportStoreGate.h"
#include "src/server/ServerSettings.h"
#include "src/shared/locks/ClientMutex.h"

namespace {

constexpr int kVersionStringLogId = 0x2F0986AC;
constexpr int kDatabaseError = 1000;
constexpr const char* kServicePackTag = "ServicePack:";
constexpr const char* kMissingTag = "MissingUpdates:,";
constexpr const char* kAdditionalTag = "AdditionalUpdates:,";
constexpr std::size_t kMaxUpdateIdLength = 99;

// Replaces the "," in front of the first occurrence of `marker` (which starts with ",") by ";".
void MarkSection(std::string& text, const char* marker) {
    const auto pos = text.find(marker);
    if (pos != std::string::npos)
        text[pos] = ';';
}

// The diagnosis pause of summary writing: a file in the home's run/ folder, looked for only when
// the debug switch enables it, so that no other user of the machine can stall the summaries.
bool SummaryPauseRequested() {
    if (!CheckUpdateFlag(platform::settings::kEnableSummaryPauseFileValue))
        return false;
    const auto home = platform::base::InstanceHome();
    if (home.empty())
        return false;
    std::error_code ec;
    return std::filesystem::exists(home / "run" / "populateSimInstalledUpdatesTbl.sleep", ec);
}

}  // namespace

namespace {

void InitVersionStringLog(EvDebug& log) {
    log.initialize(nullptr, kVersionStringLogId, 0, false, "");
}

// Takes the client's named mutex (checkAndCreateMutex). While a report is stored, its store slot
// is given up for as long as the mutex is held elsewhere: a slow holder of one client's mutex must
// not hold back the reports of every other client.
FXNamedMutex* LockClient(int clientId, upd::server::ReportStoreSlot* slot) {
    if (slot == nullptr)
        return checkAndCreateMutex(clientId);
    return checkAndCreateMutex(
        clientId, [slot] { slot->Leave(); }, [slot] { slot->Enter(); });
}

// Recomputes the version strings on `tran` (null: a transaction of the procedure's own).
bool WriteVersionString(int clientId, DBtran* tran, EvDebug& log) {
    static const char* const kFunction = "CQDPatchesUpdateDBServer::UpdateVersionString";
    UpdateVersionStringProp statement(tran);
    statement.setValues(clientId);
    const int rc = getOneRow(&statement, false, -1, 0);
    if (rc != 0) {
        log.DebugLvl(kFunction, 0,
                     "Failed to update the version string of client[%d]. Error[%d:%s]", clientId,
                     rc, statement.getErrorStr(rc).c_str());
        return false;
    }
    return true;
}

// The lines of a stored version string, with what the console now reads. The two texts are read
// only for the line that shows them, both in one read transaction.
void LogVersionStrings(int clientId, EvDebug& log) {
    static const char* const kFunction = "CQDPatchesUpdateDBServer::UpdateVersionString";
    constexpr int kLevel = 1;
    log.DebugLvl(kFunction, kLevel, "Successfully updated the version string of the given client.");
    if (clientId != 0) {
        if (log.GetDebugLevel() < kLevel)
            return;
        ClientProperties props(clientId);
        std::string patch;
        std::string version;
        DBtran read;
        DBtran* tran = read.startReadTran() == 0 ? &read : nullptr;
        props.getVersionAndPatchInfo(patch, tran);
        props.getVersionInfo(version, tran);
        if (tran != nullptr)
            read.commitTran();
        log.DebugLvl(kFunction, kLevel, "ClientId: [%d], Patch: [%s], Version: [%s] for GUI",
                     clientId, patch.c_str(), version.c_str());
    } else {
        log.DebugLvl(kFunction, 1,
                     "Successfully computed the update version strings for all the clients.");
    }
}

struct Summary {
    _SPVersion version;
    std::string additional;
    std::string missing;
};

// Composes the client's summary; false (logged) when its update information cannot be read.
// `slot`: the report's store slot, given up for as long as the summaries are paused.
bool ComposeSummary(CQDPatchesUpdateDBServer& server, EvDebug& log, long job, int clientId,
                    Summary& summary, upd::server::ReportStoreSlot* slot = nullptr) {
    static const char* const kFunction = "CQDPatchesUpdateDBServer::populateSimInstalledUpdatesTbl";
    if (SummaryPauseRequested()) {
        if (slot != nullptr)
            slot->Leave();
        while (SummaryPauseRequested()) ZUSLEEP_InTeRnAl(1000);
        if (slot != nullptr)
            slot->Enter();
    }

    std::string info;
    if (!server.GetUpdateInfo(clientId, info, 0, true)) {
        // Storing an empty summary would wipe the client's last good one.
        log.DebugLvl(kFunction, 0, job,
                     "Failed to compose the update information of clientId [%d]; the summary was "
                     "left as it was",
                     clientId);
        return false;
    }
    server.splitPatchDetails(info, 0, 0, summary.version, summary.additional, summary.missing);
    return true;
}

// Stores the summary on `tran` (null: a transaction of the procedure's own).
bool WriteSummary(EvDebug& log, long job, int clientId, int packageId, const std::string& operation,
                  const Summary& summary, DBtran* tran) {
    static const char* const kFunction = "CQDPatchesUpdateDBServer::populateSimInstalledUpdatesTbl";
    SetInstalledUpdateSummary statement(tran);
    statement.setValues(clientId, packageId, operation.c_str(), summary.version.getMajorNum(),
                        summary.version.getMinorNum() & 0xFF, summary.additional.c_str(),
                        summary.missing.c_str());
    const int rc = getOneRow(&statement, false, -1, 0);
    const std::string versionText = summary.version.ToStr(false);
    if (rc == kDatabaseError) {
        log.DebugLvl(kFunction, 1, job,
                     "Failed to add update summary for clientId [%d], Package [%d], Operation "
                     "[%s], Feature Release [%s], Additional Updates [%s] and missing updates "
                     "[%s]. RetCode=[%d]",
                     clientId, packageId, operation.c_str(), versionText.c_str(),
                     summary.additional.c_str(), summary.missing.c_str(), rc);
        return false;
    }
    log.DebugLvl(kFunction, 10, job,
                 "Successfully added update summary for clientId [%d], Package [%d], Operation "
                 "[%s], Feature Release [%s], Additional Updates [%s] and missing updates [%s]",
                 clientId, packageId, operation.c_str(), versionText.c_str(),
                 summary.additional.c_str(), summary.missing.c_str());
    return true;
}

}  // namespace

bool CQDPatchesUpdateDBServer::UpdateVersionString(int clientId) {
    static const char* const kFunction = "CQDPatchesUpdateDBServer::UpdateVersionString";
    EvDebug log;
    InitVersionStringLog(log);

    FXNamedMutex* mutex = nullptr;
    if (clientId != 0) {
        log.DebugLvl(kFunction, 1,
                     "Trying to get the lock on clientId[%d] to update the the version string for "
                     "it.",
                     clientId);
        mutex = LockClient(clientId, nullptr);
        if (mutex == nullptr) {
            log.DebugLvl(kFunction, 0,
                         "Failed to get the mutex on the clientId %d to calculate the update "
                         "version strings for the client.",
                         clientId);
            return false;
        }
        log.DebugLvl(kFunction, 1, "Calculating the update version strings for the clientId[%d]",
                     clientId);
    } else {
        log.DebugLvl(kFunction, 1, "Calculating the update version strings for all the clients.");
    }

    const bool ok = WriteVersionString(clientId, nullptr, log);
    if (ok)
        LogVersionStrings(clientId, log);
    if (mutex != nullptr) {
        log.DebugLvl(kFunction, 1, "Releasing the lock on clientId[%d]", clientId);
        releaseMutex(mutex, clientId);
    }
    return ok;
}

bool CQDPatchesUpdateDBServer::populateSimInstalledUpdatesTbl(int clientId, int packageId,
                                                              std::string operation) {
    const long job = static_cast<long>(m_jobId);
    Summary summary;
    return ComposeSummary(*this, m_log, job, clientId, summary) &&
           WriteSummary(m_log, job, clientId, packageId, operation, summary, nullptr);
}

void CQDPatchesUpdateDBServer::RefreshReportedClient(int clientId,
                                                     upd::server::ReportStoreSlot& slot,
                                                     bool& versionStored, bool& summaryStored) {
    static const char* const kFunction = "CQDPatchesUpdateDBServer::UpdateVersionString";
    static const char* const kOperation = "UpdateSync";
    const long job = static_cast<long>(m_jobId);
    versionStored = false;
    summaryStored = false;
    if (clientId == 0) {
        // Every client's version strings: nothing to share a transaction with.
        versionStored = UpdateVersionString(clientId);
        summaryStored = populateSimInstalledUpdatesTbl(clientId, 0, kOperation);
        return;
    }
    // The summary is read outside the client's lock, as it always was.
    Summary summary;
    const bool composed = ComposeSummary(*this, m_log, job, clientId, summary, &slot);

    EvDebug log;
    InitVersionStringLog(log);
    log.DebugLvl(kFunction, 1,
                 "Trying to get the lock on clientId[%d] to update the the version string for it.",
                 clientId);
    FXNamedMutex* mutex = LockClient(clientId, &slot);
    if (mutex == nullptr) {
        log.DebugLvl(kFunction, 0,
                     "Failed to get the mutex on the clientId %d to calculate the update version "
                     "strings for the client.",
                     clientId);
        summaryStored =
            composed && WriteSummary(m_log, job, clientId, 0, kOperation, summary, nullptr);
        return;
    }
    log.DebugLvl(kFunction, 1, "Calculating the update version strings for the clientId[%d]",
                 clientId);

    DBtran tran;
    // A failed statement is undone alone (each procedure runs under a savepoint of its own), so
    // one write failing leaves the other to be committed.
    tran.setStatementSavepoints(true);
    const bool started = tran.startTran() == 0;
    DBtran* shared = started ? &tran : nullptr;
    versionStored = WriteVersionString(clientId, shared, log);
    summaryStored = composed && WriteSummary(m_log, job, clientId, 0, kOperation, summary, shared);
    if (started && tran.commitTran() != 0) {
        log.DebugLvl(kFunction, 0,
                     "Failed to commit the version string and update summary of client[%d]: %s",
                     clientId, tran.getLastError().c_str());
        versionStored = false;
        summaryStored = false;
    }
    if (versionStored)
        LogVersionStrings(clientId, log);
    log.DebugLvl(kFunction, 1, "Releasing the lock on clientId[%d]", clientId);
    releaseMutex(mutex, clientId);
}

void CQDPatchesUpdateDBServer::splitPatchDetails(std::string info, int releaseId, int updateOsId,
                                                 _SPVersion& version, std::string& additional,
                                                 std::string& missing) {
    version.setMajorNum(0);
    version.setMinorNum(0);
    additional.clear();
    missing.clear();
    if (info.empty())
        return;
    MarkSection(info, ",MissingUpdates");
    MarkSection(info, ",AdditionalUpdates:");

    std::string servicePack;
    int length = 0;
    getPatchStrValue(info, kServicePackTag, servicePack, length, releaseId, updateOsId);
    if (!servicePack.empty()) {
        // The service pack may be followed by the packages that lack it: " [Missing for ...]".
        const auto missingFor = servicePack.find(" [");
        version = _SPVersion("SP" + servicePack.substr(0, missingFor));
        const std::size_t next = static_cast<std::size_t>(length) + 12;
        info = next < info.size() ? info.substr(next) : std::string();
        if (!info.empty()) {
            if (info[0] == ';')
                info.erase(0, 1);
            const auto missingAt = info.find(kMissingTag);
            if (missingAt != std::string::npos) {
                const std::size_t from = missingAt + 16;
                const auto additionalAt = info.find(kAdditionalTag);
                if (additionalAt == std::string::npos) {
                    missing = info.substr(from);
                    info.clear();
                } else {
                    missing = additionalAt > from ? info.substr(from, additionalAt - from)
                                                  : std::string();
                    info = info.substr(additionalAt);
                }
            }
        }
    }
    if (!info.empty()) {
        if (info[0] == ';')
            info.erase(0, 1);
        const auto additionalAt = info.find(kAdditionalTag);
        if (additionalAt != std::string::npos)
            additional = info.substr(additionalAt + 19);
    }
}

void CQDPatchesUpdateDBServer::getPatchStrValue(std::string rest, std::string tag,
                                                std::string& value, int& length, int, int) {
    value.clear();
    length = 0;
    if (rest.compare(0, tag.size(), tag) != 0)
        return;
    const std::string raw = rest.substr(tag.size(), rest.find(';', tag.size()) == std::string::npos
                                                        ? std::string::npos
                                                        : rest.find(';', tag.size()) - tag.size());
    length = static_cast<int>(raw.size());
    value = raw;
    if (tag == kServicePackTag || raw.find('(') == std::string::npos)
        return;
    // An update list "name(id),name(id)": keep the ids.
    std::string ids;
    std::size_t start = 0;
    while (start <= raw.size()) {
        const auto comma = raw.find(',', start);
        const std::string entry =
            raw.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (!entry.empty()) {
            const auto open = entry.find('(');
            if (open == std::string::npos) {
                m_log.DebugLvl("CQDPatchesUpdateDBServer::getPatchStrValue", 0,
                               static_cast<long>(m_jobId),
                               "Incorrect update string received. '%s' ", entry.c_str());
                value.clear();
                return;
            }
            const auto close = entry.find(')', open + 1);
            ids += entry.substr(
                open + 1, std::min(kMaxUpdateIdLength,
                                   (close == std::string::npos ? entry.size() : close) - open - 1));
            ids += ",";
        }
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    value = ids;
}
