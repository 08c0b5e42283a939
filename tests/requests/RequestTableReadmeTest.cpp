// README.md's table of where each request is handled, against the dispatcher's own tables: every
// row the dispatcher holds has exactly one line there with its id and name, every line there is a
// row, and the file a line names defines the function it names. A handler added, moved or renamed
// without its line fails here.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "src/requests/RequestDispatch.h"
#include "tests/support/TreePaths.h"

namespace {

// One line of the table: | Kind | Id | Message | Handled by | In |
struct TableLine {
    std::string kind;
    std::string id;
    std::string message;
    std::string function;
    std::string file;
};

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A cell without its surrounding blanks and backquotes.
std::string Cell(std::string text) {
    const auto keep = [](char c) { return c != ' ' && c != '`'; };
    while (!text.empty() && !keep(text.back())) text.pop_back();
    std::size_t start = 0;
    while (start < text.size() && !keep(text[start])) ++start;
    return text.substr(start);
}

// The lines of the table under "## Where a request is handled", heading and rule left out.
std::vector<TableLine> ReadRequestTable(const std::string& readme) {
    std::vector<TableLine> lines;
    std::istringstream in(readme);
    std::string line;
    bool inSection = false;
    while (std::getline(in, line)) {
        if (line.rfind("## ", 0) == 0) {
            inSection = line == "## Where a request is handled";
            continue;
        }
        if (!inSection || line.rfind("| ", 0) != 0 || line.rfind("| Kind ", 0) == 0)
            continue;
        std::vector<std::string> cells;
        std::size_t from = 1;
        for (std::size_t bar = line.find('|', from); bar != std::string::npos;
             bar = line.find('|', from)) {
            cells.push_back(Cell(line.substr(from, bar - from)));
            from = bar + 1;
        }
        if (cells.size() != 5) {
            ADD_FAILURE() << "README request table line without five cells: " << line;
            continue;
        }
        lines.push_back({cells[0], cells[1], cells[2], cells[3], cells[4]});
    }
    return lines;
}

std::string Hex(uint32_t id) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(id));
    return text;
}

// Whether `source` holds a definition of `function`: the name followed by its parameter list and
// then a body, not a semicolon.
bool Defines(const std::string& source, const std::string& function) {
    const std::string call = function + "(";
    for (std::size_t at = source.find(call); at != std::string::npos;
         at = source.find(call, at + 1)) {
        const bool startsName =
            at == 0 || !(std::isalnum(static_cast<unsigned char>(source[at - 1])) ||
                         source[at - 1] == '_' || source[at - 1] == ':' || source[at - 1] == '.');
        const std::size_t end = source.find_first_of(";{", at);
        if (startsName && end != std::string::npos && source[end] == '{')
            return true;
    }
    return false;
}

TEST(RequestTableReadmeTest, EveryDispatcherRowHasOneLineAndEveryLineIsARow) {
    const std::string readme = ReadFile(std::string(UPD_SOURCE_DIR) + "/README.md");
    ASSERT_FALSE(readme.empty());
    const std::vector<TableLine> table = ReadRequestTable(readme);
    ASSERT_FALSE(table.empty()) << "README.md has no request table";

    // kind and id -> message name, from the dispatcher's tables
    std::map<std::pair<std::string, std::string>, std::string> rows;
    for (const auto& row : upd::requests::XdrRequestRows()) rows[{"XDR", Hex(row.type)}] = row.name;
    for (const auto& row : upd::requests::XmlRequestRows()) rows[{"XML", Hex(row.tag)}] = row.name;

    std::map<std::pair<std::string, std::string>, int> seen;
    for (const TableLine& line : table) {
        const auto key = std::make_pair(line.kind, line.id);
        const auto row = rows.find(key);
        if (row == rows.end()) {
            ADD_FAILURE() << "README names " << line.kind << " " << line.id << " (" << line.message
                          << "), which the dispatcher does not register";
            continue;
        }
        EXPECT_EQ(line.message, row->second) << line.kind << " " << line.id;
        ++seen[key];
    }
    for (const auto& [key, name] : rows)
        EXPECT_EQ(seen[key], 1) << key.first << " " << key.second << " (" << name
                                << ") should have exactly one line in README.md's request table";
}

TEST(RequestTableReadmeTest, EachLineNamesTheFileThatDefinesItsHandler) {
    const std::vector<TableLine> table =
        ReadRequestTable(ReadFile(std::string(UPD_SOURCE_DIR) + "/README.md"));
    ASSERT_FALSE(table.empty());
    for (const TableLine& line : table) {
        const std::string source = ReadFile(std::string(UPD_SOURCE_DIR) + "/" + line.file);
        ASSERT_FALSE(source.empty()) << line.file << " (" << line.message << ") does not exist";
        EXPECT_TRUE(Defines(source, line.function))
            << line.file << " does not define " << line.function << " (" << line.message << ")";
    }
}

// The definition check itself: a declaration or a call is not a definition.
TEST(RequestTableReadmeTest, DefinitionCheckTellsBodiesFromDeclarationsAndCalls) {
    EXPECT_TRUE(Defines("bool A::f(int x) const {\n}", "A::f"));
    EXPECT_FALSE(Defines("bool A::f(int x);", "A::f"));
    EXPECT_FALSE(Defines("bool g() { return s.f(); }", "f"));
    EXPECT_FALSE(Defines("bool g() { return B::A::f(); }", "A::f"));
    EXPECT_TRUE(Defines("bool f(int& y) {", "f"));
}

}  // namespace
