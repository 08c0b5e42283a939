#include "src/cache/compare/PageArena.h"

#include <sys/mman.h>

#include <cstdint>

namespace upd::cache {

namespace {

constexpr size_t kLargePage = size_t{2} << 20;

}  // namespace

PageArena::PageArena(size_t bytes) {
    if (bytes == 0 || bytes > SIZE_MAX - kLargePage) {
        return;
    }
    // One large page more, so that the usable part can start on a large-page boundary.
    const size_t mapSize = bytes + kLargePage;
    void* map = mmap(nullptr, mapSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED) {
        return;
    }
    m_map = map;
    m_mapSize = mapSize;
    const uintptr_t start = reinterpret_cast<uintptr_t>(map);
    const uintptr_t aligned = (start + kLargePage - 1) & ~(uintptr_t{kLargePage} - 1);
    m_data = reinterpret_cast<void*>(aligned);
    m_size = mapSize - (aligned - start);
    // Only advice: where large pages are not to be had, the arena works with small ones.
    (void)madvise(m_data, m_size, MADV_HUGEPAGE);
}

PageArena::~PageArena() {
    if (m_map != nullptr) {
        munmap(m_map, m_mapSize);
    }
}

}  // namespace upd::cache
