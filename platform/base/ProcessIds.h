// The calling process's and thread's kernel ids, asked of the kernel once and remembered: every
// log line carries both, and a system call per line was a measurable part of a busy server's
// work. A forked child asks again.
#pragma once

namespace platform::base {

// getpid() of the calling process.
int ProcessId();
// gettid() of the calling thread.
int ThreadId();

}  // namespace platform::base
