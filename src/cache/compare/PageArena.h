// Working memory of one comparison of long file lists, mapped in one piece and returned when the
// comparison ends. Memory fresh from the system costs a page fault on its first touch, and for the
// hundreds of megabytes a list of a million files needs those faults would cost more than the
// comparison itself; the arena asks for large pages, so that one fault serves 2 MiB instead of
// 4 KiB. Nothing is touched until used: the size is an upper bound, not a commitment.
#pragma once

#include <cstddef>

namespace upd::cache {

class PageArena {
  public:
    // At least `bytes` of address space; empty (Data() null, Size() 0) when the system refuses.
    explicit PageArena(size_t bytes);
    ~PageArena();
    PageArena(const PageArena&) = delete;
    PageArena& operator=(const PageArena&) = delete;

    void* Data() const { return m_data; }
    size_t Size() const { return m_size; }

  private:
    void* m_map = nullptr;
    size_t m_mapSize = 0;
    void* m_data = nullptr;
    size_t m_size = 0;
};

}  // namespace upd::cache
