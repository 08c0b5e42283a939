// The library's export surface is the checked-in list src/exports.txt, name for name: a change to
// what the library exports shows up here until the list is changed with it.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "UpdTestPaths.h"
#include "tests/support/Process.h"

namespace {

const std::string kLibrary = std::string(UPD_BINARY_DIR) + "/src/libupdatepatches.so";
const std::string kList = std::string(UPD_SOURCE_DIR) + "/src/exports.txt";

// Symbols the toolchain adds to every shared object it builds: the sanitizers' per-global
// indicators and the linker's section bounds. They are not part of the library's surface.
bool IsToolchainSymbol(const std::string& name) {
    for (const char* prefix : {"__odr_asan", "___asan", "__asan", "__ubsan", "__sanitizer"}) {
        if (name.rfind(prefix, 0) == 0)
            return true;
    }
    return name == "_init" || name == "_fini" || name == "_edata" || name == "_end" ||
           name == "__bss_start";
}

std::set<std::string> ListedNames() {
    std::set<std::string> names;
    std::ifstream in(kList);
    EXPECT_TRUE(in) << "cannot read " << kList;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        EXPECT_TRUE(names.insert(line).second) << line << " is listed twice";
    }
    return names;
}

std::set<std::string> ExportedNames() {
    std::set<std::string> names;
    const auto r = testsupport::RunCommand({"nm", "-D", "--defined-only", kLibrary});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    std::istringstream lines(r.output);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string address, type, name;
        if (!(fields >> address >> type >> name))
            continue;
        name = name.substr(0, name.find('@'));
        if (!IsToolchainSymbol(name))
            names.insert(name);
    }
    return names;
}

std::string Demangled(const std::string& name) {
    const auto r = testsupport::RunCommand({"c++filt", name});
    return r.exitCode == 0 && !r.output.empty() ? r.output.substr(0, r.output.size() - 1) : name;
}

TEST(ExportList, TheLibraryExportsExactlyTheListedNames) {
    const std::set<std::string> listed = ListedNames();
    const std::set<std::string> exported = ExportedNames();
    ASSERT_FALSE(exported.empty());
    std::string added, removed;
    for (const auto& name : exported) {
        if (!listed.count(name))
            added += "  + " + name + "  (" + Demangled(name) + ")\n";
    }
    for (const auto& name : listed) {
        if (!exported.count(name))
            removed += "  - " + name + "  (" + Demangled(name) + ")\n";
    }
    EXPECT_TRUE(added.empty() && removed.empty())
        << "The library's exports differ from src/exports.txt. If the change is meant, update the "
           "list (platform/base/Export.h says how).\n"
        << (added.empty() ? "" : "Exported but not listed:\n" + added)
        << (removed.empty() ? "" : "Listed but not exported:\n" + removed);
}

TEST(ExportList, TheListIsSortedAndNamesNoThirdPartyLibrary) {
    std::ifstream in(kList);
    std::string line, previous;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        EXPECT_LT(previous, line) << "src/exports.txt is not sorted at " << line;
        previous = line;
        for (const char* prefix : {"_ZNSt", "_ZSt", "_ZN5boost", "_ZN4soci", "_ZNK5boost"}) {
            EXPECT_NE(line.rfind(prefix, 0), 0u) << line;
        }
        // Boost.Asio's customisation point objects live outside namespace boost.
        EXPECT_EQ(line.find("_fn15static_instance"), std::string::npos) << line;
    }
}

}  // namespace
