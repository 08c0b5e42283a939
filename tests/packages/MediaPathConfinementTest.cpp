// Relative paths from descriptions are confined below the media root.
#include <gtest/gtest.h>

#include <filesystem>

#include "src/packages/MediaPathConfinement.h"
#include "tests/support/TempDir.h"

namespace {

TEST(MediaPathConfinement, TableOfPaths) {
    testsupport::TempDir dir;
    const std::string root = (dir / "media").string();
    testsupport::WriteFile(dir / "media/Packages/Core/bin0.dll", "x");
    testsupport::WriteFile(dir / "secret.txt", "x");
    // The link leads from inside the root to the temporary folder above it, so "escape\secret.txt"
    // reaches an existing outside file without any ".." in its text.
    std::filesystem::create_directory_symlink(dir.path(), dir / "media/escape");
    struct Case {
        const char* relative;
        bool allowed;
    };
    // Backslashes count as separators: "Packages\..\..\secret.txt" steps down once and up twice,
    // ending beside the root. A file that does not exist yet is still allowed, while "" and ".",
    // which name no file below the root, are refused.
    const Case cases[] = {
        {"Packages\\Core\\bin0.dll", true},
        {"Packages/Core/bin0.dll", true},
        {"Packages\\New\\not-yet.dll", true},
        {".\\Packages\\Core\\bin0.dll", true},
        {"..\\secret.txt", false},
        {"Packages\\..\\..\\secret.txt", false},
        {"/etc/passwd", false},
        {"\\etc\\passwd", false},
        {"C:\\Windows\\win.ini", false},
        {"", false},
        {".", false},
        {"escape\\secret.txt", false},
    };
    for (const Case& c : cases) {
        std::string full;
        std::string why;
        EXPECT_EQ(packages::ConfineToMediaRoot(root, c.relative, full, why), c.allowed)
            << c.relative << ": " << why;
        if (c.allowed) {
            // Searching from position 0 makes this a prefix test.
            EXPECT_EQ(full.rfind(root + "/", 0), 0u) << full;
        }
    }
}

}  // namespace
