// The working memory of long list comparisons: mapped on demand, aligned as asked and for large
// pages, growing by further regions, handed out again after a reset without new mappings, handed
// back to the system when it goes, and refusing sizes it cannot map with std::bad_alloc.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <new>
#include <string>
#include <vector>

#include "src/cache/compare/PageArena.h"

using upd::cache::PageArena;

namespace {

// Whether the process maps the address, as the kernel lists its mappings.
bool Mapped(const void* address) {
    const uintptr_t at = reinterpret_cast<uintptr_t>(address);
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        const size_t dash = line.find('-');
        const uintptr_t from = std::stoull(line.substr(0, dash), nullptr, 16);
        const uintptr_t to = std::stoull(line.substr(dash + 1), nullptr, 16);
        if (at >= from && at < to)
            return true;
    }
    return false;
}

}  // namespace

TEST(PageArena, RefusedSizesThrowBadAlloc) {
    PageArena arena(0);
    for (const size_t bytes : {SIZE_MAX, SIZE_MAX / 2}) {
        EXPECT_THROW(arena.Allocate(bytes, 8), std::bad_alloc) << bytes;
    }
    EXPECT_THROW(arena.Allocate(16, size_t{4} << 20), std::bad_alloc);
    // A refusal leaves the arena usable.
    EXPECT_NE(arena.Allocate(16, 8), nullptr);
}

TEST(PageArena, MapsWritableAlignedMemoryUntilItGoes) {
    const void* first = nullptr;
    const void* grown = nullptr;
    {
        const size_t region = (size_t{3} << 20) + 5;
        PageArena arena(region);
        char* a = static_cast<char*>(arena.Allocate(5, 1));
        char* b = static_cast<char*>(arena.Allocate(24, 8));
        char* c = static_cast<char*>(arena.Allocate(4096, 4096));
        // The first region starts on a large-page boundary; later pieces follow in order.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % (size_t{2} << 20), 0u);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % 8, 0u);
        EXPECT_GE(b, a + 5);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(c) % 4096, 0u);
        EXPECT_GE(c, b + 24);
        // More than the first region holds: a further region, the earlier pieces kept.
        char* big = static_cast<char*>(arena.Allocate(2 * region, 64));
        std::memset(a, 'a', 5);
        std::memset(b, 'b', 24);
        std::memset(c, 'c', 4096);
        big[0] = 'x';
        big[2 * region - 1] = 'z';
        EXPECT_EQ(a[4], 'a');
        EXPECT_EQ(b[23], 'b');
        EXPECT_EQ(c[4095], 'c');
        EXPECT_EQ(big[0], 'x');
        EXPECT_EQ(big[2 * region - 1], 'z');
        first = a;
        grown = big;
        EXPECT_TRUE(Mapped(first));
        EXPECT_TRUE(Mapped(grown));
    }
    EXPECT_FALSE(Mapped(first));
    EXPECT_FALSE(Mapped(grown));
}

TEST(PageArena, ResetHandsTheSameMemoryOutAgain) {
    PageArena arena;
    arena.Expect(size_t{4} << 20);
    std::vector<char*> first;
    // The first region (4 MiB) and a second one, each written through.
    for (const size_t bytes : {size_t{1} << 20, size_t{2} << 20, size_t{3} << 20}) {
        char* at = static_cast<char*>(arena.Allocate(bytes, 64));
        std::memset(at, 'a', bytes);
        first.push_back(at);
    }
    EXPECT_GE(first[1], first[0] + (size_t{1} << 20));
    EXPECT_TRUE(first[2] < first[0] || first[2] >= first[0] + (size_t{4} << 20));
    for (int round = 0; round < 2; ++round) {
        arena.Reset();
        std::vector<char*> again;
        for (const size_t bytes : {size_t{1} << 20, size_t{2} << 20, size_t{3} << 20}) {
            char* at = static_cast<char*>(arena.Allocate(bytes, 64));
            // Whatever the system did with the pages meanwhile, they are writable.
            std::memset(at, 'b', bytes);
            EXPECT_EQ(at[bytes - 1], 'b');
            again.push_back(at);
        }
        EXPECT_EQ(again, first) << round;
    }
}
