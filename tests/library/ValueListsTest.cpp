// One list per kind of value: the job event ids, the XDR message ids, the download engine's
// statuses, the central server's client id and the baseline status names are each spelled in one
// header, and every other file names them by their constants. A raw value written beside the code
// that uses it is found here, in the code of platform/, src/, tools/, host/ and cli/ (comments
// and, for most numbers, string literals left out: a log text or an SQL statement may quote a
// value; an XDR id is no business of either, so it is looked for in strings too).
// The two programs and the code they share (host/, cli/, tools/peer) hold no database statement,
// in whatever case it is written, and no name of a setting the database library reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/TreePaths.h"

namespace {

namespace fs = std::filesystem;

// One file's code in two views, each the length of the file, with what is left out blanked
// (line breaks kept, so that an offset still finds its line).
struct CodeViews {
    std::string withoutComments;            // comments blanked
    std::string withoutCommentsAndStrings;  // comments and string and character literals blanked
};

bool IsWordChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
}

// Blanks [from, to) of `text`, keeping line breaks.
void Blank(std::string& text, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to && i < text.size(); ++i)
        if (text[i] != '\n')
            text[i] = ' ';
}

// The end of the literal that starts at `at` (a quote, or the `"` of a raw string when `raw`).
std::size_t LiteralEnd(const std::string& code, std::size_t at, bool raw) {
    if (raw) {
        const std::size_t open = code.find('(', at);
        if (open == std::string::npos)
            return code.size();
        const std::string close = ")" + code.substr(at + 1, open - at - 1) + "\"";
        const std::size_t end = code.find(close, open);
        return end == std::string::npos ? code.size() : end + close.size();
    }
    const char quote = code[at];
    std::size_t i = at + 1;
    while (i < code.size() && code[i] != quote && code[i] != '\n') i += code[i] == '\\' ? 2 : 1;
    return std::min(i + 1, code.size());
}

CodeViews ViewsOf(const std::string& code) {
    CodeViews views{code, code};
    std::size_t i = code.find_first_of("/\"'");
    while (i < code.size()) {
        const char c = code[i];
        if (c == '/' && i + 1 < code.size() && (code[i + 1] == '/' || code[i + 1] == '*')) {
            const bool line = code[i + 1] == '/';
            std::size_t end = code.find(line ? "\n" : "*/", i + 2);
            end = end == std::string::npos ? code.size() : end + (line ? 0 : 2);
            Blank(views.withoutComments, i, end);
            Blank(views.withoutCommentsAndStrings, i, end);
            i = end;
        } else if (c == '"' || (c == '\'' && !(i > 0 && IsWordChar(code[i - 1])))) {
            // A quote after a word character is a digit separator (1'000), not a character.
            const bool raw = c == '"' && i > 0 && code[i - 1] == 'R' &&
                             !(i > 1 && IsWordChar(code[i - 2]) && code[i - 2] != '8' &&
                               code[i - 2] != 'u' && code[i - 2] != 'U' && code[i - 2] != 'L');
            const std::size_t end = LiteralEnd(code, i, raw);
            Blank(views.withoutCommentsAndStrings, i, end);
            i = end;
        } else {
            ++i;
        }
        i = std::min(code.find_first_of("/\"'", i), code.size());
    }
    return views;
}

// Offsets in `code` of hexadecimal literals that start with `prefix` (such as "0x44") and have
// `digits` hexadecimal digits after "0x" in all, as a whole word.
std::vector<std::size_t> HexLiterals(std::string_view code, std::string_view prefix,
                                     std::size_t digits) {
    std::vector<std::size_t> found;
    for (std::size_t at = code.find('0'); at != std::string_view::npos && at < code.size();
         at = code.find('0', at + 1)) {
        if ((at > 0 && IsWordChar(code[at - 1])) || at + prefix.size() > code.size())
            continue;
        bool same = true;
        for (std::size_t k = 1; k < prefix.size() && same; ++k)
            same = std::tolower(static_cast<unsigned char>(code[at + k])) ==
                   std::tolower(static_cast<unsigned char>(prefix[k]));
        if (!same)
            continue;
        std::size_t end = at + 2;
        while (end < code.size() && std::isxdigit(static_cast<unsigned char>(code[end]))) ++end;
        if (end - at - 2 == digits && (end == code.size() || !IsWordChar(code[end])))
            found.push_back(at);
    }
    return found;
}

// Offsets in `code` of `word` as a whole word, followed (blanks aside) by each of `then` in turn.
std::vector<std::size_t> Phrase(std::string_view code, std::string_view word,
                                const std::vector<std::string_view>& then) {
    std::vector<std::size_t> found;
    for (std::size_t at = code.find(word); at != std::string_view::npos;
         at = code.find(word, at + 1)) {
        if (at > 0 && IsWordChar(code[at - 1]))
            continue;
        std::size_t next = at + word.size();
        bool matches = true;
        for (const std::string_view piece : then) {
            while (next < code.size() && std::isspace(static_cast<unsigned char>(code[next])))
                ++next;
            matches = code.substr(next, piece.size()) == piece;
            if (!matches)
                break;
            next += piece.size();
        }
        // A match that ends in a word ends at the word's end ("= 2", not "= 22").
        if (matches &&
            (next >= code.size() || !IsWordChar(code[next - 1]) || !IsWordChar(code[next])))
            found.push_back(at);
    }
    return found;
}

// Offsets in `code` of message field accessors called with a number for the field's position
// (`GetInt(1, value)`) rather than the class's named position (`GetInt(Abort::kStatus, value)`).
std::vector<std::size_t> LiteralFieldPositions(std::string_view code) {
    static const char* const kAccessors[] = {"FieldAt",       "isSet",         "unset",
                                             "GetInt",        "GetIntOr",      "SetInt",
                                             "GetString",     "GetStringOr",   "PeekString",
                                             "SetString",     "GetPString",    "SetPString",
                                             "GetObject",     "SetObject",     "ResetObject",
                                             "GetObjectList", "SetObjectList", "MutableObjectList",
                                             "AppendObject",  "GetIntList",    "SetIntList",
                                             "AppendInt",     "GetStringList", "SetStringList",
                                             "AppendString"};
    std::vector<std::size_t> found;
    for (const char* accessor : kAccessors) {
        for (const std::size_t at : Phrase(code, accessor, {"("})) {
            std::size_t next = code.find('(', at) + 1;
            while (next < code.size() && std::isspace(static_cast<unsigned char>(code[next])))
                ++next;
            std::size_t end = next;
            while (end < code.size() && std::isdigit(static_cast<unsigned char>(code[end]))) ++end;
            while (end < code.size() && std::isspace(static_cast<unsigned char>(code[end]))) ++end;
            if (end > next && end < code.size() && (code[end] == ',' || code[end] == ')'))
                found.push_back(at);
        }
    }
    return found;
}

// A kind of value: how a raw one is found in a file's code, and the files that may spell it.
struct ValueKind {
    std::string name;
    std::set<std::string> lists;  // the one list, and files that are no business of this check
    std::function<std::vector<std::size_t>(const CodeViews&)> find;
};

const std::vector<ValueKind>& Kinds() {
    static const std::vector<ValueKind> kinds = {
        {"job event id (0x44xxxxxx)",
         {"src/shared/records/JobEventIds.h"},
         [](const CodeViews& v) { return HexLiterals(v.withoutCommentsAndStrings, "0x44", 8); }},
        {"XDR message id (0x3C0000xx)",
         // The server's exported subsystem constant, held to the list by a static_assert.
         {"platform/xdr/QDSPRecords.h", "src/server/QDPatchesUpdateDBServer.h"},
         // Strings too: a program's option default or help may spell the subsystem or a message
         // id as text ("0x3C000000"), which the list's constant and Hex() give as well.
         [](const CodeViews& v) { return HexLiterals(v.withoutComments, "0x3C0000", 8); }},
        {"download engine status (0x800000xx)",
         {"platform/base/PatchStatus.h"},
         [](const CodeViews& v) {
             return HexLiterals(v.withoutCommentsAndStrings, "0x800000", 8);
         }},
        {"central server's client id (client 2)",
         {"platform/base/ClientIds.h"},
         [](const CodeViews& v) {
             std::vector<std::size_t> found =
                 Phrase(v.withoutCommentsAndStrings, "QDClient", {"(", "2", ")"});
             for (const std::size_t at :
                  Phrase(v.withoutCommentsAndStrings, "int", {"kCentralClientId", "=", "2"}))
                 found.push_back(at);
             for (const std::size_t at :
                  Phrase(v.withoutCommentsAndStrings, "int", {"kCentralServerClientId", "=", "2"}))
                 found.push_back(at);
             return found;
         }},
        {"message field position",
         {},
         [](const CodeViews& v) { return LiteralFieldPositions(v.withoutCommentsAndStrings); }},
        {"baseline status name",
         {"src/shared/records/BaselineStatus.h"},
         [](const CodeViews& v) {
             std::vector<std::size_t> found;
             for (const char* name : {"\"BELOW_BASELINE\"", "\"MATCH_BASELINE\"",
                                      "\"ABOVE_BASELINE\"", "\"BASELINE_UNKNOWN\""})
                 for (std::size_t at = v.withoutComments.find(name); at != std::string::npos;
                      at = v.withoutComments.find(name, at + 1))
                     found.push_back(at);
             return found;
         }},
    };
    return kinds;
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

int LineOf(const std::string& text, std::size_t offset) {
    return 1 + static_cast<int>(std::count(text.begin(), text.begin() + offset, '\n'));
}

// "file:line: kind" for every raw value of a kind outside its list, below the given folders.
std::string RawValuesInTree() {
    std::string report;
    const fs::path root(UPD_SOURCE_DIR);
    for (const char* top : {"platform", "src", "tools", "host", "cli"}) {
        for (const auto& entry : fs::recursive_directory_iterator(root / top)) {
            const std::string extension = entry.path().extension().string();
            if (!entry.is_regular_file() || (extension != ".h" && extension != ".cpp"))
                continue;
            const std::string file = entry.path().lexically_relative(root).generic_string();
            const std::string code = ReadFile(entry.path());
            const CodeViews views = ViewsOf(code);
            for (const ValueKind& kind : Kinds()) {
                if (kind.lists.count(file))
                    continue;
                for (const std::size_t at : kind.find(views))
                    report += "  " + file + ":" + std::to_string(LineOf(code, at)) + ": " +
                              kind.name + "\n";
            }
        }
    }
    return report;
}

TEST(ValueLists, CodeViewsLeaveOutCommentsAndLiterals) {
    const std::string code =
        "int a = 0x44000005;  // 0x44000006\n"
        "/* 0x44000007\n 0x44000008 */ f(\"0x44000009\", 'x', 1'000, R\"x(\")0x4400000A)x\");\n"
        "g(0x440000051, 0x4400005, x0x44000005, 0X4400000B);\n";
    const CodeViews views = ViewsOf(code);
    ASSERT_EQ(views.withoutComments.size(), code.size());
    std::vector<int> lines;
    for (const std::size_t at : HexLiterals(views.withoutCommentsAndStrings, "0x44", 8))
        lines.push_back(LineOf(code, at));
    EXPECT_EQ(lines, (std::vector<int>{1, 4}));
    EXPECT_EQ(HexLiterals(views.withoutComments, "0x44", 8).size(), 4u);  // strings kept
}

TEST(ValueLists, FindsEachKindOfRawValue) {
    struct Case {
        const char* code;
        const char* kind;  // the kind that finds it; "" for none
    };
    const Case cases[] = {
        {"m_event.SetSpecificError(0x44000061, 4, &details);", "job event id (0x44xxxxxx)"},
        {"constexpr uint32_t kReplyType = 0x3C000002;", "XDR message id (0x3C0000xx)"},
        {"std::string subsystemText = \"0x3C000000\";", "XDR message id (0x3C0000xx)"},
        {"opts.Argument(\"request\", &what, \"settings (0x3C000017)\");",
         "XDR message id (0x3C0000xx)"},
        {"return ErrorHResult(0x80000008, \"Invalid input\", here);",
         "download engine status (0x800000xx)"},
        {"QDClient( 2 ).getReleaseId(releaseId);", "central server's client id (client 2)"},
        {"constexpr int kCentralClientId = 2;", "central server's client id (client 2)"},
        {"case 2: return \"BELOW_BASELINE\";", "baseline status name"},
        {"if (reply.isSet( 1 ))", "message field position"},
        {"answer.SetInt(1, value);", "message field position"},
        {"answer.SetInt(Answer::kSilType, 1); GetIntList(kFiles, v); GetObject(n1, 2);", ""},
        {"log(\"Cache status will be BELOW_BASELINE\"); QDClient(22); QDClient(id);", ""},
        {"run(\"SELECT 1 FROM t WHERE ClientId = 2 AND Id = 0x44000005\"); // QDClient(2)", ""},
    };
    for (const Case& c : cases) {
        const CodeViews views = ViewsOf(c.code);
        std::string found;
        for (const ValueKind& kind : Kinds())
            if (!kind.find(views).empty())
                found += kind.name;
        EXPECT_EQ(found, c.kind) << c.code;
    }
}

// Whether the quote at `at` opens a raw string literal (R"delim(...)delim", also u8R, uR, UR, LR).
bool OpensRawLiteral(const std::string& code, std::size_t at) {
    return at > 0 && code[at - 1] == 'R' &&
           !(at > 1 && IsWordChar(code[at - 2]) && code[at - 2] != '8' && code[at - 2] != 'u' &&
             code[at - 2] != 'U' && code[at - 2] != 'L');
}

// The string literals of a file's code (comments left out), without their quotes, raw ones
// included; literals that only blanks part are one, as the compiler joins them, so that a
// statement written over several lines is read whole.
std::vector<std::string> Literals(const std::string& withoutComments) {
    const std::string& code = withoutComments;
    std::vector<std::string> found;
    std::size_t joinable = std::string::npos;  // where a literal that would join the last ends
    for (std::size_t i = code.find_first_of("\"'"); i < code.size();
         i = std::min(code.find_first_of("\"'", i), code.size())) {
        if (code[i] == '\'' && i > 0 && IsWordChar(code[i - 1])) {
            ++i;  // a digit separator (1'000)
            continue;
        }
        const bool raw = code[i] == '"' && OpensRawLiteral(code, i);
        const std::size_t end = LiteralEnd(code, i, raw);
        if (code[i] == '"') {
            const std::size_t open = raw ? code.find('(', i) + 1 : i + 1;
            const std::size_t close = raw ? code.rfind(')', end - 1) : end - 1;
            const std::string text = close > open ? code.substr(open, close - open) : "";
            // The literal's prefix (u8, L, R) sits between the last literal and this one.
            std::size_t start = i;
            while (start > 0 && IsWordChar(code[start - 1])) --start;
            const bool joins = joinable != std::string::npos &&
                               code.find_first_not_of(" \t\r\n", joinable) == start;
            if (joins)
                found.back() += text;
            else
                found.push_back(text);
            joinable = end;
        } else {
            joinable = std::string::npos;
        }
        i = end;
    }
    return found;
}

// Whether a literal holds a database statement: a statement keyword in capitals opening it, or,
// in any case, the shape of a statement opening it (so "select a from t" and "Insert into t" are
// found, and a message that opens with "Update" is not).
bool IsStatement(const std::string& text) {
    static const std::regex capitals(R"(^\s*(SELECT|INSERT|UPDATE|DELETE)\s)");
    static const std::regex shape(
        R"(^\s*(select\s[\s\S]*\bfrom\s+\w|insert\s+(or\s+\w+\s+)?into\s+\w|)"
        R"(replace\s+into\s+\w|update\s+\w+\s+set\s+\w|delete\s+from\s+\w|)"
        R"(with\s+(recursive\s+)?\w+(\s*\([^)]*\))?\s+as\s*\(|)"
        R"((create|drop|alter)\s+(temporary\s+)?(table|index|view|trigger)\s))",
        std::regex::icase);
    return std::regex_search(text, capitals) || std::regex_search(text, shape);
}

// The folders of the two programs and the code they share: they leave the schema to the
// database library.
constexpr const char* kOperatorFolders[] = {"host", "cli", "tools/peer"};

// What the programs must leave to the database library (src/db): a statement, or the name of a
// global parameter or client property the library reads. "file: literal" for each.
std::string ProgramDatabaseSpellings() {
    static const std::set<std::string> names = {
        "Patch Directory",         "Use New Download",        "Install Directory", "PlatformTypes",
        "ForceClientSideDownload", "Instance CA Fingerprint", "Instance Key Check"};
    std::string report;
    const fs::path root(UPD_SOURCE_DIR);
    for (const char* top : kOperatorFolders) {
        for (const auto& entry : fs::recursive_directory_iterator(root / top)) {
            const std::string extension = entry.path().extension().string();
            if (!entry.is_regular_file() || (extension != ".h" && extension != ".cpp"))
                continue;
            const std::string file = entry.path().lexically_relative(root).generic_string();
            for (const std::string& text :
                 Literals(ViewsOf(ReadFile(entry.path())).withoutComments))
                if (IsStatement(text) || names.count(text))
                    report += "  " + file + ": \"" + text + "\"\n";
        }
    }
    return report;
}

TEST(ValueLists, StatementsAreFoundWhateverTheirCaseAndHowTheyAreWritten) {
    EXPECT_EQ(Literals("f(\"SELECT a\", \"x\\\"y\");").size(), 2u);
    const struct {
        const char* code;
        std::vector<std::string> literals;
        bool statement;  // whether the first literal is one
    } cases[] = {
        {"q(\"SELECT a FROM t\");", {"SELECT a FROM t"}, true},
        {"q(\"SELECT 1\");", {"SELECT 1"}, true},
        {"q(\"select a, b \"\n  \"from t where c = ?\");",
         {"select a, b from t where c = ?"},
         true},
        {"q(\"Insert into t (a) VALUES (?)\");", {"Insert into t (a) VALUES (?)"}, true},
        {"q(\"insert or replace into t values (1)\");",
         {"insert or replace into t values (1)"},
         true},
        {"q(\"update t set a = 1\");", {"update t set a = 1"}, true},
        {"q(\"  Delete From t\");", {"  Delete From t"}, true},
        {"q(R\"sql(\nselect a\nfrom t)sql\");", {"\nselect a\nfrom t"}, true},
        {"q(u8\"create table t (a int)\");", {"create table t (a int)"}, true},
        {"q(\"with n as (select 1) select * from n\");",
         {"with n as (select 1) select * from n"},
         true},
        {"log(\"Update of the cache failed\");", {"Update of the cache failed"}, false},
        {"log(\"update agent 3 set to sync\");", {"update agent 3 set to sync"}, false},
        {"log(\"Selected for the job\", '\"', 1'000, \"x\");",
         {"Selected for the job", "x"},
         false},
        {"log(\"deleted from the cache\");", {"deleted from the cache"}, false},
        {"f(\"a\", \"b\"); g('\"'); h(\"c\" \"d\");", {"a", "b", "cd"}, false},
    };
    for (const auto& c : cases) {
        const std::vector<std::string> found = Literals(c.code);
        EXPECT_EQ(found, c.literals) << c.code;
        ASSERT_FALSE(found.empty()) << c.code;
        EXPECT_EQ(IsStatement(found.front()), c.statement) << c.code;
    }
}

TEST(ValueLists, HostLeavesStatementsAndParameterNamesToTheDatabaseLibrary) {
    const std::string report = ProgramDatabaseSpellings();
    EXPECT_TRUE(report.empty())
        << "These belong behind a named function of src/db; call it instead:\n"
        << report;
}

TEST(ValueLists, EachKindIsSpelledOnlyInItsList) {
    const std::string report = RawValuesInTree();
    EXPECT_TRUE(report.empty())
        << "These raw values belong in their list and are named there; use the constant:\n"
        << report;
}

}  // namespace
