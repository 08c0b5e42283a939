#include "platform/suite/packages/QDSimPackages.h"

#include "platform/db/DBStatus.h"
#include "platform/suite/SuiteQuery.h"

using namespace platform::db;
using platform::suite::SuiteQuery;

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
    SuiteQuery q("QdInstallManagerDBReader::GetClientPackageFullVersion", m_tran);
    DBRows rows;
    if (q.Rows("SELECT ReleaseId, HighestSP, SPMinorVersion, SPText FROM SimInstalledPackages "
               "WHERE ClientId = ? AND simPackageID = ? ORDER BY ID DESC LIMIT 1",
               {DBValue::Int(clientId), DBValue::Int(packageId)}, &rows) != DB_SUCCESS) {
        return DB_ERROR;
    }
    if (rows.empty())
        return DB_NODATA;
    const DBRow& r = rows[0];
    FullVersion v;
    const std::string text = r[3].toText();
    if (!text.empty())
        v.set_formatted_str(text, FullVersion::eFormatFolderName);
    int64_t n = 0;
    if (r[0].toInt(&n) && n > 5)
        v.Set(FullVersion::eRelease, n - 5);
    if (r[1].toInt(&n))
        v.Set(FullVersion::eSPMajor, n);
    if (r[2].toInt(&n))
        v.Set(FullVersion::eSPMinor, n);
    version = v;
    return DB_SUCCESS;
}
