#include "platform/suite/packages/QDSimPackages.h"

#include "platform/db/DBStatus.h"
#include "platform/log/EvDebug.h"
#include "platform/msg/classes/UpdatePatchesVersions.h"
#include "platform/suite/SuiteQuery.h"

using namespace platform::db;
using platform::suite::SuiteQuery;

namespace {

// The stored procedure that answers which version a client runs.
constexpr const char* kClientVersionProcedure = "simGetClientPackageFullVersion";

}  // namespace

int QDSimPackages::GetPackageNameFromId(int packageId, std::string& name, bool useName) {
    SuiteQuery q("QDSimPackages::GetPackageNameFromId", m_tran);
    DBRows rows;
    if (q.Rows("SELECT Name, DisplayName FROM simPackage WHERE id = ?", {DBValue::Int(packageId)},
               &rows) != DB_SUCCESS) {
        return DB_ERROR;
    }
    if (rows.empty())
        return DB_NODATA;
    const std::string display = rows[0][1].toText();
    name = useName || display.empty() ? rows[0][0].toText() : display;
    return DB_SUCCESS;
}

int QDSimPackages::GetPackageIdFromName(const std::string& name, int& packageId) {
    SuiteQuery q("QDSimPackages::GetPackageIdFromName", m_tran);
    int64_t id = 0;
    const int rc =
        q.Int("SELECT id FROM simPackage WHERE lower(Name) = lower(?) ORDER BY id LIMIT 1",
              {DBValue::Text(name)}, &id);
    if (rc == DB_SUCCESS)
        packageId = static_cast<int>(id);
    return rc;
}

int QdInstallManagerDBReader::GetClientPackageFullVersion(int clientId, int packageId,
                                                          FullVersion& version) {
    static const char* const kFunction = "QdInstallManagerDBReader::GetClientPackageFullVersion";
    // The database's own answer to "which version does the client run": the stored procedure
    // reads the client's installed-package records the one way every caller shares (package 0
    // meaning any package), so the reader and the procedure never disagree.
    SuiteQuery q(kFunction, m_tran);
    DBRows rows;
    if (q.Procedure(kClientVersionProcedure, {DBValue::Int(clientId), DBValue::Int(packageId)},
                    &rows) != DB_SUCCESS) {
        return DB_ERROR;
    }
    if (rows.empty() || rows[0].empty() || rows[0][0].isNull())
        return DB_NODATA;
    const std::string text = rows[0][0].toText();
    if (text.empty())
        return DB_NODATA;
    UpdatePatches::FullVersion message;
    if (message.unserialize(text) != 0) {
        EvDebug().Debug(kFunction, "The version recorded for client [%d] cannot be read: [%s]",
                        clientId, text.c_str());
        return DB_ERROR;
    }
    version = FullVersion(message);
    return DB_SUCCESS;
}
