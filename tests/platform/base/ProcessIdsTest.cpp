// The remembered process and thread ids agree with the kernel's, in other threads and in a
// forked child too.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "platform/base/ProcessIds.h"

namespace {

using platform::base::ProcessId;
using platform::base::ThreadId;

TEST(ProcessIds, AgreeWithTheKernelInEveryThread) {
    EXPECT_EQ(ProcessId(), ::getpid());
    EXPECT_EQ(ThreadId(), ::gettid());
    EXPECT_EQ(ThreadId(), ::gettid()) << "asked again";
    int otherProcess = 0;
    int otherThread = 0;
    int kernelThread = 0;
    std::thread([&] {
        otherProcess = ProcessId();
        otherThread = ThreadId();
        kernelThread = ::gettid();
    }).join();
    EXPECT_EQ(otherProcess, ::getpid());
    EXPECT_EQ(otherThread, kernelThread);
    EXPECT_NE(otherThread, ThreadId());
}

TEST(ProcessIds, AForkedChildHasItsOwn) {
    const int parentProcess = ProcessId();
    const int parentThread = ThreadId();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Exit status 0 only when the child's ids are its own.
        const bool own = ProcessId() == ::getpid() && ThreadId() == ::gettid() &&
                         ProcessId() != parentProcess && ThreadId() != parentThread;
        ::_exit(own ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(ProcessId(), parentProcess);
}

}  // namespace
