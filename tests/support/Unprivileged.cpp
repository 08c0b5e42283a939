/*
 * Forks a child that gives up its file-permission capabilities, runs the body there and sends the
 * resulting text back through a pipe. The parent reads to the end of the pipe, then reaps the
 * child and checks how it ended. The fork keeps the loss of capabilities away from the calling
 * process.
 */
#include "tests/support/Unprivileged.h"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace testsupport {

namespace {

// Clears the capabilities that let a process read, search or change files regardless of their
// permission bits from its effective and permitted sets.
bool DropPermissionOverride() {
    __user_cap_header_struct header{};
    // Version 3 splits each set into two 32-bit words, hence the array; pid 0 means the caller
    // itself.
    header.version = _LINUX_CAPABILITY_VERSION_3;
    header.pid = 0;
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (syscall(SYS_capget, &header, data) != 0)
        return false;
    for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) {
        // CAP_FOWNER is 3, so it is bit 3 (mask 8) of word 0.
        const unsigned mask = 1u << (cap % 32);
        data[cap / 32].effective &= ~mask;
        data[cap / 32].permitted &= ~mask;
        data[cap / 32].inheritable &= ~mask;
    }
    return syscall(SYS_capset, &header, data) == 0;
}

void WriteAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        // A pipe may take only part of the text, so each turn continues after the bytes already
        // written.
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += static_cast<size_t>(n);
    }
}

}  // namespace

std::string RunWithoutPermissionOverride(const std::function<std::string()>& body) {
    int fds[2];
    if (::pipe(fds) != 0)
        return std::string("pipe failed: ") + std::strerror(errno);
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return std::string("fork failed: ") + std::strerror(errno);
    }
    if (child == 0) {
        ::close(fds[0]);
        const std::string result =
            DropPermissionOverride()
                ? body()
                : std::string("cannot drop the capabilities: ") + std::strerror(errno);
        WriteAll(fds[1], result);
        ::close(fds[1]);
        ::_exit(0);  // no destructors or exit handlers of the parent's copy run here
    }
    ::close(fds[1]);
    std::string result;
    char buffer[4096];
    // Read before waitpid: a child whose text overfills the pipe blocks until someone reads. The
    // end comes only once the parent's own write end is closed too.
    for (;;) {
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        result.append(buffer, static_cast<size_t>(n));
    }
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // The number reported is the raw wait status: exit code 1 shows as 256 on Linux, death by
    // signal 9 as 9 without a core dump.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "the child ended abnormally (status " + std::to_string(status) + "): " + result;
    return result;
}

}  // namespace testsupport
