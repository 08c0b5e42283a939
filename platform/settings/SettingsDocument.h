// The text of settings.ini as a document: sections ("[name]") holding "name=value" lines. Section
// and value names compare without regard to ASCII case. Every line the document does not
// understand (comments, malformed lines) is kept as it is, so rewriting the file loses nothing.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform::settings {

using SettingsValueList = std::vector<std::pair<std::string, std::string>>;

class SettingsDocument {
  public:
    // Parses the text; each malformed line is described in `problems` (when given) and skipped.
    static SettingsDocument Parse(const std::string& text, std::vector<std::string>* problems);
    std::string Serialize() const;

    bool HasSection(const std::string& section) const;
    // The first value of that name in the section.
    std::optional<std::string> Get(const std::string& section, const std::string& name) const;
    // The values of the section in file order; nothing when the section does not exist.
    std::optional<SettingsValueList> Values(const std::string& section) const;

    // Sets the value (adding the section when needed). The caller checks names and values with
    // IsValidSection, IsValidName and IsValidValue first.
    void Set(const std::string& section, const std::string& name, const std::string& value);
    // Removes every value of that name in the section; false when there was none.
    bool Delete(const std::string& section, const std::string& name);

    static bool IsValidSection(const std::string& section);
    static bool IsValidName(const std::string& name);
    static bool IsValidValue(const std::string& value);

  private:
    struct Line {
        bool isValue = false;
        std::string raw;  // the line as read, for lines that are not values
        std::string name;
        std::string value;
    };
    struct Section {
        std::string name;
        std::vector<Line> lines;
    };

    Section* Find(const std::string& section);
    const Section* Find(const std::string& section) const;

    std::vector<Line> m_preamble;  // lines before the first section
    std::vector<Section> m_sections;
};

}  // namespace platform::settings
