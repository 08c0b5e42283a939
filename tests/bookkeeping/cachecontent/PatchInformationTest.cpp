// The facts of one update as a PatchInformation message: the update number after the last "_"
// and the fields copied from the INI record.
#include <gtest/gtest.h>

#include <string>

#include "src/bookkeeping/cachecontent/PatchInformation.h"

namespace {

using UpdatePatches::PatchInformation;

TEST(PatchInformation, FieldsOfAnUpdate) {
    INIInfoForPatch record;
    record.PatchName = "win_11.0.0B80-SP24_4711";
    record.AliasName = "HF4711";
    record.Packages = "Base,FileSystemCore,";
    record.RebootPackages = "Base,";
    record.SpaceReqd = 5000000000ULL;
    record.HasJar = 1;
    record.Flags = 6;
    PatchInformation info;
    ASSERT_TRUE(GetPatchInformationFromINIInfo(record, info, "24"));
    EXPECT_EQ(info.GetStringOr(PatchInformation::kPatchName), record.PatchName);
    EXPECT_EQ(info.GetIntOr(PatchInformation::kUpdateNumber, -1), 4711);
    EXPECT_EQ(info.GetStringOr(PatchInformation::kAliasName), "HF4711");
    EXPECT_EQ(info.GetStringOr(PatchInformation::kSPText), "24");
    EXPECT_EQ(info.GetStringOr(PatchInformation::kPackages), record.Packages);
    EXPECT_EQ(info.GetStringOr(PatchInformation::kRebootPackages), "Base,");
    uint64_t space = 0;
    EXPECT_TRUE(info.GetUInt64(PatchInformation::kSpaceReqd, space));
    EXPECT_EQ(space, 5000000000ULL);
    EXPECT_EQ(info.GetIntOr(PatchInformation::kHasJar, -1), 1);
    EXPECT_EQ(info.GetIntOr(PatchInformation::kFlags, -1), 6);
}

TEST(PatchInformation, UpdateNumberAfterTheLastUnderscore) {
    const struct {
        const char* name;
        bool result;
        int number;  // -1: not set
    } cases[] = {
        {"linux_10.0.0B116_1234", true, 1234},
        {"a_b_77", true, 77},
        {"linux_10.0.0B116_12ab", true, 12},  // digits then letters: the digits
        {"linux_", true, 0},                  // nothing after the "_"
        {"linux_x", true, 0},
        {"linux_99999999999", true, 2147483647},  // beyond the field: held at its maximum
        {"noUnderscore", false, -1},
        {"", false, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        INIInfoForPatch record;
        record.PatchName = c.name;
        record.AliasName = "alias";
        PatchInformation info;
        EXPECT_EQ(GetPatchInformationFromINIInfo(record, info, "0"), c.result);
        EXPECT_EQ(info.GetStringOr(PatchInformation::kPatchName), c.name);
        EXPECT_EQ(info.GetIntOr(PatchInformation::kUpdateNumber, -1), c.number);
        // Without a number nothing but the name is set.
        EXPECT_EQ(info.isSet(PatchInformation::kAliasName), c.result);
        EXPECT_EQ(info.isSet(PatchInformation::kSPText), c.result);
    }
}

}  // namespace
