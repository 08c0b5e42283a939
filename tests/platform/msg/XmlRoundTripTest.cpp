// Round trips of every message class through the XML text form, checked by xmllint.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/msg/UpdateMessages.h"
#include "platform/msg/classes/UpdatePatchesUninstall.h"
#include "tests/platform/msg/SampleMessages.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

using msgtest::Fill;
using platform::msg::MessageCatalog;

namespace {

// Drops every carriage return and line feed byte, and nothing else. It works on its own copy, so
// the caller's text keeps its line ends. Line ends inside a field's text survive, because the
// encoder writes them as references: a line feed becomes "&#10;", which holds no raw line end.
std::string StripLineEnds(std::string text) {
    text.erase(
        std::remove_if(text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n'; }),
        text.end());
    return text;
}

}  // namespace

// Each class in the catalogue gives six documents: three fills, each written plain and indented.
// Every document is decoded into an existing message, into a newly made one and again after losing
// its line ends, and must equal the original each time. Comparing the unset and empty fills this
// way shows that "not set" and "set but empty" stay distinct.
TEST(XmlRoundTrip, EveryClassWithUnsetEmptyAndFullFields) {
    testsupport::TempDir dir;
    std::vector<std::string> files;
    for (const auto& cls : MessageCatalog::Instance().Classes()) {
        for (Fill fill : {Fill::Unset, Fill::Empty, Fill::Full}) {
            CNMessageBase original = msgtest::Sample(&cls, fill);
            for (int flags : {0, int(XMLEncoder::kIndent)}) {
                SCOPED_TRACE(cls.qualifiedName + " fill " + std::to_string(int(fill)) + " flags " +
                             std::to_string(flags));
                std::string text;
                ASSERT_EQ(XMLEncoder::serialize(original, text, flags), XMLStatus::Ok);
                CNMessageBase decoded(&cls);
                ASSERT_EQ(XMLDecoder::unSerialize(text, decoded), XMLStatus::Ok) << text;
                EXPECT_TRUE(decoded == original) << text;
                // With nullptr for a target the decoder picks the class from the root element and
                // makes the message itself. The caller owns the result, hence the unique_ptr; a
                // null result means the decode failed.
                std::unique_ptr<CNMessageBase> fresh(XMLDecoder::unSerialize(text, nullptr));
                ASSERT_NE(fresh, nullptr);
                EXPECT_TRUE(*fresh == original);
                // Readers that strip every line end first read the same message.
                CNMessageBase stripped(&cls);
                ASSERT_EQ(stripped.unserialize(StripLineEnds(text)), XMLStatus::Ok);
                EXPECT_TRUE(stripped == original);
                // The count before the push numbers the files m0.xml, m1.xml and so on, so no
                // document overwrites another before xmllint reads them all.
                std::string name = "m" + std::to_string(files.size()) + ".xml";
                testsupport::WriteFile(dir / name, text);
                files.push_back((dir / name).string());
            }
        }
    }
    // xmllint checks that everything the encoder wrote is well-formed XML.
    std::vector<std::string> argv = {"xmllint", "--noout"};
    // One xmllint run takes all the files, which spares a process per document; a single malformed
    // file is enough to make the exit code non-zero.
    argv.insert(argv.end(), files.begin(), files.end());
    testsupport::CommandResult result = testsupport::RunCommand(argv);
    EXPECT_EQ(result.exitCode, 0) << result.output;
}

// Pins the exact text, so a change in the form shows up here even if encoder and decoder still
// agree with each other. Numbers and texts become attributes, while lists and contained messages
// become child elements. Fields never set leave no trace.
TEST(XmlRoundTrip, TextFormIsTheDocumentedOne) {
    UpdatePatches::FilesForRel rel;
    rel.SetInt(UpdatePatches::FilesForRel::kRelId, 16);
    rel.SetString(UpdatePatches::FilesForRel::kSPFolderName, "a<b>&\"c\"\n");
    UpdatePatches::FilesForOS os;
    os.SetInt(UpdatePatches::FilesForOS::kOsId, 3);
    const int ids[] = {1, 2};
    os.SetIntList(UpdatePatches::FilesForOS::kPackageIds, std::span<const int>(ids));
    // Called only for its side effect: asking for the list to change marks the field as set, so an
    // empty list is written as "<mediaFiles/>" instead of being left out.
    os.MutableObjectList(UpdatePatches::FilesForOS::kMediaFiles);
    rel.AppendObject(UpdatePatches::FilesForRel::kFilesForOS, os);
    // Sets the field to a message with nothing in it, which is written as "<spVersion/>".
    rel.ResetObject(UpdatePatches::FilesForRel::kSPVersion);
    std::string text;
    ASSERT_EQ(rel.serialize(text, false), 0);
    EXPECT_EQ(text,
              "<FilesForRel relId=\"16\" spFolderName=\"a&lt;b&gt;&amp;&quot;c&quot;&#10;\">"
              "<filesForOS><FilesForOS osId=\"3\"><packageIds><i v=\"1\"/><i v=\"2\"/></packageIds>"
              "<mediaFiles/></FilesForOS></filesForOS><spVersion/></FilesForRel>");
}

TEST(XmlRoundTrip, TextsXmlCannotCarryTravelAsBase64) {
    UpdatePatches::File file;
    // The length must be given, since the text holds a NUL byte and would otherwise end after two
    // bytes. The four bytes are 0x01, 0xFF, 0x00 and "x": a forbidden control character, a byte
    // that is never valid UTF-8, and a NUL, so no escaping could carry them in an attribute.
    std::string odd("\x01\xFF\0x", 4);
    file.SetString(UpdatePatches::File::kName, odd);
    std::string text;
    ASSERT_EQ(XMLEncoder::serialize(file, text), 0);
    EXPECT_NE(text.find("name.b64=\""), std::string::npos) << text;
    UpdatePatches::File back;
    ASSERT_EQ(back.unserialize(text), 0);
    EXPECT_EQ(back.GetStringOr(UpdatePatches::File::kName), odd);
}

TEST(XmlRoundTrip, ProtectedTextsAreMaskedOnlyForLogs) {
    TMMsg::ClientAuthentication auth;
    // The last argument is the number that travels beside the text as "password.enc".
    auth.SetPString(TMMsg::ClientAuthentication::kPassword, "pw<1>", 1);
    std::string text;
    ASSERT_EQ(XMLEncoder::serialize(&auth, text, 0), 0);
    EXPECT_EQ(text, "<ClientAuthentication password=\"pw&lt;1&gt;\" password.enc=\"1\"/>");
    // Masking swaps the text for "***" but keeps the enc number. The result cannot be read back as
    // the real password, so this flag is for output that nobody decodes. The string is reused:
    // each call replaces its content and does not append.
    ASSERT_EQ(XMLEncoder::serialize(auth, text, XMLEncoder::kMaskProtected), 0);
    EXPECT_EQ(text, "<ClientAuthentication password=\"***\" password.enc=\"1\"/>");
}

TEST(XmlRoundTrip, JobOptionPasswordPathCanBeFollowedAndMasked) {
    // The download-or-copy path: JobOption 3 -> JobOptionSet 3 -> UpdateOption 12 ->
    // CopyDownloadOption 5 -> ClientAuthentication 2.
    TMMsg::ClientAuthentication auth;
    auth.SetString(TMMsg::ClientAuthentication::kUserName, "admin");
    auth.SetPString(TMMsg::ClientAuthentication::kPassword, "secret", 0);
    TMMsg::CopyDownloadOption copy;
    copy.SetObject(TMMsg::CopyDownloadOption::kClientAuthentication, auth);
    TMMsg::UpdateOption update;
    update.SetObject(TMMsg::UpdateOption::kCopyDownloadOption, copy);
    TMMsg::JobOptionSet set;
    set.SetObject(TMMsg::JobOptionSet::kUpdateOption, update);
    TMMsg::JobOption job;
    job.SetObject(TMMsg::JobOption::kOptions, set);
    std::string text;
    ASSERT_EQ(job.serialize(text, false), 0);

    TMMsg::JobOption read;
    ASSERT_EQ(read.unserialize(text), 0);
    // The pointer leads into the message held by read, so a change made through it shows up when
    // read is serialized again.
    CNMessageBase* node = read.GetObject(TMMsg::JobOption::kOptions);
    // Each position is only meaningful in the class reached by the step before, so the order
    // matters. The null check comes before each step because a field that is not set has no
    // message to follow.
    for (int position :
         {int(TMMsg::JobOptionSet::kUpdateOption), int(TMMsg::UpdateOption::kCopyDownloadOption),
          int(TMMsg::CopyDownloadOption::kClientAuthentication)}) {
        ASSERT_NE(node, nullptr);
        node = node->GetObject(position);
    }
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->getTagID(), 0x148F63A6u);
    // Overwrites the password in place with an empty text. The checks after it look both ways:
    // "secret" must be gone from the whole document, and the user name next to it must still be
    // there.
    ASSERT_TRUE(node->SetPString(TMMsg::ClientAuthentication::kPassword, "", 1));
    ASSERT_EQ(read.serialize(text, false), 0);
    EXPECT_EQ(text.find("secret"), std::string::npos);
    EXPECT_NE(text.find("userName=\"admin\""), std::string::npos);
}

// The install manager numbers the one field of a set-up's mode 0: it is addressed, written and
// read like any other field, and no other position answers for it.
TEST(XmlRoundTrip, FieldAtPositionZero) {
    static_assert(QDInstallManager::SetUpMode::kMode == 0);
    QDInstallManager::SetUpMode mode;
    EXPECT_FALSE(mode.isSet(0));
    ASSERT_TRUE(mode.SetInt(QDInstallManager::SetUpMode::kMode, 1));
    std::string text;
    ASSERT_EQ(mode.serialize(text, false), 0);
    EXPECT_EQ(text, "<SetUpMode mode=\"1\"/>");
    QDInstallManager::SetUpMode read;
    ASSERT_EQ(read.unserialize(text), 0);
    // The fallback of -1 differs from the stored 1, so a field that was not read cannot pass for
    // one that was.
    EXPECT_EQ(read.GetIntOr(0, -1), 1);
    EXPECT_EQ(read.FieldAt(1), nullptr);
    EXPECT_EQ(read.FieldAt(-1), nullptr);
}

// The same calls with CZuString in place of std::string: writing, decoding into a given message,
// and decoding into a new one.
TEST(XmlRoundTrip, SuiteStringsWork) {
    UpdatePatches::File file;
    file.SetString(UpdatePatches::File::kName, "a");
    CZuString text;
    ASSERT_EQ(file.serialize(text, false), 0);
    EXPECT_EQ(text.str(), "<File name=\"a\"/>");
    UpdatePatches::File back;
    ASSERT_EQ(XMLDecoder::unSerialize(text, back), 0);
    EXPECT_TRUE(back == file);
    std::unique_ptr<CNMessageBase> fresh(XMLDecoder::unSerialize(text, nullptr));
    ASSERT_NE(fresh, nullptr);
}
