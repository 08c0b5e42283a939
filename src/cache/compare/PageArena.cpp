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
        munmap(region.map, region.size);
    }
}

void* PageArena::Allocate(size_t bytes, size_t alignment) {
    if (bytes > SIZE_MAX / 4 || alignment == 0 || alignment > kLargePage) {
        throw std::bad_alloc();
    }
    uintptr_t at = RoundUp(reinterpret_cast<uintptr_t>(m_free), alignment);
    if (m_free == nullptr || at + bytes > reinterpret_cast<uintptr_t>(m_end)) {
        MapRegion(bytes);
        at = reinterpret_cast<uintptr_t>(m_free);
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
    m_regions.push_back({map, mapSize});
    const uintptr_t start = reinterpret_cast<uintptr_t>(map);
    m_free = reinterpret_cast<char*>(RoundUp(start, kLargePage));
    m_end = m_free + usable;
    // Only advice: where large pages are not to be had, the arena works with small ones.
    (void)madvise(m_free, usable, MADV_HUGEPAGE);
    m_nextRegion = usable <= SIZE_MAX / 4 ? 2 * usable : usable;
}

}  // namespace upd::cache
