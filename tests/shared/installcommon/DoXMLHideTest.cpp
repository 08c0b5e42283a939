// Masking of job-option XML: only protected texts change, and nothing unmasked is ever handed
// back.
#include <gtest/gtest.h>

#include <string>

#include "platform/msg/classes/TMMsgJobOption.h"
#include "src/shared/installcommon/CPatchInstallCommon.h"
#include "tests/shared/SharedTestHome.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

namespace {

using nPatchDownload::CPatchInstallCommon;

// Only the password goes through SetPString, here with encryption type 3. Masking is later
// recognised by an empty text with type 1.
TMMsg::ClientAuthentication Auth(const std::string& password) {
    TMMsg::ClientAuthentication auth;
    auth.SetString(TMMsg::ClientAuthentication::kUserName, "admin");
    auth.SetPString(TMMsg::ClientAuthentication::kPassword, password, 3);
    auth.SetString(TMMsg::ClientAuthentication::kDomain, "corp");
    return auth;
}

// A job option with a download/copy record and, when asked, a push record too.
TMMsg::JobOption JobOption(const std::string& downloadPassword, const std::string* pushPassword) {
    TMMsg::CopyDownloadOption copy;
    // These characters must be escaped in XML, so a masker that damages escaping while rewriting
    // the text would fail the round trip.
    copy.SetString(TMMsg::CopyDownloadOption::kDestinationPath, "/cache & <dest>");
    copy.SetObject(TMMsg::CopyDownloadOption::kClientAuthentication, Auth(downloadPassword));
    TMMsg::UpdateOption update;
    update.SetInt(TMMsg::UpdateOption::kUpdateKind, 2);
    update.SetObject(TMMsg::UpdateOption::kCopyDownloadOption, copy);
    TMMsg::JobOptionSet set;
    set.SetObject(TMMsg::JobOptionSet::kUpdateOption, update);
    // A null pointer leaves out the whole push record, which is not the same as a record with an
    // empty password: the push path then does not exist at all.
    if (pushPassword != nullptr) {
        TMMsg::ClientInstallOption install;
        install.SetInt(TMMsg::ClientInstallOption::kRebootClient, 1);
        install.SetObject(TMMsg::ClientInstallOption::kClientAuth, Auth(*pushPassword));
        set.SetObject(TMMsg::JobOptionSet::kClientInstallOption, install);
    }
    TMMsg::JobOption job;
    job.SetInt(TMMsg::JobOption::kJobType, 4);
    job.SetString(TMMsg::JobOption::kJobName, "nightly");
    job.SetObject(TMMsg::JobOption::kOptions, set);
    return job;
}

std::string Xml(const CNMessageBase& message) {
    std::string text;
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and cannot be used
    // in a function that returns a string.
    EXPECT_EQ(message.serialize(text, false), 0);
    return text;
}

// The masked text decodes to the original message with every password blank (encryption type
// 1) and nothing else changed; the passwords appear nowhere in it.
TEST(DoXMLHideTest, RoundTripChangesOnlyTheProtectedTexts) {
    struct Case {
        bool downloadOrCopy;
        const char* logLine;
    };
    // The flag decides which job path is looked up and named in the log. Both passwords have to
    // vanish whichever path is chosen.
    const Case cases[] = {{true, "Masking input GUI XML for download/copy"},
                          {false, "Masking input GUI XML for push"}};
    for (const Case& c : cases) {
        sharedtest::TestHome home;
        // Both passwords contain S3cret, so one search of the text or the log covers the two of
        // them.
        const std::string push = "push-S3cret";
        std::string xml = Xml(JobOption("dl-S3cret", &push));
        ASSERT_EQ(CPatchInstallCommon::DoXMLHide(xml, c.downloadOrCopy), 0);
        EXPECT_EQ(xml.find("S3cret"), std::string::npos) << xml;
        EXPECT_TRUE(home.log().Contains(c.logLine));
        EXPECT_FALSE(home.log().Contains("S3cret"));

        // Comparing decoded messages instead of text finds a lost or altered field anywhere in the
        // job option, such as the job name or the reboot flag.
        TMMsg::JobOption decoded;
        ASSERT_EQ(decoded.unserialize(xml), 0);
        const std::string blank;
        // Auth stores even an empty password with type 3, so the expected message has to be
        // adjusted to type 1 in both records before it can equal the masked one.
        TMMsg::JobOption expected = JobOption("", &blank);
        // Blank passwords carry encryption type 1.
        auto fix = [](CNMessageBase* auth) {
            auth->SetPString(TMMsg::ClientAuthentication::kPassword, "", 1);
        };
        CNMessageBase* set = expected.GetObject(TMMsg::JobOption::kOptions);
        // The download record lies three levels below the option set, the push record only two.
        fix(set->GetObject(TMMsg::JobOptionSet::kUpdateOption)
                ->GetObject(TMMsg::UpdateOption::kCopyDownloadOption)
                ->GetObject(TMMsg::CopyDownloadOption::kClientAuthentication));
        fix(set->GetObject(TMMsg::JobOptionSet::kClientInstallOption)
                ->GetObject(TMMsg::ClientInstallOption::kClientAuth));
        EXPECT_TRUE(decoded == expected);

        testsupport::TempDir dir;
        // An outside parser confirms that the result is well-formed, which the round trip alone
        // cannot show, since writer and reader could share the same mistake. The test needs
        // xmllint to be installed.
        testsupport::WriteFile(dir / "masked.xml", xml);
        const auto lint =
            testsupport::RunCommand({"xmllint", "--noout", (dir / "masked.xml").string()});
        EXPECT_EQ(lint.exitCode, 0) << lint.output;
    }
}

// The path of the other job kind is missing: logged, and the password is blanked all the same.
TEST(DoXMLHideTest, PasswordOutsideThePathIsBlankedToo) {
    sharedtest::TestHome home;
    // There is only a download password, yet the call below asks for push masking. The missing
    // path is not an error, so the result is still 0.
    std::string xml = Xml(JobOption("dl-S3cret", nullptr));
    ASSERT_EQ(CPatchInstallCommon::DoXMLHide(xml, false), 0);
    EXPECT_TRUE(home.log().Contains("No Client auth job section found for push job."));
    EXPECT_EQ(xml.find("S3cret"), std::string::npos);
}

TEST(DoXMLHideTest, NothingToMaskLeavesTheTextAsItWas) {
    sharedtest::TestHome home;
    // The record is there but its password is already empty, so nothing needs masking and the text
    // must come back byte for byte.
    const std::string original = Xml(JobOption("", nullptr));
    std::string xml = original;
    ASSERT_EQ(CPatchInstallCommon::DoXMLHide(xml, true), 0);
    EXPECT_EQ(xml, original);
    EXPECT_TRUE(home.log().Contains("No item found for masking for download/copy job"));

    TMMsg::JobOption bare;  // no options at all
    bare.SetInt(TMMsg::JobOption::kJobType, 1);
    const std::string bareXml = Xml(bare);
    xml = bareXml;
    // Missing options are no error either: the call returns 0 and leaves the text alone.
    ASSERT_EQ(CPatchInstallCommon::DoXMLHide(xml, true), 0);
    EXPECT_EQ(xml, bareXml);
}

// Text that is not a job option is never handed back: a placeholder takes its place.
TEST(DoXMLHideTest, UnreadableTextIsReplacedByAPlaceholder) {
    const std::string push = "S3cret";
    // Four ways to be unreadable: no XML at all, well-formed XML of another message type, a job
    // option cut after 200 characters, and nothing. Parsing as XML is therefore not enough, and
    // even an empty text is replaced.
    const std::string inputs[] = {
        "not xml with password S3cret",
        Xml(TMMsg::ClientAuthentication(Auth("S3cret"))),
        Xml(JobOption("S3cret", &push)).substr(0, 200),  // cut short
        "",
    };
    for (const std::string& input : inputs) {
        sharedtest::TestHome home;
        std::string xml = input;
        // The code is kept because the log line must carry the same number that the caller gets.
        const int rc = CPatchInstallCommon::DoXMLHide(xml, true);
        EXPECT_NE(rc, 0) << input;
        EXPECT_EQ(xml, CPatchInstallCommon::kHiddenJobOptionXML);
        EXPECT_TRUE(home.log().Contains("Failed to unserialize input GUI xml with error code [" +
                                        std::to_string(rc) + "]"));
        // The failure is logged by its code alone; quoting the input would put the password into
        // the log.
        EXPECT_FALSE(home.log().Contains("S3cret"));
    }
    // A CZuString is taken as well and is overwritten in place under the same rule.
    CZuString text("<garbage");
    EXPECT_NE(CPatchInstallCommon::DoXMLHide(text, false), 0);
    EXPECT_EQ(text.str(), CPatchInstallCommon::kHiddenJobOptionXML);
}

}  // namespace
