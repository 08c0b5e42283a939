/*
 * Checks how the version classes read their values out of catalog messages. SPMessage supplies one
 * service pack message, which the tests convert to _SPVersion directly or place inside an
 * UpdatePatches::FullVersion and convert to the global FullVersion, once after a round trip
 * through XML. The expected strings show which message field ends up in which part of a version.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/msg/classes/UpdatePatchesVersions.h"
#include "platform/version/FullVersion.h"
#include "platform/version/SPVersion.h"

namespace {

// Leaves kRelease unset on purpose, so the release has to come from kRelId. Each call returns a
// fresh message that a test may change freely.
UpdatePatches::SPVersion SPMessage() {
    UpdatePatches::SPVersion message;
    message.SetInt(UpdatePatches::SPVersion::kSPNumber, 24);
    message.SetInt(UpdatePatches::SPVersion::kSPMinor, 1);
    message.SetInt(UpdatePatches::SPVersion::kTransactionId, 100);
    message.SetInt(UpdatePatches::SPVersion::kRevisionId, 7);
    message.SetInt(UpdatePatches::SPVersion::kRelId, 16);
    message.SetInt(UpdatePatches::SPVersion::kBuild, 80);
    message.SetString(UpdatePatches::SPVersion::kFriendlyName, "SP24a");
    return message;
}

TEST(VersionFromMessages, ServicePackFromItsMessage) {
    const _SPVersion sp(SPMessage());
    EXPECT_EQ(sp.getSPFolderNameStr(), "SP24a_100_R7");
    EXPECT_EQ(sp.getReleaseVersion(), 11);  // release id 16
    EXPECT_EQ(sp.getBuildNumber(), 80);
    EXPECT_EQ(sp.getName(), "SP24a");

    // The friendly name still says "SP24a" here, so the result "SP24" shows that the letter comes
    // from kSPMinor, where 1 stands for "a".
    UpdatePatches::SPVersion noMinor = SPMessage();
    noMinor.unset(UpdatePatches::SPVersion::kSPMinor);
    EXPECT_EQ(_SPVersion(noMinor).ToStr(true), "SP24");

    struct Release {
        int releaseField;  // -1: not set
        int releaseId;     // -1: not set
        int expected;
    };
    // A release field that is set wins over the id: 12 with id 16 gives 12, while id 16 alone
    // gives 11. Id 4 alone, or neither field, gives 0.
    for (const Release& r :
         {Release{-1, 16, 11}, Release{12, 16, 12}, Release{-1, 4, 0}, Release{-1, -1, 0}}) {
        // SPMessage already sets release id 16, which must be removed or the rows with -1 would
        // still see it.
        UpdatePatches::SPVersion message = SPMessage();
        message.unset(UpdatePatches::SPVersion::kRelId);
        if (r.releaseField >= 0)
            message.SetInt(UpdatePatches::SPVersion::kRelease, r.releaseField);
        if (r.releaseId >= 0)
            message.SetInt(UpdatePatches::SPVersion::kRelId, r.releaseId);
        EXPECT_EQ(_SPVersion(message).getReleaseVersion(), r.expected) << r.releaseId;
    }
    EXPECT_EQ(_SPVersion(UpdatePatches::SPVersion()), _SPVersion());
}

TEST(VersionFromMessages, FullVersionFromAnXmlDocument) {
    UpdatePatches::UpdatePack pack;
    pack.SetInt(UpdatePatches::UpdatePack::kPackNumber, 3);
    pack.SetInt(UpdatePatches::UpdatePack::kTransactionId, 55);
    pack.SetString(UpdatePatches::UpdatePack::kName, "Maintenance Release 3");
    UpdatePatches::FullVersion message;
    ASSERT_TRUE(message.SetObject(UpdatePatches::FullVersion::kSPVersion, SPMessage()));
    ASSERT_TRUE(message.SetObject(UpdatePatches::FullVersion::kCumulativeUpdatePackVersion, pack));
    std::string xml;
    ASSERT_EQ(message.serialize(xml), 0);
    UpdatePatches::FullVersion read;
    ASSERT_EQ(read.unserialize(xml), 0) << xml;

    // Built from the decoded message, not the one filled above, so a value lost in the XML would
    // show here. V11 comes from release id 16, B80 from the build, and CU3_55 from pack number 3
    // and transaction 55.
    const FullVersion version(read);
    EXPECT_EQ(version.formatted_str(FullVersion::eFormatReleaseSPTransaction),
              "V11B80_SP24a_100_R7");
    EXPECT_EQ(version.formatted_str(FullVersion::eFormatSPAndUpdatePack), "SP24a_100_R7_CU3_55");
    EXPECT_EQ(version.GetStr(FullVersion::eFriendlyName), "SP24a");
    EXPECT_EQ(version.GetStr(FullVersion::eUPName), "Maintenance Release 3");
}

TEST(VersionFromMessages, MissingPartsLeaveTheirFieldsEmpty) {
    UpdatePatches::FullVersion spOnly;
    ASSERT_TRUE(spOnly.SetObject(UpdatePatches::FullVersion::kSPVersion, SPMessage()));
    const FullVersion version(spOnly);
    EXPECT_EQ(version.formatted_str(FullVersion::eFormatFolderName), "SP24a_100_R7");
    EXPECT_EQ(version.Get(FullVersion::eUPNumber), 0);

    // The braces matter: with parentheses this line would declare a function named empty instead
    // of an object.
    const FullVersion empty{UpdatePatches::FullVersion()};
    EXPECT_EQ(empty.Compare(FullVersion(), FullVersion::eCompareAll), 0);
}

}  // namespace
