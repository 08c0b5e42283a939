// Documents the decoder must refuse, each with its reason, leaving the target unchanged.
#include <gtest/gtest.h>

#include "platform/log/LogCapture.h"
#include "platform/msg/UpdateMessages.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

namespace {

struct BadDocument {
    const char* what;
    std::string text;
    int status;
};

UpdatePatches::FilesForRel Target() {
    UpdatePatches::FilesForRel rel;
    rel.SetInt(UpdatePatches::FilesForRel::kRelId, 77);
    rel.SetString(UpdatePatches::FilesForRel::kSPFolderName, "keep");
    return rel;
}

std::string Nested(int levels) {
    // FilesForRel > filesForOS > FilesForOS > mediaFiles > BinaryV11 is 5 levels; go deeper
    // through unknown elements, which must fail on depth before anything else.
    std::string open;
    std::string close;
    for (int i = 0; i < levels; ++i) {
        open += "<filesForOS>";
        close = "</filesForOS>" + close;
    }
    return "<FilesForRel>" + open + close + "</FilesForRel>";
}

}  // namespace

TEST(XmlDecoderFaults, BadDocumentsFailWithAReasonAndChangeNothing) {
    const BadDocument cases[] = {
        {"empty", "", XMLStatus::ParseError},
        {"not xml", "hello", XMLStatus::ParseError},
        {"unclosed", "<FilesForRel relId=\"1\">", XMLStatus::ParseError},
        {"two roots", "<FilesForRel/><FilesForRel/>", XMLStatus::ParseError},
        {"doctype", "<!DOCTYPE FilesForRel [<!ENTITY x \"y\">]><FilesForRel/>",
         XMLStatus::Forbidden},
        {"entity", "<FilesForRel spFolderName=\"&x;\"/>", XMLStatus::Forbidden},
        {"external entity", "<!DOCTYPE a SYSTEM \"file:///etc/passwd\"><FilesForRel/>",
         XMLStatus::Forbidden},
        {"cdata", "<FilesForRel><![CDATA[x]]></FilesForRel>", XMLStatus::Forbidden},
        {"other class", "<FilesForOS osId=\"1\"/>", XMLStatus::WrongClass},
        {"unknown attribute", "<FilesForRel colour=\"red\"/>", XMLStatus::UnknownAttribute},
        {"enc on a text", "<FilesForRel spFolderName.enc=\"1\"/>", XMLStatus::UnknownAttribute},
        {"unknown element", "<FilesForRel><colour/></FilesForRel>", XMLStatus::UnknownElement},
        {"scalar as element", "<FilesForRel><relId/></FilesForRel>", XMLStatus::UnknownElement},
        {"text content", "<FilesForRel>text</FilesForRel>", XMLStatus::UnknownElement},
        {"wrong nested class", "<FilesForRel><filesForOS><BinaryV11/></filesForOS></FilesForRel>",
         XMLStatus::WrongClass},
        {"two objects",
         "<FilesForRel><spVersion><SPVersion/><SPVersion/></spVersion></FilesForRel>",
         XMLStatus::BadValue},
        {"not a number", "<FilesForRel relId=\"12a\"/>", XMLStatus::BadValue},
        {"plus sign", "<FilesForRel relId=\"+1\"/>", XMLStatus::BadValue},
        {"out of 32 bits", "<FilesForRel relId=\"2147483648\"/>", XMLStatus::BadValue},
        {"list item out of range",
         "<FilesForRel><filesForOS><FilesForOS><packageIds><i v=\"4294967296\"/></packageIds>"
         "</FilesForOS></filesForOS></FilesForRel>",
         XMLStatus::BadValue},
        {"bad list item",
         "<FilesForRel><filesForOS><FilesForOS><packageIds><s v=\"1\"/></packageIds>"
         "</FilesForOS></filesForOS></FilesForRel>",
         XMLStatus::UnknownElement},
        {"repeated element", "<FilesForRel><filesForOS/><filesForOS/></FilesForRel>",
         XMLStatus::BadValue},
        {"bad base64", "<FilesForRel spFolderName.b64=\"@@@\"/>", XMLStatus::BadValue},
        {"value twice", "<FilesForRel spFolderName=\"a\" spFolderName.b64=\"YQ==\"/>",
         XMLStatus::BadValue},
        {"too deep", Nested(80), XMLStatus::TooDeep},
        {"nul byte", std::string("<FilesForRel\0/>", 15), XMLStatus::ParseError},
    };
    for (const BadDocument& c : cases) {
        UpdatePatches::FilesForRel target = Target();
        const UpdatePatches::FilesForRel before = target;
        EXPECT_EQ(XMLDecoder::unSerialize(c.text, target), c.status) << c.what;
        EXPECT_TRUE(target == before) << c.what;
        std::unique_ptr<CNMessageBase> alone(XMLDecoder::unSerialize(c.text, nullptr));
        EXPECT_EQ(alone != nullptr, c.status == XMLStatus::WrongClass && c.text[1] == 'F' &&
                                        c.text.find("<FilesForOS") == 0)
            << c.what;
    }
}

TEST(XmlDecoderFaults, LimitsOnSizeDepthAndText) {
    UpdatePatches::File file;
    XMLLimits small;
    small.maxDocumentBytes = 100;
    small.maxTextBytes = 8;
    small.maxDepth = 3;
    EXPECT_EQ(XMLDecoder::unSerialize("<File name=\"12345678\"/>", file, small), XMLStatus::Ok);
    EXPECT_EQ(XMLDecoder::unSerialize("<File name=\"123456789\"/>", file, small),
              XMLStatus::TextTooLong);
    EXPECT_EQ(
        XMLDecoder::unSerialize("<File name=\"" + std::string(100, 'x') + "\"/>", file, small),
        XMLStatus::TooLarge);
    UpdatePatches::FilesForRel rel;
    EXPECT_EQ(XMLDecoder::unSerialize(
                  "<FilesForRel><filesForOS><FilesForOS/></filesForOS></FilesForRel>", rel, small),
              XMLStatus::Ok);
    EXPECT_EQ(XMLDecoder::unSerialize("<FilesForRel><filesForOS><FilesForOS><packageIds/>"
                                      "</FilesForOS></filesForOS></FilesForRel>",
                                      rel, small),
              XMLStatus::TooDeep);
    // The encoder refuses what the decoder would refuse.
    UpdatePatches::File big;
    big.SetString(UpdatePatches::File::kName, std::string(XMLLimits{}.maxTextBytes + 1, 'x'));
    std::string text;
    EXPECT_EQ(XMLEncoder::serialize(big, text), XMLStatus::TextTooLong);
    EXPECT_EQ(XMLEncoder::serialize(static_cast<const CNMessageBase*>(nullptr), text),
              XMLStatus::BadArgument);
}

TEST(XmlDecoderFaults, DeclarationCommentsAndWhitespaceAreIgnored) {
    UpdatePatches::FilesForRel rel;
    const char* text =
        "<?xml version='1.1' encoding='utf-8' ?>\r\n<!-- a & b -->\n"
        "<FilesForRel relId=\"010\">\n  <filesForOS>\r\n\t<FilesForOS osId=\"-3\"/>\n  "
        "</filesForOS>\n"
        "</FilesForRel>\n";
    ASSERT_EQ(XMLDecoder::unSerialize(text, rel), XMLStatus::Ok);
    EXPECT_EQ(rel.GetIntOr(UpdatePatches::FilesForRel::kRelId, 0), 10);
    ASSERT_NE(rel.GetObjectList(UpdatePatches::FilesForRel::kFilesForOS), nullptr);
    EXPECT_EQ((*rel.GetObjectList(UpdatePatches::FilesForRel::kFilesForOS))[0].GetIntOr(1, 0), -3);
    EXPECT_EQ(XMLDecoder::unSerialize(static_cast<const char*>(nullptr), rel),
              XMLStatus::BadArgument);
}

TEST(XmlDecoderFaults, ReasonsAreLoggedWithoutProtectedTexts) {
    platform::log::LogCapture capture;
    TMMsg::ClientAuthentication auth;
    const char* text =
        "<ClientAuthentication password=\"TopSecret1\" password.enc=\"1\" colour=\"x\"/>";
    EXPECT_EQ(auth.unserialize(text), XMLStatus::UnknownAttribute);
    EXPECT_TRUE(capture.Contains("Unknown attribute [colour]"));
    for (const std::string& line : capture.Lines()) {
        EXPECT_EQ(line.find("TopSecret1"), std::string::npos) << line;
    }
}

namespace {

// Whether xmllint, an independent reader, finds the document well-formed.
bool XmllintAccepts(const std::string& text) {
    testsupport::TempDir dir;
    testsupport::WriteFile(dir / "doc.xml", text);
    return testsupport::RunCommand({"xmllint", "--noout", (dir / "doc.xml").string()}).exitCode ==
           0;
}

}  // namespace

// Characters XML forbids, written raw or as references, are refused as xmllint refuses them; a
// text is never silently cut at one ("a&#0;b" once became "a").
TEST(XmlDecoderFaults, CharactersXmlForbidsAreRefused) {
    struct Case {
        const char* what;
        std::string value;  // inside spFolderName="..."
        bool allowed;
    };
    const Case cases[] = {
        {"NUL reference", "a&#0;b", false},
        {"control reference", "&#1;", false},
        {"hex control reference", "&#x1B;[2J", false},
        {"surrogate reference", "&#xD800;", false},
        {"beyond Unicode", "&#x110000;", false},
        {"FFFE reference", "&#xFFFE;", false},
        {"raw control byte",
         "a\x01"
         "b",
         false},
        {"raw escape byte", "\x1b[31m", false},
        {"invalid UTF-8", "caf\xe9", false},
        {"overlong UTF-8", "\xc0\xaf", false},
        {"raw surrogate", "\xed\xa0\x80", false},
        {"tab, line feed and return references", "a&#9;b&#10;c&#13;d", true},
        {"largest character", "&#x10FFFF;", true},
        {"UTF-8 text", "caf\xc3\xa9", true},
    };
    for (const Case& c : cases) {
        const std::string doc = "<FilesForRel spFolderName=\"" + c.value + "\"/>";
        UpdatePatches::FilesForRel target = Target();
        const UpdatePatches::FilesForRel before = target;
        const int status = XMLDecoder::unSerialize(doc, target);
        EXPECT_EQ(status == XMLStatus::Ok, c.allowed) << c.what << ": " << status;
        EXPECT_EQ(XmllintAccepts(doc), c.allowed) << c.what << " (xmllint)";
        if (!c.allowed) {
            EXPECT_TRUE(target == before) << c.what;
        }
    }
}

// The parsed tree costs memory per element and attribute: a document of many empty elements is
// refused before it is parsed, whatever its size in bytes.
TEST(XmlDecoderFaults, ElementsAndAttributesAreCapped) {
    auto items = [](std::size_t n) {
        std::string text = "<FilesForRel><filesForOS><FilesForOS><packageIds>";
        for (std::size_t i = 0; i < n; ++i) text += "<i v=\"1\"/>";
        return text + "</packageIds></FilesForOS></filesForOS></FilesForRel>";
    };
    XMLLimits small;
    small.maxNodes = 100;
    UpdatePatches::FilesForRel rel;
    // 4 enclosing elements, then an element and an attribute per item.
    EXPECT_EQ(XMLDecoder::unSerialize(items(48), rel, small), XMLStatus::Ok);
    EXPECT_EQ(XMLDecoder::unSerialize(items(49), rel, small), XMLStatus::TooLarge);
    std::string attributes = "<FilesForRel";
    for (int i = 0; i < 101; ++i) attributes += " a" + std::to_string(i) + "=\"x>y\"";
    EXPECT_EQ(XMLDecoder::unSerialize(attributes + "/>", rel, small), XMLStatus::TooLarge);
    // The default cap: two million empty items (20 MB) are refused at once.
    EXPECT_EQ(XMLDecoder::unSerialize(items(2000000), rel), XMLStatus::TooLarge);
}

// What one message may list is bounded over all its lists together (integers, texts and
// contained messages alike); a document within the bound decodes.
TEST(XmlDecoderFaults, ListItemsOfOneMessageAreBounded) {
    XMLLimits limits;
    limits.maxListItems = 4;
    UpdatePatches::FilesForOS os;
    const std::string four =
        "<FilesForOS><packageIds><i v=\"1\"/><i v=\"2\"/></packageIds><spFiles><File/><File/>"
        "</spFiles></FilesForOS>";
    EXPECT_EQ(XMLDecoder::unSerialize(four, os, limits), XMLStatus::Ok);
    const std::string five =
        "<FilesForOS><packageIds><i v=\"1\"/><i v=\"2\"/></packageIds><spFiles><File/><File/>"
        "</spFiles><binarySetIdList><i v=\"3\"/></binarySetIdList></FilesForOS>";
    platform::log::LogCapture log;
    EXPECT_EQ(XMLDecoder::unSerialize(five, os, limits), XMLStatus::TooLarge);
    EXPECT_TRUE(log.Contains("hold more than 4 items")) << log.Lines().size();
}

// A caller that keeps a memory budget is asked before the parsed tree and the decoded message
// are taken; refusing fails the decode, and what a decode keeps is exactly what the message holds
// (the parsed tree is given back, and everything is given back after a failure).
TEST(XmlDecoderFaults, DecodingReservesItsMemoryFromTheCaller) {
    std::string text = "<FilesForOS><packageIds>";
    for (int i = 0; i < 20000; ++i) text += "<i v=\"7\"/>";
    text += "</packageIds></FilesForOS>";
    std::size_t held = 0;
    std::size_t asked = 0;
    XMLLimits limits;
    limits.reserve = [&](std::size_t bytes) {
        asked += bytes;
        held += bytes;
        return true;
    };
    limits.release = [&](std::size_t bytes) { held -= bytes; };
    UpdatePatches::FilesForOS os;
    ASSERT_EQ(XMLDecoder::unSerialize(text, os, limits), XMLStatus::Ok);
    // The tree (text and 40,000 nodes) was asked for and given back; the message keeps its
    // 20,000 integers and little more.
    EXPECT_GT(asked, text.size() + 40000u * 32);
    EXPECT_GE(held, 20000u * sizeof(std::int64_t));
    EXPECT_LT(held, 20000u * sizeof(std::int64_t) + 64 * 1024 + 4096);

    // A budget that runs out half-way refuses the document and gets everything back.
    std::size_t room = text.size() + 40000u * 64 + 32 * 1024;
    held = 0;
    limits.reserve = [&](std::size_t bytes) {
        if (bytes > room)
            return false;
        room -= bytes;
        held += bytes;
        return true;
    };
    UpdatePatches::FilesForOS refused;
    EXPECT_EQ(XMLDecoder::unSerialize(text, refused, limits), XMLStatus::TooLarge);
    EXPECT_EQ(held, 0u);
}

// The document must be of the expected class, which is seen before anything is parsed: a large
// document of another class costs nothing but the look at its first element.
TEST(XmlDecoderFaults, AnotherClassIsRefusedBeforeParsing) {
    std::string text = "<?xml version=\"1.0\"?><!-- x --> <FilesForOS><packageIds>";
    for (int i = 0; i < 1000; ++i) text += "<i v=\"7\"/>";
    text += "</packageIds></FilesForOS>";
    bool asked = false;
    XMLLimits limits;
    limits.reserve = [&](std::size_t) {
        asked = true;
        return true;
    };
    UpdatePatches::FilesForRel rel = Target();
    EXPECT_EQ(XMLDecoder::unSerialize(text, rel, limits), XMLStatus::WrongClass);
    EXPECT_FALSE(asked);
    EXPECT_TRUE(rel == Target());
}
