// The appliance clean-up's walk when a folder's listing fails: the entries read before the
// failure are dealt with, the rest of that folder is left and the walk of its parent goes on. A
// listing that fails part-way cannot be made on a local file system, so the reading of entries
// is replaced to fail after a number of entries of a folder; the folders, stats and deletions
// are real.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/log/LogCapture.h"
#include "src/download/retrieval/appliance/ApplianceStaleFiles.h"
#include "src/shared/jobs/CPatchDebug.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using nPatchDownload::appliance::CStaleApplianceFiles;

// Fails the read that follows the first `okReads` entries of `failing`; records the names read.
class FailingListing : public CStaleApplianceFiles {
  public:
    FailingListing(nPatchDownload::IPatchEvent& event, const std::set<std::string>& keep,
                   std::string failing, int okReads)
        : CStaleApplianceFiles(event, keep), m_failing(std::move(failing)), m_okReads(okReads) {}

    std::map<std::string, std::vector<std::string>> read;

  protected:
    int ReadEntry(DIR* dir, const std::string& folder, std::string& name, bool& end) override {
        if (folder == m_failing && static_cast<int>(read[folder].size()) == m_okReads)
            return EIO;
        const int error = CStaleApplianceFiles::ReadEntry(dir, folder, name, end);
        if (error == 0 && !end)
            read[folder].push_back(name);
        return error;
    }

  private:
    const std::string m_failing;
    const int m_okReads;
};

class ApplianceStaleFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* name : {"a.msi", "b.msi", "c.msi", "Nested/d.msi", "Nested/e.msi",
                                 "Kept.msi", "Kept.msi.partial", "Unix/repodata.tar"})
            testsupport::WriteFile(m_dir / name, name);
    }
    std::set<std::string> Files(const std::string& folder) const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(m_dir / folder))
            if (entry.is_regular_file())
                names.insert(entry.path().filename().string());
        return names;
    }
    std::string Nested() const { return (m_dir / "Nested").string(); }

    testsupport::TempDir m_dir;
    platform::log::LogCapture m_log{10};
    nPatchDownload::CPatchDebug m_sink;
    const std::set<std::string> m_keep{(m_dir / "Kept.msi").string()};
};

// Nothing fails: the stale files go, the listed file, its partial copy and the Unix folder stay.
TEST_F(ApplianceStaleFiles, StaleFilesGoListedOnesAndTheirPartialCopiesStay) {
    CStaleApplianceFiles cleanup(m_sink, m_keep);
    EXPECT_EQ(cleanup.Clean(m_dir.str()), 0u);
    EXPECT_EQ(Files(""), (std::set<std::string>{"Kept.msi", "Kept.msi.partial"}));
    EXPECT_EQ(Files("Nested"), std::set<std::string>{});
    EXPECT_EQ(Files("Unix"), std::set<std::string>{"repodata.tar"});
}

TEST_F(ApplianceStaleFiles, AFolderWhoseFirstEntryCannotBeReadIsLeftAlone) {
    FailingListing cleanup(m_sink, m_keep, m_dir.str(), 0);
    EXPECT_EQ(cleanup.Clean(m_dir.str()), 0u);
    EXPECT_EQ(Files("").size(), 5u);
    EXPECT_EQ(Files("Nested").size(), 2u);
    EXPECT_TRUE(m_log.Contains("Unable to get entry on directory [" + m_dir.str() +
                               "] with error: [Input/output error], skipping cleaning up current "
                               "folder"));
}

// The nested folder's listing fails after its first entry: that entry is deleted, the other
// stays, and the walk of the folder above it goes on to its end.
TEST_F(ApplianceStaleFiles, ALaterEntryThatCannotBeReadEndsOnlyThatFolder) {
    FailingListing cleanup(m_sink, m_keep, Nested(), 1);
    EXPECT_EQ(cleanup.Clean(m_dir.str()), 0u);
    ASSERT_EQ(cleanup.read[Nested()].size(), 1u);
    const std::string deleted = cleanup.read[Nested()][0];
    EXPECT_EQ(Files("Nested"), std::set<std::string>{deleted == "d.msi" ? "e.msi" : "d.msi"});
    EXPECT_TRUE(m_log.Contains("Cannot get entry in the dir [" + Nested() +
                               "] with error [Input/output error], skipping the cleanup"));
    EXPECT_EQ(Files(""), (std::set<std::string>{"Kept.msi", "Kept.msi.partial"}));
}

// The top folder's listing fails after two entries: exactly those two were dealt with.
TEST_F(ApplianceStaleFiles, EntriesReadBeforeTheFailureAreDealtWith) {
    FailingListing cleanup(m_sink, m_keep, m_dir.str(), 2);
    EXPECT_EQ(cleanup.Clean(m_dir.str()), 0u);
    EXPECT_TRUE(m_log.Contains("Cannot get entry in the dir [" + m_dir.str() +
                               "] with error [Input/output error], skipping the cleanup"));
    const std::vector<std::string>& read = cleanup.read[m_dir.str()];
    ASSERT_EQ(read.size(), 2u);
    for (const char* name : {"a.msi", "b.msi", "c.msi"}) {
        const bool wasRead = std::find(read.begin(), read.end(), name) != read.end();
        EXPECT_EQ(Files("").count(name), wasRead ? 0u : 1u) << name;
    }
    const bool nestedRead = std::find(read.begin(), read.end(), "Nested") != read.end();
    EXPECT_EQ(Files("Nested").size(), nestedRead ? 0u : 2u);
    EXPECT_EQ(Files("Unix").size(), 1u);
    EXPECT_TRUE(fs::exists(m_dir / "Kept.msi"));
}

}  // namespace
