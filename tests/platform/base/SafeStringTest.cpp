/*
 * Checks the bounded string copies by their return codes and by the bytes left behind: a copy that
 * does not fit, or whose source is null, reports an error and leaves an empty string in a
 * destination that has room.
 */
#include "platform/base/SafeString.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

namespace {

TEST(SafeString, BoundedCopies) {
    struct Case {
        size_t room;
        const char* src;
        size_t count;  // 0: strcpy_s
        int expected;
        const char* result;
    };
    // Room includes the terminator: 20 letters fit in 21 bytes but give ERANGE in 20, and 4
    // counted characters need 5 bytes.
    const Case cases[] = {
        {21, "ABCDEFGHIJKLMNOPQRST", 0, 0, "ABCDEFGHIJKLMNOPQRST"},
        {20, "ABCDEFGHIJKLMNOPQRST", 0, ERANGE, ""},
        {1, "", 0, 0, ""},
        {8, nullptr, 0, EINVAL, ""},
        {8, "abcdefghij", 3, 0, "abc"},
        {8, "ab", 5, 0, "ab"},
        {4, "abcdef", 4, ERANGE, ""},
        {4, nullptr, 2, EINVAL, ""},
    };
    for (const Case& c : cases) {
        char buf[32];
        // The fill makes a write at buf[room] visible; room must stay below 32.
        std::memset(buf, 'x', sizeof buf);
        const int rc =
            c.count == 0 ? strcpy_s(buf, c.room, c.src) : strncpy_s(buf, c.room, c.src, c.count);
        EXPECT_EQ(rc, c.expected) << (c.src ? c.src : "null") << " room " << c.room;
        EXPECT_STREQ(buf, c.result);
        EXPECT_EQ(buf[c.room], 'x') << "wrote past the room";
    }
}

TEST(SafeString, NullDestinationAndArrays) {
    EXPECT_EQ(strcpy_s(nullptr, 10, "a"), EINVAL);
    char b[1] = {'x'};
    EXPECT_EQ(strcpy_s(b, 0, "a"), EINVAL);
    EXPECT_EQ(b[0], 'x');
    char arr[4];
    EXPECT_EQ(strcpy_s(arr, "abc"), 0);
    EXPECT_EQ(strcpy_s(arr, "abcd"), ERANGE);
    EXPECT_STREQ(arr, "");
}

}  // namespace
