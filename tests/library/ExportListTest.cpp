// The library's export surface is the checked-in list src/exports.txt, name for name: a change to
// what the library exports shows up here until the list is changed with it. The programs linked
// with the library use its one log and define no copy of it themselves.
#include <cxxabi.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/Process.h"
#include "tests/support/TreePaths.h"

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

// The demangled form of every exported name at once (in process: c++filt once per name would
// take minutes for the whole surface). A name that is not mangled stays as it is.
std::string DemangledInProcess(const std::string& name) {
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> text(
        abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status), &std::free);
    return status == 0 && text ? std::string(text.get()) : name;
}

// Whether a demangled name belongs to the standard library, Boost or SOCI: the name itself (after
// "vtable for " and its kin), or a function template's instance with its return type in front.
bool NamesThirdPartyEntity(const std::string& demangled) {
    static const std::regex kSpecial(
        "^((construction vtable|vtable|VTT|typeinfo name|typeinfo|guard variable|"
        "(non-)?virtual thunk) (for|to) )+");
    static const std::regex kOwner("^(?:[^(<]*\\s)?(std|boost|soci)::");
    const std::string entity = std::regex_replace(demangled, kSpecial, "");
    return std::regex_search(entity, kOwner);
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

// No exported name carries a type or name of Boost.Asio (an exported member taking a socket would
// tie every caller to the library's copy of Boost), and none is an entity of the standard library,
// Boost or SOCI. Checked on the built library, so a change that exports one fails here even while
// the list is updated with it.
TEST(ExportList, NoExportedNameCarriesAThirdPartyLibrary) {
    const std::set<std::string> exported = ExportedNames();
    ASSERT_FALSE(exported.empty());
    std::string offending;
    for (const auto& name : exported) {
        const std::string demangled = DemangledInProcess(name);
        if (demangled.find("boost::asio") != std::string::npos ||
            demangled.find("asio_") != std::string::npos || NamesThirdPartyEntity(demangled)) {
            offending += "  " + name + "  (" + demangled + ")\n";
        }
    }
    EXPECT_TRUE(offending.empty()) << "Exported names of a third-party library:\n" << offending;
}

TEST(ExportList, TheThirdPartyCheckKnowsItsCases) {
    struct Case {
        const char* demangled;
        bool thirdParty;
    };
    const Case cases[] = {
        {"std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> >::size() "
         "const",
         true},
        {"vtable for boost::system::error_category", true},
        {"typeinfo name for soci::session", true},
        {"void std::sort<int*>(int*, int*)", true},
        {"CQdNetwork::GetPeerName[abi:cxx11]() const", false},
        {"QDUpdateCache::GetINIInfo(UpdatesAtCache*, std::__cxx11::basic_string<char, "
         "std::char_traits<char>, std::allocator<char> >)",
         false},
        {"typeinfo for CNMessageBase", false},
        {"OSTypesInfo", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NamesThirdPartyEntity(c.demangled), c.thirdParty) << c.demangled;
    }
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

// The names a program defines strongly (functions and data, not the weak copies of inline
// functions), demangled.
std::vector<std::string> DefinedNames(const std::string& program) {
    const auto r = testsupport::RunCommand({"nm", "-C", "--defined-only", program});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    std::vector<std::string> names;
    std::istringstream lines(r.output);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string address, type;
        if (!(fields >> address >> type) || type.size() != 1 ||
            std::string("TtDdBbRr").find(type[0]) == std::string::npos)
            continue;
        std::string name;
        std::getline(fields >> std::ws, name);
        names.push_back(name);
    }
    return names;
}

// A program linked with the shared library writes through the library's log, whose state is the
// process's one: the default log file and the sinks, among them the one that keeps the program's
// console free of log lines. A static part the program links besides the library must reach the
// log through the library's exported names; one that calls a name the library keeps to itself
// pulls a second copy of the logger into the program, whose exported names then take over the
// library's own calls, and every line the library logs goes past those sinks to standard error.
TEST(ExportList, TheProgramsUseTheLibrarysOneLog) {
    if (UPD_PROGRAMS_LINK_STATIC)
        GTEST_SKIP() << "the programs of this build link the library's static parts, by design";
    static const std::regex kLogName(
        "^(?:(?:guard variable|vtable|typeinfo|typeinfo name) for )?"
        "(?:platform::log::|EvDebug|ThLvlEvDebugFileInstance)");
    for (const std::string& program : {std::string(UPD_HOST_BIN), std::string(UPD_PEER_BIN)}) {
        SCOPED_TRACE(program);
        const std::vector<std::string> names = DefinedNames(program);
        ASSERT_FALSE(names.empty());
        std::string copied;
        for (const std::string& name : names)
            if (std::regex_search(name, kLogName))
                copied += "  " + name + "\n";
        EXPECT_TRUE(copied.empty()) << "The program holds a copy of the library's log:\n" << copied;
    }
}

}  // namespace
