// What each software cache holds per release and operating system: the PatchMultiCache rows of
// the central cache (client 2) and of the remote caches, written and deleted through
// SetPatchMultiCacheInfo, and a remote cache's whole listing handed over as one CacheOpReq
// document. Every procedure call stands alone (no transaction): a failure part-way leaves the
// rows written before it.
#include <list>
#include <string>

#include "platform/base/CZuString.h"
#include "platform/base/ReleaseLayout.h"
#include "platform/db/DBStatus.h"
#include "platform/db/table/DBFetch.h"
#include "platform/msg/classes/UpdatePatchesCacheOp.h"
#include "platform/msg/classes/UpdatePatchesFiles.h"
#include "platform/suite/clients/QDClient.h"
#include "platform/version/SPVersion.h"
#include "src/cache/QDUpdateCache.h"
#include "src/db/lookups/DownloadModel.h"
#include "src/db/procedures/agents/PatchSetUpdateAgentCacheDetails.h"
#include "src/db/procedures/agents/SetPatchMultiCacheInfo.h"
#include "src/server/QDPatchesUpdateDBServer.h"
#include "src/shared/installcommon/CPatchInstallCommon.h"
#include "src/shared/records/CacheListing.h"

using platform::base::IsSideBySideRelease;

namespace {

// Operations of SetPatchMultiCacheInfo.
constexpr int kDeleteRows = 0;
// SetMultiCacheInfo picks between this and the next value by its hotfixesOnly flag; the other
// arguments of the statement are the same either way.
constexpr int kWriteRows = 2;
constexpr int kWriteHotfixRows = 3;

// The update numbers of the names (the part after the last "_"), joined with ",".
std::string UpdateNumbers(const std::vector<std::string>& names) {
    // For the names "A_100", "B_7" and "C" the result is "100,7,C". An empty list gives an empty
    // text.
    std::string text;
    for (const std::string& name : names) {
        if (!text.empty())
            text += ',';
        // The search runs from the end, so a name with several underscores such as "X_11_345"
        // yields "345". A name ending in "_" yields an empty number.
        const std::string::size_type underscore = name.rfind('_');
        // A name without "_" is its own number: it is carried as it stands.
        text += underscore == std::string::npos ? name : name.substr(underscore + 1);
    }
    return text;
}

}  // namespace

// Issues one statement for each release and operating system pair that holds something, and stops
// at the first one that fails. A null or empty listing counts as success with nothing written, so
// rows already stored for the client are not cleared by passing one.
bool CQDPatchesUpdateDBServer::SetMultiCacheInfo(UpdatesAtCache* listing, int clientId,
                                                 bool hotfixesOnly) {
    static const char* const kFunction = "[SetMultiCacheInfo]";
    const long job = static_cast<long>(m_jobId);
    if (listing == nullptr)
        return true;
    QDUpdateCache cache(m_jobId, upd::db::GetIsUsingNewDownload());
    if (cache.IsCacheEmpty(listing))
        return true;

    for (const UpdatesForVersion& release : listing->m_updatesForVersion) {
        // A release id of 0 is passed over with all its operating systems, without an error.
        if (release.m_releaseId == 0)
            continue;
        for (const UpdatesForOS& os : release.m_updatesForOS) {
            const std::size_t additional = os.m_additionalUpdates.size();
            const std::size_t spUpdates = os.m_spUpdates.size();
            // For a side-by-side release a major number of 0 or more is enough, even with no
            // additional updates. For other releases the version does not count and one of the two
            // update lists must have entries. With both lists empty and major number 0, the first
            // kind is written and the second skipped.
            const bool holdsSomething = IsSideBySideRelease(release.m_releaseId)
                                            ? additional > 0 || os.m_spVersion.getMajorNum() >= 0
                                            : additional > 0 || spUpdates > 0;
            if (!holdsSomething)
                continue;
            // Only the additional updates are sent by number. The names in m_spUpdates help decide
            // whether a row is written but are not passed on themselves.
            const std::string updates = UpdateNumbers(os.m_additionalUpdates);
            const std::string spText = os.m_spVersion.ToStr(false);

            SetPatchMultiCacheInfo statement(nullptr);
            statement.setValues(clientId, release.m_releaseId, os.m_osId, spText.c_str(),
                                updates.c_str(), hotfixesOnly ? kWriteHotfixRows : kWriteRows,
                                static_cast<int>(os.m_spVersion.getTransactionId()),
                                static_cast<int>(os.m_spVersion.getRevisionId()),
                                os.m_spVersion.getName().c_str());
            int counter = 0;
            // Fetching is what runs the statement. Only DB_SUCCESS is accepted here, so DB_NODATA
            // is a failure, unlike in DeleteMultiCacheInfo.
            const int rc = getNextRow(&statement, &counter, -1, 0);
            if (rc != platform::db::DB_SUCCESS) {
                m_errorText = CZuString::Format(
                    "Unable to set update info in PatchMulticacheInfo table, for UpdateAgent with "
                    "clientid[{1}],REl[{2}],OS[{3}]",
                    clientId, release.m_releaseId, os.m_osId);
                m_log.DebugLvl(kFunction, 0, job, "%s", m_errorText.c_str());
                return false;
            }
        }
    }
    return true;
}

// Sends the whole listing in a single procedure call instead of one statement per release and
// operating system. It can fail in four places: serializing, running the call, finding no row, and
// an error code inside the row. Each is logged and returns false, but m_errorText is left as it
// was, so callers cannot read the reason there.
bool CQDPatchesUpdateDBServer::SetMultiCacheInfoForUANew(
    int clientId, std::list<UpdatePatches::FilesForRel>* files) {
    static const char* const kFunction = "[SetMultiCacheInfoForUANew]";
    const long job = static_cast<long>(m_jobId);
    UpdatePatches::CacheOpReq request;
    // Stands in for a null `files`. The procedure is still called, with a request that lists no
    // files, so null does not mean "do nothing" as it does in SetMultiCacheInfo.
    const std::list<UpdatePatches::FilesForRel> none;
    request.SetObjectList(UpdatePatches::CacheOpReq::kFilesForRel,
                          files != nullptr ? *files : none);
    std::string xml;
    const int serializeStatus = request.serialize(xml, false);
    if (serializeStatus != 0) {
        m_log.DebugLvl(kFunction, 0, job, "Failed to serialize XML with error [%d]",
                       serializeStatus);
        return false;
    }
    m_log.DebugLvl(kFunction, 10, job,
                   "Input xml request to stored proc PatchSetUpdateAgentCacheDetails for update "
                   "agent with id [%d] is [%s]",
                   clientId, xml.c_str());

    PatchSetUpdateAgentCacheDetails statement(nullptr);
    statement.setValues(xml.c_str(), clientId);
    const int rc = getOneRow(&statement, false, -1, 0);
    // This status only tells whether the call ran and gave a row. The procedure's own verdict is
    // oErrorCode in that row, which is why both are checked before success is reported.
    if (rc != platform::db::DB_SUCCESS) {
        m_log.DebugLvl(kFunction, 0, job,
                       "Unable to set update info in PatchMulticacheInfo table with error "
                       "[%d:%s] for ClientId [%d]",
                       rc, statement.getErrorStr(rc).c_str(), clientId);
        return false;
    }
    const PatchSetUpdateAgentCacheDetails_t* row = statement.getDataPtr();
    if (row == nullptr) {
        m_log.DebugLvl(kFunction, 0, job, "Empty data pointer retrieved");
        return false;
    }
    if (row->oErrorCode != 0) {
        m_log.DebugLvl(kFunction, 1, job,
                       "Failed setting cache details info in PatchMulticacheInfo table for "
                       "ClientId [%d] with error : [%d:%s]",
                       clientId, static_cast<int>(row->oErrorCode),
                       statement.getErrorStr(static_cast<int>(row->oErrorCode)).c_str());
        return false;
    }
    m_log.DebugLvl(kFunction, 1, job,
                   "Sucessfully set cache details info in PatchMulticacheInfo table: ClientId[%d]",
                   clientId);
    return true;
}

// The client name is looked up for the messages only: if the lookup fails, the deletion goes on
// with an empty name. Client id 0 is labelled "All RCs" in the log and handed to the statement as
// 0.
bool CQDPatchesUpdateDBServer::DeleteMultiCacheInfo(int clientId, const _SPVersion& sp, int osId) {
    static const char* const kFunction = "[DeleteMultiCacheInfo]";
    const long job = static_cast<long>(m_jobId);
    std::string cacheName;
    if (clientId != 0) {
        if (QDClient(clientId).getName(cacheName) != 0) {
            m_log.DebugLvl(kFunction, 0, job, "Unable to get clientName for clientId [%d]",
                           clientId);
            cacheName.clear();
        }
    } else {
        cacheName = "All RCs";
    }

    SetPatchMultiCacheInfo statement(nullptr);
    // The deletion is narrowed to one version only when the major number, transaction and revision
    // are all nonzero. With major 11, transaction 5 and revision 0 the else branch runs: release 0
    // and an empty version are passed, leaving only client and operating system as given. A partly
    // filled version therefore drops its release too.
    if (sp.getMajorNum() != 0 && sp.getTransactionId() != 0 && sp.getRevisionId() != 0) {
        const std::string spText = sp.ToStr(true);
        statement.setValues(clientId,
                            nPatchDownload::CPatchInstallCommon::ConvertReleaseNumToSimReleaseId(
                                sp.getReleaseVersion()),
                            osId, spText.c_str(), "", kDeleteRows,
                            static_cast<int>(sp.getTransactionId()),
                            static_cast<int>(sp.getRevisionId()), "");
    } else {
        statement.setValues(clientId, 0, osId, "", "", kDeleteRows, 0, 0, "");
    }
    m_log.DebugLvl(kFunction, 0, job,
                   "Deleting update info in PatchMulticacheInfo table for UpdateAgent [%s] with "
                   "clientid[%d]",
                   cacheName.c_str(), clientId);
    int counter = 0;
    const int rc = getNextRow(&statement, &counter, -1, 0);
    // No matching rows is also a success, so the deletion can be repeated without an error.
    if (rc == platform::db::DB_SUCCESS || rc == platform::db::DB_NODATA) {
        m_log.DebugLvl(kFunction, 0, job,
                       "successfully deleted update info in PatchMulticacheInfo table for "
                       "UpdateAgent [%s] with clientid[%d]",
                       cacheName.c_str(), clientId);
        return true;
    }
    m_errorText = CZuString::Format(
        "Unable to delete update info in PatchMulticacheInfo table, for UpdateAgent [{1}] with "
        "clientid[{2}], Error {3}",
        cacheName, clientId, statement.getErrorStr(rc));
    m_log.DebugLvl(kFunction, 0, job, "%s", m_errorText.c_str());
    return false;
}
