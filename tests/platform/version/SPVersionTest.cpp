/*
 * Checks how _SPVersion reads service pack names, writes them back as texts and orders versions. A
 * name yields major and minor numbers and, if it has a tail, transaction and revision; the texts
 * and comparisons then work from these numbers, not from the name. Three comparisons are covered:
 * major and minor alone, those plus the transaction, and the operators, which also take in
 * revision and release.
 */
#include "platform/version/SPVersion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/log/LogCapture.h"
#include "platform/version/FullVersion.h"

namespace {

// One name and the numbers it has to give. The minor is a letter's place in the alphabet or the
// number in parentheses.
struct NameCase {
    const char* name;
    int major;
    int minor;
    long long transaction;
    long long revision;
};

TEST(SPVersion, ReadsWellFormedNames) {
    // The prefix is optional and may be in either case, outer white space is dropped, and leading
    // zeros are decimal. "SP24a_010_R08" gives major 24, minor 1 for a, transaction 10 and
    // revision 8. "SPa" has no digits, so its major is 0.
    const NameCase cases[] = {
        {"SP24", 24, 0, 0, 0},
        {"SP24a", 24, 1, 0, 0},
        {"24a", 24, 1, 0, 0},
        {"sp24B", 24, 2, 0, 0},
        {"SP010", 10, 0, 0, 0},
        {"SP00", 0, 0, 0, 0},
        {"SPa", 0, 1, 0, 0},
        {"SP-1", -1, 0, 0, 0},
        {"SP24z", 24, 26, 0, 0},
        {"SP24(30)", 24, 30, 0, 0},
        {"SP24_100_R7", 24, 0, 100, 7},
        {"SP24a_010_R08", 24, 1, 10, 8},
        {"SP24a_100", 24, 1, 100, 0},
        {" SP9\r\n", 9, 0, 0, 0},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.name);
        const _SPVersion sp(c.name, "", 0, 0, 0);
        EXPECT_TRUE(sp.IsValid());
        EXPECT_EQ(sp.getMajorNum(), c.major);
        EXPECT_EQ(sp.getMinorNum(), c.minor);
        EXPECT_EQ(sp.getTransactionId(), c.transaction);
        EXPECT_EQ(sp.getRevisionId(), c.revision);
    }
}

TEST(SPVersion, MalformedNamesGiveAnInvalidEmptyVersion) {
    // The whole name has to fit, so a stray tail or an inner blank spoils it. "SP24(3)" is refused
    // although "SP24(30)" is read: 3 has a letter, c, and parentheses are for numbers beyond z.
    // "SP99999999999" is too large for a 32-bit number.
    const char* cases[] = {"",          "SP",       "SPX24",         "SP24ab",      "SP24_",
                           "SP24_x",    "SP24_1_7", "SP24_1_R",      "SP24_1_R7_9", "SP 24",
                           "SP24a(3)",  "SP24(3)",  "SP99999999999", "ServicePack", "SP--1",
                           "SP24_1_Rx", "SP2.4"};
    for (const char* name : cases) {
        SCOPED_TRACE(name);
        // A new capture for each name, so that a line logged for an earlier one cannot satisfy the
        // check.
        platform::log::LogCapture log;
        const _SPVersion sp(name, "", 0, 5, 6);
        EXPECT_TRUE(log.Contains("Malformed service-pack name [" + std::string(name) + "]"));
        EXPECT_FALSE(sp.IsValid());
        EXPECT_EQ(sp.getMajorNum(), 0);
        EXPECT_EQ(sp.getMinorNum(), 0);
    }
}

TEST(SPVersion, NullTextsCountAsEmpty) {
    const _SPVersion sp(static_cast<const char*>(nullptr), nullptr, 0, 1, 2);
    EXPECT_FALSE(sp.IsValid());
    EXPECT_EQ(sp.getName(), "");
    EXPECT_EQ(sp.getSecondName(), "");
}

TEST(SPVersion, NumbersBesideTheNameApplyUnlessTheNameCarriesThem) {
    // This name has no tail, so the transaction and revision arguments are used.
    const _SPVersion plain("SP24a", "CU3", 3, 100, 7);
    EXPECT_EQ(plain.getTransactionId(), 100);
    EXPECT_EQ(plain.getRevisionId(), 7);
    EXPECT_EQ(plain.getSecondName(), "CU3");
    EXPECT_EQ(plain.getCUNumber(), 3);
    // Here the tail wins over the arguments: 200 replaces 100, and 9 replaces 7.
    const _SPVersion folder("SP24a_200_R9", "", 0, 100, 7);
    EXPECT_EQ(folder.getTransactionId(), 200);
    EXPECT_EQ(folder.getRevisionId(), 9);
}

TEST(SPVersion, SetFromNameLeavesTheVersionAloneOnBadInput) {
    _SPVersion sp(24, 1, 100, 7);
    // A name is taken completely or not at all, so the unchanged folder name shows that nothing
    // was half written.
    EXPECT_FALSE(sp.SetFromName("SPbad"));
    EXPECT_EQ(sp.getSPFolderNameStr(), "SP24a_100_R7");
    // Replaces major and minor, so the old letter a is gone, but keeps transaction 100 and
    // revision 7, which this name does not carry.
    EXPECT_TRUE(sp.SetFromName("SP25"));
    EXPECT_EQ(sp.getSPFolderNameStr(), "SP25_100_R7");
}

struct TextCase {
    _SPVersion sp;
    const char* shortText;
    const char* prefixed;
    const char* fullShort;
    const char* fullLong;
    const char* folder;
};

TEST(SPVersion, Texts) {
    // A minor of 0 writes nothing, 1 to 26 a letter, and 30 the form "(30)". "SP010b" comes out as
    // "SP10b", since the texts are built from the numbers. The second name shows up in the long
    // full text alone, never in the folder name.
    const TextCase cases[] = {
        {_SPVersion(24, 1, 100, 7), "24a", "SP24a", "SP24a_100", "SP24a_100_R7", "SP24a_100_R7"},
        {_SPVersion(9), "9", "SP9", "SP9_0", "SP9_0_R0", "SP9_0_R0"},
        {_SPVersion(-1, 0, 0, 0), "-1", "SP-1", "SP-1_0", "SP-1_0_R0", "SP-1_0_R0"},
        {_SPVersion(10, 30, 5, 6), "10(30)", "SP10(30)", "SP10(30)_5", "SP10(30)_5_R6",
         "SP10(30)_5_R6"},
        {_SPVersion("SP010b", "", 0, 12, 3), "10b", "SP10b", "SP10b_12", "SP10b_12_R3",
         "SP10b_12_R3"},
        {_SPVersion("SP24", "CU2", 2, 12, 3), "24", "SP24", "SP24_12", "SP24_12_R3_CU2_0",
         "SP24_12_R3"},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.prefixed);
        EXPECT_EQ(c.sp.ToStr(false), c.shortText);
        EXPECT_EQ(c.sp.ToStr(true), c.prefixed);
        EXPECT_EQ(c.sp.ToFullStr(false), c.fullShort);
        EXPECT_EQ(c.sp.ToFullStr(true), c.fullLong);
        EXPECT_EQ(c.sp.getSPFolderNameStr(), c.folder);
    }
}

TEST(SPVersion, EveryTextReadsBackAsTheSameServicePack) {
    const _SPVersion versions[] = {_SPVersion(24, 1, 100, 7), _SPVersion(-1, 0, 0, 0),
                                   _SPVersion(10, 30, 5, 6), _SPVersion(0, 26, 1, 1)};
    for (const _SPVersion& sp : versions) {
        SCOPED_TRACE(sp.getSPFolderNameStr());
        for (const std::string& text : {sp.ToStr(false), sp.ToStr(true)}) {
            // The short texts leave out transaction and revision, so this comparison stops at
            // major and minor.
            const _SPVersion back(text);
            EXPECT_EQ(back.CompareSPVersionMajorMinor(sp), 0) << text;
        }
        // This text has the transaction but no revision, so it is compared up to the transaction.
        // The next two carry all four numbers and must come back fully equal.
        EXPECT_EQ(_SPVersion(sp.ToFullStr(false)).CompareSPVersionWithTransactionId(sp), 0);
        EXPECT_EQ(_SPVersion(sp.ToFullStr(true)), sp);
        EXPECT_EQ(_SPVersion(sp.getSPFolderNameStr()), sp);
    }
}

// The major decides before the minor. SPa is major 0 with minor 1, so it falls between SP0 and
// SP9, and SP10b still comes before SP11.
TEST(SPVersion, OrderPutsNumbersBeforeLetters) {
    // Listed in ascending order.
    const std::vector<_SPVersion> ascending = {
        _SPVersion("SP-1"),  _SPVersion("SP0"),  _SPVersion("SPa"),
        _SPVersion("SP9"),   _SPVersion("SP10"), _SPVersion("SP10a"),
        _SPVersion("SP10b"), _SPVersion("SP11"), _SPVersion("SP100"),
    };
    for (size_t i = 0; i + 1 < ascending.size(); ++i) {
        SCOPED_TRACE(ascending[i].ToStr(true) + " < " + ascending[i + 1].ToStr(true));
        EXPECT_LT(ascending[i], ascending[i + 1]);
        EXPECT_GT(ascending[i + 1], ascending[i]);
        EXPECT_NE(ascending[i], ascending[i + 1]);
        EXPECT_EQ(ascending[i].CompareSPVersionMajorMinor(ascending[i + 1]), -1);
    }
    // Starts in reverse order, so the sort has to move the elements and relies on operator< being
    // consistent over the whole list.
    std::vector<_SPVersion> shuffled(ascending.rbegin(), ascending.rend());
    std::sort(shuffled.begin(), shuffled.end());
    EXPECT_EQ(shuffled, ascending);
    EXPECT_EQ(*std::max_element(ascending.begin(), ascending.end()), _SPVersion("SP100"));
}

TEST(SPVersion, CompareKindsLookAtTheirOwnFields) {
    const _SPVersion base(24, 1, 100, 7);
    // Each copy differs from base in a single number, so a result other than 0 shows that the
    // comparison looks at that number.
    _SPVersion laterTransaction = base;
    laterTransaction.setTransactionId(101);
    _SPVersion laterRevision = base;
    laterRevision.setRevisionId(8);
    _SPVersion otherRelease = base;
    otherRelease.setReleaseVersion(11);

    EXPECT_EQ(base.CompareSPVersionMajorMinor(laterTransaction), 0);
    EXPECT_EQ(base.CompareSPVersionWithTransactionId(laterTransaction), -1);
    EXPECT_EQ(_SPVersion::CompareSPVersionWithTransactionId(laterTransaction, base), 1);
    // The revision is invisible to this comparison, while the operator below does see it.
    EXPECT_EQ(base.CompareSPVersionWithTransactionId(laterRevision), 0);
    EXPECT_LT(base, laterRevision);
    EXPECT_LT(base, otherRelease);
    EXPECT_EQ(_SPVersion::CompareSPVersionMajorMinor(base, otherRelease), 0);
    // The name takes no part in the order.
    EXPECT_EQ(_SPVersion("SP024"), _SPVersion("SP24"));
}

TEST(SPVersion, MinorLetters) {
    EXPECT_EQ(_SPVersion("SP24a").getMinorLetter(), 'a');
    // A null character stands for no letter, both for minor 0 and for a number beyond 26.
    EXPECT_EQ(_SPVersion("SP24").getMinorLetter(), '\0');
    EXPECT_EQ(_SPVersion("SP24(30)").getMinorLetter(), '\0');
    EXPECT_EQ(_SPVersion::getMinorVersionNumber('a'), 1);
    // Capitals count like small letters, and a character that is no letter gives 0, the same as no
    // minor at all.
    EXPECT_EQ(_SPVersion::getMinorVersionNumber('Z'), 26);
    EXPECT_EQ(_SPVersion::getMinorVersionNumber('\0'), 0);
    EXPECT_EQ(_SPVersion::getMinorVersionNumber('1'), 0);
}

TEST(SPVersion, TakesTheServicePackPartOfAFullVersion) {
    // Filled field by field, so each getter below can be traced to one Set call. The name comes
    // from eFriendlyName and is not rebuilt from the numbers.
    FullVersion full;
    full.Set(FullVersion::eRelease, 11);
    full.Set(FullVersion::eBuild, 80);
    full.Set(FullVersion::eSPMajor, 24);
    full.Set(FullVersion::eSPMinor, 1);
    full.Set(FullVersion::eSPTransactionId, 100);
    full.Set(FullVersion::eRevision, 7);
    full.SetStr(FullVersion::eFriendlyName, "SP24a");
    full.Set(FullVersion::eUPNumber, 3);
    const _SPVersion sp(full);
    EXPECT_EQ(sp.getReleaseVersion(), 11);
    EXPECT_EQ(sp.getBuildNumber(), 80);
    EXPECT_EQ(sp.getSPFolderNameStr(), "SP24a_100_R7");
    EXPECT_EQ(sp.getName(), "SP24a");
    EXPECT_EQ(sp.getCUNumber(), 0);  // the update pack is dropped
}

}  // namespace
