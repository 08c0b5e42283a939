// The link direction of the static libraries: a library may use only the libraries built before it
// (platform areas, then subsystems in the order of UPD_SUBSYSTEMS). A symbol that a library refers
// to but that only a later library defines is an upward reference: the lower layer would need the
// higher one to link. The check reads every library's symbol table with nm, in build order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <fstream>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "tests/support/Process.h"
#include "tests/support/TreePaths.h"

namespace {

// One static library: its name in the build order and its symbol table as `nm -g -P` prints it.
struct Layer {
    std::string name;
    std::string nmOutput;
};

struct UpwardReference {
    std::string symbol;
    std::string from;  // the library that refers to it
    std::string to;    // the first later library that defines it
};

using SymbolSet = std::unordered_set<std::string_view>;

// The defined and referenced global symbols of one `nm -g -P` listing ("name type value size" a
// line, with a heading line per archive member). A symbol that one object refers to and another
// object of the same library defines is the library's own. The views point into `nmOutput`.
void ReadSymbols(std::string_view nmOutput, SymbolSet& defined, SymbolSet& referenced) {
    while (!nmOutput.empty()) {
        const std::size_t end = std::min(nmOutput.find('\n'), nmOutput.size());
        const std::string_view line = nmOutput.substr(0, end);
        nmOutput.remove_prefix(std::min(end + 1, nmOutput.size()));
        const std::size_t space = line.find(' ');
        if (space == std::string_view::npos || space + 1 >= line.size())
            continue;  // an archive member's heading, or a blank line
        const std::string_view name = line.substr(0, space);
        const char type = line[space + 1];
        if (type == 'U')
            referenced.insert(name);
        else if (type != 'w' && type != 'v')  // weak references define nothing
            defined.insert(name);
    }
}

// Every symbol referenced in a layer, defined in none of the layers up to and including it and
// defined in a later one. Symbols that no layer defines (the C and C++ libraries, third-party
// libraries) are not the layers' business.
std::vector<UpwardReference> FindUpwardReferences(const std::vector<Layer>& layers) {
    std::vector<SymbolSet> defined(layers.size());
    std::vector<SymbolSet> referenced(layers.size());
    for (std::size_t i = 0; i < layers.size(); ++i)
        ReadSymbols(layers[i].nmOutput, defined[i], referenced[i]);
    std::vector<UpwardReference> found;
    for (std::size_t i = 0; i < layers.size(); ++i) {
        for (const std::string_view symbol : referenced[i]) {
            bool below = false;
            for (std::size_t j = 0; j <= i && !below; ++j) below = defined[j].count(symbol) != 0;
            for (std::size_t j = i + 1; j < layers.size() && !below; ++j) {
                if (defined[j].count(symbol)) {
                    found.push_back({std::string(symbol), layers[i].name, layers[j].name});
                    break;
                }
            }
        }
    }
    return found;
}

std::string Demangled(const std::string& name) {
    const auto r = testsupport::RunCommand({"c++filt", name});
    return r.exitCode == 0 && !r.output.empty() ? r.output.substr(0, r.output.size() - 1) : name;
}

// The libraries in build order, "name path" a line, as CMake wrote them.
std::vector<std::pair<std::string, std::string>> BuildOrder() {
    const std::string list = std::string(UPD_BINARY_DIR) + "/tests/library/layers.txt";
    std::vector<std::pair<std::string, std::string>> libraries;
    std::ifstream in(list);
    EXPECT_TRUE(in) << "cannot read " << list;
    std::string name, path;
    while (in >> name >> path) libraries.emplace_back(name, path);
    return libraries;
}

TEST(Layering, FindsAReferenceToALaterLibraryAndNothingElse) {
    const std::vector<Layer> layers = {
        {"base",
         "base.a[a.o]:\n_Z4basev T 0 10\nmalloc U\n_Z3topv U\n_Z4selfv U\n"
         "base.a[b.o]:\n_Z4selfv T 0 4\n_Z4weakv w\n"},
        {"middle", "middle.a[c.o]:\n_Z6middlev T 0 8\n_Z4basev U\n_Z4weakv W 0 2\n"},
        {"top", "top.a[d.o]:\n_Z3topv T 0 8\n_Z6middlev U\n_Z4basev U\n"},
    };
    const std::vector<UpwardReference> found = FindUpwardReferences(layers);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].symbol, "_Z3topv");
    EXPECT_EQ(found[0].from, "base");
    EXPECT_EQ(found[0].to, "top");
}

TEST(Layering, NoLibraryRefersToALaterOne) {
    const auto libraries = BuildOrder();
    ASSERT_GT(libraries.size(), 10u);
    std::vector<std::vector<std::string>> commands;
    for (const auto& library : libraries) commands.push_back({"nm", "-g", "-P", library.second});
    const std::vector<testsupport::CommandResult> results = testsupport::RunCommands(commands);
    std::vector<Layer> layers;
    for (std::size_t i = 0; i < libraries.size(); ++i) {
        ASSERT_EQ(results[i].exitCode, 0) << libraries[i].second << ": " << results[i].output;
        layers.push_back({libraries[i].first, results[i].output});
    }
    std::string report;
    for (const UpwardReference& up : FindUpwardReferences(layers))
        report += "  " + up.from + " -> " + up.to + ": " + Demangled(up.symbol) + "\n";
    EXPECT_TRUE(report.empty())
        << "These symbols are referred to in a library and defined only in a later one (DESIGN.md "
           "section 2: the body goes to the higher layer, or the lower one reaches it through a "
           "hook registered at load):\n"
        << report;
}

}  // namespace
