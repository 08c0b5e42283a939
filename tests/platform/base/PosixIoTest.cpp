// The POSIX I/O layer against the kernel itself: reads and writes cut short by real signals on a
// real pipe, a full device, links that must not be followed, competing flocks, and descriptors
// that must be gone when their holder goes.
#include "platform/base/PosixIo.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/TempDir.h"

namespace {

namespace io = platform::base;

// F_GETFD changes nothing and fails on a number that is not open. The kernel hands out the lowest
// free number again, so a check for "closed" has to come before anything else is opened.
bool IsOpen(int fd) {
    return ::fcntl(fd, F_GETFD) != -1;
}

// Runs of the handler, counted over the whole program and not reset between tests, so a test
// compares with a value it read earlier.
std::atomic<int> g_signals{0};

void CountSignal(int) {
    ++g_signals;
}

// Installs a SIGUSR1 handler without SA_RESTART, so that a signal really interrupts a blocked
// read or write, and restores the old one afterwards.
class InterruptingSignal {
  public:
    InterruptingSignal() {
        struct sigaction action {};
        action.sa_handler = &CountSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;
        ::sigaction(SIGUSR1, &action, &m_old);
    }
    ~InterruptingSignal() { ::sigaction(SIGUSR1, &m_old, nullptr); }
    // A copy's destructor would put the old handler back while the first object still relies on
    // the new one.
    InterruptingSignal(const InterruptingSignal&) = delete;
    InterruptingSignal& operator=(const InterruptingSignal&) = delete;

  private:
    struct sigaction m_old {};
};

// Whether the thread sleeps in the kernel (state S in /proc), as it does blocked in a pipe.
bool IsSleeping(pid_t tid) {
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The thread's name stands in parentheses and may itself hold spaces or a ")", so the search
    // is for the last one. In "12 (a) b) S" that is at 8, and the state is two further on, at 10.
    const auto end = text.rfind(')');
    return end != std::string::npos && end + 2 < text.size() && text[end + 2] == 'S';
}

// Gives up after five seconds without reporting it, so a thread that does not go to sleep cannot
// hang the test here. The steady clock keeps the limit independent of changes to the system time.
void WaitUntilSleeping(pid_t tid) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!IsSleeping(tid) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Both ends of a pipe, closed with the object. The constructor uses EXPECT_EQ because the ASSERT
// macros return from the function, which a constructor does not allow.
struct Pipe {
    Pipe() {
        int fds[2];
        EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        read = io::UniqueFd(fds[0]);
        write = io::UniqueFd(fds[1]);
    }
    io::UniqueFd read;
    io::UniqueFd write;
};

// One thread asks for six bytes while this one sends two at a time, with a signal before each
// pair. A ReadAll that gave up on EINTR or took a short read for the end would return with fewer
// than six.
TEST(PosixIo, ReadAllWaitsThroughSignalsUntilEveryByteArrived) {
    InterruptingSignal handler;
    Pipe pipe;
    std::atomic<pid_t> readerTid{0};
    char buffer[6] = {};
    int err = -1;
    std::size_t done = 0;
    std::thread reader([&] {
        // The folders in /proc/self/task are named by the kernel's thread id, which std::thread
        // does not give; pthread_kill below takes the native handle instead.
        readerTid = static_cast<pid_t>(::syscall(SYS_gettid));
        err = io::ReadAll(pipe.read.get(), buffer, sizeof buffer, &done);
    });
    while (readerTid == 0) std::this_thread::yield();
    const int before = g_signals;
    for (const char* piece : {"ab", "cd", "ef"}) {
        // The reader blocks in read(2) and is interrupted there before the next piece comes.
        WaitUntilSleeping(readerTid);
        // Read before the signal goes out: read afterwards, the count might already include it and
        // the loop below would not end. Waiting for the change makes sure the handler has run
        // before the bytes are written.
        const int seen = g_signals;
        ASSERT_EQ(::pthread_kill(reader.native_handle(), SIGUSR1), 0);
        while (g_signals == seen) std::this_thread::yield();
        ASSERT_EQ(::write(pipe.write.get(), piece, 2), 2);
    }
    // err and done are plain variables written by the reader, so they may be read only after the
    // join.
    reader.join();
    EXPECT_GE(g_signals - before, 3);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(done, sizeof buffer);
    EXPECT_EQ(std::string(buffer, sizeof buffer), "abcdef");
}

TEST(PosixIo, WriteAllFinishesShortWritesIntoASmallPipe) {
    InterruptingSignal handler;
    Pipe pipe;
    // The data is 1 MiB, 256 times the capacity asked for, so the writer has to block again and
    // again until the reader makes room.
    ASSERT_GT(::fcntl(pipe.write.get(), F_SETPIPE_SZ, 4096), 0);
    std::string data(1 << 20, '\0');
    // i * 7 alone repeats every 256 bytes. The second term adds one after each 4099 bytes, so byte
    // 0 is 0 but byte 8192 is 1, and a block of pipe size that is lost or repeated shifts the
    // pattern.
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + i / 4099);
    std::atomic<bool> finished{false};
    int err = -1;
    std::thread writer([&] {
        err = io::WriteAll(pipe.write.get(), data);
        finished = true;
    });
    // Signals while the writer is blocked with part of a chunk written give short counts; the
    // reader drains slowly in odd pieces meanwhile.
    std::string got;
    char chunk[1000];
    while (got.size() < data.size()) {
        // The join comes after this loop, so the handle stays valid even if the writer ends
        // between the check and the call.
        if (!finished)
            ::pthread_kill(writer.native_handle(), SIGUSR1);
        const ssize_t n = io::ReadSome(pipe.read.get(), chunk, sizeof chunk);
        ASSERT_GT(n, 0);
        got.append(chunk, static_cast<std::size_t>(n));
    }
    writer.join();
    EXPECT_EQ(err, 0);
    // Compared inside EXPECT_TRUE, a mismatch does not print two strings of a megabyte each.
    EXPECT_TRUE(got == data) << "every byte, in order, once";
}

TEST(PosixIo, WriteErrorsComeBackAsErrno) {
    io::UniqueFd full = io::Open("/dev/full", O_WRONLY);
    ASSERT_TRUE(full.valid());
    // The device answers a write with ENOSPC as a full disk would.
    EXPECT_EQ(io::WriteAll(full.get(), std::string(10000, 'x')), ENOSPC);
    EXPECT_EQ(io::WriteAll(full.get(), std::string_view()), 0) << "nothing to write";

    // By default SIGPIPE ends the process before write(2) can return EPIPE. The old action is put
    // back below, since it holds for the whole process.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction old {};
    ::sigaction(SIGPIPE, &ignore, &old);
    Pipe pipe;
    pipe.read.reset();
    EXPECT_EQ(io::WriteAll(pipe.write.get(), "lost", 4), EPIPE);
    ::sigaction(SIGPIPE, &old, nullptr);

    EXPECT_EQ(io::WriteAll(-1, "x", 1), EBADF);
    char c;
    EXPECT_EQ(io::ReadAll(-1, &c, 1), EBADF);
}

TEST(PosixIo, ReadAllStopsAtTheEndAndReadToEndTakesEverything) {
    testsupport::TempDir dir;
    const std::string text(200000, 'q');
    testsupport::WriteFile(dir / "f", text + "end");
    io::UniqueFd fd = io::Open((dir / "f").c_str(), O_RDONLY);
    ASSERT_TRUE(fd.valid());
    std::string head(10, '\0');
    std::size_t done = 0;
    EXPECT_EQ(io::ReadAll(fd.get(), head.data(), head.size(), &done), 0);
    EXPECT_EQ(done, 10u);
    std::string rest = "kept:";
    // ReadToEnd goes on from the descriptor's offset, 10 after the read above, and appends to the
    // string: 5 characters kept, 199990 of the text and 3 of "end".
    EXPECT_EQ(io::ReadToEnd(fd.get(), rest), 0);
    EXPECT_EQ(rest, "kept:" + text.substr(10) + "end");
    char more[4];
    // The end of the file is no error: the result is 0 and the count alone tells that the buffer
    // was not filled, so a caller who needs all the bytes must look at it.
    EXPECT_EQ(io::ReadAll(fd.get(), more, sizeof more, &done), 0);
    EXPECT_EQ(done, 0u) << "at the end";
}

TEST(PosixIo, OpenNoFollowRefusesALinkAsLastComponent) {
    testsupport::TempDir dir;
    testsupport::WriteFile(dir / "target", "secret");
    ASSERT_EQ(::symlink((dir / "target").c_str(), (dir / "link").c_str()), 0);
    ASSERT_EQ(::mkdir((dir / "sub").c_str(), 0755), 0);
    ASSERT_EQ(::symlink((dir / "sub").c_str(), (dir / "sublink").c_str()), 0);

    // Cleared first, so that the value checked below can only come from this open.
    errno = 0;
    io::UniqueFd refused = io::OpenNoFollow((dir / "link").c_str(), O_RDONLY);
    EXPECT_FALSE(refused.valid());
    EXPECT_EQ(errno, ELOOP) << "the holder left empty keeps the cause";
    EXPECT_TRUE(io::OpenNoFollow((dir / "target").c_str(), O_RDONLY).valid());
    EXPECT_TRUE(io::Open((dir / "link").c_str(), O_RDONLY).valid()) << "Open follows links";
    // Asking for a folder does not make the link acceptable, even though it leads to one.
    EXPECT_FALSE(io::OpenNoFollow((dir / "sublink").c_str(), O_RDONLY | O_DIRECTORY).valid());
    // Links above the last component are followed.
    testsupport::WriteFile(dir / "sub" / "inner", "x");
    EXPECT_TRUE(io::OpenNoFollow((dir / "sublink" / "inner").c_str(), O_RDONLY).valid());

    io::UniqueFd folder = io::OpenNoFollow(dir.str().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_TRUE(folder.valid());
    errno = 0;
    EXPECT_FALSE(io::OpenAtNoFollow(folder.get(), "link", O_RDONLY).valid());
    EXPECT_EQ(errno, ELOOP);
    io::UniqueFd created =
        io::OpenAtNoFollow(folder.get(), "new", O_WRONLY | O_CREAT | O_EXCL, 0600);
    ASSERT_TRUE(created.valid());
    // The flags above do not ask for close-on-exec; the layer adds it.
    EXPECT_EQ(::fcntl(created.get(), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
    struct stat st {};
    ASSERT_EQ(::fstat(created.get(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(PosixIo, HoldersCloseWhatTheyOwnOnce) {
    // Kept outside the block so that the number can still be tested once its holders are gone.
    int raw = -1;
    {
        io::UniqueFd fd = io::Open("/dev/null", O_RDONLY);
        raw = fd.get();
        ASSERT_TRUE(IsOpen(raw));
        io::UniqueFd moved(std::move(fd));
        EXPECT_FALSE(fd.valid());
        EXPECT_EQ(moved.get(), raw);
        io::UniqueFd other = io::Open("/dev/null", O_RDONLY);
        const int otherRaw = other.get();
        other = std::move(moved);
        EXPECT_FALSE(IsOpen(otherRaw)) << "assignment closes what the target held";
        EXPECT_EQ(other.get(), raw);
    }
    EXPECT_FALSE(IsOpen(raw));

    io::UniqueFd fd = io::Open("/dev/null", O_RDONLY);
    raw = fd.release();
    EXPECT_FALSE(fd.valid());
    EXPECT_TRUE(IsOpen(raw)) << "released, not closed";
    // The holder takes the released number back and is again the one to close it.
    fd.reset(raw);
    EXPECT_EQ(fd.Close(), 0);
    EXPECT_FALSE(IsOpen(raw));
    // An empty holder has nothing to report and gives 0, whereas CloseFd below passes on the
    // kernel's EBADF for -1.
    EXPECT_EQ(fd.Close(), 0) << "nothing left to close";
    EXPECT_EQ(io::CloseFd(-1), EBADF);
}

// An flock belongs to the open file, not to the process, so two separate opens of one path compete
// even within a single thread.
TEST(PosixIo, LockFdConflictsBetweenOpenFiles) {
    testsupport::TempDir dir;
    const std::string path = (dir / "lock").string();
    io::UniqueFd first = io::OpenNoFollow(path.c_str(), O_RDWR | O_CREAT, 0600);
    io::UniqueFd second = io::OpenNoFollow(path.c_str(), O_RDWR);
    ASSERT_TRUE(first.valid() && second.valid());
    EXPECT_EQ(io::LockFd(first.get(), LOCK_EX), 0);
    // Without LOCK_NB this call would wait forever, as the lock it waits for is held by this same
    // thread.
    EXPECT_EQ(io::LockFd(second.get(), LOCK_EX | LOCK_NB), EWOULDBLOCK);
    first.reset();  // closing releases the lock
    EXPECT_EQ(io::LockFd(second.get(), LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(io::LockFd(-1, LOCK_EX), EBADF);
}

TEST(PosixIo, FolderListingsOwnTheirDescriptor) {
    testsupport::TempDir dir;
    for (const char* name : {"b", "a", ".hidden"}) testsupport::WriteFile(dir / name, "");
    io::DirHolder listing = io::OpenDir(dir.str().c_str());
    ASSERT_TRUE(listing);
    std::vector<std::string> names;
    EXPECT_EQ(io::ReadNames(listing.get(), names), 0);
    // A folder is listed in no particular order. The names hold ".hidden" but neither "." nor
    // "..".
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".hidden", "a", "b"}));

    io::UniqueFd folder = io::OpenNoFollow(dir.str().c_str(), O_RDONLY | O_DIRECTORY);
    const int raw = folder.get();
    // OpenDir takes the descriptor over, so its number has to be noted before the move.
    io::DirHolder fromFd = io::OpenDir(std::move(folder));
    ASSERT_TRUE(fromFd);
    EXPECT_EQ(::dirfd(fromFd.get()), raw);
    fromFd.reset();
    EXPECT_FALSE(IsOpen(raw)) << "closed with the listing";

    io::UniqueFd file = io::Open((dir / "a").c_str(), O_RDONLY);
    const int fileRaw = file.get();
    errno = 0;
    // Ownership passes even when the call fails, and errno still gives the cause although the
    // descriptor has been closed meanwhile.
    EXPECT_FALSE(io::OpenDir(std::move(file)));
    EXPECT_EQ(errno, ENOTDIR);
    EXPECT_FALSE(IsOpen(fileRaw)) << "a descriptor that is no folder is closed too";

    errno = 0;
    EXPECT_FALSE(io::OpenDir((dir / "missing").c_str()));
    EXPECT_EQ(errno, ENOENT);
}

// A durable replacement ends with the whole new text under the name, made under the caller's
// temporary name (a link or leftover there is replaced, never written through), and with nothing
// of it left when it fails: the old file stays as it was.
TEST(PosixIo, ReplaceFileDurablyLeavesTheOldFileOrTheWholeNewOne) {
    testsupport::TempDir dir;
    const std::string path = (dir / "journal").string();
    // The temporary lies in the same folder as the file, as rename(2) cannot move a name from one
    // file system to another.
    const std::string temporary = path + ".incoming";
    testsupport::WriteFile(dir / "outside", "not ours");
    ASSERT_EQ(::symlink((dir / "outside").c_str(), temporary.c_str()), 0);
    EXPECT_EQ(io::ReplaceFileDurably(path, "first\n", 0640, temporary), 0);
    EXPECT_EQ(testsupport::ReadFile(dir / "journal"), "first\n");
    EXPECT_EQ(testsupport::ReadFile(dir / "outside"), "not ours") << "the link was replaced";
    struct stat st {};
    // lstat looks at the name itself, so a link left there would be noticed even if it led
    // nowhere.
    EXPECT_NE(::lstat(temporary.c_str(), &st), 0) << "renamed into place";
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));

    testsupport::WriteFile(dir / "journal.incoming", "a stopped writer's half");
    EXPECT_EQ(io::ReplaceFileDurably(path, "second\n", 0640, temporary), 0);
    EXPECT_EQ(testsupport::ReadFile(dir / "journal"), "second\n");

    // A folder in the file's place cannot be replaced: the temporary goes, the folder stays.
    ASSERT_EQ(::mkdir((dir / "taken").c_str(), 0755), 0);
    EXPECT_EQ(io::ReplaceFileDurably((dir / "taken").string(), "x", 0640,
                                     (dir / "taken.incoming").string()),
              EISDIR);
    EXPECT_NE(::lstat((dir / "taken.incoming").c_str(), &st), 0);
    // Here the temporary cannot even be created, because its folder does not exist.
    EXPECT_EQ(io::ReplaceFileDurably((dir / "missing" / "f").string(), "x", 0640,
                                     (dir / "missing" / "f.incoming").string()),
              ENOENT);
    EXPECT_EQ(testsupport::ReadFile(dir / "journal"), "second\n");
}

// The folder of a name is flushed, or the reason it could not be is given.
TEST(PosixIo, SyncFolderOfFlushesTheFolderThatHoldsAName) {
    testsupport::TempDir dir;
    testsupport::WriteFile(dir / "file", "data");
    EXPECT_EQ(io::SyncFolderOf((dir / "file").string()), 0);
    // Only the folder part of the path has to exist, so the call also works for a name that was
    // just removed or is still to come.
    EXPECT_EQ(io::SyncFolderOf((dir / "not-yet").string()), 0) << "the folder is there";
    EXPECT_EQ(io::SyncFolderOf((dir / "missing" / "x").string()), ENOENT);
    EXPECT_EQ(io::SyncFolderOf((dir / "file" / "x").string()), ENOTDIR);
}

TEST(PosixIo, StdioStreamsAreClosedOnExec) {
    testsupport::TempDir dir;
    testsupport::WriteFile(dir / "f", "line\n");
    io::FileHolder file = io::OpenFile((dir / "f").c_str(), "r");
    ASSERT_TRUE(file);
    // The mode "r" does not ask for close-on-exec, so the flag comes from OpenFile.
    EXPECT_EQ(::fcntl(::fileno(file.get()), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
    char line[16] = {};
    ASSERT_NE(std::fgets(line, sizeof line, file.get()), nullptr);
    EXPECT_STREQ(line, "line\n");
    errno = 0;
    EXPECT_FALSE(io::OpenFile((dir / "missing").c_str(), "r"));
    EXPECT_EQ(errno, ENOENT);
}

}  // namespace
