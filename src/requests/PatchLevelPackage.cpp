// One package of a patch-level report: its update string parsed and stored as the client's
// installed-update information, and the killed updates that an old client still lists.
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/db/DBStatus.h"
#include "platform/db/connection/DBtran.h"
#include "platform/db/table/DBFetch.h"
#include "platform/suite/packages/QDInstalledPackages.h"
#include "platform/version/FullVersion.h"
#include "platform/version/SPVersion.h"
#include "src/db/tables/PatchINI.h"
#include "src/server/QDPatchesUpdateDBServer.h"

namespace {

constexpr int kLastReleaseWithKilledUpdates = 14;
// A release id is the version's release number plus this offset (release id 16: release 11).
constexpr int kReleaseIdOffset = 5;
constexpr std::size_t kServicePackTagLength = 12;  // "ServicePack:"
constexpr std::size_t kAdditionalTagLength = 18;   // "AdditionalUpdates:"
constexpr std::size_t kMaxServicePackText = 15;

// What follows a section of `length` value characters behind a tag of `tagLength` characters.
std::string RestAfter(const std::string& rest, std::size_t tagLength, int length) {
    const std::size_t next = tagLength + static_cast<std::size_t>(length);
    return next < rest.size() ? rest.substr(next) : std::string();
}

// Whether the value of a "ServicePack:" section names a service pack: a number from 0 up (with
// the optional letter of a minor pack, and transaction and revision as a folder names them), short
// enough that "SP" and the value are not cut. Anything else ("abc", "-5", "4294967296", an empty
// value) would be stored as a service pack the client does not have.
bool IsServicePackValue(const std::string& value) {
    if (value.empty() || value.size() + 2 > kMaxServicePackText || value[0] < '0' || value[0] > '9')
        return false;
    const _SPVersion parsed(("SP" + value).c_str(), "", 0, 0, 0);
    return parsed.IsValid() && parsed.getMajorNum() >= 0 && parsed.getMinorNum() >= 0;
}

void DropLeadingSemicolon(std::string& rest) {
    if (!rest.empty() && rest[0] == ';')
        rest.erase(0, 1);
}

std::vector<std::string> SplitNonEmpty(const std::string& text, char separator) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (start <= text.size()) {
        const auto at = text.find(separator, start);
        const std::string piece =
            text.substr(start, at == std::string::npos ? std::string::npos : at - start);
        if (!piece.empty())
            pieces.push_back(piece);
        if (at == std::string::npos)
            break;
        start = at + 1;
    }
    return pieces;
}

}  // namespace

bool CQDPatchesUpdateDBServer::SetPatchInfoInDBApp(const char* clientName, int simPackageId,
                                                   const char* updateString) {
    // On its own, the package is stored for the server's job, and a refusal is the server's
    // error text.
    upd::server::ReportRun run{.job = static_cast<long>(m_jobId), .errorText = CZuString()};
    if (StorePackageUpdateInfo(clientName, simPackageId, updateString, nullptr, nullptr, run))
        return true;
    m_errorText = run.errorText;
    return false;
}

bool CQDPatchesUpdateDBServer::StorePackageUpdateInfo(const char* clientName, int simPackageId,
                                                      const char* updateString,
                                                      upd::server::ReportClientFacts* reportClient,
                                                      DBtran* reportTran,
                                                      upd::server::ReportRun& run) {
    static const char* const kFunction = "CQDPatchesUpdateDBServer::SetPatchInfoInDBApp";
    const long job = run.job;
    const std::string name = clientName != nullptr ? clientName : "";

    // The report being stored has read its client already.
    const bool inReport =
        reportClient != nullptr && !reportClient->name.empty() && reportClient->name == name;
    const upd::server::ReportClientFacts facts =
        inReport ? *reportClient : upd::server::ReadReportClientFacts(m_log, name);
    const int releaseId = facts.releaseId;
    const int updateOsId = facts.updateOsId;

    std::string rest = updateString != nullptr ? updateString : "";
    // Whether any section stood where it is looked for: a string in which none does (empty, only
    // separators, or text of no section) says nothing of the package, and storing it would reset
    // the package to service pack 0 without updates.
    bool anySection = false;
    const auto sectionAhead = [&](const char* tag) {
        const bool ahead = rest.rfind(tag, 0) == 0;
        anySection = anySection || ahead;
    };
    _SPVersion version;
    std::string servicePack;
    int length = 0;
    sectionAhead("ServicePack:");
    getPatchStrValue(rest, "ServicePack:", servicePack, length, releaseId, updateOsId);
    if (rest.compare(0, kServicePackTagLength, "ServicePack:") == 0 &&
        !IsServicePackValue(servicePack)) {
        run.errorText = CZuString::Format(
            "The update string of SIMPKGID [{1}] of client [{3}] names the service pack [{2}], "
            "which is not a service-pack number; it was not stored",
            simPackageId, servicePack, name);
        m_log.DebugLvl(kFunction, 0, job, "%s", run.errorText.c_str());
        return false;
    }
    if (!servicePack.empty()) {
        version =
            _SPVersion(("SP" + servicePack).substr(0, kMaxServicePackText).c_str(), "", 0, 0, 0);
        rest = RestAfter(rest, kServicePackTagLength, length);
    }
    std::string additional;
    if (!rest.empty()) {
        DropLeadingSemicolon(rest);
        sectionAhead("AdditionalUpdates:");
        getPatchStrValue(rest, "AdditionalUpdates:", additional, length, releaseId, updateOsId);
        if (!additional.empty())
            rest = RestAfter(rest, kAdditionalTagLength, length);
    }
    std::string missing;
    if (!rest.empty()) {
        DropLeadingSemicolon(rest);
        sectionAhead("MissingUpdates:");
        getPatchStrValue(rest, "MissingUpdates:", missing, length, releaseId, updateOsId);
    }
    if (!anySection) {
        run.errorText = CZuString::Format(
            "The update string of SIMPKGID [{1}] of client [{2}] holds no section (ServicePack:, "
            "AdditionalUpdates: or MissingUpdates:); it was not stored",
            simPackageId, name);
        m_log.DebugLvl(kFunction, 0, job, "%s", run.errorText.c_str());
        return false;
    }

    int clientId = facts.clientId;
    if (version.getMajorNum() > 0)
        removeKilledUpdates(additional, releaseId, updateOsId, version);

    QDSimInstallUpdateInfo info;
    info.m_version = FullVersion(version);
    // The update string names the service pack only; the record keeps the client's release (the
    // report was refused above for a client without one), which the baseline and the cache's
    // lookups go by. Storing the version as made would drop the client to release 0.
    if (releaseId > kReleaseIdOffset)
        info.m_version.Set(FullVersion::eRelease, releaseId - kReleaseIdOffset);
    info.m_additionalUpdates = additional.empty() ? "None" : additional;
    info.m_missingUpdates = missing.empty() ? "None" : missing;

    if (m_simPkgClientMap.m_loaded) {
        clientId = m_simPkgClientMap.GetClientId(simPackageId);
        if (clientId <= 0) {
            run.errorText = CZuString::Format(
                "Failed to get Client ID associated with SIMPKGID [{1}]", simPackageId);
            m_log.DebugLvl(kFunction, 0, job, "%s", run.errorText.c_str());
            return false;
        }
    }

    // While a report is stored its packages share the report's transaction, each as a statement
    // undone alone when it fails; a single package has a transaction of its own.
    std::unique_ptr<DBtran> own;
    DBtran* tran = reportTran;
    if (tran == nullptr) {
        own = std::make_unique<DBtran>();
        if (own->startTran() != 0) {
            run.errorText = CZuString::Format(
                "Failed to add update info for client [{1}] and "
                "SIMPKGID [{2}]",
                name, simPackageId);
            m_log.DebugLvl(kFunction, 0, job, "%s", run.errorText.c_str());
            return false;
        }
        tran = own.get();
    }
    const int rc = QDInstalledPackages(tran).SetUpdateInfo(
        clientId, simPackageId, info.m_version, info.m_additionalUpdates, info.m_missingUpdates);
    if (rc != platform::db::DB_SUCCESS || (own && own->commitTran() != 0)) {
        if (own)
            own->rollbackTran();
        run.errorText = CZuString::Format(
            "Failed to add update info for client [{1}] and SIMPKGID [{2}]", name, simPackageId);
        m_log.DebugLvl(kFunction, 0, job, "%s", run.errorText.c_str());
        return false;
    }
    // Within a report, after the first few packages the lines are counted (the report writes
    // the counts).
    if (!inReport || reportClient->storedLines.Whole()) {
        const std::string versionText = info.m_version.formatted_str(FullVersion::eFormatSP);
        m_log.DebugLvl(kFunction, 1, job,
                       "Successfully added update info for client [%s] SIMPKGID [%d] Feature "
                       "Release:[%s] AdditionalUpdates:[%s] MissingUpdates:[%s]",
                       name.c_str(), simPackageId, versionText.c_str(),
                       info.m_additionalUpdates.c_str(), info.m_missingUpdates.c_str());
    }
    return true;
}

bool CQDPatchesUpdateDBServer::removeKilledUpdates(std::string& additional, int releaseId,
                                                   int updateOsId, _SPVersion installed) {
    static const char* const kFunction = "CQDPatchesUpdateDBServer::removeKilledUpdates";
    const long job = static_cast<long>(m_jobId);
    if (releaseId > kLastReleaseWithKilledUpdates)
        return true;
    const std::string installedText = installed.ToStr(true);
    m_log.DebugLvl(kFunction, 1, job, "Input additional Patch list %s installedSP %s",
                   additional.c_str(), installedText.c_str());
    std::vector<std::string> entries = SplitNonEmpty(additional, ',');
    std::sort(entries.begin(), entries.end());

    std::string kept;
    for (const std::string& entry : entries) {
        const int updateId = std::atoi(entry.c_str());
        if (updateId == 0) {
            m_log.DebugLvl(kFunction, 1, job, "Skipping killed update check for patch [%s]",
                           entry.c_str());
            kept += entry + ",";
            continue;
        }
        PatchINI statement(nullptr);
        statement.setWhere("ReleaseId = %d AND PatchId = %d AND OSId =%d ", releaseId, updateId,
                           updateOsId);
        int counter = 0;
        const int rc = getNextRow(&statement, &counter, -1, 0);
        if (rc == platform::db::DB_NODATA) {
            m_log.DebugLvl(kFunction, 1, job, "No rows in the PatchhINI for Id [%d], release [%d]",
                           updateId, releaseId);
            kept += entry + ",";
            continue;
        }
        if (rc != platform::db::DB_SUCCESS) {
            m_log.DebugLvl(kFunction, 0, job,
                           "OpenCursor for PatchhINI failed for Id [%d], release [%d]. Error [%s]",
                           updateId, releaseId, statement.getErrorStr(rc).c_str());
            return false;
        }
        const std::string servicePacks = statement.getDataPtr()->Servicepacks;
        m_log.DebugLvl(kFunction, 1, job, "Feature Release list for the patch %d is %s", updateId,
                       servicePacks.c_str());
        _SPVersion highest;
        bool any = false;
        for (const std::string& name : SplitNonEmpty(servicePacks, ',')) {
            const _SPVersion candidate(name);
            if (!any || candidate > highest) {
                highest = candidate;
                any = true;
            }
        }
        if (any && highest.getMajorNum() > 0 && installed.getMajorNum() > 0 &&
            installed > highest) {
            const std::string highestText = highest.ToStr(true);
            m_log.DebugLvl(kFunction, 1, job,
                           "Update %d is treated as killed as it is part of previous SP %s but not "
                           "part of installed SP %s and sent by the installUpdate as additional "
                           "update.",
                           updateId, highestText.c_str(), installedText.c_str());
            continue;
        }
        kept += entry + ",";
    }
    additional = kept;
    m_log.DebugLvl(kFunction, 1, job, "additional Patch list returned %s", additional.c_str());
    return true;
}
