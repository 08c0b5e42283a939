/*
 * Runs two text readers over tables of cases: one takes a major number, a minor number and a
 * missing mark out of a sentence about a service pack, the other splits a service pack folder name
 * into name, transaction and revision. Each case starts from a version object filled with marker
 * values, so a field that is wrongly kept or wrongly changed shows up in the comparison.
 */
#include "src/shared/catalog/ServicePackNames.h"

#include <gtest/gtest.h>

#include "tests/shared/SharedTestHome.h"

namespace {

TEST(ServicePackNames, NumberOutOfAText) {
    sharedtest::TestHome home;
    struct Case {
        const char* text;
        int major;
        // A letter after the major number counts from 1: "24a" gives 24 and 1, "7b" gives 7 and 2,
        // and a bare "24" gives 24 and 0.
        int minor;
        bool missing;
    };
    const Case cases[] = {
        {"no service pack here", 0, 0, false},
        {"ServicePack 24a", 24, 1, false},
        {"ServicePack 24a [Missing for linux-x8664]", 24, 1, true},
        {"ServicePack 24 [Missing for x]", 24, 0, true},
        {"ServicePack=9[x]", 9, 0, false},
        {"ServicePack:12,13", 12, 0, false},
        {"Updates, ServicePack 7b more", 7, 2, false},
        {"ServicePack 7b, more", 0, 0, false},  // "7b," is no service-pack number
        {"ServicePack", 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Both fives have to be overwritten even when the text holds no usable number: such a text
        // gives 0 and 0, and the call still returns true.
        _SPVersion version(5, 5);
        bool missing = false;
        EXPECT_TRUE(parseUpdateStr(c.text, version, &missing));
        EXPECT_EQ(version.getMajorNum(), c.major);
        EXPECT_EQ(version.getMinorNum(), c.minor);
        EXPECT_EQ(missing, c.missing);
        EXPECT_TRUE(parseUpdateStr(c.text, version, nullptr));
    }
}

TEST(ServicePackNames, ServicePackFolderNames) {
    struct Case {
        const char* folder;
        const char* name;
        // Read from the text between the first and the last "_". "SP24_R7" has a single "_", so
        // this is 0 while the revision is still 7.
        long long transaction;
        long long revision;
    };
    const Case cases[] = {
        {"SP24_1234_R2", "SP24", 1234, 2},
        {"SP24_010_R7", "SP24", 10, 7},         // a leading zero stays decimal
        {"SP24a_100_R0x10", "SP24a", 100, 16},  // "0x10" is hexadecimal
        {"SP24_0x100_R1", "SP24", 256, 1},
        {"SP9_12x_R3y", "SP9", 12, 3},  // reading stops at the first unfit character
        {"SP9_x_Rz", "SP9", 0, 0},
        {"SP24_5", "SP24", 0, 0},  // one "_": no text between the first and the last
        {"SP24_R7", "SP24", 0, 7},
        {"SP24", "SP24", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        // 99 and 98 appear in no case, so a folder name without a transaction or revision must set
        // them to 0, not skip them.
        _SPVersion version(3, 2, 99, 98);
        version.setReleaseVersion(11);
        GetSPversionFromSPFolderName(c.folder, version);
        EXPECT_EQ(version.getName(), c.name);
        EXPECT_EQ(version.getTransactionId(), c.transaction);
        EXPECT_EQ(version.getRevisionId(), c.revision);
        // Every other field is left as it was.
        EXPECT_EQ(version.getMajorNum(), 3);
        EXPECT_EQ(version.getMinorNum(), 2);
        EXPECT_EQ(version.getReleaseVersion(), 11);
    }
}

}  // namespace
