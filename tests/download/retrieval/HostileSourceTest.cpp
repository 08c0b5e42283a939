// A download source that is hostile or broken, served by the tests' own site server (HTTPS and
// FTP on loopback), against the verified fetch and the network media access beneath it: a body
// without end, a declared length far past the file's, a source that trickles, a link planted in
// the partial copy's place or in the place of a folder on its way, a hard link as the copy, a
// source that tells a size and then sends nothing, two fetches of one file at once, the copies a
// stopped run keeps, fetches that give up their copies beside others that make their way
// through the same new folders, and a copy that the disk cannot hold (a tmpfs of 1 MiB in a mount
// namespace of its own). And the download job over a site with a body without end: its side fails,
// the others succeed, and nothing is left behind.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <barrier>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/InstanceHome.h"
#include "platform/base/PosixIo.h"
#include "platform/log/LogCapture.h"
#include "platform/suite/media/CNetworkMediaAccess.h"
#include "src/download/retrieval/job/FileChecksum.h"
#include "src/download/retrieval/job/PartialCopy.h"
#include "src/download/retrieval/job/VerifiedFetch.h"
#include "src/shared/jobs/CPatchDebug.h"
#include "tests/download/retrieval/DownloadJobFixture.h"
#include "tests/download/support/SiteServer.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

namespace {

using namespace nPatchDownload;
namespace fs = std::filesystem;

// A file of `size` bytes that differ from one another, so that a part of it out of place shows.
std::string Pattern(size_t size) {
    std::string text(size, '\0');
    for (size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + (i * 7 + i / 26) % 26);
    return text;
}

class HostileSourceTest : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        s_dir = new testsupport::TempDir;
        s_ok = downloadtest::MakeTestCertificates((*s_dir / "ca").string(), "Hostile Test CA",
                                                  s_certificates, s_error);
    }
    static void TearDownTestSuite() {
        delete s_dir;
        s_dir = nullptr;
    }

    void SetUp() override {
        ASSERT_TRUE(s_ok) << s_error;
        platform::base::SetInstanceHome(m_home.path());
        m_root = (m_home / "site").string();
        for (const char* name : {"endless", "long", "plain"})
            testsupport::WriteFile(m_root + "/media/" + name + ".bin", Pattern(4096));
        testsupport::WriteFile(m_root + "/media/trickle.bin", Pattern(200));
        testsupport::WriteFile(m_root + "/media/short-trickle.bin", Pattern(15));
    }
    void TearDown() override { platform::base::SetInstanceHome({}); }

    static tNetworkTransferSettings Transfers() {
        tNetworkTransferSettings settings;
        settings.caFile = s_certificates.caFile;
        settings.connectTimeoutMs = 5000;
        settings.transferTimeoutMs = 30000;
        settings.stallTimeoutMs = 10000;
        return settings;
    }

    // A server of the protocol with the hostile paths of `options`; null (and a note in
    // `skipped`) when none of the protocol can run here.
    std::unique_ptr<downloadtest::SiteServer> Serve(const std::string& protocol,
                                                    downloadtest::SiteServer::Options options,
                                                    std::string& skipped) {
        if (const std::string why = downloadtest::SiteServer::Unavailable(protocol); !why.empty()) {
            skipped += protocol + ": " + why + "; ";
            return nullptr;
        }
        options.protocol = protocol;
        options.root = m_root;
        options.certificates = s_certificates;
        auto server = std::make_unique<downloadtest::SiteServer>(options);
        EXPECT_TRUE(server->Running()) << server->Output();
        return server;
    }

    static std::unique_ptr<CNetworkMediaAccess> Access(const std::string& protocol,
                                                       const downloadtest::SiteServer& server,
                                                       tNetworkTransferSettings transfers) {
        CMediaConfiguration download;
        if (protocol == "ftp")
            download.Reset("", server.Address(), "updates", "secret", true);
        else
            download.Reset(ePROTOCOL_HTTPS, "", server.Address(), true, false);
        return std::make_unique<CNetworkMediaAccess>(download, CMediaConfiguration(), transfers);
    }

    std::string Checksum(const std::string& name) {
        return retrieval::DecimalChecksumOf(m_root + "/media/" + name, m_sink);
    }
    std::string Cache() const { return (m_home / "cache").string(); }
    std::string Local(const std::string& name) const { return Cache() + "/media/" + name; }

    testsupport::TempDir m_home;
    std::string m_root;
    platform::log::LogCapture m_log{10};
    CPatchDebug m_sink;

    static testsupport::TempDir* s_dir;
    static downloadtest::TestCertificates s_certificates;
    static std::string s_error;
    static bool s_ok;
};

testsupport::TempDir* HostileSourceTest::s_dir = nullptr;
downloadtest::TestCertificates HostileSourceTest::s_certificates;
std::string HostileSourceTest::s_error;
bool HostileSourceTest::s_ok = false;

// A source that sends more than the file's size, with no length or a false one, fresh or
// continuing a partial copy: the transfer stops at the size (the copy never holds more), the
// fetch fails and leaves neither the file nor its partial copy. An FTP server that tells the size
// (SIZE) and then sends more is held to that size by the transfer itself, which fails as the
// server's closing answer is no success: the copy, whole, stays for the next run. An honest
// source under the same limit gives the file, from nothing and from a half copy.
TEST_F(HostileSourceTest, NoTransferWritesPastTheFilesSize) {
    const std::string content = Pattern(4096);
    const uint64_t size = content.size();
    struct Case {
        const char* server;  // "https", "ftp", or "ftp-no-size" (SIZE is not answered)
        const char* file;
        bool resumed;  // a partial copy of the first half is there first
        uint32_t status;
        bool keepsCopy;  // the verified fetch leaves the partial copy
    } cases[] = {
        {"https", "endless.bin", false, PATCH_STATUS_FILE_ERROR, false},
        {"https", "endless.bin", true, PATCH_STATUS_FILE_ERROR, false},
        {"https", "long.bin", false, PATCH_STATUS_FILE_ERROR, false},
        {"https", "long.bin", true, PATCH_STATUS_FILE_ERROR, false},
        {"https", "plain.bin", false, 0, false},
        {"https", "plain.bin", true, 0, false},
        {"ftp-no-size", "endless.bin", false, PATCH_STATUS_FILE_ERROR, false},
        {"ftp", "endless.bin", false, PATCH_STATUS_FAILED, true},
        {"ftp", "endless.bin", true, PATCH_STATUS_FAILED, true},
        {"ftp", "plain.bin", false, 0, false},
        {"ftp", "plain.bin", true, 0, false},
    };
    std::map<std::string, std::unique_ptr<downloadtest::SiteServer>> servers;
    std::string skipped;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.server) + " " + c.file + (c.resumed ? " resumed" : ""));
        const std::string protocol =
            std::string(c.server).substr(0, std::string(c.server).find('-'));
        auto& server = servers[c.server];
        if (server == nullptr) {
            downloadtest::SiteServer::Options options;
            options.endless = {"endless"};
            options.longer = {"long"};
            options.ftpNoSize = std::string(c.server) == "ftp-no-size";
            if ((server = Serve(protocol, options, skipped)) == nullptr)
                continue;
        }
        auto access = Access(protocol, *server, Transfers());
        const std::string remote = std::string("media/") + c.file;
        const std::string local = Local(c.file);
        const std::string partial = retrieval::PartialName(local);
        fs::remove_all(m_home / "cache");

        // The media access alone: what it leaves in the copy is never more than the size.
        if (c.resumed)
            testsupport::WriteFile(partial, content.substr(0, size / 2));
        uint64_t got = 0;
        uint64_t kept = 0;
        EXPECT_EQ(access->ResumeFile(remote, partial, size, got, kept), c.status)
            << server->Output();
        // A copy the access made and no byte reached is gone; any other is no longer than that.
        std::error_code ec;
        const uintmax_t left = fs::file_size(partial, ec);
        EXPECT_LE(ec ? 0 : left, size);
        if (c.status == 0) {
            EXPECT_EQ(testsupport::ReadFile(partial), content);
            EXPECT_EQ(kept, c.resumed ? size / 2 : 0);
        }

        // The verified fetch: the file or nothing in its place.
        fs::remove_all(m_home / "cache");
        if (c.resumed)
            testsupport::WriteFile(partial, content.substr(0, size / 2));
        retrieval::tFetchOutcome outcome;
        EXPECT_EQ(retrieval::FetchVerified(*access, remote, Cache(), local, Checksum(c.file),
                                           m_sink, outcome, size),
                  c.status);
        EXPECT_EQ(fs::exists(partial), c.keepsCopy);
        if (c.keepsCopy) {
            EXPECT_EQ(testsupport::ReadFile(partial), content);
        }
        if (c.status == 0) {
            EXPECT_EQ(testsupport::ReadFile(local), content);
        } else {
            EXPECT_FALSE(fs::exists(local));
        }
    }
    EXPECT_TRUE(m_log.Contains("is larger than [4096] bytes, refused"));
    if (!skipped.empty())
        GTEST_SKIP() << skipped;
}

// A source that trickles (ten bytes a second) falls below the speed floor (1 KiB/s by default)
// and is cut off once it stays there for the stall time, long before the file would be whole;
// the part that arrived stays for the next run.
TEST_F(HostileSourceTest, ATrickleIsCutOffAtTheSpeedFloor) {
    EXPECT_EQ(tNetworkTransferSettings().lowSpeedBytesPerSec, 1024u);
    downloadtest::SiteServer::Options options;
    options.trickle = {"trickle"};
    std::string skipped;
    for (const std::string protocol : {"https", "ftp"}) {
        SCOPED_TRACE(protocol);
        auto server = Serve(protocol, options, skipped);
        if (server == nullptr)
            continue;
        tNetworkTransferSettings transfers = Transfers();
        transfers.stallTimeoutMs = 1000;
        auto access = Access(protocol, *server, transfers);
        fs::remove_all(m_home / "cache");
        const std::string local = Local("trickle.bin");
        const auto start = std::chrono::steady_clock::now();
        retrieval::tFetchOutcome outcome;
        // Whole, the file would take twenty seconds.
        EXPECT_EQ(retrieval::FetchVerified(*access, "media/trickle.bin", Cache(), local,
                                           Checksum("trickle.bin"), m_sink, outcome, 200),
                  PATCH_STATUS_FAILED)
            << server->Output();
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
        EXPECT_FALSE(fs::exists(local));
        EXPECT_TRUE(fs::exists(retrieval::PartialName(local))) << "kept for the next run";
    }
    EXPECT_GE(m_log.Count("stalled or passed its deadline"), 1u);
    if (!skipped.empty())
        GTEST_SKIP() << skipped;
}

// A link in the partial copy's place is neither followed nor replaced: the fetch fails, what the
// link leads to (or would lead to) is untouched, and nothing enters the cache.
TEST_F(HostileSourceTest, ALinkInThePartialCopysPlaceFailsTheFile) {
    std::string skipped;
    auto server = Serve("https", {}, skipped);
    if (server == nullptr)
        GTEST_SKIP() << skipped;
    auto access = Access("https", *server, Transfers());
    const std::string outside = (m_home / "outside").string();
    const std::string local = Local("plain.bin");
    const std::string partial = retrieval::PartialName(local);
    struct Case {
        const char* name;
        bool targetExists;
    } cases[] = {{"to a file", true}, {"to nothing yet", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(m_home / "cache");
        fs::remove_all(outside);
        fs::create_directories(outside);
        const std::string target = outside + "/precious.txt";
        if (c.targetExists)
            testsupport::WriteFile(target, "not the cache's\n");
        fs::create_directories(fs::path(partial).parent_path());
        fs::create_symlink(target, partial);

        retrieval::tFetchOutcome outcome;
        EXPECT_EQ(retrieval::FetchVerified(*access, "media/plain.bin", Cache(), local,
                                           Checksum("plain.bin"), m_sink, outcome, 4096),
                  PATCH_STATUS_FAILED);
        uint64_t size = 0;
        uint64_t kept = 0;
        EXPECT_EQ(access->ResumeFile("media/plain.bin", partial, 4096, size, kept),
                  PATCH_STATUS_FAILED);
        EXPECT_TRUE(fs::is_symlink(partial));
        EXPECT_FALSE(fs::exists(local));
        if (c.targetExists)
            EXPECT_EQ(testsupport::ReadFile(target), "not the cache's\n");
        else
            EXPECT_FALSE(fs::exists(target));
    }
    EXPECT_TRUE(m_log.Contains("a link is in its place"));
}

// A link on the way to the copy: a hard link to a file outside in the copy's place, a folder of
// the cache that is a link to a folder outside, at the top of the fetch's root or deeper. The
// fetch fails, names why, and leaves the link as it is; nothing is written outside the cache.
// The media access's own fetch to a name refuses the hard link too.
TEST_F(HostileSourceTest, NothingIsWrittenThroughALinkOnTheWay) {
    std::string skipped;
    auto server = Serve("https", {}, skipped);
    if (server == nullptr)
        GTEST_SKIP() << skipped;
    auto access = Access("https", *server, Transfers());
    const std::string outside = (m_home / "outside").string();
    const std::string precious(1000, 'p');
    struct Case {
        const char* name;
        const char* local;  // below the cache
        const char* link;   // below the cache: a link to `outside`; empty: the partial copy is
                            // a hard link to outside/precious.bin
        const char* why;
    } cases[] = {
        {"a hard link", "media/plain.bin", "", "it has other names (hard links)"},
        {"a folder link", "media/plain.bin", "media", "a link is in the place of the folder"},
        {"a deeper folder link", "media/sub/plain.bin", "media/sub",
         "a link is in the place of the folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(Cache());
        fs::remove_all(outside);
        fs::create_directories(outside);
        testsupport::WriteFile(outside + "/precious.bin", precious);
        const std::string local = Cache() + "/" + c.local;
        const std::string partial = retrieval::PartialName(local);
        if (*c.link == '\0') {
            fs::create_directories(fs::path(partial).parent_path());
            fs::create_hard_link(outside + "/precious.bin", partial);
        } else {
            fs::create_directories(fs::path(Cache() + "/" + c.link).parent_path());
            fs::create_directory_symlink(outside, Cache() + "/" + c.link);
        }
        platform::log::LogCapture log(10);
        retrieval::tFetchOutcome outcome;
        EXPECT_EQ(retrieval::FetchVerified(*access, "media/plain.bin", Cache(), local,
                                           Checksum("plain.bin"), m_sink, outcome, 4096),
                  PATCH_STATUS_FAILED);
        EXPECT_TRUE(log.Contains(c.why)) << c.why;
        if (*c.link == '\0') {
            uint64_t size = 0;
            uint64_t kept = 0;
            EXPECT_EQ(access->ResumeFile("media/plain.bin", partial, 4096, size, kept),
                      PATCH_STATUS_FAILED);
            EXPECT_EQ(fs::hard_link_count(partial), 2u);
        } else {
            EXPECT_TRUE(fs::is_symlink(Cache() + "/" + c.link));
        }
        EXPECT_EQ(testsupport::ReadFile(outside + "/precious.bin"), precious);
        size_t entries = 0;
        for ([[maybe_unused]] const auto& entry : fs::directory_iterator(outside)) ++entries;
        EXPECT_EQ(entries, 1u) << "nothing but the precious file lies outside";
        EXPECT_FALSE(fs::exists(fs::symlink_status(local)));
    }
}

// A source that tells a file's size and then will not send it (HEAD 200, GET 500): the fetch
// fails and leaves no partial copy, nor the folders it made for one, whether it fetches into a
// copy it holds or the media access fetches to the copy's name.
TEST_F(HostileSourceTest, AFetchThatGetsNoByteLeavesNoCopy) {
    downloadtest::SiteServer::Options options;
    options.getStatuses = {"500:plain"};
    std::string skipped;
    auto server = Serve("https", options, skipped);
    if (server == nullptr)
        GTEST_SKIP() << skipped;
    auto access = Access("https", *server, Transfers());
    uint64_t told = 0;
    ASSERT_EQ(access->GetFileSize("media/plain.bin", told), 0u);
    EXPECT_EQ(told, 4096u);
    const std::string local = Cache() + "/media/deep/plain.bin";
    fs::remove_all(Cache());
    retrieval::tFetchOutcome outcome;
    EXPECT_EQ(retrieval::FetchVerified(*access, "media/plain.bin", Cache(), local,
                                       Checksum("plain.bin"), m_sink, outcome, 4096),
              PATCH_STATUS_FAILED);
    EXPECT_FALSE(fs::exists(Cache())) << "the folders made for the copy went with it";

    fs::create_directories(Cache() + "/media/deep");
    uint64_t size = 0;
    uint64_t kept = 0;
    EXPECT_EQ(
        access->ResumeFile("media/plain.bin", retrieval::PartialName(local), 4096, size, kept),
        PATCH_STATUS_FAILED);
    EXPECT_FALSE(fs::exists(retrieval::PartialName(local)));
    EXPECT_FALSE(fs::exists(local));
}

// What a run stopped now keeps: of the copies its fetches hold, those that hold bytes stay (and
// are told with their bytes); one no byte reached is removed; one renamed into place or given up
// is no longer held.
TEST_F(HostileSourceTest, AStoppedRunKeepsTheCopiesThatHoldBytes) {
    retrieval::CPartialCopy started(Cache(), Local("a.bin.partial"));
    retrieval::CPartialCopy empty(Cache(), Local("b.bin.partial"));
    retrieval::CPartialCopy placed(Cache(), Local("c.bin.partial"));
    std::string why;
    for (retrieval::CPartialCopy* copy : {&started, &empty, &placed})
        ASSERT_EQ(copy->Take(why), 0u) << why;
    ASSERT_EQ(platform::base::WriteAll(started.fd(), std::string_view("12345")), 0);
    ASSERT_EQ(platform::base::WriteAll(placed.fd(), std::string_view("xyz")), 0);
    ASSERT_EQ(placed.RenameTo(Local("c.bin")), 0);
    {
        retrieval::CPartialCopy gone(Cache(), Local("d.bin.partial"));
        ASSERT_EQ(gone.Take(why), 0u) << why;
        gone.Remove();
    }
    EXPECT_EQ(retrieval::HeldPartialCopies().size(), 2u);
    const std::vector<retrieval::tHeldCopy> kept = retrieval::DropEmptyPartialCopies();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].path, Local("a.bin.partial"));
    EXPECT_EQ(kept[0].bytes, 5u);
    EXPECT_EQ(testsupport::RunShell("cd '" + Cache() + "' && find . -type f | sort").output,
              "./media/a.bin.partial\n./media/c.bin\n");
    // A fetch that comes after the stop takes no new copy, which the ending process would leave
    // empty.
    retrieval::CPartialCopy late(Cache(), Local("e.bin.partial"));
    EXPECT_NE(late.Take(why), 0u);
    EXPECT_EQ(why, "the run is being stopped");
    EXPECT_FALSE(fs::exists(Local("e.bin.partial")));
    retrieval::AllowPartialCopiesAgain();
    EXPECT_EQ(late.Take(why), 0u) << why;
    late.Remove();
}

// Fetches of files of one new folder side by side, as a run's threads do: one that gives up its
// copy takes the folders it made along while another is making its way down through them. Every
// copy is still taken: a folder removed under a fetch is made again, never a failure.
TEST_F(HostileSourceTest, CopiesGivenUpBesideOthersTakenFailNone) {
    constexpr int kThreads = 2;
    constexpr int kRounds = 1000;
    std::vector<std::string> failures(kThreads);
    std::barrier start(kThreads);
    {
        std::vector<std::thread> fetches;
        for (int t = 0; t < kThreads; ++t) {
            fetches.emplace_back([&, t] {
                for (int round = 0; round < kRounds; ++round) {
                    start.arrive_and_wait();
                    const std::string side = Cache() + "/SP" + std::to_string(round);
                    retrieval::CPartialCopy copy(Cache(),
                                                 side + "/Windows/Base/" + std::to_string(t));
                    std::string why;
                    if (copy.Take(why) != 0u && failures[t].empty())
                        failures[t] = side + ": " + why;
                    copy.Remove();
                }
            });
        }
        for (std::thread& fetch : fetches) fetch.join();
    }
    for (const std::string& failure : failures) EXPECT_EQ(failure, "");
}

// Two fetches of one file at once: one writes, checks and renames it; the other finds the
// partial copy held and fails without touching it. The file in place is the source's, once.
// A copy that another fetch (another process) holds is left as it is.
TEST_F(HostileSourceTest, OneFetchOfAFileAtATime) {
    downloadtest::SiteServer::Options options;
    options.trickle = {"trickle"};
    std::string skipped;
    auto server = Serve("https", options, skipped);
    if (server == nullptr)
        GTEST_SKIP() << skipped;
    tNetworkTransferSettings transfers = Transfers();
    transfers.lowSpeedBytesPerSec = 1;  // this case wants the trickle to finish
    const std::string local = Local("short-trickle.bin");
    const std::string checksum = Checksum("short-trickle.bin");
    uint32_t statuses[2] = {99, 99};
    {
        std::vector<std::thread> fetches;
        for (uint32_t& status : statuses) {
            fetches.emplace_back([&, transfers] {
                auto access = Access("https", *server, transfers);
                retrieval::tFetchOutcome outcome;
                status = retrieval::FetchVerified(*access, "media/short-trickle.bin", Cache(),
                                                  local, checksum, m_sink, outcome, 15);
            });
        }
        for (std::thread& fetch : fetches) fetch.join();
    }
    EXPECT_EQ((statuses[0] == 0) + (statuses[1] == 0), 1) << statuses[0] << " " << statuses[1];
    EXPECT_EQ((statuses[0] == PATCH_STATUS_FAILED) + (statuses[1] == PATCH_STATUS_FAILED), 1);
    EXPECT_EQ(testsupport::ReadFile(local), Pattern(15));
    EXPECT_TRUE(m_log.Contains("another fetch is writing it"));

    // A copy held elsewhere: nothing is written to it, nor is it removed.
    fs::remove(local);
    const std::string partial = retrieval::PartialName(local);
    testsupport::WriteFile(partial, "held");
    platform::base::UniqueFd holder = platform::base::Open(partial.c_str(), O_RDONLY);
    ASSERT_EQ(platform::base::LockFd(holder.get(), LOCK_EX), 0);
    auto access = Access("https", *server, transfers);
    retrieval::tFetchOutcome outcome;
    EXPECT_EQ(
        retrieval::FetchVerified(*access, "media/plain.bin", Cache(), Local("short-trickle.bin"),
                                 Checksum("plain.bin"), m_sink, outcome, 4096),
        PATCH_STATUS_FAILED);
    EXPECT_EQ(testsupport::ReadFile(partial), "held");
    EXPECT_FALSE(fs::exists(local));
}

// What a child in a mount namespace of its own tells about a fetch into a tmpfs of 1 MiB.
struct SmallDiskReport {
    std::string failure;  // why the child could not set up the small disk; empty when it could
    uint32_t status = 0;
    std::string left;  // what the tmpfs holds after the fetch, one path a line
    unsigned long long freeBefore = 0;
    unsigned long long freeAfter = 0;
};

// Forks a child that mounts a tmpfs of 1 MiB on `mountPoint` in a mount namespace of its own (a
// user namespace too when not run as root, so that no privilege is needed) and runs `fetch` with
// the tmpfs's path; the tmpfs goes with the child. The report comes through a file.
template <typename Fetch>
SmallDiskReport OnASmallDisk(const std::string& mountPoint, const std::string& reportFile,
                             Fetch fetch) {
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    const pid_t child = ::fork();
    if (child == 0) {
        std::ofstream out(reportFile);
        auto fail = [&](const char* step) {
            out << "failure " << step << ": " << std::strerror(errno) << "\n";
            out.close();
            ::_exit(0);
        };
        if (uid != 0) {
            if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
                fail("unshare");
            std::ofstream("/proc/self/setgroups") << "deny";
            std::ofstream("/proc/self/uid_map") << uid << " " << uid << " 1";
            std::ofstream("/proc/self/gid_map") << gid << " " << gid << " 1";
        } else if (::unshare(CLONE_NEWNS) != 0) {
            fail("unshare");
        }
        // Nothing mounted here may reach the test's own namespace.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            fail("private mounts");
        if (::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=1m") != 0)
            fail("mount tmpfs");
        struct statvfs before {};
        ::statvfs(mountPoint.c_str(), &before);
        const uint32_t status = fetch(mountPoint);
        struct statvfs after {};
        ::statvfs(mountPoint.c_str(), &after);
        out << "status " << status << "\nfree " << before.f_bfree << " " << after.f_bfree << "\n";
        for (const auto& entry : fs::recursive_directory_iterator(mountPoint))
            out << "left " << entry.path().string() << "\n";
        out.close();
        ::_exit(0);
    }
    SmallDiskReport report;
    int wstatus = 0;
    if (child < 0 || ::waitpid(child, &wstatus, 0) != child || !WIFEXITED(wstatus)) {
        report.failure = "the child did not end normally";
        return report;
    }
    std::ifstream in(reportFile);
    for (std::string word; in >> word;) {
        if (word == "failure") {
            std::getline(in, report.failure);
        } else if (word == "status") {
            in >> report.status;
        } else if (word == "free") {
            in >> report.freeBefore >> report.freeAfter;
        } else if (word == "left") {
            std::string path;
            std::getline(in, path);
            report.left += path + "\n";
        }
    }
    return report;
}

// A copy the disk cannot hold (a file of 3 MiB, honestly told, into a tmpfs of 1 MiB) fails the
// fetch as a full disk, and the copy and the folders made for it are gone: the disk is as the
// fetch found it.
TEST_F(HostileSourceTest, ACopyTheDiskCannotHoldIsRemoved) {
    const std::string big = Pattern(3 << 20);
    testsupport::WriteFile(m_root + "/media/big.bin", big);
    std::string skipped;
    downloadtest::SiteServer::Options options;
    for (const std::string protocol : {"https", "ftp"}) {
        SCOPED_TRACE(protocol);
        auto server = Serve(protocol, options, skipped);
        if (server == nullptr)
            continue;
        const std::string mountPoint = (m_home / ("small-" + protocol)).string();
        fs::create_directories(mountPoint);
        const std::string checksum = Checksum("big.bin");
        const SmallDiskReport report = OnASmallDisk(
            mountPoint, (m_home / ("report-" + protocol)).string(), [&](const std::string& disk) {
                auto access = Access(protocol, *server, Transfers());
                retrieval::tFetchOutcome outcome;
                return retrieval::FetchVerified(*access, "media/big.bin", disk,
                                                disk + "/QDMedia/SP1/big.bin", checksum, m_sink,
                                                outcome, big.size());
            });
        if (!report.failure.empty()) {
            skipped += "no tmpfs in a namespace of its own here (" + report.failure + "); ";
            continue;
        }
        EXPECT_EQ(report.status, PATCH_STATUS_DISK_FULL);
        EXPECT_EQ(report.left, "");
        EXPECT_EQ(report.freeAfter, report.freeBefore);
        EXPECT_GT(report.freeBefore, 0u);
    }
    if (!skipped.empty())
        GTEST_SKIP() << skipped;
}

// The download job over a site one of whose media files comes without end: the transfer stops at
// the size the source told the check, that side fails in every type and the others succeed; no
// partial copy stays.
class HostileSiteJobTest : public downloadjobtest::DownloadJobTest {
  protected:
    void SetUp() override {
        DownloadJobTest::SetUp();
        if (HasFatalFailure())
            return;
        // The central server's install folder, where the fetch phase's base folder lies.
        Exec(
            "INSERT INTO APP_ClientProp (clientId, attrName, attrVal) VALUES (2, 'Install "
            "Directory', '" +
            home().path().string() + "')");
    }

    testsupport::TempDir m_siteDir;
};

TEST_P(HostileSiteJobTest, AFileWithoutEndFailsItsSideOnly) {
    Generate((m_siteDir / "expected").string(), false);
    const std::string relative = m_folders.at(10) + "/Windows/BinaryPayload32/Base/payload0.dll";
    downloadtest::SiteServer::Options options;
    options.endless = {relative};
    downloadjobtest::Source source = Serve("https", options);
    auto run = Job(source);
    ASSERT_EQ(run->job->Initialize(), 0u);
    ASSERT_EQ(Check(*run->job), 0u);
    tRetrievalEntries fourth;
    tApplianceFilesMap appliance;
    const auto start = std::chrono::steady_clock::now();
    run->job->GetIncrementalFile(m_packages, m_cuPacks, m_updates, fourth, appliance);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
    tSideFolderStructs okP, badP, okC, badC, okU, badU;
    std::map<std::string, tRetrievalEntry> named;
    ASSERT_EQ(run->job->GetRetrievalResult(m_packages, m_cuPacks, m_updates, okP, badP, okC, badC,
                                           okU, badU, named),
              0u);
    const tRetrievalSide failed = Side(10, 1);
    EXPECT_EQ(badP.count(failed), 1u);
    EXPECT_EQ(okP.count(failed), 0u);
    EXPECT_EQ(okP.size(), 5u);
    const std::string local = Cached(relative);
    EXPECT_FALSE(fs::exists(local));
    EXPECT_FALSE(fs::exists(retrieval::PartialName(local)));
    EXPECT_TRUE(m_log.Contains("is larger than [512] bytes, refused")) << source.server->Output();
}

UPD_DB_ENGINES(HostileSiteJobTest);

}  // namespace
