// Installed-package records, package names and the versions stored for clients.
#include <gtest/gtest.h>

#include <string>

#include "platform/db/DBStatus.h"
#include "platform/db/connection/DBtran.h"
#include "platform/db/table/DBFetch.h"
#include "platform/suite/packages/QDInstalledPackages.h"
#include "platform/suite/packages/QDSimPackages.h"
#include "platform/version/FullVersion.h"
#include "tests/platform/db/support/DbTestEnv.h"
#include "tests/platform/db/support/TestBindings.h"

using namespace platform::db;

namespace {

// Runs the installed-package code against a real database, once for each engine that
// UPD_DB_ENGINES registers. The tests write records through QDInstalledPackages or by plain SQL,
// then read them back through the class, a cursor or a direct query, so a wrong write cannot hide
// behind a matching wrong read. One test compares the baselines of a whole table of records with
// expected values, and the last one covers lookups between package ids and names.
class InstalledPackagesTest : public dbtest::DbEngineTest {
  protected:
    // The release goes in as the public number, 11 in these tests. The stored row carries a
    // release id instead, so the same version reads back as ReleaseId 16.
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
        // The writes share this transaction, while the reads after the block use an object made
        // without one. The commit therefore has to come first, and the block ends the
        // transaction's life before the reading starts.
        DBtran tran(true);
        QDInstalledPackages packages(&tran);
        ASSERT_EQ(packages.SetUpdateInfo(5, 1101, Version(11, 24, 1, 100), "12,13", "None"),
                  DB_SUCCESS);
        // Service pack, minor, transaction and patch list all differ from the first report, so a
        // field left over from it would show in the checks below.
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
    // One row after two reports proves that the second updated the record for client 5 and package
    // 1101 and did not add another.
    EXPECT_EQ(QueryInt("SELECT count(*) FROM SimInstalledPackages"), 1);
    // An unknown package is reported as DB_NODATA, which callers can tell apart from a failed
    // query.
    EXPECT_EQ(packages.GetOneRow(5, 999, row), DB_NODATA);

    FullVersion stored;
    ASSERT_EQ(QdInstallManagerDBReader().GetClientPackageFullVersion(5, 1101, stored), DB_SUCCESS);
    // The comparison goes down to the transaction id, so 120 from the second report must have been
    // stored along with 28 and 0.
    EXPECT_EQ(stored.Compare(Version(11, 28, 0, 120), FullVersion::eCompareSPTransaction), 0);

    // The installed-package cursor reads the same record.
    Exec("INSERT INTO APP_Client (id, name, simOperatingSystemId) VALUES (5, 'c5', 2)");
    // The mapping row has operating system 0 while the client has 2, and the cursor is still
    // expected to find the record.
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
    // Starts as true so that the EXPECT_FALSE below proves the call itself cleared the flag when
    // it found no record.
    bool installed = true;
    int state = -1;
    EXPECT_EQ(packages.GetPackageInstallState(5, 7, installed, state), DB_NODATA);
    EXPECT_FALSE(installed);
    // The status comes back twice, as the return value and in the last argument. That argument
    // starts at -1, so the check that follows shows it was really set.
    EXPECT_EQ(packages.SetPackageInstallState(5, 7, 16, "Package Sync", 1, code), DB_SUCCESS);
    EXPECT_EQ(code, DB_SUCCESS);
    EXPECT_EQ(packages.SetPackageInstallState(5, 3, 16, "Package Sync", 1, code), DB_SUCCESS);
    // State 0 leaves a record that exists but does not count as installed: the later query for
    // client 6 succeeds and answers false. A null text is accepted here too.
    EXPECT_EQ(packages.SetPackageInstallState(6, 3, 16, nullptr, 0, code), DB_SUCCESS);
    EXPECT_EQ(packages.IsPackageInstalled(5, 7, installed), DB_SUCCESS);
    EXPECT_TRUE(installed);
    EXPECT_EQ(packages.IsPackageInstalled(6, 3, installed), DB_SUCCESS);
    EXPECT_FALSE(installed);
    std::vector<int> ids;
    EXPECT_EQ(packages.GetListOfInstalledPackages(5, ids), DB_SUCCESS);
    // Package 7 was stored before 3, so the expected order shows that the list comes back sorted
    // by id.
    EXPECT_EQ(ids, (std::vector<int>{3, 7}));

    // Both records get a baseline that is not 0, so that each reset below has something visible to
    // change.
    packages.SetBaseline(5, 7, 4);
    packages.SetBaseline(6, 3, 4);
    // Limited to client 5 and package 7. The next check reads client 6 to show that its 4 was left
    // alone.
    EXPECT_EQ(packages.ResetClientBaseline(5, 0, 7), DB_SUCCESS);
    EXPECT_EQ(QueryInt("SELECT Baseline FROM SimInstalledPackages WHERE ClientId = 6"), 4);
    // Zero for client and package lifts both limits. Client 2 has no records in this test, so
    // there is nothing to compare with and each baseline becomes 0.
    EXPECT_EQ(packages.ResetClientBaseline(0, 0, 0), DB_SUCCESS) << "every client";
    EXPECT_EQ(QueryInt("SELECT count(*) FROM SimInstalledPackages WHERE Baseline <> 0"), 0);

    EXPECT_EQ(packages.DeletePackageInfo(5, 7, code), DB_SUCCESS);
    EXPECT_EQ(packages.DeletePackageInfo(5, 7, code), DB_SUCCESS) << "nothing left is no error";
    // With the record gone this call still returns DB_SUCCESS and answers false, unlike
    // GetPackageInstallState, which gave DB_NODATA for a missing record.
    EXPECT_EQ(packages.IsPackageInstalled(5, 7, installed), DB_SUCCESS);
    EXPECT_FALSE(installed);
}

// The baseline of each record against the central server's (client 2) newest installed record
// of its package, one scope at a time; records outside the scope keep what they had (7 here).
TEST_P(InstalledPackagesTest, BaselineResetComparesWithTheCentralServerScopeByScope) {
    // One row of the table and the baseline it should get: 0 for unknown, 1 for a match, 2 for
    // behind or missing updates, 4 for above. The text fields are pasted into the SQL as they
    // stand, so "NULL" becomes a real null and a string must bring its own quotes.
    struct Record {
        int id, client, package;
        const char* sp;  // NULL stands for a missing number
        const char* minor;
        const char* missing;  // quoted, or NULL
        int state;
        int expected;  // after a reset of every client
    };
    // For package 10 the reference is 24.1 from record 2, because 30.0 in record 3 is not
    // installed. Record 13 with 24.0 is therefore behind (2) and record 15 with 30.0 is above (4).
    // For package 11 the reference is 5 with a null minor, read as 5.0, so 5.2 in record 14 is
    // above. Package 12 has only a central record that is not installed, so record 16 gets 0 while
    // the central record itself still gets 1.
    const Record records[] = {
        // The central server: older, newer and not-installed records; all of them match.
        {1, 2, 10, "20", "0", "NULL", 1, 1},
        {2, 2, 10, "24", "1", "NULL", 1, 1},
        {3, 2, 10, "30", "0", "NULL", 0, 1},
        {4, 2, 11, "5", "NULL", "'None'", 1, 1},
        {5, 2, 12, "9", "0", "NULL", 0, 1},
        // Same level: a match unless updates are missing.
        {6, 5, 10, "24", "1", "NULL", 1, 1},
        {7, 6, 10, "24", "1", "'None'", 1, 1},
        {8, 7, 10, "24", "1", "''", 1, 1},
        {9, 8, 10, "24", "1", "'7,8'", 1, 2},
        {10, 8, 10, "20", "0", "NULL", 1, 2},  // an older record of client 8 is reset too
        // A missing minor counts as 0 on both sides.
        {11, 5, 11, "5", "0", "NULL", 1, 1},
        {12, 6, 11, "NULL", "NULL", "NULL", 1, 2},
        {13, 9, 10, "24", "0", "NULL", 1, 2},
        {14, 9, 11, "5", "2", "NULL", 1, 4},
        {15, 10, 10, "30", "0", "'3'", 0, 4},  // above wins over missing updates
        // No installed central record of the package: unknown.
        {16, 5, 12, "9", "0", "NULL", 1, 0},
        {17, 5, 13, "1", "0", "NULL", 1, 0},
    };
    for (const Record& r : records) {
        Exec(
            "INSERT INTO SimInstalledPackages (ID, ClientId, simPackageID, HighestSP, "
            "SPMinorVersion, MissingPatches, InstallState, Baseline) VALUES (" +
            std::to_string(r.id) + ", " + std::to_string(r.client) + ", " +
            std::to_string(r.package) + ", " + r.sp + ", " + r.minor + ", " + r.missing + ", " +
            std::to_string(r.state) + ", 7)");
    }
    // The dump the engine's own client gives after a reset of (client, package), 0 for all.
    auto resetAndDump = [&](int client, int package) {
        // Puts the marker 7 back before each scope, so results of an earlier reset cannot pass for
        // results of this one.
        Exec("UPDATE SimInstalledPackages SET Baseline = 7");
        QDInstalledPackages packages;
        EXPECT_EQ(packages.ResetClientBaseline(client, 0, package), DB_SUCCESS);
        // Sorting by ID gives the order of the records table, whose ids ascend, so the two dumps
        // can be compared as plain text.
        return CliQuery("SELECT ID, Baseline FROM SimInstalledPackages ORDER BY ID");
    };
    // Builds the same "ID|Baseline" lines from the table. Record 9, for example, gives "9|2" when
    // the scope covers it and "9|7" when it does not.
    auto expected = [&](int client, int package) {
        std::string dump;
        for (const Record& r : records) {
            const bool inScope =
                (client == 0 || r.client == client) && (package == 0 || r.package == package);
            dump += std::to_string(r.id) + "|" + std::to_string(inScope ? r.expected : 7) + "\n";
        }
        return dump;
    };
    // In turn: everything, one client, one client with one package, one package across clients,
    // the central server itself, and a client without records. The last must succeed and leave
    // each 7 in place.
    const int scopes[][2] = {{0, 0}, {5, 0}, {8, 10}, {0, 11}, {2, 0}, {42, 0}};
    for (const auto& scope : scopes) {
        EXPECT_EQ(resetAndDump(scope[0], scope[1]), expected(scope[0], scope[1]))
            << "client " << scope[0] << ", package " << scope[1];
    }
}

TEST_P(InstalledPackagesTest, PackageNames) {
    // Package 7 has an empty display name on purpose, for the fallback checked below.
    Exec(
        "INSERT INTO simPackage (id, Name, DisplayName) VALUES (1101, 'QDVtMWT', 'Virtual "
        "Server'), (7, 'Base', '')");
    QDSimPackages sim;
    std::string name;
    // The last argument chooses the column: true gives Name, false gives DisplayName.
    EXPECT_EQ(sim.GetPackageNameFromId(1101, name, true), DB_SUCCESS);
    EXPECT_EQ(name, "QDVtMWT");
    EXPECT_EQ(sim.GetPackageNameFromId(1101, name, false), DB_SUCCESS);
    EXPECT_EQ(name, "Virtual Server");
    // The display name of package 7 is empty, so the lookup falls back to Name and returns "Base"
    // instead of an empty text.
    EXPECT_EQ(sim.GetPackageNameFromId(7, name, false), DB_SUCCESS);
    EXPECT_EQ(name, "Base");
    EXPECT_EQ(sim.GetPackageNameFromId(8, name, true), DB_NODATA);
    int id = 0;
    // The stored name is "QDVtMWT", so this match has to ignore case.
    EXPECT_EQ(sim.GetPackageIdFromName("qdvtmwt", id), DB_SUCCESS);
    EXPECT_EQ(id, 1101);
}

}  // namespace
