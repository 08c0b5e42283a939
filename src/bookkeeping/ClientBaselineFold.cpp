// Folding the baseline values of a client's installed packages into one status.
#include <memory>
#include <string>
#include <vector>

#include "platform/base/ClientIds.h"
#include "platform/db/connection/DBtran.h"
#include "platform/suite/clients/ClientProperties.h"
#include "platform/suite/clients/QDClient.h"
#include "platform/suite/packages/QDInstalledPackages.h"
#include "src/bookkeeping/BaselineFold.h"
#include "src/server/QDPatchesUpdateDBServer.h"
#include "src/shared/identity/PlatformIdentity.h"
#include "src/shared/records/BaselineStatus.h"

namespace {

using platform::base::kCentralServerClientId;
// Clients of this release and older rank a diagnostic update above "below the baseline".
constexpr int kLastReleaseDiagFirst = 14;

// What the rows of a client's packages add up to.
struct FoldState {
    // Set for each listed package id, even when the row behind it cannot be read.
    bool seenPackage = false;
    // Needs a field of its own because the value 0 leaves no trace in an OR: rows of 0 and 1 give
    // flags 1, the same as a single row of 1.
    bool hasUnknown = false;
    int flags = 0;
};

// Adds to `state` and never clears it, so calls for two clients add up to one result. That is how
// a virtual client is folded together with its active node.
void FoldRows(QDInstalledPackages& packages, int clientId, const std::vector<int>& ids,
              FoldState& state, _BaselineStatus& status) {
    for (const int id : ids) {
        // Set before the row is read: a listed package with an unreadable row still keeps the
        // result from becoming "not applicable" for want of packages.
        state.seenPackage = true;
        SimInstalledPackages_t row;
        if (packages.GetOneRow(clientId, id, row) != 0)
            continue;
        if (row.Baseline == BASELINE_UNKNOWN)
            state.hasUnknown = true;
        // The last row with a name wins, so the order of the ids and of the calls decides which
        // text stays.
        if (row.Name[0] != '\0')
            status.m_text3 = row.Name;
        state.flags |= row.Baseline;
    }
}

}  // namespace

namespace upd::bookkeeping {

// The order of the tests is the precedence. Flags 18 (below the baseline 2, diagnostic 16) with
// diagnostics counted give 16 for release 14 but 2 for release 15; with `ignoreDiagnostic` both
// give 2.
int DecideBaselineStatus(bool seenPackage, bool hasUnknown, int flags, int releaseId,
                         bool ignoreDiagnostic, int current) {
    // An ignored diagnostic bit simply drops out: flags 17 then decide as 1, and flags 16 alone
    // fall through to `current`.
    const bool diagCounts = !ignoreDiagnostic && (flags & HAS_DIAG_UPDATES) != 0;
    if (!seenPackage || (flags & NOT_APLICABLE) != 0)
        return NOT_APLICABLE;
    if (releaseId <= kLastReleaseDiagFirst && diagCounts)
        return HAS_DIAG_UPDATES;
    if ((flags & BELOW_BASELINE) != 0)
        return BELOW_BASELINE;
    if (releaseId > kLastReleaseDiagFirst && diagCounts)
        return HAS_DIAG_UPDATES;
    // Ranks under "below the baseline" but over the two good results: one unknown package among
    // matching ones (flags 1) gives 0, not 1.
    if (hasUnknown)
        return BASELINE_UNKNOWN;
    if ((flags & ABOVE_BASELINE) != 0)
        return ABOVE_BASELINE;
    if ((flags & MATCH_BASELINE) != 0)
        return MATCH_BASELINE;
    return current;
}

}  // namespace upd::bookkeeping

// Reads through the caller's `tran` and neither commits nor rolls back, so it can see a reset that
// the same transaction has not committed yet. It changes only `m_status` and `m_text3` of
// `status`.
void CQDPatchesUpdateDBServer::FoldUpdateStatus(uint64_t clientId64, _BaselineStatus& status,
                                                bool ignoreDiagnostic, DBtran* tran) {
    static const char* const kFunction = "CQDPatchesUpdateDBServer::GetUpdateStatus";
    const int clientId = static_cast<int>(clientId64);
    const long job = static_cast<long>(m_jobId);
    QDClient client(clientId, tran);
    // While this stays 0 the client is ranked by the rules for release 14 and older.
    int releaseId = 0;
    client.getReleaseId(releaseId, tran);

    QDInstalledPackages packages(tran);
    std::vector<int> ownIds;
    // A failed listing counts as an empty one; if no node package is folded either, the status
    // becomes "not applicable".
    if (packages.GetListOfInstalledPackages(clientId, ownIds) != 0)
        ownIds.clear();

    FoldState state;
    bool isVirtual = false;
    ClientProperties props(clientId, tran);
    if (props.isVirtualClient(isVirtual, tran) != 0) {
        m_log.DebugLvl(kFunction, 0, job,
                       "Failed to determine if client [%lu] is virtual or physical",
                       static_cast<unsigned long>(clientId64));
        // A client whose kind cannot be determined goes on as a physical one, with its own
        // packages and short name.
        isVirtual = false;
    }
    std::string nodeName;
    if (isVirtual) {
        int nodeId = 0;
        const int rc = clientId == kCentralServerClientId
                           ? props.getHavrelCurrentPhysicalNode(nodeId, tran)
                           : props.getCurrentPhysicalNode(nodeId, tran);
        // An id of 0 or less counts as no node even when the call succeeded. No node packages are
        // folded then, and only the client's own rows decide the status.
        if (rc != 0 || nodeId <= 0) {
            m_log.DebugLvl(kFunction, 0, job,
                           "Failed to get the active physical node for clientId[%lu]. Reading it "
                           "from registry.",
                           static_cast<unsigned long>(clientId64));
            GetPhysicalNodeNameFromReg(nodeName);
        } else {
            QDClient(nodeId, tran).getShortName(nodeName);
            m_log.DebugLvl(kFunction, 2, job,
                           "Reading the package list of active physical node[%s]",
                           nodeName.c_str());
            std::vector<int> nodeIds;
            if (packages.GetListOfInstalledPackages(nodeId, nodeIds) != 0)
                nodeIds.clear();
            // Goes into the same `state` as the client's own rows below, so a node below the
            // baseline puts the virtual client below it too.
            FoldRows(packages, nodeId, nodeIds, state, status);
        }
    } else {
        client.getShortName(nodeName);
    }
    // The machine's name; a name text in one of the client's own rows, folded next, wins.
    if (!nodeName.empty())
        status.m_text3 = nodeName;
    // Must follow the assignment of the machine's name, which would otherwise overwrite a name
    // found in these rows.
    FoldRows(packages, clientId, ownIds, state, status);

    // The old `m_status` goes in as `current` and survives when no rule applies.
    status.m_status =
        upd::bookkeeping::DecideBaselineStatus(state.seenPackage, state.hasUnknown, state.flags,
                                               releaseId, ignoreDiagnostic, status.m_status);
}

// Wraps the fold in a read transaction of its own. When that cannot be started, `status` stays as
// the caller passed it and the reason is left in `m_errorText`.
void CQDPatchesUpdateDBServer::GetUpdateStatus(uint64_t clientId, _BaselineStatus& status,
                                               bool ignoreDiagnostic) {
    DBtran tran;
    if (const int rc = tran.startReadTran(); rc != 0) {
        m_errorText = CZuString::Format("Failed to start transaction [{1}]", rc);
        m_log.DebugLvl("CQDPatchesUpdateDBServer::GetUpdateStatus", 0, static_cast<long>(m_jobId),
                       "%s", static_cast<const std::string&>(m_errorText).c_str());
        return;
    }
    FoldUpdateStatus(clientId, status, ignoreDiagnostic, &tran);
    tran.commitTran();
}

// Reports one package's stored value as it is, without the fold's precedence. If the transaction
// or the row read fails, `status` is left untouched.
void CQDPatchesUpdateDBServer::GetUpdateStatus(uint64_t clientId, uint64_t simPackageId,
                                               _BaselineStatus& status) {
    DBtran tran;
    if (const int rc = tran.startReadTran(); rc != 0) {
        m_errorText = CZuString::Format("Failed to start transaction [{1}]", rc);
        m_log.DebugLvl("CQDPatchesUpdateDBServer::GetUpdateStatus", 0, static_cast<long>(m_jobId),
                       "%s", static_cast<const std::string&>(m_errorText).c_str());
        return;
    }
    QDInstalledPackages packages(&tran);
    SimInstalledPackages_t row;
    if (packages.GetOneRow(static_cast<int>(clientId), static_cast<int>(simPackageId), row) != 0) {
        tran.rollbackTran();
        return;
    }
    status.m_status = row.Baseline;
    // The stored text lacks the prefix: "11" becomes "SP11". An empty text leaves `m_text1` as it
    // was.
    if (row.SPText != nullptr && row.SPText[0] != '\0')
        status.m_text1 = std::string("SP") + row.SPText;
    if (row.UpdateText != nullptr && row.UpdateText[0] != '\0')
        status.m_text2 = row.UpdateText;
    tran.commitTran();
}
