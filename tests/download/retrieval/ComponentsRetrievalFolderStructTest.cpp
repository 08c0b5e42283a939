// The folder-structure helpers of the component retrievals: the reader parameters, building a
// reader from a template (including hostile ones), and fetching a media information file.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "platform/base/InstanceHome.h"
#include "platform/log/LogCapture.h"
#include "platform/suite/media/IFolderStruct.h"
#include "platform/suite/media/IMediaAccess.h"
#include "platform/version/SPVersion.h"
#include "src/cachereader/FolderStructConfined.h"
#include "src/download/retrieval/IComponentsRetrieval.h"
#include "src/shared/jobs/CPatchDebug.h"
#include "tests/support/TempDir.h"

using nPatchDownload::CConfinedFolderStruct;
using nPatchDownload::IComponentsRetrieval;
using nPatchDownload::tFolderStructParam;
using QDInstallCommonUtils::IFolderStruct;

namespace {

namespace fs = std::filesystem;

// ReaderPtr hands a reader back through DestroyFolderStructReader instead of a plain delete, also
// when a failed ASSERT leaves the test early. A unique_ptr does not run its deleter on null.
struct ReaderFree {
    void operator()(IFolderStruct* reader) const { DestroyFolderStructReader(reader); }
};
using ReaderPtr = std::unique_ptr<IFolderStruct, ReaderFree>;

// Stands in for the version argument of GetFolderPath where the test expects the path to follow
// the reader's own parameters.
FullVersion Sp0() {
    return FullVersion(_SPVersion(0));
}

// The instance home points into m_dir, which exists before the constructor body runs. The
// destructor body resets it before the members, and with them the folder, go away. gtest builds a
// new fixture for each test, so log lines and recorded errors do not carry over between tests.
class ComponentsRetrievalTest : public testing::Test {
  protected:
    ComponentsRetrievalTest() { platform::base::SetInstanceHome(m_dir.path()); }
    ~ComponentsRetrievalTest() override { platform::base::SetInstanceHome({}); }

    testsupport::TempDir m_dir;
    platform::log::LogCapture m_log{10};
    nPatchDownload::CPatchDebug m_sink;
};

// All six arguments have the same type, so a swapped pair compiles without complaint: the build
// comes before the service pack, and the transaction before the revision. The last one lands in
// eUPNumber, which the parameters call CUNUMBER.
FullVersion Version(long long release, long long build, long long sp, long long transaction,
                    long long revision, long long cu) {
    FullVersion v;
    v.Set(FullVersion::eRelease, release);
    v.Set(FullVersion::eBuild, build);
    v.Set(FullVersion::eSPMajor, sp);
    v.Set(FullVersion::eSPTransactionId, transaction);
    v.Set(FullVersion::eRevision, revision);
    v.Set(FullVersion::eUPNumber, cu);
    return v;
}

TEST_F(ComponentsRetrievalTest, ParametersCarryTheVersionAsDecimalTexts) {
    tFolderStructParam params;
    // An entry from earlier use must not survive the call. The comparison of the whole map below
    // would fail if fillInFolderStructParams merged into the map instead of replacing its content.
    params.variables["STALE"] = "gone";
    IComponentsRetrieval::fillInFolderStructParams(params, Version(16, 5, 2, 3, 1, 0), "<x/>",
                                                   "https://dl.example/media", "/");
    // The six numbers 16, 5, 2, 3, 1 and 0 all differ, so a value written under the wrong name
    // shows up. A zero is written as the text 0 and not left out.
    const std::map<std::string, std::string> expected = {{"MEDIAROOT", "https://dl.example/media"},
                                                         {"VERSION", "16"},
                                                         {"BUILD", "5"},
                                                         {"SPMAJOR", "2"},
                                                         {"TRANSACTIONID", "3"},
                                                         {"REVISIONID", "1"},
                                                         {"CUNUMBER", "0"}};
    EXPECT_EQ(params.variables, expected);
    EXPECT_EQ(params.xmlTemplate, "<x/>");
    EXPECT_EQ(params.separator, "/");
    EXPECT_EQ(params.version.Get(FullVersion::eRelease), 16);
}

TEST_F(ComponentsRetrievalTest, ReaderWithoutServicePackVariable) {
    tFolderStructParam params;
    params.xmlTemplate = IFolderStruct::GetDefaultLocalCacheStruct(false);
    // The variables are set by hand and not through fillInFolderStructParams, so everything but
    // the media root and the version is absent when the reader is built.
    params.variables = {{"MEDIAROOT", "/media"}, {"VERSION", "11"}};
    params.version = FullVersion(_SPVersion(24, 0, 1234, 2));
    params.separator = "/";
    // The call hands out the reader through this reference, and the caller then owns it. ReaderPtr
    // takes it over only after the status was checked; a template that does not decode leaves the
    // pointer null, so the early return has nothing to free.
    IFolderStruct* raw = nullptr;
    ASSERT_EQ(IComponentsRetrieval::ConstructFolderStructObjects(params, raw, m_sink), 0u);
    ReaderPtr reader(raw);
    ASSERT_NE(reader, nullptr);
    // The two variables that were not set appear in the log as [] and [NA].
    EXPECT_TRUE(m_log.Contains("Using [/media], [11], [] and [NA] in creation"));
    // The parameters are changed by the call: a lookup of the absent BUILD leaves a key in the
    // caller's map.
    EXPECT_EQ(params.variables.count("BUILD"), 1u) << "added empty";
    EXPECT_TRUE(
        m_log.Contains("Successfully created it. Now media root path is [/media], loose "
                       "folder is [/media/QDMedia/11.0.0/SP24_1234_R2/Windows]"));
    // The folder name comes from params.version and not from the Sp0() argument: service pack 24,
    // transaction 1234 and revision 2 give SP24_1234_R2, and VERSION 11 gives 11.0.0. The rest is
    // appended to the loose folder logged above.
    EXPECT_EQ(reader->GetFolderPath(3, "WinX64", Sp0(), false),
              "/media/QDMedia/11.0.0/SP24_1234_R2/Windows/BinaryPayload/LooseUpdates/Updates");
}

TEST_F(ComponentsRetrievalTest, TemplatesThatDoNotDecode) {
    // The inputs fail in different ways: one breaks off inside an open element, another is
    // well-formed XML that names an unknown class. All end in the same status, with no reader to
    // free.
    for (const char* text : {"", "<CacheHierarchy><folders>", "<NoSuchClass/>"}) {
        tFolderStructParam params;
        IComponentsRetrieval::fillInFolderStructParams(params, Sp0(), text, "/media", "/");
        IFolderStruct* reader = nullptr;
        EXPECT_EQ(IComponentsRetrieval::ConstructFolderStructObjects(params, reader, m_sink),
                  nPatchDownload::CR_STATUS_BAD_TEMPLATE)
            << text;
        EXPECT_EQ(reader, nullptr);
    }
    EXPECT_TRUE(m_log.Contains("Failed to unserialize XML: []"));
}

// A download source's template names where the engine writes what it fetches: paths outside the
// media root are refused.
TEST_F(ComponentsRetrievalTest, HostileTemplateOfADownloadSource) {
    tFolderStructParam params;
    IComponentsRetrieval::fillInFolderStructParams(
        params, Sp0(),
        "<CacheHierarchy><folders>"
        "<CacheHierarchyEntry kind=\"2\" pathTemplate=\"/etc/cron.d\"/>"
        "<CacheHierarchyEntry kind=\"3\" pathTemplate=\"$(MEDIAROOT)/hotfixes\"/>"
        "<CacheHierarchyEntry kind=\"6\" pathTemplate=\"https://elsewhere.example/x\"/>"
        "</folders></CacheHierarchy>",
        "https://dl.example/media", "/");
    IFolderStruct* raw = nullptr;
    // Building the reader succeeds although two entries point elsewhere. The refusal comes at
    // lookup, one entry at a time, as an empty path, so callers have to treat an empty path as no
    // folder.
    ASSERT_EQ(IComponentsRetrieval::ConstructFolderStructObjects(params, raw, m_sink), 0u);
    ReaderPtr reader(raw);
    EXPECT_EQ(reader->GetFolderPath(2, "WinX64", Sp0(), false), "");
    EXPECT_EQ(reader->GetFolderPath(6, "WinX64", Sp0(), false), "");
    // $(MEDIAROOT) is replaced by the root given to fillInFolderStructParams. The refused entries
    // beside it do not spoil this one.
    EXPECT_EQ(reader->GetFolderPath(3, "WinX64", Sp0(), false),
              "https://dl.example/media/hotfixes");
}

TEST(ConfinedFolderStruct, PathsBelowTheMediaRoot) {
    struct Case {
        const char* root;
        const char* path;
        bool below;
    };
    // The root has to match as whole path components: /cachex/a starts with the text /cache but is
    // a sibling. The root itself counts as below, and a trailing separator on it changes nothing.
    // Dot segments are refused as such, even in /cache/a/./b, which would resolve to a place
    // inside.
    const Case cases[] = {
        {"/cache", "/cache", true},
        {"/cache/", "/cache/a/b", true},
        {"/cache", "/cachex/a", false},
        {"/cache", "/cache/../etc", false},
        {"/cache", "/cache/a/./b", false},
        {"/cache", "/etc/passwd", false},
        {"/cache", "cache/a", false},
        {"/", "/anything", true},
        {"", "/cache", false},
        {"https://h/m", "https://h/m/x", true},
        {"https://h/m", "https://h/mx", false},
    };
    for (const auto& c : cases) {
        std::string why;
        EXPECT_EQ(CConfinedFolderStruct::IsBelowMediaRoot(c.root, c.path, "/", why), c.below)
            << c.root << " " << c.path << " " << why;
    }
}

TEST(ConfinedFolderStruct, LinksThatLeaveTheRoot) {
    testsupport::TempDir dir;
    fs::create_directories(dir / "root" / "real");
    fs::create_directories(dir / "away");
    fs::create_symlink(dir / "away", dir / "root" / "out");
    // A relative link target is resolved from the folder that holds the link, so this leads to
    // root/real, while the link named out leads to a sibling of the root.
    fs::create_symlink("real", dir / "root" / "in");
    fs::create_symlink(dir / "root", dir / "rootlink");
    const std::string root = (dir / "root").string();
    std::string why;
    // Neither new nor file exists yet. The part that does exist decides: root/out resolves to
    // away, so whatever would be created there lies outside.
    EXPECT_FALSE(CConfinedFolderStruct::IsBelowMediaRoot(root, root + "/out/new/file", "/", why));
    EXPECT_NE(why.find("outside the media root"), std::string::npos) << why;
    EXPECT_TRUE(CConfinedFolderStruct::IsBelowMediaRoot(root, root + "/in/new", "/", why)) << why;
    // A link below folders that are no links is met all the same, and one that leads back inside
    // the root passes; a path through a file is judged as the file system resolves it.
    fs::create_symlink(dir / "away", dir / "root" / "real" / "deeper");
    // This link points at its own parent folder, so root/real/again/x resolves to root/real/x,
    // still inside.
    fs::create_symlink(dir / "root" / "real", dir / "root" / "real" / "again");
    testsupport::WriteFile((dir / "root" / "real" / "file").string(), "x");
    EXPECT_FALSE(
        CConfinedFolderStruct::IsBelowMediaRoot(root, root + "/real/deeper/new/file", "/", why));
    EXPECT_NE(why.find("outside the media root"), std::string::npos) << why;
    EXPECT_TRUE(CConfinedFolderStruct::IsBelowMediaRoot(root, root + "/real/again/x", "/", why))
        << why;
    // The answer concerns only where the path lies, not whether it can be created; nothing can
    // exist below a regular file.
    EXPECT_TRUE(CConfinedFolderStruct::IsBelowMediaRoot(root, root + "/real/file/x", "/", why))
        << why;
    // The root has to be resolved as well as the path. With only the path resolved,
    // rootlink/real/x would become root/real/x and no longer start with rootlink.
    const std::string viaLink = (dir / "rootlink").string();
    EXPECT_TRUE(CConfinedFolderStruct::IsBelowMediaRoot(viaLink, viaLink + "/real/x", "/", why))
        << "a media root that is itself a link: " << why;
    EXPECT_FALSE(CConfinedFolderStruct::IsBelowMediaRoot(viaLink, viaLink + "/out", "/", why));
}

// A media access that answers with a fixed status and writes the file only when told to.
class FakeMediaAccess : public nPatchDownload::IMediaAccess {
  public:
    // The status and the writing are independent, so a test can have a transfer report success and
    // still leave no file.
    FakeMediaAccess(uint32_t status, bool write) : m_status(status), m_write(write) {}
    uint32_t Connect() override { return 0; }
    uint32_t GetFile(const std::string&, const std::string& local, int flag) override {
        m_flag = flag;
        if (m_write)
            testsupport::WriteFile(local, "info");
        return m_status;
    }
    uint32_t DownloadFile(const std::string&, const std::string&) override { return m_status; }
    nPatchDownload::CMediaConfiguration GetMediaConfiguration() override { return {}; }
    nPatchDownload::CMediaConfiguration GetHotfixConfiguration() override { return {}; }
    IMediaAccess* Clone() override { return nullptr; }
    uint32_t initialise() override { return 0; }
    std::string GetSourceText(int) override { return "fake"; }
    // Starts at -1 so that a GetFile that was never called differs from one called with flag 0.
    int m_flag = -1;

  private:
    uint32_t m_status;
    bool m_write;
};

TEST_F(ComponentsRetrievalTest, MediaInformationFile) {
    const std::string local = (m_dir / "info.xml").string();
    FakeMediaAccess fetched(0, true);
    EXPECT_EQ(IComponentsRetrieval::GetDVDInfoFile(fetched, "r/info.xml", local, m_sink), 0u);
    EXPECT_EQ(fetched.m_flag, 0);
    EXPECT_TRUE(
        m_log.Contains("Successfully downloaded info file [r/info.xml] to [" + local + "]"));
    EXPECT_FALSE(m_sink.IsSpecificErrorSet());

    const std::string missing = (m_dir / "missing.xml").string();
    // A status of 0 is not enough: GetDVDInfoFile also looks for the local file and returns a
    // status of its own when it is absent.
    FakeMediaAccess silent(0, false);
    EXPECT_EQ(IComponentsRetrieval::GetDVDInfoFile(silent, "r/x.xml", missing, m_sink),
              nPatchDownload::CR_STATUS_FILE_MISSING);
    EXPECT_FALSE(m_sink.IsSpecificErrorSet()) << "no job error for a file that did not appear";

    // This case comes last because it records an error in m_sink, which the cases above require to
    // be unset. The status of the media access is returned unchanged.
    FakeMediaAccess failing(0x80000010, false);
    EXPECT_EQ(IComponentsRetrieval::GetDVDInfoFile(failing, "r/y.xml", missing, m_sink),
              0x80000010u);
    int id = 0;
    QDJobStatus status{};
    std::queue<nPatchDownload::tErrorDetails> details;
    m_sink.GetErrorDetails(id, status, details);
    EXPECT_EQ(id, 0x44000046);
    EXPECT_EQ(status, QDJOBSTATUS_FAILED);
    // An ASSERT, because front() on an empty queue is undefined. The details are ordered: the
    // remote name first, then the local path.
    ASSERT_EQ(details.size(), 2u);
    EXPECT_EQ(details.front().m_text, "r/y.xml");
    details.pop();
    EXPECT_EQ(details.front().m_text, missing);
}

}  // namespace
