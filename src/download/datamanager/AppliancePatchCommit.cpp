// The appliance operating systems of the managed domain, and the commit of a downloaded appliance
// configuration file to the database.
#include <set>
#include <string>

#include "platform/base/PatchStatus.h"
#include "platform/db/DBStatus.h"
#include "platform/db/connection/DBtran.h"
#include "platform/db/table/DBFetch.h"
#include "platform/fs/CZuDirectory.h"
#include "platform/fs/CZuFile.h"
#include "src/db/procedures/download/PatchApplianceCommit.h"
#include "src/db/procedures/download/PatchUpdateApplianceEligibility.h"
#include "src/db/procedures/download/SimGetApplianceOSes.h"
#include "src/download/datamanager/CPatchDataManagerHV.h"
#include "src/download/datamanager/DataManagerSupport.h"
#include "src/shared/installcommon/CPatchInstallCommon.h"
#include "src/shared/jobs/IPatchEvent.h"

namespace nPatchDownload {
namespace {

using datamanager::kReadUncommitted;
// Main operating-system types of an appliance.
constexpr int kApplianceWindows = 2;
// Rows of a type other than these two are logged and skipped.
constexpr int kApplianceMSSQL = 1;

// The names joined by ", ".
std::string JoinForLog(const std::set<std::string>& names) {
    std::string text;
    for (const std::string& name : names) text += name + ", ";
    // Cuts the separator after the last name: "A, B, " becomes "A, B". For an empty set the size
    // is 0, and subtracting 2 from that unsigned value would wrap round, hence the test.
    if (text.size() > 2)
        text.resize(text.size() - 2);
    return text;
}

// The Windows names, then the MSSQL names, separated by ",".
std::string ApplianceVersionList(const std::set<std::string>& windowsNames,
                                 const std::set<std::string>& mssqlNames) {
    std::string list;
    for (const std::string& name : windowsNames) list += name + ",";
    for (const std::string& name : mssqlNames) list += name + ",";
    // Drops the trailing comma: Windows names W1 and W2 with MSSQL name S1 build "W1,W2,S1,",
    // which becomes "W1,W2,S1". Two empty sets give "".
    if (list.size() > 1)
        list.pop_back();
    return list;
}

// The folder of a configuration file path written with either separator: the text before the
// last separator; "" when there is none, or only one at the start.
std::string FolderOf(const std::string& path) {
    // Works on a copy with every backslash turned into a slash, so one search finds the last
    // separator of either kind. "C:\cache\cfg.xml" gives "C:/cache".
    std::string slashed = path;
    for (char& c : slashed)
        if (c == '\\')
            c = '/';
    // "cfg.xml" has no separator and "/cfg.xml" has it at position 0. Both give "", which keeps
    // the caller from ever taking the root directory for the file's folder.
    const size_t last = slashed.find_last_of('/');
    if (last == std::string::npos || last == 0)
        return "";
    return slashed.substr(0, last);
}

}  // namespace

// Sorts the rows into the two sets by their main type. Names are added to what the sets already
// hold, so callers pass empty ones; duplicates collapse and the order is alphabetical. A failure
// midway leaves the names read so far in the sets.
uint32_t CPatchDataManagerHV::HasApplianceClient(bool& flag, std::set<std::string>& windowsNames,
                                                 std::set<std::string>& mssqlNames) {
    static const char* const kFn = "HasApplianceClient";
    flag = false;
    SimGetApplianceOSes statement(nullptr);
    statement.setIsolationType(kIsolationReadUncommitted);
    statement.setValues(0);
    int counter = 0;
    int rc;
    // `counter` carries the position from one fetch to the next, so it is set to 0 once, outside
    // the loop.
    while ((rc = getNextRow(&statement, &counter, -1, 0)) == platform::db::DB_SUCCESS) {
        const SimGetApplianceOSes_t* row = statement.getDataPtr();
        if (row == nullptr) {
            m_sink.Debug(kFn, "Empty data retrieved");
            return PATCH_STATUS_DB_ERROR;
        }
        if (row->o_MainOSType == kApplianceWindows)
            windowsNames.insert(row->o_OSNameVersion);
        else if (row->o_MainOSType == kApplianceMSSQL)
            mssqlNames.insert(row->o_OSNameVersion);
        else
            m_sink.DebugLvl(kFn, 8, "Skipping non-Windows OS [%d]", row->o_MainOSType);
    }
    // DB_NODATA is the normal end of the rows, also when there were none at all; any other code
    // that ends the loop is an error and is returned as it is.
    if (rc != platform::db::DB_NODATA) {
        m_sink.Debug(kFn, "Failed to open query on appliance clients with error [%s]",
                     statement.getErrorStr(rc).c_str());
        return static_cast<uint32_t>(rc);
    }
    m_sink.Debug(kFn, "Found Windows Appliance OSes [%s]", JoinForLog(windowsNames).c_str());
    m_sink.Debug(kFn, "Found MSSQL version [%s]", JoinForLog(mssqlNames).c_str());
    return PATCH_STATUS_OK;
}

// For callers that do not know the appliance names yet: they are queried here first. An empty path
// or a failed query skips the commit and still returns PATCH_STATUS_OK, so neither stops the
// caller.
uint32_t CPatchDataManagerHV::DoAppliancePatchCommit(const std::string& configFile) {
    static const char* const kFn = "DoAppliancePatchCommit";
    if (configFile.empty()) {
        m_sink.Debug(kFn, "Appliance config file is empty, continuing");
        return PATCH_STATUS_OK;
    }
    bool flag = false;
    std::set<std::string> windowsNames;
    std::set<std::string> mssqlNames;
    if (HasApplianceClient(flag, windowsNames, mssqlNames) != PATCH_STATUS_OK) {
        m_sink.Debug(kFn, "Cannot query DB to see if Appliance client exists, continuing");
        return PATCH_STATUS_OK;
    }
    return doAppliancePatchCommitImpl(configFile, windowsNames, mssqlNames);
}

// For callers that already hold the names, which saves the query.
uint32_t CPatchDataManagerHV::DoAppliancePatchCommit(const std::string& configFile,
                                                     const std::set<std::string>& windowsNames,
                                                     const std::set<std::string>& mssqlNames) {
    return doAppliancePatchCommitImpl(configFile, windowsNames, mssqlNames);
}

// Reads the file, hands its text and the version list to two database calls in one transaction,
// and removes the file only after the commit and only when both name sets are empty. The database
// calls run with empty sets too, then with "" as the version list.
uint32_t CPatchDataManagerHV::doAppliancePatchCommitImpl(const std::string& configFile,
                                                         const std::set<std::string>& windowsNames,
                                                         const std::set<std::string>& mssqlNames) {
    static const char* const kFn = "doAppliancePatchCommitImpl";
    if (configFile.empty()) {
        m_sink.Debug(kFn, "Appliance config file is empty, continuing");
        return PATCH_STATUS_OK;
    }
    const std::string versions = ApplianceVersionList(windowsNames, mssqlNames);
    m_sink.Debug(kFn, "Found Windows or MSSQL appliance to commit with version [%s]",
                 versions.c_str());
    std::string text;
    // The file is read before the transaction starts, so an unreadable file costs no database
    // work; it is logged and counts as success.
    if (CPatchInstallCommon::ReadWholeFile(configFile, text) != 0) {
        m_sink.Debug(kFn,
                     "Appliance clients found but cannot read from configuration xml [%s], "
                     "continuing",
                     configFile.c_str());
        return PATCH_STATUS_OK;
    }

    // The configuration and the eligibility it implies are one written set: both or neither.
    DBtran tran;
    // Each failure below ends the method, so no statement has to be undone singly while the
    // transaction goes on.
    tran.setStatementSavepoints(false);
    if (tran.startTran() != 0) {
        m_sink.Debug(kFn, "Failed to start a transaction: %s", tran.getLastError().c_str());
        return PATCH_STATUS_DB_ERROR;
    }
    PatchApplianceCommit commit(&tran);
    commit.setValues(text.c_str(), versions.c_str());
    int rc = getOneRow(&commit, false, -1, 0);
    // DB_NODATA is accepted because the call is run for its effect, and a missing result row is no
    // failure. A real error returns before commitTran is reached.
    if (rc != platform::db::DB_SUCCESS && rc != platform::db::DB_NODATA) {
        m_sink.Debug(kFn, "Failed to commit appliance patches to DB with error [%d:%s]", rc,
                     commit.getErrorStr(rc).c_str());
        return static_cast<uint32_t>(rc);
    }
    m_sink.Debug(kFn, "Successfully commit appliance patches");

    // Runs on the same transaction after the configuration was written, since the eligibility
    // follows from that configuration.
    PatchUpdateApplianceEligibility eligibility(&tran);
    rc = getOneRow(&eligibility, false, -1, 0);
    if (rc != platform::db::DB_SUCCESS && rc != platform::db::DB_NODATA) {
        m_sink.Debug(kFn,
                     "Failed to update eligibility flag for appliance patches in DB with error "
                     "[%d:%s]",
                     rc, eligibility.getErrorStr(rc).c_str());
        return static_cast<uint32_t>(rc);
    }
    // Nothing on disk is touched before this succeeds, so a failed commit leaves the file in place
    // for another attempt.
    if (tran.commitTran() != 0) {
        m_sink.Debug(kFn, "Failed to commit appliance patches to DB with error [%d:%s]", 1000,
                     tran.getLastError().c_str());
        return static_cast<uint32_t>(platform::db::DB_ERROR);
    }
    m_sink.Debug(kFn, "Successfully updated the eligibility flag for appliance patches");
    // The code of the eligibility call, DB_SUCCESS or DB_NODATA, is what the caller gets unless
    // the folder deletion at the end replaces it.
    uint32_t status = static_cast<uint32_t>(rc);

    // A single name in either set keeps the file and its folder.
    if (!windowsNames.empty() || !mssqlNames.empty())
        return status;
    // No appliance of either kind is left: the downloaded configuration has no use.
    m_sink.Debug(kFn,
                 "Neither windows nor MSSQL appliance enabled client is found, deleting "
                 "QDApplianceConfig_Windows.xml file");
    // A failed deletion is only logged. The file then still lies in its folder, so the emptiness
    // test below keeps the folder as well.
    if (CZuFile::Delete(configFile.c_str(), false).IsError())
        m_sink.Debug(kFn, "Cannot delete file [%s], continuing", configFile.c_str());
    const std::string folder = FolderOf(configFile);
    if (folder.empty()) {
        m_sink.Debug(kFn, "Invalid appliance config file path [%s] found, skipping the deletion",
                     configFile.c_str());
        return status;
    }
    // Other files in the folder are not this method's to remove, so the folder goes only when the
    // deleted file was its last entry.
    if (!CZuDirectory::IsEmpty(folder.c_str())) {
        m_sink.DebugLvl(kFn, 8, "Appliance folder [%s] is not empty, skipping the deletion",
                        folder.c_str());
        return status;
    }
    m_sink.Debug(kFn, "Deleting emtpy appliance folder [%s]", folder.c_str());
    // The result replaces `status`, so a nonzero return from here on concerns the folder only; the
    // database changes are already committed.
    status = CPatchInstallCommon::DeleteDirectories(folder);
    if (status != 0)
        m_sink.Debug(kFn, "Cannot delete empty appliance folder [%s], continuing", folder.c_str());
    return status;
}

}  // namespace nPatchDownload
