// Installed-package records, package names and the versions stored for clients.
#include <gtest/gtest.h>

#include "platform/db/DBFetch.h"
#include "platform/db/DBStatus.h"
#include "platform/db/DBtran.h"
#include "platform/suite/packages/QDInstalledPackages.h"
#include "platform/suite/packages/QDSimPackages.h"
#include "platform/version/FullVersion.h"
#include "tests/platform/db/support/DbTestEnv.h"
#include "tests/platform/db/support/TestBindings.h"

using namespace platform::db;

namespace {

class InstalledPackagesTest : public dbtest::DbEngineTest {
  protected:
    static FullVersion Version(long long release, long long sp, long long minor, long long txn) {
        FullVersion v;
        v.Set(FullVersion::eRelease, release);
        v.Set(FullVersion::eSPMajor, sp);
        v.Set(FullVersion::eSPMinor, minor);
        v.Set(FullVersion::eSPTransactionId, txn);
        return v;
    }
};
UPD_DB_ENGINES(InstalledPackagesTest);

TEST_P(InstalledPackagesTest, UpdateInfoIsStoredAndReadBack) {
    {
        DBtran tran(true);
        QDInstalledPackages packages(&tran);
        ASSERT_EQ(packages.SetUpdateInfo(5, 1101, Version(11, 24, 1, 100), "12,13", "None"),
                  DB_SUCCESS);
        ASSERT_EQ(packages.SetUpdateInfo(5, 1101, Version(11, 28, 0, 120), "14", ""), DB_SUCCESS)
            << "a second report replaces the first";
        ASSERT_EQ(tran.commitTran(false), DB_SUCCESS);
    }
    QDInstalledPackages packages;
    SimInstalledPackages_t row;
    ASSERT_EQ(packages.GetOneRow(5, 1101, row), DB_SUCCESS);
    EXPECT_EQ(row.ClientId, 5);
    EXPECT_EQ(row.simPackageID, 1101);
    EXPECT_EQ(row.ReleaseId, 16);
    EXPECT_EQ(row.HighestSP, 28);
    EXPECT_EQ(row.SPMinorVersion, 0);
    EXPECT_STREQ(row.AdditionalPatches, "14");
    EXPECT_EQ(row.InstallTime.isSet, 1);
    EXPECT_EQ(QueryInt("SELECT count(*) FROM SimInstalledPackages"), 1);
    EXPECT_EQ(packages.GetOneRow(5, 999, row), DB_NODATA);

    FullVersion stored;
    ASSERT_EQ(QdInstallManagerDBReader().GetClientPackageFullVersion(5, 1101, stored), DB_SUCCESS);
    EXPECT_EQ(stored.Compare(Version(11, 28, 0, 120), FullVersion::eCompareSPTransaction), 0);

    // The installed-package cursor reads the same record.
    Exec("INSERT INTO APP_Client (id, name, simOperatingSystemId) VALUES (5, 'c5', 2)");
    Exec(
        "INSERT INTO simAppTypeToPackage (AppTypeId, simOperatingSystemId, simPackageID) VALUES "
        "(1101, 0, 1101)");
    dbtest::PatchInfoCursor cur(nullptr);
    cur.setValues(5, 1101);
    ASSERT_EQ(getOneRow(&cur, false, -1, 0), DB_SUCCESS);
    EXPECT_EQ(cur.getDataPtr()->highestSP, 28);
}

TEST_P(InstalledPackagesTest, InstallStatesListsBaselinesAndDeletion) {
    QDInstalledPackages packages;
    int code = -1;
    bool installed = true;
    int state = -1;
    EXPECT_EQ(packages.GetPackageInstallState(5, 7, installed, state), DB_NODATA);
    EXPECT_FALSE(installed);
    EXPECT_EQ(packages.SetPackageInstallState(5, 7, 16, "Package Sync", 1, code), DB_SUCCESS);
    EXPECT_EQ(code, DB_SUCCESS);
    EXPECT_EQ(packages.SetPackageInstallState(5, 3, 16, "Package Sync", 1, code), DB_SUCCESS);
    EXPECT_EQ(packages.SetPackageInstallState(6, 3, 16, nullptr, 0, code), DB_SUCCESS);
    EXPECT_EQ(packages.IsPackageInstalled(5, 7, installed), DB_SUCCESS);
    EXPECT_TRUE(installed);
    EXPECT_EQ(packages.IsPackageInstalled(6, 3, installed), DB_SUCCESS);
    EXPECT_FALSE(installed);
    std::vector<int> ids;
    EXPECT_EQ(packages.GetListOfInstalledPackages(5, ids), DB_SUCCESS);
    EXPECT_EQ(ids, (std::vector<int>{3, 7}));

    packages.SetBaseline(5, 7, 4);
    packages.SetBaseline(6, 3, 4);
    EXPECT_EQ(packages.ResetClientBaseline(5, 0, 7), DB_SUCCESS);
    EXPECT_EQ(QueryInt("SELECT Baseline FROM SimInstalledPackages WHERE ClientId = 6"), 4);
    EXPECT_EQ(packages.ResetClientBaseline(0, 0, 0), DB_SUCCESS) << "every client";
    EXPECT_EQ(QueryInt("SELECT count(*) FROM SimInstalledPackages WHERE Baseline <> 0"), 0);

    EXPECT_EQ(packages.DeletePackageInfo(5, 7, code), DB_SUCCESS);
    EXPECT_EQ(packages.DeletePackageInfo(5, 7, code), DB_SUCCESS) << "nothing left is no error";
    EXPECT_EQ(packages.IsPackageInstalled(5, 7, installed), DB_SUCCESS);
    EXPECT_FALSE(installed);
}

TEST_P(InstalledPackagesTest, PackageNames) {
    Exec(
        "INSERT INTO simPackage (id, Name, DisplayName) VALUES (1101, 'QDVtMWT', 'Virtual "
        "Server'), (7, 'Base', '')");
    QDSimPackages sim;
    std::string name;
    EXPECT_EQ(sim.GetPackageNameFromId(1101, name, true), DB_SUCCESS);
    EXPECT_EQ(name, "QDVtMWT");
    EXPECT_EQ(sim.GetPackageNameFromId(1101, name, false), DB_SUCCESS);
    EXPECT_EQ(name, "Virtual Server");
    EXPECT_EQ(sim.GetPackageNameFromId(7, name, false), DB_SUCCESS);
    EXPECT_EQ(name, "Base");
    EXPECT_EQ(sim.GetPackageNameFromId(8, name, true), DB_NODATA);
    int id = 0;
    EXPECT_EQ(sim.GetPackageIdFromName("qdvtmwt", id), DB_SUCCESS);
    EXPECT_EQ(id, 1101);
}

}  // namespace
