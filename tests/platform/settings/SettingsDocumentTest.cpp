/*
 * Tests the in-memory form of the settings text: parsing, lookup, editing and writing back out.
 * Parse keeps lines it cannot understand and reports them as problems, and Serialize puts them
 * back, so an edit does not lose what someone typed by hand. The validity checks cover names,
 * sections and values whose text would read back as something else.
 */
#include "platform/settings/SettingsDocument.h"

#include <gtest/gtest.h>

namespace {

using platform::settings::SettingsDocument;

TEST(SettingsDocument, ParsesSectionsValuesAndKeepsEverythingElse) {
    const std::string text =
        "; written by hand\n"
        "stray line before any section\n"
        "[UpdateFlags]\r\n"
        "nThreadPoolSize=8\n"
        "  sName = spaced value\n"
        "no equals sign here\n"
        "=no name\n"
        "[SOFTWARE\\Quindle Systems\\Veltrane\\Instance001\\Machines\\m1]\n"
        "sHOSTNAME=m1.example\n"
        "[]\n"
        "sProductVersion=11.0.0\n"
        "[updateflags]\n"
        "nLater=1\n"
        "nThreadPoolSize=9\n";
    std::vector<std::string> problems;
    const SettingsDocument doc = SettingsDocument::Parse(text, &problems);
    // The three are the stray line before any section, the line without an equals sign and the one
    // with an empty name. The comment and the empty section header are not problems.
    EXPECT_EQ(problems.size(), 3u);
    EXPECT_EQ(doc.Get("UpdateFlags", "nThreadPoolSize"), "8");  // the first one counts
    EXPECT_EQ(doc.Get("UPDATEFLAGS", "nthreadpoolsize"), "8");
    // Blanks around the name are dropped, but the one after the equals sign belongs to the value.
    EXPECT_EQ(doc.Get("UpdateFlags", "sName"), " spaced value");
    EXPECT_EQ(doc.Get("UpdateFlags", "nLater"), "1");
    EXPECT_EQ(
        doc.Get("software\\quindle systems\\veltrane\\instance001\\machines\\M1", "sHOSTNAME"),
        "m1.example");
    EXPECT_EQ(doc.Get("", "sProductVersion"), "11.0.0");
    EXPECT_FALSE(doc.Get("UpdateFlags", "missing"));
    EXPECT_FALSE(doc.Get("Missing", "nThreadPoolSize"));
    EXPECT_FALSE(doc.Values("Missing"));
    // The two sections differ only in case and count as one. The four entries are nThreadPoolSize
    // twice, sName and nLater: Values lists the duplicate that Get passes over.
    EXPECT_EQ(doc.Values("UpdateFlags")->size(), 4u);

    // Rewriting keeps the comment and the malformed lines.
    const std::string out = doc.Serialize();
    for (const char* kept : {"; written by hand", "stray line before any section",
                             "no equals sign here", "=no name"}) {
        EXPECT_NE(out.find(kept), std::string::npos) << kept;
    }
    std::vector<std::string> again;
    const SettingsDocument reparsed = SettingsDocument::Parse(out, &again);
    // The malformed lines were written back unchanged, so parsing again reports the same three.
    EXPECT_EQ(again.size(), 3u);
    EXPECT_EQ(reparsed.Values("UpdateFlags"), doc.Values("UpdateFlags"));
}

TEST(SettingsDocument, SetAndDelete) {
    SettingsDocument doc = SettingsDocument::Parse("[A]\nx=1\n# note\n\n[B]\nx=2\nx=3\n", nullptr);
    // The section is found despite its case, and the new line goes after the last value, ahead of
    // the note and the blank line.
    doc.Set("a", "Y", "new");
    doc.Set("B", "X", "4");  // replaces the first and drops the later duplicate
    // A section that does not exist is added at the end, and an empty value is stored as one.
    doc.Set("C", "z", "");
    EXPECT_EQ(doc.Serialize(), "[A]\nx=1\nY=new\n# note\n\n[B]\nx=4\n[C]\nz=\n");
    EXPECT_TRUE(doc.Delete("A", "x"));
    EXPECT_FALSE(doc.Delete("A", "x"));
    EXPECT_FALSE(doc.Delete("Nope", "x"));
    EXPECT_TRUE(doc.HasSection("C"));
}

TEST(SettingsDocument, RejectsTextsThatWouldChangeOtherLines) {
    EXPECT_FALSE(SettingsDocument::IsValidName("a=b"));
    EXPECT_FALSE(SettingsDocument::IsValidName("a\nb"));
    EXPECT_FALSE(SettingsDocument::IsValidName(""));
    // A leading bracket would make the line look like a section header.
    EXPECT_FALSE(SettingsDocument::IsValidName("[x"));
    // Parsing drops blanks before a name, so this one would not read back as it was written.
    EXPECT_FALSE(SettingsDocument::IsValidName(" x"));
    EXPECT_FALSE(SettingsDocument::IsValidSection("a]\n[b"));
    EXPECT_FALSE(SettingsDocument::IsValidValue("v\r\n[Base]\ndHOME=/"));
    // Only the first equals sign splits a line, so a value may contain more of them.
    EXPECT_TRUE(SettingsDocument::IsValidValue("C:\\path with = sign"));
    EXPECT_TRUE(SettingsDocument::IsValidSection(""));
}

}  // namespace
