// The pieces of the two conversions on their own, on folders made for each case: the walks that
// find a staging cache's OS folders and a folder's stale hotfixes, the staging cache's OS ids, and
// the legacy move's checks (may a staging OS folder move, may the move start at all), the clearing
// of a regular OS folder for a newer service pack and the move of a family's common files; and the
// check that what was carried over is found whole at its place.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/clock/Clock.h"
#include "platform/settings/QDPlatformInfo.h"
#include "platform/settings/SettingsNames.h"
#include "src/layout/convert/CacheConverter.h"
#include "src/layout/convert/CarriedOverCheck.h"
#include "src/layout/convert/LegacyStagingMove.h"
#include "src/server/QDPatchesUpdateDBServer.h"
#include "src/shared/catalog/OSTypeLookups.h"
#include "tests/cachereader/GeneratedCacheTest.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using upd::layout::convert::CacheConverter;
using upd::layout::convert::LegacyMoveState;
using upd::layout::convert::OSFolderMove;
using upd::layout::convert::OSFolderWalkContext;

void Write(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
}

// The names of a folder's entries ("" entries for a missing folder).
std::set<std::string> Names(const fs::path& folder) {
    std::set<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error))
        names.insert(entry.path().filename().string());
    return names;
}

uint32_t StagingStatus() {
    uint32_t status = 7;
    CQDPatchesUpdateDBServer::getStagingCacheStatus(status);
    return status;
}

class ConversionChecksTest : public layouttest::GeneratedCacheTest {
  protected:
    void SetUp() override {
        GeneratedCacheTest::SetUp();
        platform::clock::SetTimeScale(0.001);  // the pause after clearing an old folder
        QDPlatformInfo::deleteField(platform::settings::kUpdateFlagsSection,
                                    platform::settings::kDownloadStagingCacheStatusValue);
        m_server = std::make_unique<CQDPatchesUpdateDBServer>();
        m_converter = std::make_unique<CacheConverter>(*m_server, nullptr);
        m_root = home().path() / "families";
    }
    void TearDown() override {
        m_converter.reset();
        m_server.reset();
        platform::clock::SetTimeScale(1.0);
        GeneratedCacheTest::TearDown();
    }
    fs::path Staging(const char* family) const { return m_root / "staging" / family; }
    fs::path Regular(const char* family) const { return m_root / "regular" / family; }

    std::unique_ptr<CQDPatchesUpdateDBServer> m_server;
    std::unique_ptr<CacheConverter> m_converter;
    fs::path m_root;
};
UPD_DB_ENGINES(ConversionChecksTest);

// With service pack 20 being converted, a hotfix folder of SP19 goes; those of 20, 21 and 0 stay,
// as do a name without "_" after its number, a name that differs from the prefix in case, and a
// file of a stale name.
TEST_P(ConversionChecksTest, StaleHotfixesAreTheFoldersOfLowerServicePacks) {
    const fs::path os = m_root / "BinaryPayload";
    const fs::path updates = os / "LooseUpdates" / "Updates";
    for (const char* name :
         {"WinX64_11.0.0B80-SP19_1901", "WinX64_11.0.0B80-SP20_2001", "WinX64_11.0.0B80-SP21_2101",
          "WinX64_11.0.0B80-SP0_1", "WinX64_11.0.0B80-SP19", "winx64_11.0.0B80-SP19_1902",
          "WinX64_11.0.0B80-SP_7", "Other"})
        Write(updates / name / "update.ini", name);
    Write(updates / "WinX64_11.0.0B80-SP18_1801", "a file, not a hotfix folder");
    std::set<std::string> expected = Names(updates);
    expected.erase("WinX64_11.0.0B80-SP19_1901");
    ASSERT_TRUE(m_converter->deleteStaleHotfixes(os.string(), _SPVersion(20), 3));
    EXPECT_EQ(Names(updates), expected);
    // An OS folder without loose updates has none to remove.
    EXPECT_TRUE(m_converter->deleteStaleHotfixes((m_root / "empty").string(), _SPVersion(20), 3));
    // The walk's own refusal of a call without context.
    EXPECT_TRUE(
        upd::layout::convert::staleHFDeletion(updates.c_str(), "x", true, nullptr).IsError());
}

// Each walk of a staging cache takes the OS folders of its own family: a Unix folder in the
// Windows family, a Windows one in the Unix family and names of no OS (-1) are skipped.
TEST_P(ConversionChecksTest, OSFolderWalksTakeTheirOwnFamily) {
    for (const char* name : {"BinaryPayload", "BinaryPayload32", "linux-x8664", "NoSuchOS"})
        fs::create_directories(Staging("Windows") / name);
    for (const char* name : {"linux-x8664", "BinaryPayload", "Bogus"})
        fs::create_directories(Staging("Unix") / name);
    Write(Staging("Unix") / "aix-ppc64", "a file, not an OS folder");
    std::set<int> ids;
    m_converter->searchOSFoldersInCache(Staging("Windows").string(), Staging("Unix").string(), ids);
    EXPECT_EQ(ids, (std::set<int>{1, 3, 16}));
    EXPECT_TRUE(m_log.Contains("Found invalid OSName [NoSuchOS]"));
    EXPECT_TRUE(m_log.Contains("Found invalid OSName [Bogus]"));

    OSFolderWalkContext noSet;
    EXPECT_EQ(upd::layout::convert::osNameMatch("f", "BinaryPayload", true, &noSet).GetErrorCode(),
              0x80000008u);
    EXPECT_FALSE(upd::layout::convert::osNameMatch("f", "x", false, nullptr).IsError())
        << "an entry that is no folder is passed over";
}

// The staging cache's OS ids are read only from a non-empty staging cache whose status says it
// is complete.
TEST_P(ConversionChecksTest, StagingOSIdsComeOnlyFromAValidStagingCache) {
    std::set<int> ids;
    EXPECT_FALSE(m_converter->GetOSIdsInStaging(ids)) << "no staging cache";
    samplecache::SampleOptions o = Options({"16fixed"});
    o.osIds = {1, 3, 16, 22};
    o.spVersions = {10};
    o.staging = true;
    Generate(o);
    EXPECT_FALSE(m_converter->GetOSIdsInStaging(ids)) << "no status";
    ASSERT_TRUE(CQDPatchesUpdateDBServer::setStagingCacheStatus(false));
    EXPECT_FALSE(m_converter->GetOSIdsInStaging(ids)) << "status invalid";
    EXPECT_TRUE(ids.empty());
    ASSERT_TRUE(CQDPatchesUpdateDBServer::setStagingCacheStatus(true));
    EXPECT_TRUE(m_converter->GetOSIdsInStaging(ids));
    EXPECT_EQ(ids, (std::set<int>{1, 3, 16, 22}));
    EXPECT_TRUE(
        m_log.Contains("OSes in staging cache is: [Windows, WinX64, linux-x8664, sol-sparc]"));
}

// Whether one staging OS folder may move: not when it is missing; not when its service pack is
// below the regular one (the staging family then goes and the status turns invalid), unless
// forced; not when it is newer than the installed service pack.
TEST_P(ConversionChecksTest, ValidateMoveForOS) {
    struct Case {
        const char* name;
        bool folder;  // the staging OS folder exists
        _SPVersion installed, staging, regular;
        bool force;
        bool result;
        bool familyGone;
    };
    const Case cases[] = {
        {"no folder", false, _SPVersion(24), _SPVersion(20), _SPVersion(10), false, false, false},
        {"newer than regular", true, _SPVersion(24), _SPVersion(20), _SPVersion(10), false, true,
         false},
        {"same as regular", true, _SPVersion(24), _SPVersion(20, 0, 5), _SPVersion(20, 0, 5), false,
         true, false},
        {"older than regular", true, _SPVersion(24), _SPVersion(10), _SPVersion(20), false, false,
         true},
        {"older, forced", true, _SPVersion(24), _SPVersion(10), _SPVersion(20), true, true, false},
        {"newer than installed", true, _SPVersion(24), _SPVersion(25), _SPVersion(10), false, false,
         false},
        {"installed minor above", true, _SPVersion(24, 1), _SPVersion(24, 0, 9), _SPVersion(10),
         false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(m_root);
        const fs::path os = Staging("Windows") / "BinaryPayload";
        Write(Staging("Windows") / "version.txt", "ServicePack=x\n");
        if (c.folder)
            Write(os / "setup.bin", "binary");
        ASSERT_TRUE(CQDPatchesUpdateDBServer::setStagingCacheStatus(true));
        EXPECT_EQ(upd::layout::convert::ValidateMoveForOS(*m_converter, 3, c.installed, c.staging,
                                                          c.regular, Staging("Windows").string(),
                                                          os.string(), c.force),
                  c.result);
        EXPECT_EQ(fs::exists(Staging("Windows")), !c.familyGone);
        EXPECT_EQ(StagingStatus(), c.familyGone ? 1u : 0u);
    }
}

// The move as a whole is refused only when a Windows payload folder of the staging cache holds a
// service pack newer than the installed one; the regular Windows service pack plays no part.
TEST_P(ConversionChecksTest, CanProceedWithOSSpecificMove) {
    struct Case {
        const char* name;
        std::set<std::string> payloads;  // Windows staging payload folders present
        _SPVersion staging;
        bool limitToUnix;  // an OS-id set without the Windows ids
        bool allowed;
    };
    const Case cases[] = {
        {"no Windows staging folder", {}, _SPVersion(30), false, true},
        {"same as installed", {"BinaryPayload"}, _SPVersion(24, 1), false, true},
        {"older than installed", {"BinaryPayload32"}, _SPVersion(20), false, true},
        {"newer than installed", {"BinaryPayload"}, _SPVersion(30), false, false},
        {"newer, 32-bit only", {"BinaryPayload32"}, _SPVersion(30), false, false},
        {"newer but not asked for",
         {"BinaryPayload", "BinaryPayload32"},
         _SPVersion(30),
         true,
         true},
    };
    const _SPVersion installed(24, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(m_root);
        fs::create_directories(Staging("Windows"));
        for (const std::string& payload : c.payloads)
            Write(Staging("Windows") / payload / "setup.bin", "binary");
        std::set<int> unixOnly{16};
        EXPECT_EQ(upd::layout::convert::CanProceedWithOSSpecificMove(
                      *m_converter, installed, _SPVersion(99), c.staging,
                      Staging("Windows").string(), c.limitToUnix ? &unixOnly : nullptr),
                  c.allowed);
    }
}

// A staging service pack above the regular one clears the regular OS folder's old contents first:
// the whole folder for 64-bit Windows, only its loose updates for any other OS. With equal service
// packs nothing is cleared and the staging folder is merged over the regular one.
TEST_P(ConversionChecksTest, RegularOSFolderIsClearedForANewerServicePack) {
    struct Case {
        const char* name;
        int osId;
        _SPVersion staging;
        std::set<std::string> expected;  // the regular OS folder's entries after the move
    };
    const Case cases[] = {
        {"64-bit Windows, newer", 3, _SPVersion(20), {"LooseUpdates", "new.bin"}},
        {"32-bit Windows, newer", 1, _SPVersion(20), {"LooseUpdates", "new.bin", "old.bin"}},
        {"64-bit Windows, same", 3, _SPVersion(10), {"LooseUpdates", "new.bin", "old.bin"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(m_root);
        const std::string name = GetBinaryPayloadNameForOS(c.osId);
        const fs::path regularOS = Regular("Windows") / name;
        const fs::path stagingOS = Staging("Windows") / name;
        Write(regularOS / "old.bin", "old");
        Write(regularOS / "LooseUpdates" / "Updates" / "old_1" / "update.ini", "old");
        Write(stagingOS / "new.bin", "new");
        Write(stagingOS / "LooseUpdates" / "Updates" / "new_2" / "update.ini", "new");
        OSFolderMove move;
        move.osId = c.osId;
        move.installed = _SPVersion(24);
        move.staging = c.staging;
        move.regular = _SPVersion(10);
        move.regularFamily = Regular("Windows").string();
        move.stagingFamily = Staging("Windows").string();
        move.regularOS = regularOS.string();
        move.stagingOS = stagingOS.string();
        LegacyMoveState state;
        EXPECT_TRUE(m_converter->MoveOSSpecificDir(move, state));
        EXPECT_TRUE(state.attempted);
        EXPECT_TRUE(state.windowsMoved);
        EXPECT_TRUE(state.cacheValid);
        EXPECT_EQ(Names(regularOS), c.expected);
        const bool cleared = c.staging.CompareSPVersionWithTransactionId(move.regular) > 0;
        const std::set<std::string> updates =
            cleared ? std::set<std::string>{"new_2"} : std::set<std::string>{"new_2", "old_1"};
        EXPECT_EQ(Names(regularOS / "LooseUpdates" / "Updates"), updates);
        EXPECT_FALSE(fs::exists(stagingOS));
    }
}

// A family's common files: loose files and folders of the staging family move to the regular
// one, the folders of skipped OSes stay; a family none of whose OS folders moved is left alone.
TEST_P(ConversionChecksTest, CommonFilesMoveButSkippedOSFoldersStay) {
    Write(Staging("Unix") / "version", "ServicePack=20\n");
    Write(Staging("Unix") / "Common" / "tool.sh", "tool");
    Write(Staging("Unix") / "sol-sparc" / "pkg.bin", "skipped OS");
    Write(Regular("Unix") / "version", "ServicePack=10\n");
    const std::set<std::string> skipped{"sol-sparc"};
    EXPECT_TRUE(m_converter->MoveCommonFiles(Staging("Unix").string(), Regular("Unix").string(),
                                             skipped, false, false));
    EXPECT_EQ(Names(Staging("Unix")), (std::set<std::string>{"Common", "sol-sparc", "version"}))
        << "nothing moved: the family did not move";
    EXPECT_TRUE(m_converter->MoveCommonFiles(Staging("Unix").string(), Regular("Unix").string(),
                                             skipped, false, true));
    EXPECT_EQ(Names(Staging("Unix")), std::set<std::string>{"sol-sparc"});
    EXPECT_EQ(Names(Regular("Unix")), (std::set<std::string>{"Common", "version"}));
    std::ifstream version(Regular("Unix") / "version");
    std::string line;
    std::getline(version, line);
    EXPECT_EQ(line, "ServicePack=20");
    EXPECT_FALSE(m_converter->MoveCommonFiles((m_root / "missing").string(),
                                              Regular("Unix").string(), skipped, false, true));
}

// Each kind of entry against each kind of place: only the same content (bytes of a file, text of
// a link, what a folder holds) counts as carried over. A table of cases, each in a source and a
// place of its own.
TEST(CarriedOverCheck, NamesWhatIsNotFoundWholeAtItsPlace) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> source;
        std::function<void(const fs::path&)> place;
        const char* why;  // "" when carried over
    };
    const auto file = [](const char* text) { return [=](const fs::path& p) { Write(p, text); }; };
    const auto folder = [](const char* text) {
        return [=](const fs::path& p) { Write(p / "inner.bin", text); };
    };
    const auto link = [](const char* target) {
        return [=](const fs::path& p) {
            fs::create_directories(p.parent_path());
            fs::create_symlink(target, p);
        };
    };
    // A file of `size` bytes whose last byte is `last`: the comparison reads files in pieces of
    // up to 256 KiB.
    const auto sized = [](size_t size, char last) {
        return [=](const fs::path& p) {
            std::string text(size, 'x');
            if (size > 0)
                text.back() = last;
            Write(p, text);
        };
    };
    const auto nothing = [](const fs::path&) {};
    const Case cases[] = {
        {"same file", file("a"), file("a"), ""},
        {"other bytes", file("a"), file("b"), "a file; the file at its place ["},
        {"longer file", file("a"), file("ab"), "a file; the file at its place ["},
        {"same empty file", sized(0, 'x'), sized(0, 'x'), ""},
        {"same file of one piece", sized(256 * 1024, 'a'), sized(256 * 1024, 'a'), ""},
        {"one piece, last byte other", sized(256 * 1024, 'a'), sized(256 * 1024, 'b'),
         "a file; the file at its place ["},
        {"same file of two pieces", sized(256 * 1024 + 1, 'a'), sized(256 * 1024 + 1, 'a'), ""},
        {"two pieces, last byte other", sized(256 * 1024 + 1, 'a'), sized(256 * 1024 + 1, 'b'),
         "a file; the file at its place ["},
        {"file, missing", file("a"), nothing, "a file; nothing at its place ["},
        {"file, folder there", file("a"), folder("a"), "a file; at its place ["},
        {"same folder", folder("a"), folder("a"), ""},
        {"folder, file there", folder("a"), file("a"), "a folder; at its place ["},
        {"folder, link there", folder("a"), link("elsewhere"), "a folder; at its place ["},
        {"folder, other bytes inside", folder("a"), folder("b"), "a file; the file at its place ["},
        {"same link", link("t"), link("t"), ""},
        {"link, other target", link("t"), link("u"), "a symbolic link; the link at its place ["},
        {"link, file there", link("t"), file("t"), "a symbolic link; at its place ["},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempDir dir;
        c.source(dir / "source" / "entry");
        fs::create_directories(dir / "place");
        c.place(dir / "place" / "entry");
        std::vector<upd::layout::convert::Clash> clashes;
        ASSERT_EQ(upd::layout::convert::FindClashes((dir / "source").string(),
                                                    (dir / "place").string(), clashes),
                  0);
        if (std::string(c.why).empty()) {
            EXPECT_TRUE(clashes.empty()) << clashes.front().source << ": " << clashes.front().why;
            continue;
        }
        ASSERT_EQ(clashes.size(), 1u);
        EXPECT_EQ(clashes[0].why.rfind(c.why, 0), 0u) << clashes[0].why;
        EXPECT_NE(clashes[0].why.find((dir / "place").string()), std::string::npos)
            << "names the place: " << clashes[0].why;
        // A name the caller leaves out is not looked at.
        clashes.clear();
        ASSERT_EQ(upd::layout::convert::FindClashes(
                      (dir / "source").string(), (dir / "place").string(), clashes,
                      [](const std::string& name) { return name == "entry"; }),
                  0);
        EXPECT_TRUE(clashes.empty());
    }
}

}  // namespace
