// The include direction of the folders: a file of platform/<area> or src/<subsystem> may include
// only files of its own folder or of folders built before it (platform areas, then subsystems in
// the order of UPD_SUBSYSTEMS). The link-layering test sees a lower library that calls a higher
// one; this one also sees a lower folder that only includes a higher one's header (an inline
// function, a type, a stale include), which links fine but still ties the layers together. A file
// belongs to the longest folder of the order that holds it (src/layout/convert before src/layout);
// files directly under src/ build the shared library above every folder and are not checked.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/support/TreePaths.h"

namespace {

namespace fs = std::filesystem;

// One include line that points from a folder to a later one.
struct UpwardInclude {
    std::string file;  // the including file, relative to the source tree
    int line = 0;
    std::string included;
    std::string from;  // the folder of the including file
    std::string to;    // the folder of the included file
};

// The folders in build order, one a line, as CMake wrote them ("platform/base", "src/shared", ...).
std::vector<std::string> BuildOrder() {
    const std::string list = std::string(UPD_BINARY_DIR) + "/tests/library/folders.txt";
    std::vector<std::string> folders;
    std::ifstream in(list);
    EXPECT_TRUE(in) << "cannot read " << list;
    std::string folder;
    while (in >> folder) folders.push_back(folder);
    return folders;
}

// The place in `order` of the longest folder holding `path`; none when no folder of the order does.
std::optional<std::size_t> FolderOf(const std::vector<std::string>& order, std::string_view path) {
    std::optional<std::size_t> best;
    for (std::size_t i = 0; i < order.size(); ++i) {
        const std::string& folder = order[i];
        if (path.size() > folder.size() && path[folder.size()] == '/' &&
            path.compare(0, folder.size(), folder) == 0 &&
            (!best || folder.size() > order[*best].size()))
            best = i;
    }
    return best;
}

// The file an include line names in quotes (`#include "src/x/y.h"`); empty for any other line.
std::string QuotedInclude(std::string_view line) {
    std::size_t at = line.find_first_not_of(" \t");
    if (at == std::string::npos || line[at] != '#')
        return "";
    at = line.find_first_not_of(" \t", at + 1);
    const std::string_view kInclude = "include";
    if (at == std::string::npos || line.compare(at, kInclude.size(), kInclude) != 0)
        return "";
    at = line.find_first_not_of(" \t", at + kInclude.size());
    if (at == std::string::npos || line[at] != '"')
        return "";
    const std::size_t end = line.find('"', at + 1);
    return end == std::string::npos ? "" : std::string(line.substr(at + 1, end - at - 1));
}

// The include lines of one file's text that name a file of a later folder than `file`'s own.
std::vector<UpwardInclude> UpwardIncludesOf(const std::vector<std::string>& order,
                                            const std::string& file, std::string_view text) {
    std::vector<UpwardInclude> found;
    const std::optional<std::size_t> from = FolderOf(order, file);
    if (!from)
        return found;
    int number = 1;
    for (std::size_t start = 0; start < text.size(); ++number) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        const std::string_view line = text.substr(start, end - start);
        start = end + 1;
        if (line.find('#') == std::string_view::npos)
            continue;
        const std::string included = QuotedInclude(line);
        const std::optional<std::size_t> to = FolderOf(order, included);
        if (to && *to > *from)
            found.push_back({file, number, included, order[*from], order[*to]});
    }
    return found;
}

// The top-level folders of src/ that come back in the build order after another folder came
// between: a folder holding two layers apart.
std::vector<std::string> FoldersComingBack(const std::vector<std::string>& order) {
    std::vector<std::string> tops;  // the top-level folder of each src/ entry, in order
    for (const std::string& folder : order)
        if (folder.rfind("src/", 0) == 0)
            tops.push_back(folder.substr(0, folder.find('/', 4)));
    std::vector<std::string> back;
    for (std::size_t i = 1; i < tops.size(); ++i) {
        if (tops[i] == tops[i - 1])
            continue;
        for (std::size_t j = 0; j + 1 < i; ++j) {
            if (tops[j] == tops[i]) {
                back.push_back(tops[i]);
                break;
            }
        }
    }
    return back;
}

// Every upward include line of the source files below platform/ and src/ of the source tree.
std::vector<UpwardInclude> UpwardIncludesInTree(const std::vector<std::string>& order) {
    std::vector<UpwardInclude> found;
    const fs::path root(UPD_SOURCE_DIR);
    for (const char* top : {"platform", "src"}) {
        for (const auto& entry : fs::recursive_directory_iterator(root / top)) {
            const std::string extension = entry.path().extension().string();
            if (!entry.is_regular_file() || (extension != ".h" && extension != ".cpp"))
                continue;
            std::ifstream in(entry.path(), std::ios::binary);
            EXPECT_TRUE(in) << "cannot read " << entry.path();
            std::ostringstream text;
            text << in.rdbuf();
            const std::string file = entry.path().lexically_relative(root).generic_string();
            for (UpwardInclude& up : UpwardIncludesOf(order, file, text.str()))
                found.push_back(std::move(up));
        }
    }
    return found;
}

TEST(IncludeLayering, FindsAnIncludeOfALaterFolderAndNothingElse) {
    const std::vector<std::string> order = {"platform/base", "src/shared", "src/read", "src/layout",
                                            "src/layout/convert"};
    struct Case {
        const char* file;
        const char* include;
        bool upward;
    };
    const Case cases[] = {
        {"src/shared/a.cpp", "src/layout/b.h", true},
        {"src/shared/a.cpp", "src/layout/convert/b.h", true},
        {"platform/base/a.h", "src/shared/b.h", true},
        {"src/layout/a.cpp", "src/layout/convert/b.h", true},
        {"src/layout/convert/a.cpp", "src/layout/b.h", false},
        {"src/layout/a.cpp", "src/read/b.h", false},
        {"src/read/a.cpp", "src/read/b.h", false},
        {"src/readme/a.cpp", "src/layout/b.h", false},  // no folder of the order holds it
        {"src/LibraryInfo.cpp", "src/layout/b.h", false},
        {"src/shared/a.cpp", "gtest/gtest.h", false},
    };
    for (const Case& c : cases) {
        const std::string text = "// " + std::string(c.include) +
                                 "\n#include <vector>\n#  include \"" + c.include + "\"  // why\n";
        const std::vector<UpwardInclude> found = UpwardIncludesOf(order, c.file, text);
        ASSERT_EQ(found.size(), c.upward ? 1u : 0u) << c.file << " including " << c.include;
        if (c.upward) {
            EXPECT_EQ(found[0].line, 3);
            EXPECT_EQ(found[0].included, c.include);
        }
    }
}

TEST(IncludeLayering, NoFolderIncludesALaterOne) {
    const std::vector<std::string> order = BuildOrder();
    ASSERT_GT(order.size(), 20u);
    std::string report;
    for (const UpwardInclude& up : UpwardIncludesInTree(order))
        report += "  " + up.file + ":" + std::to_string(up.line) + " (" + up.from + " -> " + up.to +
                  "): " + up.included + "\n";
    EXPECT_TRUE(report.empty())
        << "These include lines name a file of a folder built after the including one (the code "
           "goes to the higher folder, or the lower one reaches it through a hook registered at "
           "load):\n"
        << report;
}

// One layer per folder: the entries of one top-level folder of src/ follow each other in the
// build order, so that no other folder sits between two layers of it.
TEST(IncludeLayering, FindsAFolderHoldingTwoLayersApart) {
    EXPECT_EQ(FoldersComingBack({"platform/base", "src/shared", "src/layout/read", "src/download",
                                 "src/layout", "src/layout/convert", "src/requests"}),
              std::vector<std::string>{"src/layout"});
    EXPECT_TRUE(FoldersComingBack({"platform/base", "src/shared", "src/read", "src/layout",
                                   "src/layout/convert", "src/requests"})
                    .empty());
}

TEST(IncludeLayering, EachTopLevelFolderOfSrcIsOneBandOfTheOrder) {
    const std::vector<std::string> order = BuildOrder();
    ASSERT_GT(order.size(), 20u);
    EXPECT_EQ(FoldersComingBack(order), std::vector<std::string>{});
}

}  // namespace
