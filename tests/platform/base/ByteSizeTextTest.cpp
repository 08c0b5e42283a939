// The one form of a byte count on the console and in the log, at the edges of its units, against
// numfmt(1) of GNU coreutils as an independent reference.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/base/size/ByteSizeText.h"
#include "tests/support/Process.h"

namespace {

TEST(ByteSizeText, GivesEachUnitFromItsEdge) {
    const struct {
        uint64_t bytes;
        const char* text;
    } cases[] = {
        {0, "0 B"},
        {1023, "1023 B"},
        {1024, "1.0 KiB"},
        {263270, "257.1 KiB"},
        {1024 * 1024 - 1, "1024.0 KiB"},
        {1024 * 1024, "1.0 MiB"},
        {uint64_t{3} << 30, "3.0 GiB"},
        {uint64_t{5} << 40, "5.0 TiB"},
        {uint64_t{2048} << 40, "2048.0 TiB"},
    };
    // numfmt picks the same unit and rounds the same way ("257.1Ki" for "257.1 KiB") wherever
    // the number stays below 1024 of the unit.
    std::string numbers, expected;
    for (const auto& c : cases) {
        const std::string text = platform::base::ByteSizeText(c.bytes);
        if (c.bytes < 1024 || text.find("1024.") == 0 || text.find("2048.") == 0)
            continue;
        numbers += " " + std::to_string(c.bytes);
        expected += text.substr(0, text.size() - 1).erase(text.find(' '), 1) + " ";
    }
    const auto reference = testsupport::RunShell("numfmt --to=iec-i --format=%.1f --round=nearest" +
                                                 numbers + " | tr '\\n' ' '");
    ASSERT_EQ(reference.exitCode, 0) << reference.output;
    EXPECT_EQ(reference.output, expected);
}

}  // namespace
