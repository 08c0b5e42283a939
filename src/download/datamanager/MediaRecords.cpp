// What the central server holds and has recorded of install media ("DVD" in the database's
// names): the sides already downloaded, the media that carries a transaction id, the newest media
// of a service pack, the recording of a downloaded media, and the service-pack ids of its version
// files.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/base/CZuString.h"
#include "platform/base/PatchStatus.h"
#include "platform/db/DBStatus.h"
#include "platform/db/connection/DBtran.h"
#include "platform/db/table/DBFetch.h"
#include "platform/msg/classes/UpdatePatchesVersions.h"
#include "platform/settings/SettingsNames.h"
#include "src/db/procedures/agents/PatchGetOSes.h"
#include "src/db/procedures/download/PatchGetDVDStatus.h"
#include "src/db/procedures/download/PatchGetLatestDVDForSP.h"
#include "src/db/procedures/download/PatchUpdateDVDInfo.h"
#include "src/db/procedures/download/SimGetSPVersionId.h"
#include "src/download/datamanager/CPatchDataManagerHV.h"
#include "src/download/datamanager/DataManagerSupport.h"
#include "src/shared/installcommon/CPatchInstallCommon.h"
#include "src/shared/jobs/IPatchEvent.h"

namespace nPatchDownload {
namespace {

using datamanager::kCentralServerClientId;

int Field(const FullVersion& v, int field) {
    return static_cast<int>(v.Get(field));
}

// A version holds the release number, while the procedures used here take the release id. This is
// the opposite of the conversion made when rows are read in GetSidesAlreadyExistInDB.
int ReleaseIdOf(const FullVersion& v) {
    return CPatchInstallCommon::ConvertReleaseNumToSimReleaseId(Field(v, FullVersion::eRelease));
}

std::string Format4(const FullVersion& v) {
    return v.formatted_str(FullVersion::eFormatFolderName);
}

}  // namespace

// Collects one side per row for the central server until the database reports no more. The set is
// added to, not cleared. Rows inserted before a failure stay in it, so the set is complete only
// when the status is OK.
uint32_t CPatchDataManagerHV::GetSidesAlreadyExistInDB(std::set<tRetrievalSide>& sides) {
    static const char* const kFn = "GetSidesAlreadyExistInDB";
    PatchGetOSes statement(nullptr);
    statement.setValues(kCentralServerClientId);
    int counter = 0;
    for (;;) {
        // The counter is kept across passes and handed to each fetch, so it must be declared
        // outside the loop.
        const int rc = getNextRow(&statement, &counter, -1, 0);
        // The one successful way out of the loop. A central server without recorded media ends
        // here on the first pass, with nothing added and an OK status.
        if (rc == platform::db::DB_NODATA) {
            m_sink.DebugLvl(kFn, 8, "No more data retrieved.");
            return PATCH_STATUS_OK;
        }
        if (rc != platform::db::DB_SUCCESS) {
            m_sink.Debug(kFn, "Failed to %s with DB error [%d:%s]",
                         "get already downloaded OSes using client Id [%d]", rc,
                         statement.getErrorStr(rc).c_str());
            return PATCH_STATUS_DB_ERROR;
        }
        const PatchGetOSes_t* row = statement.getDataPtr();
        if (row == nullptr) {
            m_sink.Debug(kFn, "Empty data retrieved");
            return PATCH_STATUS_DB_ERROR;
        }
        // A new side for each row, so no field can carry over from the row before. The row's
        // release id is turned into a release number, because that is what a version stores.
        tRetrievalSide side;
        side.osId = row->oOSId;
        side.version.Set(FullVersion::eRelease,
                         CPatchInstallCommon::ConvertSimReleaseIdToReleaseNum(row->oRelease));
        side.version.Set(FullVersion::eBuild, row->oBuild);
        side.version.Set(FullVersion::eSPMajor, row->oSPMajor);
        side.version.Set(FullVersion::eSPMinor, row->oSPMinor);
        side.version.Set(FullVersion::eSPTransactionId, row->oTransactionId);
        side.version.Set(FullVersion::eRevision, row->oRevisionId);
        sides.insert(side);
        m_sink.DebugLvl(
            kFn, 8, "Get Side [%s:%s] existing in DB", Format4(side.version).c_str(),
            CPatchInstallCommon::GetUpdateOSNameFromID(static_cast<uint32_t>(side.osId), false));
    }
}

// Finds the media recorded for an operating system with the given transaction id. The release and
// build in version are inputs and must be set by the caller; the service pack fields are outputs.
// An OK status doesn't mean that media was found: the caller has to check whether the service
// pack's major number is still -1.
uint32_t CPatchDataManagerHV::GetDVDVersionByMaxMediaTransId(int osId,
                                                             uint64_t maxMediaTransactionId,
                                                             FullVersion& version) {
    static const char* const kFn = "GetDVDVersionByMaxMediaTransId";
    // Set before anything can fail, so the mark also remains after a failed query. The query is
    // built from the release and build and doesn't use this field.
    version.Set(FullVersion::eSPMajor, -1);  // no media found yet
    const int maximum = static_cast<int>(maxMediaTransactionId);
    PatchGetDVDStatus statement(nullptr);
    statement.setValues(ReleaseIdOf(version), Field(version, FullVersion::eBuild), osId, maximum);
    m_sink.DebugLvl(kFn, 8,
                    "Using release id [%d], build [%d], OS Id [%d] and max media transId [%d]",
                    ReleaseIdOf(version), Field(version, FullVersion::eBuild), osId, maximum);
    const std::string action =
        CZuString::Format("get DVD status using OS Id [{1}] and Max Media Trans Id [{2}]", osId,
                          maximum)
            .str();
    if (datamanager::ReadOneRow(statement, true, m_sink, kFn, action) != PATCH_STATUS_OK)
        return PATCH_STATUS_DB_ERROR;
    const PatchGetDVDStatus_t& row = *statement.getDataPtr();
    // Any value other than 1 leaves the -1 in place and still returns OK.
    if (row.oIsDVDInExist == 1) {
        version.Set(FullVersion::eSPMajor, row.oSPMajor);
        version.Set(FullVersion::eSPMinor, row.oSPMinor);
        // The transaction id stored is the one the caller asked with, not a column of the row.
        // Asking with 500 and finding media gives a version with transaction id 500.
        version.Set(FullVersion::eSPTransactionId, maximum);
        version.Set(FullVersion::eRevision, row.oRevisionId);
    }
    return PATCH_STATUS_OK;
}

// Refreshes the transaction id and revision of a candidate whose other fields the caller has
// already filled in. Each of the two is replaced if the answer contains it and kept if it doesn't,
// so an OK status can leave the candidate partly or wholly unchanged.
uint32_t CPatchDataManagerHV::GetLatestDVDForSP(const std::string& servicePack,
                                                FullVersion& candidate) {
    static const char* const kFn = "GetLatestDVDForSP";
    PatchGetLatestDVDForSP statement(nullptr);
    statement.setValues(servicePack.c_str());
    const int rc = getOneRow(&statement, false, -1, 0);
    // DB_NODATA passes this test and is then reported as an empty answer, with
    // PATCH_STATUS_DB_ERROR instead of the database's code.
    if (rc != platform::db::DB_SUCCESS && rc != platform::db::DB_NODATA) {
        m_sink.Debug(kFn, "Failed to get latest DVD for SP [%s] with error [%d:%s]",
                     servicePack.c_str(), rc, statement.getErrorStr(rc).c_str());
        return static_cast<uint32_t>(rc);
    }
    const char* xml =
        rc == platform::db::DB_SUCCESS ? statement.getDataPtr()->oUpdatedSPXML : nullptr;
    if (xml == nullptr || xml[0] == '\0') {
        m_sink.Debug(kFn, "Data pointer is empty");
        return PATCH_STATUS_DB_ERROR;
    }
    UpdatePatches::FullVersion message;
    const int parsed = message.unserialize(xml);
    // The parser's own nonzero code is returned, not a PATCH_STATUS value.
    if (parsed != 0) {
        m_sink.Debug(kFn, "Failed to unserialize XML [%s]", xml);
        return static_cast<uint32_t>(parsed);
    }
    const CNMessageBase* sp = message.GetObject(UpdatePatches::FullVersion::kSPVersion);
    // XML that parses but has no service pack is not treated as an error: the candidate simply
    // keeps its values.
    if (sp == nullptr) {
        m_sink.Debug(kFn, "SPVersion is not set in XML [%s]", xml);
        return PATCH_STATUS_OK;
    }
    // Shared by both reads below. Each uses it only after its own GetInt has succeeded, so the
    // transaction id can't end up as the revision.
    int64_t value = 0;
    if (sp->GetInt(UpdatePatches::SPVersion::kTransactionId, value)) {
        candidate.Set(FullVersion::eSPTransactionId, value);
        m_sink.Debug(kFn, "Set candidate transaction Id to [%d]", static_cast<int>(value));
    } else {
        m_sink.Debug(kFn, "Transaction Id is not set in XML [%s]", xml);
    }
    if (sp->GetInt(UpdatePatches::SPVersion::kRevisionId, value)) {
        candidate.Set(FullVersion::eRevision, value);
        m_sink.Debug(kFn, "Set candidate revision Id to [%d]", static_cast<int>(value));
    } else {
        m_sink.Debug(kFn, "Revision Id is not set in XML [%s]", xml);
    }
    return PATCH_STATUS_OK;
}

// Records a downloaded media from its description, and tells the procedure whether private builds
// are allowed on this machine according to the settings.
uint32_t CPatchDataManagerHV::UpdateDVDInfoTable(const std::string& mediaDescription, bool flag) {
    static const char* const kFn = "UpdateDVDInfoTable";
    int privateBuild = 0;
    uint32_t allowed = 0;
    // The setting has to be both readable and nonzero. If it is missing or 0, privateBuild stays
    // 0, so private builds are off by default.
    if (GetDWORDVal(platform::settings::kUpdateFlagsSection, "bDownloadPrivateBuild", allowed) ==
            PATCH_STATUS_OK &&
        allowed != 0) {
        m_sink.Debug(kFn,
                     "Registry key [%s\\%s] is set to [%u], allowing downloading private build "
                     "DVDs.",
                     platform::settings::kUpdateFlagsSection, "bDownloadPrivateBuild", allowed);
        privateBuild = 1;
    }
    PatchUpdateDVDInfo statement(nullptr);
    statement.setValues(mediaDescription.c_str(), flag ? 1 : 0, privateBuild);
    const int rc = getOneRow(&statement, false, -1, 0);
    // The procedure may finish without returning a row, so DB_NODATA is as good as DB_SUCCESS
    // here.
    if (rc == platform::db::DB_SUCCESS || rc == platform::db::DB_NODATA)
        return PATCH_STATUS_OK;
    m_sink.Debug(kFn, "Failed to update DVDInfo in DB with error [%d:%s]", rc,
                 statement.getErrorStr(rc).c_str());
    return static_cast<uint32_t>(rc);
}

// Works in three stages: read both version files, check that they agree with info and with each
// other, then resolve an id for each in one transaction. The three outputs are written at the very
// end, after the commit, so a failure at any stage leaves them as the caller passed them.
uint32_t CPatchDataManagerHV::UpdateSPVersionInfo(const std::string& windowsVersionFile,
                                                  const std::string& unixVersionFile,
                                                  FullVersion& info, int& windowsSPId,
                                                  int& unixSPId, bool /*flag*/) {
    static const char* const kFn = "UpdateSPVersionInfo";
    FullVersion windows;
    FullVersion unix;
    // Both files are read before either result is judged, so that when both are missing the log
    // names both.
    const bool windowsRead =
        CPatchInstallCommon::GetMediaVersionFromFile(windowsVersionFile, windows);
    if (!windowsRead)
        m_sink.Debug(kFn, "Failed to get Feature Release and transaction Id from file [%s]",
                     windowsVersionFile.c_str());
    const bool unixRead = CPatchInstallCommon::GetMediaVersionFromFile(unixVersionFile, unix);
    if (!unixRead)
        m_sink.Debug(kFn, "Failed to get Feature Release and transaction Id from file [%s]",
                     unixVersionFile.c_str());
    // Callers take 0 as both ids resolved and `info` updated: a media with a version file
    // missing is a failure, whichever file it is.
    if (!windowsRead || !unixRead) {
        if (!windowsRead && !unixRead)
            m_sink.Debug(kFn, "Neither Windows or Unix version file is there.");
        return PATCH_STATUS_FILE_ERROR;
    }
    // Each file is first compared with info, which reports precisely which file is out of step.
    // These checks come before the transaction, so mismatched media does not reach the database.
    if (windows.Compare(info, FullVersion::eCompareSP) != 0) {
        m_sink.Debug(kFn,
                     "Windows version file [%s] has [%s] which is different from [%s] in info "
                     "file",
                     windowsVersionFile.c_str(), Format4(windows).c_str(), Format4(info).c_str());
        return PATCH_STATUS_VERSION_MISMATCH;
    }
    if (unix.Compare(info, FullVersion::eCompareSP) != 0) {
        m_sink.Debug(kFn,
                     "Unix version file [%s] has [%s] which is different from [%s] in info file",
                     unixVersionFile.c_str(), Format4(unix).c_str(), Format4(info).c_str());
        return PATCH_STATUS_VERSION_MISMATCH;
    }
    // The files are also compared with each other, under a different mode from the one used
    // against info, because one info has to describe both.
    if (windows.Compare(unix, FullVersion::eCompareSPTransaction) != 0) {
        m_sink.Debug(kFn,
                     "Windows version file [%s] has [%s] differs from [%s] in Unix version "
                     "file [%s]",
                     windowsVersionFile.c_str(), Format4(windows).c_str(), Format4(unix).c_str(),
                     unixVersionFile.c_str());
        return PATCH_STATUS_VERSION_MISMATCH;
    }

    // Both ids in one transaction: the database learns of both service-pack versions or of
    // neither, and the outputs change only when both resolved.
    DBtran tran;
    tran.setStatementSavepoints(false);
    if (tran.startTran() != 0) {
        m_sink.Debug(kFn, "Failed to start a transaction: %s", tran.getLastError().c_str());
        return PATCH_STATUS_DB_ERROR;
    }
    // Local ids, so that a Windows id resolved before a failing Unix lookup or a failing commit
    // does not reach the caller.
    int windowsId = 0;
    int unixId = 0;
    // Both lookups are given the same transaction. If the first fails, the second is not run.
    if (getSPVersionId(windows, windowsId, &tran) != PATCH_STATUS_OK ||
        getSPVersionId(unix, unixId, &tran) != PATCH_STATUS_OK)
        return PATCH_STATUS_DB_ERROR;  // the transaction rolls back as it goes
    if (tran.commitTran() != 0) {
        m_sink.Debug(kFn, "Failed to commit the service-pack versions: %s",
                     tran.getLastError().c_str());
        return PATCH_STATUS_DB_ERROR;
    }
    // The line further down overwrites info with what was read from the Windows file, so the pack
    // number must be copied over first. If info had number 12, windows is given 12 and info still
    // has 12 afterwards.
    if (info.Compare(windows, FullVersion::eCompareSP) == 0) {
        m_sink.Debug(kFn, "Keep original CU number [%d] for Windows",
                     Field(info, FullVersion::eUPNumber));
        windows.Set(FullVersion::eUPNumber, info.Get(FullVersion::eUPNumber));
    }
    info = windows;
    windowsSPId = windowsId;
    unixSPId = unixId;
    return PATCH_STATUS_OK;
}

// For callers without a transaction of their own: it passes a null one to the overload below,
// which does the work.
uint32_t CPatchDataManagerHV::getSPVersionId(const FullVersion& version, int& id) {
    return getSPVersionId(version, id, nullptr);
}

// Identifies a service pack version by release id, build, service pack numbers, transaction id,
// revision and friendly name, and returns its id. The id is written after a successful read alone;
// any failure becomes PATCH_STATUS_DB_ERROR.
uint32_t CPatchDataManagerHV::getSPVersionId(const FullVersion& version, int& id, DBtran* tran) {
    static const char* const kFn = "getSPVersionId";
    SimGetSPVersionId statement(tran);
    // Held in a named string so that the pointer given to setValues remains valid until the
    // statement has run in ReadOneRow.
    const std::string name = version.GetStr(FullVersion::eFriendlyName);
    statement.setValues(ReleaseIdOf(version), Field(version, FullVersion::eBuild),
                        Field(version, FullVersion::eSPMajor),
                        Field(version, FullVersion::eSPMinor),
                        Field(version, FullVersion::eSPTransactionId),
                        Field(version, FullVersion::eRevision), name.c_str(), 0, 0);
    const std::string action =
        CZuString::Format("get SP version Id using [{1}]", Format4(version)).str();
    if (datamanager::ReadOneRow(statement, true, m_sink, kFn, action) != PATCH_STATUS_OK)
        return PATCH_STATUS_DB_ERROR;
    id = statement.getDataPtr()->o_id;
    return PATCH_STATUS_OK;
}

}  // namespace nPatchDownload
