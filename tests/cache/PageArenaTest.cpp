// The working memory of long list comparisons: mapped on demand, aligned for large pages, handed
// back to the system when it goes, and empty rather than failing when the system refuses.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>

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

TEST(PageArena, RefusedSizesGiveAnEmptyArena) {
    for (const size_t bytes : {size_t{0}, SIZE_MAX, SIZE_MAX / 2}) {
        const PageArena arena(bytes);
        EXPECT_EQ(arena.Data(), nullptr) << bytes;
        EXPECT_EQ(arena.Size(), 0u) << bytes;
    }
}

TEST(PageArena, MapsWritableLargePageAlignedMemoryUntilItGoes) {
    const void* data = nullptr;
    {
        const size_t bytes = (size_t{3} << 20) + 5;
        const PageArena arena(bytes);
        ASSERT_NE(arena.Data(), nullptr);
        EXPECT_GE(arena.Size(), bytes);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(arena.Data()) % (size_t{2} << 20), 0u);
        char* bytesAt = static_cast<char*>(arena.Data());
        std::memset(bytesAt, 'a', 16);
        bytesAt[arena.Size() - 1] = 'z';
        EXPECT_EQ(bytesAt[0], 'a');
        EXPECT_EQ(bytesAt[arena.Size() - 1], 'z');
        data = arena.Data();
        EXPECT_TRUE(Mapped(data));
    }
    EXPECT_FALSE(Mapped(data));
}
