/*
 * Holds settings text as an ordered list of lines per section, so that it can be edited and
 * written back with comments and unknown lines in place. Parse splits the text and sorts each line
 * into header, value or raw line; Serialize walks the same lists to rebuild it. Lookups and edits
 * find their section through Find and match value names with SameName. Set does not check its
 * input, so the IsValid functions have to be called before it; they refuse text that Parse would
 * read back differently.
 */
#include "platform/settings/SettingsDocument.h"

#include <strings.h>
#include <algorithm>
#include <cctype>

namespace platform::settings {
namespace {

bool SameName(const std::string& a, const std::string& b) {
    // Equal sizes are required first, so "Base" does not match "Base2" although the compared
    // letters agree.
    return a.size() == b.size() && strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

// The cast to unsigned char is needed because isspace is undefined for negative values, which
// bytes above 127 can be. Text made only of spaces gives "".
std::string Trim(const std::string& s) {
    size_t b = 0;
    size_t e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

bool HasLineBreakOrNul(const std::string& s) {
    // The explicit length 3 keeps the null character in the search set; without it the literal
    // would end before it.
    return s.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

// The section name of a header line "[name]", or nothing when the line is no header.
std::optional<std::string> HeaderName(const std::string& trimmed) {
    // Needing both brackets means at least two characters, so the substr below cannot underflow.
    // "[]" gives the empty name, which is a valid section.
    if (trimmed.empty() || trimmed.front() != '[' || trimmed.back() != ']')
        return std::nullopt;
    return trimmed.substr(1, trimmed.size() - 2);
}

}  // namespace

SettingsDocument SettingsDocument::Parse(const std::string& text,
                                         std::vector<std::string>* problems) {
    SettingsDocument doc;
    // Points into m_sections, where push_back may move the elements. It is therefore set again
    // right after each section is added.
    Section* current = nullptr;
    size_t start = 0;
    int number = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string raw = text.substr(start, end - start);
        start = end + 1;
        ++number;
        if (!raw.empty() && raw.back() == '\r')
            raw.pop_back();
        const std::string trimmed = Trim(raw);
        Line line;
        line.raw = raw;
        // Comments are tested before values, so "#a=1" stays a comment and does not become a value
        // named "#a".
        if (trimmed.empty() || trimmed[0] == ';' || trimmed[0] == '#') {
            // blank or comment: kept as it is
        } else if (auto header = HeaderName(trimmed); header && IsValidSection(*header)) {
            // A header seen before reopens its section: the lines of two "[Base]" blocks end up in
            // one, written back at the place of the first.
            current = doc.Find(*header);
            if (current == nullptr) {
                doc.m_sections.push_back(Section{*header, {}});
                current = &doc.m_sections.back();
            }
            // Headers are not stored as lines, since Serialize writes them from the section name.
            continue;
        } else if (const size_t eq = raw.find('='); eq != std::string::npos && current != nullptr &&
                                                    !Trim(raw.substr(0, eq)).empty()) {
            line.isValue = true;
            line.name = Trim(raw.substr(0, eq));
            // The first "=" splits the line and the rest is kept untrimmed: "a = b=c" gives the
            // name "a" and the value " b=c".
            line.value = raw.substr(eq + 1);
        } else if (problems != nullptr) {
            problems->push_back("line " + std::to_string(number) + " [" + raw.substr(0, 200) +
                                "] is not a section, a value or a comment; skipped");
        }
        (current != nullptr ? current->lines : doc.m_preamble).push_back(std::move(line));
    }
    return doc;
}

std::string SettingsDocument::Serialize() const {
    std::string out;
    auto put = [&out](const Line& line) {
        // Value lines are rebuilt from their parts, so spaces around the name are dropped, while
        // other lines come out as read. Each line ends in "\n", including those that had "\r\n".
        out += line.isValue ? line.name + "=" + line.value : line.raw;
        out += '\n';
    };
    for (const Line& line : m_preamble) put(line);
    for (const Section& section : m_sections) {
        out += "[" + section.name + "]\n";
        for (const Line& line : section.lines) put(line);
    }
    return out;
}

bool SettingsDocument::HasSection(const std::string& section) const {
    return Find(section) != nullptr;
}

std::optional<std::string> SettingsDocument::Get(const std::string& section,
                                                 const std::string& name) const {
    const Section* s = Find(section);
    if (s == nullptr)
        return std::nullopt;
    for (const Line& line : s->lines) {
        // The isValue test keeps raw lines out, as their name is empty and would match an empty
        // name.
        if (line.isValue && SameName(line.name, name))
            return line.value;
    }
    return std::nullopt;
}

std::optional<SettingsValueList> SettingsDocument::Values(const std::string& section) const {
    const Section* s = Find(section);
    if (s == nullptr)
        return std::nullopt;
    // An existing section without values gives an empty list, which differs from the nothing
    // returned for a missing one.
    SettingsValueList values;
    for (const Line& line : s->lines) {
        if (line.isValue)
            values.emplace_back(line.name, line.value);
    }
    return values;
}

void SettingsDocument::Set(const std::string& section, const std::string& name,
                           const std::string& value) {
    Section* s = Find(section);
    if (s == nullptr) {
        m_sections.push_back(Section{section, {}});
        s = &m_sections.back();
    }
    bool done = false;
    for (auto it = s->lines.begin(); it != s->lines.end();) {
        if (it->isValue && SameName(it->name, name)) {
            if (done) {
                it = s->lines.erase(it);  // a later duplicate would contradict the new value
                continue;
            }
            // The line keeps its place and the spelling of its name; just the value changes.
            it->value = value;
            done = true;
        }
        ++it;
    }
    if (done)
        return;
    // After the section's last value, before trailing blank lines and comments.
    auto at = s->lines.end();
    while (at != s->lines.begin() && !std::prev(at)->isValue) --at;
    // For the lines "a=1", blank, "; note", the new value goes right after "a=1". In a section
    // without values it goes first, ahead of the comments.
    Line line;
    line.isValue = true;
    line.name = name;
    line.value = value;
    s->lines.insert(at, std::move(line));
}

bool SettingsDocument::Delete(const std::string& section, const std::string& name) {
    Section* s = Find(section);
    if (s == nullptr)
        return false;
    const size_t before = s->lines.size();
    std::erase_if(s->lines,
                  [&](const Line& line) { return line.isValue && SameName(line.name, name); });
    return s->lines.size() != before;
}

// The empty name passes, as the unnamed section needs it. Brackets and outer spaces are refused.
bool SettingsDocument::IsValidSection(const std::string& section) {
    return section.size() <= 1024 && !HasLineBreakOrNul(section) &&
           section.find_first_of("[]") == std::string::npos && Trim(section) == section;
}

bool SettingsDocument::IsValidName(const std::string& name) {
    // The emptiness test comes first because name[0] is read later. A leading "[" is refused since
    // "[a" with the value "b]" would be written as "[a=b]" and read back as a header.
    return !name.empty() && name.size() <= 1024 && !HasLineBreakOrNul(name) &&
           name.find('=') == std::string::npos && Trim(name) == name && name[0] != '[' &&
           name[0] != ';' && name[0] != '#';
}

bool SettingsDocument::IsValidValue(const std::string& value) {
    // Spaces at either end are allowed because Parse keeps them in values. A line break would
    // split the value into two lines.
    return value.size() <= 64 * 1024 && !HasLineBreakOrNul(value);
}

// The pointer is valid until a section is added, which may move the others.
SettingsDocument::Section* SettingsDocument::Find(const std::string& section) {
    for (Section& s : m_sections) {
        if (SameName(s.name, section))
            return &s;
    }
    return nullptr;
}

const SettingsDocument::Section* SettingsDocument::Find(const std::string& section) const {
    for (const Section& s : m_sections) {
        if (SameName(s.name, section))
            return &s;
    }
    return nullptr;
}

}  // namespace platform::settings
