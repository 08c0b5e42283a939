// Working memory of one comparison of long file lists: handed out in order from regions mapped
// for it, and returned all at once when the comparison ends. Memory fresh from the system costs a
// page fault on its first touch, and for the hundreds of megabytes a list of a million files needs
// those faults would cost more than the comparison itself; the regions ask for large pages, so
// that one fault serves 2 MiB instead of 4 KiB. Nothing is touched until used: a region's size is
// address space, not a commitment, so the first one may be sized from a generous estimate.
#pragma once

#include <cstddef>
#include <vector>

namespace upd::cache {

class PageArena {
  public:
    // `firstRegion`: the size of the first region mapped (later ones double it).
    explicit PageArena(size_t firstRegion);
    ~PageArena();
    PageArena(const PageArena&) = delete;
    PageArena& operator=(const PageArena&) = delete;

    // `bytes` at a multiple of `alignment` (a power of two up to the large-page size), valid until
    // the arena goes; throws std::bad_alloc when the system refuses the memory.
    void* Allocate(size_t bytes, size_t alignment);

  private:
    struct Region {
        void* map;
        size_t size;
    };

    void MapRegion(size_t atLeast);

    std::vector<Region> m_regions;
    size_t m_nextRegion;
    char* m_free = nullptr;  // the unused part of the newest region
    char* m_end = nullptr;
};

}  // namespace upd::cache
