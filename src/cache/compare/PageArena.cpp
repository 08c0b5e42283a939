#include "src/cache/compare/PageArena.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <new>

namespace upd::cache {

namespace {

constexpr size_t kLargePage = size_t{2} << 20;

size_t RoundUp(size_t bytes, size_t unit) {
    return bytes + (unit - bytes % unit) % unit;
}

}  // namespace

PageArena::PageArena(size_t firstRegion) : m_nextRegion(std::max(firstRegion, kLargePage)) {}

PageArena::~PageArena() {
    for (const Region& region : m_regions) {
        munmap(region.map, region.mapSize);
    }
}

void PageArena::Expect(size_t bytes) {
    if (m_regions.empty()) {
        m_nextRegion = std::max(m_nextRegion, bytes);
    }
}

void PageArena::Reset() {
    for (const Region& region : m_regions) {
        // Marked free, the pages are written again without a fault unless the system took them
        // back meanwhile. A system without lazy freeing drops them (the next comparison faults
        // them in afresh) rather than keep them from other use.
        if (madvise(region.start, region.size, MADV_FREE) != 0) {
            (void)madvise(region.start, region.size, MADV_DONTNEED);
        }
    }
    if (!m_regions.empty()) {
        Enter(0);
    }
}

void PageArena::Enter(size_t region) {
    m_current = region;
    m_free = m_regions[region].start;
    m_end = m_free + m_regions[region].size;
}

void* PageArena::Allocate(size_t bytes, size_t alignment) {
    if (bytes > SIZE_MAX / 4 || alignment == 0 || alignment > kLargePage) {
        throw std::bad_alloc();
    }
    uintptr_t at = RoundUp(reinterpret_cast<uintptr_t>(m_free), alignment);
    // The regions kept from earlier comparisons first, in order; then a new one.
    while (m_free == nullptr || at + bytes > reinterpret_cast<uintptr_t>(m_end)) {
        if (m_free != nullptr && m_current + 1 < m_regions.size()) {
            Enter(m_current + 1);
        } else {
            MapRegion(bytes);
        }
        at = RoundUp(reinterpret_cast<uintptr_t>(m_free), alignment);
    }
    m_free = reinterpret_cast<char*>(at + bytes);
    return reinterpret_cast<void*>(at);
}

void PageArena::MapRegion(size_t atLeast) {
    const size_t usable = RoundUp(std::max(m_nextRegion, atLeast), kLargePage);
    // One large page more, so that the usable part can start on a large-page boundary.
    const size_t mapSize = usable + kLargePage;
    m_regions.reserve(m_regions.size() + 1);
    void* map = mmap(nullptr, mapSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED) {
        throw std::bad_alloc();
    }
    char* start = reinterpret_cast<char*>(RoundUp(reinterpret_cast<uintptr_t>(map), kLargePage));
    m_regions.push_back({map, mapSize, start, usable});
    Enter(m_regions.size() - 1);
    // Only advice: where large pages are not to be had, the arena works with small ones.
    (void)madvise(start, usable, MADV_HUGEPAGE);
    m_nextRegion = usable <= SIZE_MAX / 4 ? 2 * usable : usable;
}

}  // namespace upd::cache
