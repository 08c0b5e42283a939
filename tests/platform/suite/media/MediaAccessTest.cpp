// The local media access object: fetching from a download-source folder, refusing paths that leave
// it, injected failures shared by clones, a full disk (injected and real), slowness, and source
// texts without credentials.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "platform/clock/Clock.h"
#include "platform/suite/media/CLocalMediaAccess.h"
#include "tests/platform/suite/ServicesTestHome.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;
using namespace nPatchDownload;
using testsupport::ReadFile;
using testsupport::WriteFile;

namespace {

CMediaConfiguration HttpsSource(const std::string& server) {
    CMediaConfiguration config;
    config.Reset("/cache", server, "alice", "Pa55word", true);  // FTP form sets the credentials
    config.Reset(ePROTOCOL_HTTPS, "/cache", server, true, false);
    return config;
}

class MediaAccessTest : public ::testing::Test {
  protected:
    void SetUp() override {
        WriteFile(m_dir / "source/QDMedia/11.0.0/a.txt", "alpha");
        WriteFile(m_dir / "source/QDMedia/11.0.0/b.xml", "<b/>");
        WriteFile(m_dir / "secret.txt", "outside");
        m_access = std::make_unique<CLocalMediaAccess>((m_dir / "source").string(),
                                                       HttpsSource("downloads.example.com"),
                                                       CMediaConfiguration());
        ASSERT_EQ(m_access->Connect(), PATCH_STATUS_OK);
    }
    std::string Local(const std::string& name) const { return (m_dir / "local" / name).string(); }

    suitetest::TestHome m_home;
    testsupport::TempDir m_dir;
    std::unique_ptr<CLocalMediaAccess> m_access;
};

// Sizes are told without a fetch; a file above its bound is refused before anything is copied;
// faults apply to both as to a fetch.
TEST_F(MediaAccessTest, SizesAndBoundedFetches) {
    uint64_t size = 0;
    EXPECT_EQ(m_access->GetFileSize("QDMedia/11.0.0/a.txt", size), PATCH_STATUS_OK);
    EXPECT_EQ(size, 5u);
    EXPECT_EQ(m_access->GetFileSize("QDMedia/11.0.0/none.txt", size), PATCH_STATUS_FILE_ERROR);
    EXPECT_EQ(m_access->GetFileSize("../secret.txt", size), PATCH_STATUS_FAILED);
    EXPECT_EQ(m_access->GetBoundedFile("QDMedia/11.0.0/a.txt", Local("a4"), 4),
              PATCH_STATUS_FILE_ERROR);
    EXPECT_FALSE(fs::exists(Local("a4")));
    EXPECT_EQ(m_access->GetBoundedFile("QDMedia/11.0.0/a.txt", Local("a5"), 5), PATCH_STATUS_OK);
    EXPECT_EQ(ReadFile(Local("a5")), "alpha");
    m_access->Faults().FailFile("a.txt", PATCH_STATUS_FAILED);
    EXPECT_EQ(m_access->GetFileSize("QDMedia/11.0.0/a.txt", size), PATCH_STATUS_FAILED);
    EXPECT_EQ(m_access->Faults().Fetched(), 1);
}

TEST_F(MediaAccessTest, FetchesEveryFormOfRemotePath) {
    const std::vector<std::string> remotes = {
        "downloads.example.com/QDMedia/11.0.0/a.txt",
        "https://downloads.example.com/QDMedia/11.0.0/a.txt",
        "/QDMedia/11.0.0/a.txt",
        "QDMedia/./11.0.0//a.txt",
        (m_dir / "source/QDMedia/11.0.0/a.txt").string(),
    };
    int i = 0;
    for (const auto& remote : remotes) {
        SCOPED_TRACE(remote);
        const std::string local = Local("sub/" + std::to_string(i++) + ".txt");
        EXPECT_EQ(m_access->GetFile(remote, local, 0), PATCH_STATUS_OK);
        EXPECT_EQ(ReadFile(local), "alpha");
    }
    EXPECT_EQ(m_access->DownloadFile("QDMedia/11.0.0/b.xml", Local("b.xml")), PATCH_STATUS_OK);
    EXPECT_EQ(m_access->GetFile("QDMedia/11.0.0/b.xml", Local("b1.xml"), 1), PATCH_STATUS_OK);
    EXPECT_EQ(ReadFile(Local("b.xml")), "<b/>");
    EXPECT_EQ(m_access->Faults().Fetched(), 7);
}

TEST_F(MediaAccessTest, RefusesPathsOutsideTheSourceAndMissingFiles) {
    struct Case {
        std::string remote;
        uint32_t status;
    };
    const std::vector<Case> cases = {
        {"QDMedia/../../secret.txt", PATCH_STATUS_FAILED},
        {"downloads.example.com/../secret.txt", PATCH_STATUS_FAILED},
        {"", PATCH_STATUS_FAILED},
        {"/", PATCH_STATUS_FAILED},
        {"QDMedia/11.0.0/missing.txt", PATCH_STATUS_FILE_ERROR},
        {"QDMedia/11.0.0", PATCH_STATUS_FILE_ERROR},  // a folder
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.remote);
        EXPECT_EQ(m_access->GetFile(c.remote, Local("x"), 0), c.status);
        EXPECT_FALSE(fs::exists(Local("x")));
    }
    EXPECT_EQ(m_access->GetFile("QDMedia/11.0.0/a.txt", "", 0), PATCH_STATUS_FAILED);
}

TEST_F(MediaAccessTest, InjectedFailuresReachEveryClone) {
    std::unique_ptr<IMediaAccess, void (*)(IMediaAccess*)> clone(m_access->clone(),
                                                                 DestroyMediaAccess);
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->initialise(), PATCH_STATUS_OK);
    m_access->Faults().FailFile("a.txt");
    m_access->Faults().FailFile("QDMedia/11.0.0/b.xml", 0x8000001B);
    EXPECT_EQ(clone->GetFile("QDMedia/11.0.0/a.txt", Local("a"), 0), PATCH_STATUS_FILE_ERROR);
    EXPECT_EQ(clone->GetFile("QDMedia/11.0.0/b.xml", Local("b"), 0), 0x8000001Bu);
    EXPECT_FALSE(fs::exists(Local("a")));

    m_access->Faults().SetDiskFull(true);
    WriteFile(m_dir / "source/c.txt", "c");
    EXPECT_EQ(clone->DownloadFile("c.txt", Local("c")), PATCH_STATUS_DISK_FULL);
    EXPECT_FALSE(fs::exists(Local("c")));

    m_access->Faults().Clear();
    m_access->Faults().FailConnect(0x80000020);
    EXPECT_EQ(clone->initialise(), 0x80000020u);
    EXPECT_EQ(m_access->Connect(), 0x80000020u);
    m_access->Faults().Clear();
    EXPECT_EQ(clone->GetFile("QDMedia/11.0.0/a.txt", Local("a"), 0), PATCH_STATUS_OK);
    EXPECT_EQ(clone->GetMediaConfiguration().GetServerName(), "downloads.example.com");
}

TEST_F(MediaAccessTest, SlowSourceStillDelivers) {
    platform::clock::ScopedTimeScale fast(0.001);
    m_access->Faults().SetDelay(std::chrono::seconds(120));
    EXPECT_EQ(m_access->GetFile("QDMedia/11.0.0/a.txt", Local("slow"), 0), PATCH_STATUS_OK);
    EXPECT_EQ(ReadFile(Local("slow")), "alpha");
}

TEST_F(MediaAccessTest, ConnectNeedsTheSourceFolder) {
    CLocalMediaAccess missing((m_dir / "nowhere").string(), CMediaConfiguration(),
                              CMediaConfiguration());
    EXPECT_EQ(missing.Connect(), PATCH_STATUS_FAILED);
    EXPECT_EQ(missing.GetSourceText(0), (m_dir / "nowhere").string());
}

TEST(MediaAccessText, SourceTextNeverHoldsCredentials) {
    struct Case {
        CMediaConfiguration config;
        std::string expected;
    };
    CMediaConfiguration ftp;
    ftp.Reset("/cache", "ftp://bob:hunter2@ftp.example.com", "bob", "hunter2", true);
    CMediaConfiguration http;
    http.Reset(ePROTOCOL_HTTP, "/cache", "mirror.example.com/base", true, false);
    const std::vector<Case> cases = {
        {HttpsSource("downloads.example.com"), "https://downloads.example.com"},
        {ftp, "ftp://ftp.example.com"},
        {http, "http://mirror.example.com/base"},
    };
    for (const auto& c : cases) {
        CLocalMediaAccess access("/srv/source", c.config, CMediaConfiguration());
        for (int kind : {0, 1, 2}) {
            const std::string text = access.GetSourceText(kind);
            EXPECT_EQ(text, c.expected);
            EXPECT_EQ(text.find("hunter2"), std::string::npos);
            EXPECT_EQ(text.find("Pa55word"), std::string::npos);
            EXPECT_EQ(text.find("bob"), std::string::npos);
        }
    }
}

// A real full disk: a 64 KiB tmpfs in a private mount namespace of a child process (root only).
TEST_F(MediaAccessTest, RealFullDiskIsReportedAsDiskFull) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to mount a small tmpfs";
    WriteFile(m_dir / "source/big.bin", std::string(1024 * 1024, 'b'));
    const fs::path small = m_dir / "small";
    fs::create_directories(small);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k") != 0)
            ::_exit(77);
        uint32_t status = m_access->GetFile("big.bin", (small / "big.bin").string(), 0);
        bool clean = fs::is_empty(small);
        ::_exit(status == PATCH_STATUS_DISK_FULL && clean ? 0 : 1);
    }
    int wstatus = 0;
    ASSERT_EQ(::waitpid(child, &wstatus, 0), child);
    ASSERT_TRUE(WIFEXITED(wstatus));
    if (WEXITSTATUS(wstatus) == 77)
        GTEST_SKIP() << "cannot mount a tmpfs here";
    EXPECT_EQ(WEXITSTATUS(wstatus), 0);
}

TEST(MediaConfiguration, DefaultsAndResetForms) {
    CMediaConfiguration config;
    EXPECT_EQ(config.GetProtocol(), ePROTOCOL_FTP);
    EXPECT_TRUE(config.GetHTTPUseToken());
    EXPECT_TRUE(config.GetPassive());
    EXPECT_EQ(config.GetRetryInterval(), 1200000u);
    EXPECT_EQ(CMediaConfiguration::smConvertRetryIntervalInMin(20), 1200000u);
    EXPECT_EQ(config.GetServerName(), "");
    EXPECT_EQ(config.GetTrelloxID(), 0);

    config.Reset("/cache", "ftp.example.com", "u", "p", false);
    EXPECT_EQ(config.GetProtocol(), ePROTOCOL_FTP);  // the FTP form keeps the protocol
    EXPECT_FALSE(config.GetPassive());
    config.Reset(ePROTOCOL_HTTPS, "/other", "web.example.com", false, true);
    EXPECT_EQ(config.GetProtocol(), ePROTOCOL_HTTPS);
    EXPECT_EQ(config.GetLocalCache(), "/other");
    EXPECT_EQ(config.GetUserName(), "u");  // the HTTP form keeps the credentials
    EXPECT_FALSE(config.GetPassive());
    EXPECT_FALSE(config.GetHTTPUseToken());
    EXPECT_TRUE(config.GetIgnoreCertificateErrors());
    config.SetTrelloxID(7);
    CMediaConfiguration copy = config;
    EXPECT_EQ(copy.GetTrelloxID(), 7);
    EXPECT_EQ(copy.GetServerName(), "web.example.com");
}

}  // namespace
