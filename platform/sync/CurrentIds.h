// Identity of the calling process and thread, as lock owners and lock files record them.
#pragma once

// The id of this process (getpid).
unsigned long GetCurrentProcessId();
// The id of the calling thread (pthread_self); never 0, so 0 can mean "no owner".
unsigned long GetCurrentThreadId();
