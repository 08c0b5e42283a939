// The XML cursor wrapper: its status table against a statement whose steps fail on demand, and
// the two procedures the download engine reads through it, on both engines.
#include <gtest/gtest.h>

#include <new>
#include <string>

#include "platform/db/DBStatus.h"
#include "platform/db/table/DBtable.h"
#include "platform/log/LogCapture.h"
#include "platform/msg/classes/UpdatePatchesCacheUpdate.h"
#include "platform/msg/classes/UpdatePatchesVersions.h"
#include "src/db/SprocWrapper.h"
#include "src/db/procedures/download/SimGetAllCUs.h"
#include "src/db/procedures/download/SimGetFullVersionAndOSInfo.h"
#include "tests/platform/db/support/DbTestEnv.h"

namespace {

// What the scripted statement does at each step, and what it saw.
struct Script {
    // The order of these members matters: the tests fill a Script by position as open, fetch,
    // close, text. Members that are set by name or only counted, such as throwFetch, come after
    // text, and a new one belongs there too.
    bool failOpen = false;
    bool failFetch = false;
    bool failClose = false;
    std::string text;
    bool throwFetch = false;
    int opens = 0;
    int fetches = 0;
    int closes = 0;
};
// Global because the wrapper constructs its cursor itself, leaving a test no way to hand the
// script in. Set it before the wrapper is used; the counters outlive the wrapper, so closes made
// by its destructor can still be read.
Script g_script;

// A statement whose open, fetch and close succeed or fail as the script says; a failure is a
// real one of the statement base, so its error text is the base's.
class ScriptedCursor : public DBtable {
  public:
    // The name given to the base is the one that the log line of a failed close shows in brackets.
    explicit ScriptedCursor(DBtran* tran) : DBtable("UpdScripted", 0, tran) { m_type = 2; }
    int openTextCursor() override {
        ++g_script.opens;
        return g_script.failOpen ? Failure() : platform::db::DB_SUCCESS;
    }
    // The call is counted before the script is consulted, so failed and throwing fetches count as
    // well. On failure the output string is left as it was.
    int fetchTextCursor(std::string* out) override {
        ++g_script.fetches;
        if (g_script.throwFetch)
            throw std::bad_alloc();
        if (g_script.failFetch)
            return Failure();
        *out = g_script.text;
        return platform::db::DB_SUCCESS;
    }
    int closeTextCursor() override {
        ++g_script.closes;
        return g_script.failClose ? Failure() : platform::db::DB_SUCCESS;
    }

  private:
    // Asks the base class for a fetch into a null string, which it refuses with the text in
    // kBaseError. The call must stay qualified: an unqualified one would come back to the scripted
    // override, which recurses without end when failFetch is set.
    int Failure() { return DBtable::fetchTextCursor(nullptr); }
};
struct ScriptedRow {};

// Has to match the base's own message word for word, since the tests compare it exactly.
constexpr const char* kBaseError = "no string was given for the procedure's text";

TEST(SprocWrapper, StatusTable) {
    // The rule behind the rows: the document is replaced only if open, fetch and close all succeed
    // and the text is not empty; otherwise it keeps "previous". An empty text is still a success.
    // A failed open skips the fetch, yet one close is expected even then. version11 has no effect
    // without a declaration, and in that case the text comes back byte for byte, blanks included.
    struct {
        const char* why;
        bool failOpen, failFetch, failClose;
        const char* text;
        bool version11, declaration;
        int result;
        const char* document;
        int fetches, closes;
    } cases[] = {
        {"success with 1.0", false, false, false, "<a/>", false, true, 0,
         "<?xml version='1.0' encoding='utf-8' ?><a/>", 1, 1},
        {"success with 1.1", false, false, false, "<a/>", true, true, 0,
         "<?xml version='1.1' encoding='utf-8' ?><a/>", 1, 1},
        {"no declaration", false, false, false, " <a/>\n", true, false, 0, " <a/>\n", 1, 1},
        {"empty text", false, false, false, "", false, true, 0, "previous", 1, 1},
        {"open fails", true, false, false, "<a/>", false, true, -1, "previous", 0, 1},
        {"fetch fails", false, true, false, "<a/>", false, true, -1, "previous", 1, 1},
        {"close fails", false, false, true, "<a/>", false, true, -1, "previous", 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        g_script = Script{c.failOpen, c.failFetch, c.failClose, c.text};
        const bool fails = c.result != 0;
        for (bool withErrorString : {true, false}) {
            // Only the counters are cleared, as the script is shared by the two passes; each pass
            // makes its own wrapper and is counted from zero.
            g_script.opens = g_script.fetches = g_script.closes = 0;
            SprocWrapper<ScriptedCursor, ScriptedRow> w("StatusTable", nullptr);
            ASSERT_NE(w.getCursor(), nullptr);
            std::string document = "previous";
            std::string error = "untouched";
            EXPECT_EQ(w.getXMLFromCursor(document, withErrorString ? &error : nullptr, c.version11,
                                         c.declaration),
                      c.result);
            EXPECT_EQ(document, c.document);
            EXPECT_EQ(w.getErrorString(), fails ? kBaseError : "");
            // The caller's string is written only on failure and only if one was passed. The
            // wrapper keeps the error text in both cases, and on success its own text is empty.
            EXPECT_EQ(error, fails && withErrorString ? kBaseError : "untouched");
            EXPECT_EQ(g_script.fetches, c.fetches);
            EXPECT_EQ(g_script.closes, c.closes) << "closed once, whatever happened";
            EXPECT_EQ(w.closeCursor(nullptr), 0) << "the wrapper holds no open cursor";
        }
        // Read after the last wrapper has been destroyed. The count still has to be 1, so neither
        // the extra closeCursor call nor the destructor reached the statement again.
        EXPECT_EQ(g_script.closes, c.closes) << "destroying the wrapper closes nothing again";
    }
}

TEST(SprocWrapper, AFailedCloseIsLoggedWithTheCallersName) {
    g_script = Script{false, false, true, "<a/>"};
    platform::log::LogCapture capture;
    SprocWrapper<ScriptedCursor, ScriptedRow> w("CloseLogged", nullptr);
    std::string document;
    // Open and fetch succeed here, so the -1 comes from the close alone: a text that was read in
    // full is still not reported as a success.
    EXPECT_EQ(w.getXMLFromCursor(document, nullptr, false, true), -1);
    EXPECT_TRUE(
        capture.Contains("CloseLogged Close Cursor on [UpdScripted] SProcedure failed. "
                         "Error [" +
                         std::string(kBaseError) + "]"));
    EXPECT_EQ(g_script.closes, 1);
}

TEST(SprocWrapper, DestroyingTheWrapperClosesACursorLeftOpenByAThrowingFetch) {
    g_script = Script{};
    // Set by name because it follows the text in Script and the other members keep their defaults.
    g_script.throwFetch = true;
    {
        SprocWrapper<ScriptedCursor, ScriptedRow> w("Throwing", nullptr);
        std::string document;
        // The exception passes through the wrapper unchanged and skips its normal close, so the
        // cursor stays open until the end of this block, where only the destructor is left to
        // close it.
        EXPECT_THROW(w.getXMLFromCursor(document, nullptr, false, true), std::bad_alloc);
        EXPECT_EQ(g_script.opens, 1);
        EXPECT_EQ(g_script.closes, 0) << "still open";
    }
    EXPECT_EQ(g_script.closes, 1) << "closed once, by the wrapper's destructor";
}

class SprocWrapperDbTest : public dbtest::DbEngineTest {
  protected:
    void SetUp() override {
        DbEngineTest::SetUp();
        SeedFixture();
    }
};
UPD_DB_ENGINES(SprocWrapperDbTest);

TEST_P(SprocWrapperDbTest, InstalledVersionsAndUpdatePacks) {
    Exec("INSERT INTO APP_ClientProp (clientId, attrName, attrVal) VALUES (2, 'BinarySetID', '3')");
    Exec(
        "INSERT INTO SimInstalledPackages (ClientId, simPackageID, ReleaseId, HighestSP, "
        "SPMinorVersion, SPText) VALUES (2, 1, 16, 24, 1, 'SP24a_100_R7')");
    std::string xml;
    {
        SprocWrapper<SimGetFullVersionAndOSInfo, SimGetFullVersionAndOSInfo_t> w("GetAllowedSPs",
                                                                                 nullptr);
        ASSERT_NE(w.getCursor(), nullptr);
        // Set before getXMLFromCursor, because that call opens the cursor, reads it and closes it
        // again in one go.
        w.getCursor()->setIsolationType(kIsolationReadUncommitted);
        ASSERT_EQ(w.getXMLFromCursor(xml, nullptr, false, true), 0) << w.getErrorString();
    }
    const std::string decl = "<?xml version='1.0' encoding='utf-8' ?>";
    // rfind with position 0 can only match at the very start, so this is a prefix test: nothing
    // may come before the declaration.
    ASSERT_EQ(xml.rfind(decl, 0), 0u) << xml;
    UpdatePatches::InstalledVerOs installed;
    ASSERT_EQ(installed.unserialize(xml), 0) << xml;
    std::vector<UpdatePatches::InstalledVersions> entries;
    ASSERT_TRUE(
        installed.GetObjectList(UpdatePatches::InstalledVerOs::kInstalledVersions, entries));
    // One entry comes from the seeded fixture and the other from the row inserted for client 2
    // above, so a change to the fixture's installed versions changes this count.
    EXPECT_EQ(entries.size(), 2u) << "release 15 of client 5 and release 16 of the central server";

    // Update packs of SP24a_100: none yet (an empty list), then one recorded through its binding.
    UpdatePatches::SPVersion sp;
    // These four values identify the service pack and must equal ReleaseId 16, SPMajor 24, SPMinor
    // 1 and TransactionId 100 of the row inserted further down, or the second count stays 0.
    sp.SetInt(UpdatePatches::SPVersion::kRelId, 16);
    sp.SetInt(UpdatePatches::SPVersion::kSPNumber, 24);
    sp.SetInt(UpdatePatches::SPVersion::kSPMinor, 1);
    sp.SetInt(UpdatePatches::SPVersion::kTransactionId, 100);
    std::string spXml;
    ASSERT_EQ(sp.serialize(spXml), 0);
    // Builds a new wrapper on each call, so the procedure runs again and sees rows inserted in
    // between. It uses EXPECT because ASSERT returns without a value and cannot be used in a
    // lambda that returns the count.
    auto packs = [&]() {
        SprocWrapper<SimGetAllCUs, SimGetAllCUs_t> w("GetAllCUsInDB", nullptr);
        w.getCursor()->setValues(spXml.c_str());
        std::string out;
        EXPECT_EQ(w.getXMLFromCursor(out, nullptr, false, true), 0) << w.getErrorString();
        UpdatePatches::CacheUpdateInfo info;
        EXPECT_EQ(info.unserialize(out), 0) << out;
        std::vector<UpdatePatches::MediaSet> sets;
        info.GetObjectList(UpdatePatches::CacheUpdateInfo::kCacheSetup, sets);
        return sets.size();
    };
    EXPECT_EQ(packs(), 0u);
    Exec(
        "INSERT INTO PatchSPVersion (ReleaseId, SPMajor, SPMinor, TransactionId, Revision, "
        "UPNumber, UPTransactionId, FriendlyName, OSId, Flags) VALUES (16, 24, 1, 100, 7, 3, 130, "
        "'CU3', 3, 3)");
    EXPECT_EQ(packs(), 1u);

    // A procedure that fails: -1 and the database's text.
    SprocWrapper<SimGetAllCUs, SimGetAllCUs_t> bad("GetAllCUsInDB", nullptr);
    // The text is not the serialized SPVersion that the procedure reads, so the failure comes from
    // the database and not from a scripted step. The error must then reach both the caller's
    // string and the wrapper, while the output keeps its old content.
    bad.getCursor()->setValues("not a version");
    std::string out = "kept";
    std::string error;
    EXPECT_EQ(bad.getXMLFromCursor(out, &error, false, true), -1);
    EXPECT_EQ(out, "kept");
    EXPECT_NE(error.find("SPVersion"), std::string::npos) << error;
    EXPECT_EQ(bad.getErrorString(), error);
}

}  // namespace
