/*
 * Checks how a FullVersion is filled from a service pack and an update pack, how its numbered
 * fields are read and written, and how two versions are ordered. Fields are numbers or texts, and
 * access that does not fit the field is refused and logged. The four compare kinds, 0 to 3, look
 * at more and more fields, with the first differing one deciding. Most tests start from Sample()
 * and change single fields, so a result can be traced to one field.
 */
#include "platform/version/FullVersion.h"

#include <gtest/gtest.h>

#include <map>

#include "platform/log/LogCapture.h"
#include "platform/version/SPVersion.h"
#include "platform/version/UPVersion.h"

namespace {

// Release 11, build 80, SP 24a, transaction 100, revision 7, update pack 3 with transaction 55.
FullVersion Sample() {
    // The name supplies major 24 and, from the letter a, minor 1. Release and build are not
    // constructor arguments here and are set afterwards.
    _SPVersion sp("SP24a", "", 0, 100, 7);
    sp.setReleaseVersion(11);
    sp.setBuildNumber(80);
    return FullVersion(sp, _UPVersion(3, 55, "Maintenance Release 3"));
}

TEST(FullVersion, NewVersionIsEmpty) {
    const FullVersion v;
    for (int field = 0; field < FullVersion::eFieldCount; ++field) {
        // The two text fields start empty, while a number field reads as 0 and as the text "0".
        if (field == FullVersion::eFriendlyName || field == FullVersion::eUPName) {
            EXPECT_EQ(v.GetStr(field), "");
        } else {
            EXPECT_EQ(v.Get(field), 0) << field;
            EXPECT_EQ(v.GetStr(field), "0") << field;
        }
    }
}

TEST(FullVersion, BuiltFromServicePackAndUpdatePack) {
    const FullVersion v = Sample();
    // The indexes are written as plain numbers, so a change in field order fails here. Field 4
    // stays 0 as nothing fills it; 7 and 10 are the text fields checked below.
    const std::map<int, long long> numbers = {{0, 11},  {1, 80}, {2, 24}, {3, 1}, {4, 0},
                                              {5, 100}, {6, 7},  {8, 3},  {9, 55}};
    for (const auto& [field, value] : numbers) {
        EXPECT_EQ(v.Get(field), value) << field;
    }
    EXPECT_EQ(v.GetStr(FullVersion::eFriendlyName), "SP24a");
    EXPECT_EQ(v.GetStr(FullVersion::eUPName), "Maintenance Release 3");

    // Without an update pack, the second name and its number take the update pack fields, and the
    // transaction there stays 0.
    const FullVersion spOnly(_SPVersion("SP24a", "CU2", 2, 100, 7));
    EXPECT_EQ(spOnly.Get(FullVersion::eUPNumber), 2);
    EXPECT_EQ(spOnly.Get(FullVersion::eUPTransactionId), 0);
    EXPECT_EQ(spOnly.GetStr(FullVersion::eUPName), "CU2");
}

TEST(FullVersion, FieldAccessRejectsWhatDoesNotFit) {
    FullVersion v = Sample();
    // Kept to prove that the refused writes below change nothing.
    const FullVersion before = v;
    platform::log::LogCapture log;
    EXPECT_EQ(v.Get(-1), 0);
    EXPECT_EQ(v.Get(11), 0);
    EXPECT_EQ(v.Get(FullVersion::eFriendlyName), 0);
    EXPECT_EQ(v.GetStr(42), "");
    EXPECT_FALSE(v.Set(11, 5));
    EXPECT_FALSE(v.Set(FullVersion::eUPName, 5));
    // 2^40 cut to 32 bits would be stored as 0, so it has to be refused rather than narrowed.
    EXPECT_FALSE(v.Set(FullVersion::eSPMajor, 1LL << 40));  // a 32-bit field
    EXPECT_FALSE(v.SetStr(FullVersion::eRevision, "7x"));
    EXPECT_FALSE(v.SetStr(FullVersion::eRevision, "0x10"));
    EXPECT_FALSE(v.SetStr(-3, "1"));
    // One line for each refused call: 3 Get, 1 GetStr, 3 Set and 3 SetStr make 10.
    EXPECT_EQ(log.Lines().size(), 10u);
    EXPECT_EQ(v.Compare(before, FullVersion::eCompareAll), 0);
    // Checked separately, because Compare does not look at the text fields.
    EXPECT_EQ(v.GetStr(FullVersion::eUPName), before.GetStr(FullVersion::eUPName));

    EXPECT_TRUE(v.Set(FullVersion::eSPTransactionId, 1LL << 40));  // a 64-bit field
    EXPECT_EQ(v.Get(FullVersion::eSPTransactionId), 1LL << 40);
    // Read as decimal despite the leading zero: 10, not the octal value 8.
    EXPECT_TRUE(v.SetStr(FullVersion::eRevision, "010"));
    EXPECT_EQ(v.Get(FullVersion::eRevision), 10);
    EXPECT_TRUE(v.Set(FullVersion::eSPMajor, -1));
    EXPECT_EQ(v.GetStr(FullVersion::eSPMajor), "-1");
}

struct CompareCase {
    int field;      // the field that differs (a is lower)
    int firstKind;  // the lowest compare kind that sees the difference; 4 when none does
};

TEST(FullVersion, CompareKindsSeeTheirFieldsOnly) {
    const CompareCase cases[] = {
        {FullVersion::eRelease, 0},         {FullVersion::eBuild, 0},
        {FullVersion::eSPMajor, 0},         {FullVersion::eSPMinor, 0},
        {FullVersion::eSpare, 4},           {FullVersion::eSPTransactionId, 1},
        {FullVersion::eRevision, 1},        {FullVersion::eUPNumber, 2},
        {FullVersion::eUPTransactionId, 3},
    };
    for (const CompareCase& c : cases) {
        FullVersion a = Sample();
        FullVersion b = Sample();
        // One field of b is one higher, so a sorts lower wherever that field is looked at.
        b.Set(c.field, a.Get(c.field) + 1);
        for (int kind = 0; kind <= 3; ++kind) {
            // For eRevision, firstKind is 1: kind 0 gives 0, and kinds 1 to 3 give -1. A firstKind
            // of 4 is never reached, so eSpare stays equal throughout. Swapping the sides must
            // flip the sign.
            const int expected = kind >= c.firstKind ? -1 : 0;
            EXPECT_EQ(a.Compare(b, kind), expected) << "field " << c.field << " kind " << kind;
            EXPECT_EQ(b.Compare(a, kind), -expected) << "field " << c.field << " kind " << kind;
        }
    }
    FullVersion named = Sample();
    named.SetStr(FullVersion::eFriendlyName, "other");
    named.SetStr(FullVersion::eUPName, "other");
    EXPECT_EQ(named.Compare(Sample(), FullVersion::eCompareAll), 0);
}

TEST(FullVersion, EarlierFieldsDecideFirst) {
    FullVersion a = Sample();
    FullVersion b = Sample();
    a.Set(FullVersion::eRelease, 12);  // a is newer by release ...
    b.Set(FullVersion::eSPMajor, 30);  // ... although b has the higher service pack
    EXPECT_EQ(a.Compare(b, FullVersion::eCompareSP), 1);
    EXPECT_TRUE(a > b);
    EXPECT_TRUE(b < a);
    EXPECT_FALSE(a == b);
}

TEST(FullVersion, UnknownCompareKindIsTreatedAsTheWidest) {
    FullVersion a = Sample();
    FullVersion b = Sample();
    // Only kind 3 looks at this field, so a result of -1 shows that 7 and -1 were handled as kind
    // 3.
    b.Set(FullVersion::eUPTransactionId, 56);
    EXPECT_EQ(a.Compare(b, 7), -1);
    EXPECT_EQ(a.Compare(b, -1), -1);
}

TEST(FullVersion, ServicePackOrderCarriesOver) {
    // The order is by number: as plain text, "SP10" would sort before "SP9".
    const char* ascending[] = {"SP9", "SP10", "SP10a", "SP11"};
    for (size_t i = 0; i + 1 < std::size(ascending); ++i) {
        // With parentheses instead of braces this would be parsed as a function declaration.
        const FullVersion lower{_SPVersion(ascending[i])};
        const FullVersion higher{_SPVersion(ascending[i + 1])};
        for (int kind = 0; kind <= 3; ++kind) {
            EXPECT_EQ(lower.Compare(higher, kind), -1) << ascending[i] << " kind " << kind;
        }
    }
}

}  // namespace
