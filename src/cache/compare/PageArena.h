// Working memory of comparisons of long file lists: handed out in order from regions mapped for
// it, taken back all at once when a comparison ends (Reset) and unmapped when the arena goes.
// Memory fresh from the system costs a page fault on its first touch, and for the hundreds of
// megabytes a list of a million files needs those faults would cost more than the comparison
// itself: the regions ask for large pages, so that one fault serves 2 MiB instead of 4 KiB, and
// stay mapped from one comparison to the next, so that a sync comparing list after list pays for
// its memory once. Between comparisons the system may take the pages back when it runs short
// (they are marked free, not unmapped). Nothing is touched until used: a region's size is address
// space, not a commitment, so the first one may be sized from a generous estimate.
#pragma once

#include <cstddef>
#include <vector>

namespace upd::cache {

class PageArena {
  public:
    // `firstRegion`: the size of the first region mapped (later ones double it).
    explicit PageArena(size_t firstRegion = 0);
    ~PageArena();
    PageArena(const PageArena&) = delete;
    PageArena& operator=(const PageArena&) = delete;

    // `bytes` at a multiple of `alignment` (a power of two up to the large-page size), valid until
    // the arena goes; throws std::bad_alloc when the system refuses the memory.
    void* Allocate(size_t bytes, size_t alignment);

    // Before the first allocation: the first region is to hold `bytes` (a larger estimate
    // than the constructor's wins).
    void Expect(size_t bytes);

    // Everything handed out is given up: the next allocation starts again at the first region.
    // The pages stay mapped, free for the system to take back until they are written again.
    void Reset();

  private:
    struct Region {
        void* map;
        size_t mapSize;
        char* start;  // on a large-page boundary
        size_t size;  // from start, a multiple of the large-page size
    };

    void Enter(size_t region);
    void MapRegion(size_t atLeast);

    std::vector<Region> m_regions;
    size_t m_nextRegion;
    size_t m_current = 0;    // the region allocations come from
    char* m_free = nullptr;  // its unused part
    char* m_end = nullptr;
};

}  // namespace upd::cache
