// The memory policy of a process that serves sessions.
//
// Every session allocates and frees a few hundred KiB on its worker thread (TLS buffers, the
// frames, the server object and its send buffer). With the C library's defaults, the free at the
// end of each session shrinks the thread's heap again (the memory is handed back to the system
// page by page, which also makes every core drop its cached address translations), and the next
// session faults the same pages back in: with many sessions at once that costs more than the
// sessions' own work. A serving process therefore keeps up to kQdsKeptFreeBytes free at the top
// of each heap, and takes blocks up to kQdsHeapBlockBytes from the heap rather than from mappings
// of their own (the limits the C library itself moves to once it has seen blocks that large).
#pragma once

#include <cstddef>

namespace platform::net {

constexpr std::size_t kQdsHeapBlockBytes = 2 * 1024 * 1024;
constexpr std::size_t kQdsKeptFreeBytes = 2 * kQdsHeapBlockBytes;

// Applies the policy above, once per process.
void UseSessionMemoryPolicy();

}  // namespace platform::net
