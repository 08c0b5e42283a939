/*
 * Checks the operating-system tables that SetOSTypesInfo fills and the lookups that read them. The
 * tables are globals shared by the whole process, so what one test fills stays visible to the
 * tests after it. Tests that depend on the state before the first fill therefore run in a child
 * process and report through its exit code. Tests that read filled rows call SetOSTypesInfo
 * themselves, which lets them run alone or in any order.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "src/shared/catalog/OSTypeLookups.h"
#include "src/shared/catalog/UpdateTables.h"

namespace {

// Runs `check` in a freshly started copy of this test program, where no table has been filled.
template <typename Check>
void InFreshProcess(Check check) {
    // The threadsafe style starts the test binary anew for the child. The fast style would only
    // fork, and the child would inherit tables that an earlier test had filled.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The check runs in the child, where a failed EXPECT would not be counted in the parent, so it
    // returns a bool that becomes exit code 0 or 1.
    EXPECT_EXIT(std::exit(check() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

TEST(OSTypeTables, BeforeTheFillOnlyTheEmptyRowIsFound) {
    InFreshProcess([] {
        // Unfilled rows have id 0 and an empty name, so id 0 and the name "" find each other while
        // real ids and names find nothing. After the fill "" gives -1 instead.
        return GetOSNameFromId(0) != nullptr && std::string(GetOSNameFromId(0)).empty() &&
               GetOSNameFromId(1) == nullptr && GetOSIdFromName("") == 0 &&
               GetOSIdFromName("Windows") == -1 && GetUtypeIdFromName("") == 0 &&
               GetUtypeNameFromId(1) == nullptr && OSTypesInfo[16].id == 0 &&
               OSTypesInfo[16].name.empty() && sPrefixes900[1].IsEmpty();
    });
}

TEST(OSTypeTables, RowsOfTheOperatingSystemTable) {
    SetOSTypesInfo();
    struct Row {
        int id;
        const char* name;
        const char* shortName;
        int supported;
        const char* folder900;
        const char* prefix900;
    };
    const Row rows[] = {
        {0, "Unknown", "Unknown", 0, "", ""},
        {1, "Windows", "win", 1, "Win32", "Win32"},
        {2, "Windows64", "win64", 0, "WinIA64", "WinIA64"},
        {3, "WinX64", "winx64", 1, "WinX64", "WinX64"},
        {4, "Netware", "nw", 0, "Netware", "nw"},
        {5, "Unix", "unix", 0, "Unix", "unix"},
        {9, "linux", "linux", 0, "linux", "linux"},
        {10, "freebsd", "fbsd", 0, "freebsd", "fbsd"},
        {16, "linux-x8664", "linux-x8664", 1, "linux-x8664", "linux-x8664"},
        {33, "aix52-32", "aix52-32", 0, "aix52-32", "aix52-32"},
        {34, "linux-arm64", "linux-arm64", 1, "", ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.id);
        const TK_OSType& row = OSTypesInfo[r.id];
        EXPECT_EQ(row.id, r.id);
        EXPECT_EQ(row.name, r.name);
        EXPECT_EQ(row.shortName, r.shortName);
        EXPECT_EQ(row.supported, r.supported);
        EXPECT_EQ(sFolders900[r.id], r.folder900);
        EXPECT_EQ(sPrefixes900[r.id], r.prefix900);
    }
    // Each row's position must equal its id, because the table is indexed directly by id, as the
    // loop above does.
    std::vector<int> supported;
    for (const TK_OSType& row : OSTypesInfo) {
        EXPECT_EQ(&row - OSTypesInfo, row.id);
        if (row.supported == 1)
            supported.push_back(row.id);
    }
    EXPECT_EQ(supported,
              (std::vector<int>{1, 3, 14, 15, 16, 17, 18, 20, 22, 23, 25, 26, 27, 32, 34}));
}

TEST(OSTypeTables, LookupsByIdAndName) {
    SetOSTypesInfo();
    EXPECT_EQ(GetOSIdFromName("Windows"), 1);
    EXPECT_EQ(GetOSIdFromName("windows"), -1);
    EXPECT_EQ(GetOSIdFromName("linux-arm64"), 34);
    EXPECT_EQ(GetOSIdFromName(""), -1);
    EXPECT_STREQ(GetOSNameFromId(0), "Unknown");
    EXPECT_STREQ(GetOSNameFromId(34), "linux-arm64");
    // The last id is 34, so 35 is the first one past the table; it and -1 must give null and not
    // read outside the array.
    EXPECT_EQ(GetOSNameFromId(35), nullptr);
    EXPECT_EQ(GetOSNameFromId(-1), nullptr);

    struct BSCase {
        const char* text;
        int id;
    };
    // The first row, from 1 up, whose name begins the text answers: the generic vendor rows
    // come before the per-processor rows that share their beginning.
    const BSCase bs[] = {{"linux-x8664_rhel8", 9},
                         {"linux-x86", 9},
                         {"linux", 9},
                         {"Windows64bits", 1},
                         {"Windows", 1},
                         {"WinX64", 3},
                         {"linux-ppc64-le", 9},
                         {"aix-ppc-32x", 8},
                         {"hp-ia64", 7},
                         {"dwn-x8664", 24},
                         {"fbsd-x8664", 25},
                         {"Unknown", -1},
                         {"", -1},
                         {"sol", -1}};
    // "linux-x8664_rhel8" begins with both "linux" (9) and "linux-x8664" (16), and the lower row
    // answers. The row's name must begin the text and not the reverse, so the bare "sol" finds
    // nothing.
    for (const BSCase& c : bs) EXPECT_EQ(GetOsIdFromBSName(c.text), c.id) << c.text;
}

TEST(OSTypeTables, UnixLinesOfTheUpdateTables) {
    struct Case {
        int id;
        bool unix;
    };
    // The boundary lies between 4 (Netware) and 5 (Unix).
    for (const Case& c : {Case{0, false}, Case{3, false}, Case{4, false}, Case{5, true},
                          Case{6, true}, Case{34, true}}) {
        EXPECT_EQ(IsUnix(c.id), c.unix) << c.id;
        EXPECT_EQ(isUnixBsId(c.id), c.unix) << c.id;
    }
}

TEST(OSTypeTables, FolderAndPayloadNames) {
    SetOSTypesInfo();
    struct Case {
        int id;
        const char* cpu;
        const char* payload;
    };
    // Ids 1 and 3 have payload names of their own; 0, 2 and 16 give the name in the table. Id 35
    // is past the table and gives empty strings, not null.
    const Case cases[] = {{0, "", "Unknown"},          {1, "Win32", "BinaryPayload32"},
                          {2, "WinIA64", "Windows64"}, {3, "WinX64", "BinaryPayload"},
                          {16, "", "linux-x8664"},     {35, "", ""}};
    for (const Case& c : cases) {
        EXPECT_STREQ(GetCPUFolderName(c.id), c.cpu) << c.id;
        EXPECT_STREQ(GetBinaryPayloadNameForOS(c.id), c.payload) << c.id;
    }
    // Passing an OS id here gives wrong answers: 3 is WinX64 in the table, yet this call returns
    // "Unix" for it.
    EXPECT_STREQ(GetMainOsName(1), "Windows");
    EXPECT_STREQ(GetMainOsName(2), "Unix");
    EXPECT_STREQ(GetMainOsName(3), "Unix");  // a platform family, not an OS id
}

TEST(OSTypeTables, ReleaseCoverageAndApplicationTypes) {
    // From release id 15 on all 35 rows (ids 0 to 34) count, below that 14. Release 0 is the
    // exception among the low ids and gives all 35, while -1 gives 14.
    const int coverage[][2] = {{0, 35}, {1, 14}, {14, 14}, {15, 35}, {16, 35}, {-1, 14}};
    for (const auto& c : coverage) EXPECT_EQ(GetNumOSForRelease(c[0]), c[1]) << c[0];
    // With 1 as first argument the values 6 to 13 have types of their own; 5 and 14, just outside,
    // give back the 1.
    const int appTypes[][2] = {{6, 19},  {7, 17},  {8, 21},  {9, 29}, {10, 74},
                               {11, 36}, {12, 63}, {13, 64}, {5, 1},  {14, 1}};
    for (const auto& c : appTypes) EXPECT_EQ(GetApptypeForOS(1, c[0]), c[1]) << c[0];
    EXPECT_EQ(GetApptypeForOS(2, 9), 2);
    EXPECT_TRUE(FindOsInList(16, std::list<int>{1, 16}));
    EXPECT_FALSE(FindOsInList(3, std::vector<int>{1, 16}));
}

TEST(OSTypeTables, ConcurrentFirstFillsAgree) {
    InFreshProcess([] {
        std::vector<std::thread> threads;
        // -2 is no lookup result (-1 means not found), so a slot that was never written shows up.
        // The vector has its full size before the threads start and each thread writes only its
        // own element, so it needs no lock.
        std::vector<int> ids(8, -2);
        for (int i = 0; i < 8; ++i) {
            threads.emplace_back([&ids, i] {
                SetOSTypesInfo();
                ids[i] = GetOSIdFromName("linux-arm64");
            });
        }
        for (std::thread& t : threads) t.join();
        for (int id : ids) {
            if (id != 34)
                return false;
        }
        return true;
    });
}

}  // namespace
