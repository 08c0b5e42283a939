/*
 * Checks the overloads that search lists of texts, numbers and records, and those that release
 * what a list owns. The searches must get past null entries, and the ones on names ignore case
 * while the token search does not.
 */
#include "src/shared/text/ListHelpers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <list>
#include <vector>

namespace {

TEST(ListHelpers, MembershipTests) {
    char upper[] = "SP24A";
    const std::list<char*> names{nullptr, upper};
    EXPECT_TRUE(FindInList("sp24a", names));
    EXPECT_FALSE(FindInList("sp24", names));
    EXPECT_FALSE(FindInList(nullptr, names));

    PInfo named{1, upper};
    PInfo unnamed{1, nullptr};
    const std::vector<PInfo*> records{&unnamed, nullptr, &named};
    // The unnamed record and the null pointer come before the match, so both must be skipped
    // without being read.
    EXPECT_TRUE(FindInList("Sp24a", records));
    EXPECT_FALSE(FindInList("x", std::vector<PInfo*>{}));

    EXPECT_TRUE(FindInList(3, std::list<int>{1, 3}));
    EXPECT_FALSE(FindInList(2, std::vector<int>{1, 3}));

    // A token of the text equals an element exactly.
    EXPECT_TRUE(FindInList("win_a_1, linux_b_2", std::vector<std::string>{"linux_b_2"}));
    EXPECT_FALSE(FindInList("win_a_1", std::list<std::string>{"WIN_A_1"}));

    AppInfo first{-7, {}};
    AppInfo second{42, {}};
    const std::list<AppInfo*> apps{&first, &second};
    AppInfo* found = nullptr;
    EXPECT_TRUE(FindInList(-7, apps, found));
    EXPECT_EQ(found, &first);
    EXPECT_FALSE(FindInList(5, apps, found));
    // A failed search leaves the earlier result in `found`, so callers must go by the return
    // value.
    EXPECT_EQ(found, &first);
}

TEST(ListHelpers, FreeingOwnedLists) {
    // Names come from `strdup` because the call frees them. The records are on the stack: they are
    // not deleted, and the list keeps its size.
    PInfo a{1, strdup("a")};
    PInfo b{0, nullptr};
    std::list<PInfo*> records{&a, &b, nullptr};
    FreeElementsInList(records);
    EXPECT_EQ(a.name, nullptr);
    EXPECT_EQ(records.size(), 3u);

    PInfo package{1, strdup("pkg")};
    std::list<AppInfo*> apps{new AppInfo{1, {&package}}, nullptr};
    FreeElementsInList(apps);  // the sanitizer build checks that nothing leaks
    EXPECT_TRUE(apps.empty());
    EXPECT_EQ(package.name, nullptr);
}

}  // namespace
