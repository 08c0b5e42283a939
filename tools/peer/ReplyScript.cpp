/*
 * Turns the text of a reply script into an ordered list of rules and at most one exec reply, then
 * looks up the rule for a message. Load reads the file and hands it to Parse, which splits each
 * line with Tokenize and has the small parsers check the words. Payloads are decoded and their
 * files read during parsing, so Find hands out finished bytes. Parse stops at the first bad line;
 * it adds to what the object already holds, and rules stored before that line stay.
 */
#include "tools/peer/ReplyScript.h"

#include <charconv>
#include <fstream>
#include <sstream>

#include "tools/peer/answers/PackageListReply.h"

namespace peer {
namespace {

// Splits a line into words; a quoted word keeps its quotes (and may hold blanks).
bool Tokenize(const std::string& line, std::vector<std::string>& tokens) {
    std::size_t i = 0;
    while (i < line.size()) {
        if (line[i] == ' ' || line[i] == '\t') {
            ++i;
            continue;
        }
        // Only a '#' where a word would begin starts a comment; a#b is one word, and inside quotes
        // the sign is plain text.
        if (line[i] == '#')
            break;
        std::string token;
        if (line[i] == '"') {
            token.push_back('"');
            ++i;
            bool closed = false;
            while (i < line.size()) {
                // An escaped pair is copied unchanged, so \" does not end the word. ParsePayload
                // decodes it later, and the kept quotes tell it that the word is text.
                if (line[i] == '\\' && i + 1 < line.size()) {
                    token.push_back(line[i]);
                    token.push_back(line[i + 1]);
                    i += 2;
                    continue;
                }
                token.push_back(line[i]);
                if (line[i++] == '"') {
                    closed = true;
                    break;
                }
            }
            if (!closed)
                return false;
        } else {
            while (i < line.size() && line[i] != ' ' && line[i] != '\t') token.push_back(line[i++]);
        }
        tokens.push_back(token);
    }
    return true;
}

// "any" is accepted only where a rule matches messages, since a reply needs a definite kind.
// `format` is left alone when the word is refused.
bool ParseFormat(const std::string& word, bool allowAny, qdsDataFormat& format) {
    if (word == "xdr")
        format = qdsDataFormatXDR;
    else if (word == "xml")
        format = qdsDataFormatXML;
    else if (allowAny && word == "any")
        format = qdsDataFormatNone;
    else
        return false;
    return true;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

}  // namespace

bool ParseNumber(const std::string& text, uint32_t& value) {
    // from_chars knows no 0x prefix, so it is skipped here: "0x3C000002" is read as 3C000002 in
    // base 16.
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const char* begin = text.data() + (hex ? 2 : 0);
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(begin, end, value, hex ? 16 : 10);
    // The whole text must be used up, so "12x" fails, as does a number above 32 bits. `value` may
    // have changed even then: "12x" leaves 12 in it.
    return ec == std::errc() && ptr == end && begin != end;
}

// The first characters choose the form of the payload; a word that fits none of them is an error.
bool ParsePayload(const std::string& token, const std::filesystem::path& folder, std::string& out,
                  std::string& error) {
    out.clear();
    if (token.size() >= 2 && token.front() == '"' && token.back() == '"') {
        for (std::size_t i = 1; i + 1 < token.size(); ++i) {
            char c = token[i];
            if (c == '\\' && i + 2 < token.size()) {
                const char next = token[++i];
                c = next == 'n' ? '\n' : next == 't' ? '\t' : next;
            }
            out.push_back(c);
        }
        return true;
    }
    if (token.rfind("hex:", 0) == 0) {
        const std::string digits = token.substr(4);
        if (digits.size() % 2 != 0) {
            error = "odd number of hex digits";
            return false;
        }
        // Two digits make one byte: hex:0011aa gives the three bytes 00, 11 and aa, the last being
        // 10 * 16 + 10 = 170. A bare hex: gives an empty payload.
        for (std::size_t i = 0; i < digits.size(); i += 2) {
            const int high = HexDigit(digits[i]);
            const int low = HexDigit(digits[i + 1]);
            if (high < 0 || low < 0) {
                error = "bad hex digit";
                return false;
            }
            out.push_back(static_cast<char>(high * 16 + low));
        }
        return true;
    }
    if (token.rfind("packages:", 0) == 0) {
        out = InstalledPackagesReply(token.substr(9));
        return true;
    }
    if (!token.empty() && token[0] == '@') {
        // An absolute path after the @ replaces the folder, as the / operator of paths defines.
        const std::filesystem::path file = folder / token.substr(1);
        std::ifstream in(file, std::ios::binary);
        if (!in) {
            error = "cannot read " + file.string();
            return false;
        }
        std::ostringstream bytes;
        // An empty file sets the fail bit of `bytes`, but str() is then just empty, so it makes an
        // empty payload and no error.
        bytes << in.rdbuf();
        out = bytes.str();
        return true;
    }
    error = "a payload is @file, \"text\", hex:... or packages:...";
    return false;
}

bool ReplyScript::Load(const std::filesystem::path& file, std::string& error) {
    std::ifstream in(file);
    if (!in) {
        error = "cannot read " + file.string();
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    return Parse(text.str(), file.parent_path(), error);
}

bool ReplyScript::Parse(const std::string& text, const std::filesystem::path& folder,
                        std::string& error) {
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    while (std::getline(lines, line)) {
        ++number;
        std::vector<std::string> t;
        auto fail = [&](const std::string& why) {
            error = "line " + std::to_string(number) + ": " + why;
            return false;
        };
        if (!Tokenize(line, t))
            return fail("unterminated quote");
        if (t.empty())
            continue;
        // Tested before the general rule, where "exec" would be refused as an unknown message
        // kind. A later exec line replaces an earlier one.
        if (t.size() >= 2 && t[0] == "on" && t[1] == "exec") {
            ExecReply exec;
            std::string why;
            int code = 0;
            const auto [end, ec] =
                t.size() >= 4 ? std::from_chars(t[3].data(), t[3].data() + t[3].size(), code)
                              : std::from_chars_result{nullptr, std::errc::invalid_argument};
            if (t.size() < 5 || t.size() > 6 || t[2] != "reply" || ec != std::errc() ||
                end != t[3].data() + t[3].size())
                return fail("expected 'on exec reply EXITCODE STDOUT [STDERR]'");
            exec.exitCode = code;
            if (!ParsePayload(t[4], folder, exec.stdOut, why) ||
                (t.size() == 6 && !ParsePayload(t[5], folder, exec.stdErr, why)))
                return fail(why);
            m_exec = std::move(exec);
            continue;
        }
        ReplyRule rule;
        rule.line = number;
        if (t.size() < 4 || t[0] != "on" || !ParseFormat(t[1], true, rule.onFormat))
            return fail("expected 'on xdr|xml|any TYPE|* reply ...' or '... ignore'");
        uint32_t type = 0;
        if (t[2] != "*") {
            if (!ParseNumber(t[2], type))
                return fail("bad type '" + t[2] + "'");
            rule.onType = type;
        }
        // An ignore rule is still a match: Find returns it and looks no further, whereas an
        // unmatched message gets null.
        if (t[3] == "ignore" && t.size() == 4) {
            rule.ignore = true;
        } else if (t[3] == "reply" && (t.size() == 6 || t.size() == 7)) {
            if (!ParseFormat(t[4], false, rule.replyFormat))
                return fail("reply kind is xdr or xml");
            if (!ParseNumber(t[5], rule.replyType))
                return fail("bad reply type '" + t[5] + "'");
            std::string why;
            if (t.size() == 7 && !ParsePayload(t[6], folder, rule.replyPayload, why))
                return fail(why);
        } else {
            return fail("expected 'reply KIND TYPE [PAYLOAD]' or 'ignore'");
        }
        m_rules.push_back(std::move(rule));
    }
    return true;
}

// Rules are tried in script order, so "on any *" hides every rule after it. The pointer leads into
// m_rules and holds only until another Parse adds rules or the script goes.
const ReplyRule* ReplyScript::Find(qdsDataFormat format, uint32_t type) const {
    for (const auto& rule : m_rules) {
        if (rule.onFormat != qdsDataFormatNone && rule.onFormat != format)
            continue;
        if (rule.onType && *rule.onType != type)
            continue;
        return &rule;
    }
    return nullptr;
}

}  // namespace peer
