/*
 * Turns a layout, which is a list of path templates for numbered kinds of folders and files, into
 * concrete paths. FolderPath and FilePath both go through Resolve, which picks the entry that fits
 * the operating system best and passes its template to Expand. Expand splits the template with
 * Tokenize, asks Placeholder for each value and joins the checked elements below the media root.
 * The layout, variables, version and separator are set at construction and only read afterwards;
 * the data of one lookup travels in a Context. ValidateLayout uses the same Tokenize, so a
 * malformed template can be found before a path is asked for.
 */
#include "platform/suite/media/FolderLayout.h"
#include "platform/base/ReleaseLayout.h"

#include <strings.h>

#include <cctype>

using platform::base::IsSideBySideRelease;

namespace platform::layout {
namespace {

// Counts folders and files together.
constexpr size_t kMaxEntries = 10000;
// Limits the template as written, in bytes; the expanded path may be longer.
constexpr size_t kMaxTemplate = 4096;
// Stands in for $(RELEASENAME) when no source gives a release above zero.
constexpr long long kDefaultRelease = 11;

// `family` is both what a layout entry's osFamily is compared with and the text of $(OSFAMILY);
// `folder` is the text of $(OSFOLDER).
struct OsFamily {
    const char* name;
    const char* family;
    const char* folder;
};

// The operating systems the reader knows by family (see the header).
constexpr OsFamily kSystems[] = {
    {"Windows", "Windows", "BinaryPayload32"},
    {"Win32", "Windows", "BinaryPayload32"},
    {"WinX64", "Windows", "BinaryPayload"},
    {"aix-ppc", "Unix", "aix-ppc"},
    {"linux-x86", "Unix", "linux-x86"},
    {"linux-x8664", "Unix", "linux-x8664"},
    {"linux-ppc64", "Unix", "linux-ppc64"},
    {"linux-s390", "Unix", "linux-s390"},
    {"hp-ia64", "Unix", "hp-ia64"},
    {"sol-sparc", "Unix", "sol-sparc"},
    {"sol-x8664", "Unix", "sol-x8664"},
    {"fbsd-x86", "Unix", "fbsd-x86"},
    {"fbsd-x8664", "Unix", "fbsd-x8664"},
    {"dwn-x8664", "Unix", "dwn-x8664"},
    {"linux-ppc64-le", "Unix", "linux-ppc64-le"},
    {"linux-arm64", "Unix", "linux-arm64"},
};

// Compares whole names without regard to case, so "linux-ppc64" does not match "linux-ppc64-le".
// The result points into the static table and stays valid; null means the name has no known
// family.
const OsFamily* FindSystem(const std::string& name) {
    for (const auto& os : kSystems)
        if (::strcasecmp(os.name, name.c_str()) == 0)
            return &os;
    return nullptr;
}

bool SameText(const std::string& a, const std::string& b) {
    return ::strcasecmp(a.c_str(), b.c_str()) == 0;
}

// Leading decimal digits ("24a" gives 24); false when there are none or too many.
bool LeadingNumber(const std::string& text, long long& value) {
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    if (i == text.size() || !std::isdigit(static_cast<unsigned char>(text[i])))
        return false;
    value = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        // Checked before the multiplication, so the value stays near 10^12 at most and cannot
        // overflow. A 12-digit number always passes.
        if (value > 100000000000LL)
            return false;
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

// With `placeholder` set, `text` is the bare name without its brackets; otherwise it is literal
// text.
struct Token {
    bool placeholder = false;
    std::string text;
};

bool IsNameChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// Splits a template into literal text and placeholders ($(NAME) or <NAME>).
bool Tokenize(const std::string& text, std::vector<Token>& tokens, std::string& why) {
    // "SP$(SPMAJOR)_R" becomes the literal "SP", the placeholder SPMAJOR and the literal "_R".
    // Adjacent placeholders get no empty literal between them.
    tokens.clear();
    std::string literal;
    for (size_t i = 0; i < text.size();) {
        // A "$" without "(" after it is ordinary text, whereas "<" always opens a placeholder.
        const bool dollar = text.compare(i, 2, "$(") == 0;
        if (!dollar && text[i] != '<') {
            if (text[i] == '>') {
                why = "stray '>' in template [" + text + "]";
                return false;
            }
            literal += text[i++];
            continue;
        }
        const size_t start = i + (dollar ? 2 : 1);
        size_t end = start;
        while (end < text.size() && IsNameChar(text[end])) ++end;
        // The closing bracket must match the opening one, so "$(NAME>" is refused, as are an empty
        // name and one that runs to the end of the text.
        if (end == start || end >= text.size() || text[end] != (dollar ? ')' : '>')) {
            why = "malformed placeholder in template [" + text + "]";
            return false;
        }
        // The pending literal must go in before the placeholder to keep the order of the template.
        if (!literal.empty())
            tokens.push_back({false, literal});
        literal.clear();
        tokens.push_back({true, text.substr(start, end - start)});
        i = end + 1;
    }
    if (!literal.empty())
        tokens.push_back({false, literal});
    return true;
}

// Stops at the first bad entry. Only the syntax is checked: an unknown placeholder name, or a
// MEDIAROOT that is not at the start, shows up only when Expand runs.
bool CheckEntries(const std::vector<LayoutEntry>& entries, std::string& why) {
    for (const auto& entry : entries) {
        std::vector<Token> tokens;
        if (entry.kind < 0) {
            why = "negative kind " + std::to_string(entry.kind);
            return false;
        }
        if (entry.pathTemplate.empty() || entry.pathTemplate.size() > kMaxTemplate) {
            why = "empty or over-long template for kind " + std::to_string(entry.kind);
            return false;
        }
        if (!Tokenize(entry.pathTemplate, tokens, why))
            return false;
    }
    return true;
}

}  // namespace

FolderLayout GetDefaultLayout() {
    // The templates are written with "/", and Expand splits only at the resolver's own separator,
    // so this layout needs a resolver built with "/".
    const std::string sp =
        "$(MEDIAROOT)/QDMedia/$(RELEASENAME)/SP$(SPMAJOR)_$(TRANSACTIONID)_R$(REVISIONID)";
    const std::string os = sp + "/$(OSFAMILY)/$(OSFOLDER)";
    const std::string pack = os + "/LooseUpdates/CU$(CUNUMBER)";
    FolderLayout layout;
    // An entry with neither system nor family, such as the service-pack folder, serves any lookup,
    // even one without an operating system. The kinds listed per family resolve only for a system
    // in kSystems.
    layout.folders = {
        {kServicePackFolder, "", "", sp},
        {kFamilyFolder, "Windows", "", sp + "/Windows"},
        {kFamilyFolder, "Unix", "", sp + "/Unix"},
        {kOSFolder, "Windows", "", os},
        {kOSFolder, "Unix", "", os},
        {kFeatureReleaseFolder, "Windows", "", os + "/LooseUpdates"},
        {kFeatureReleaseFolder, "Unix", "", os + "/LooseUpdates"},
        {kLooseUpdatesFolder, "Windows", "", os + "/LooseUpdates/Updates"},
        {kLooseUpdatesFolder, "Unix", "", os + "/LooseUpdates/Updates"},
        {kUpdatePackFolder, "Windows", "", pack},
        {kUpdatePackFolder, "Unix", "", pack},
        {kUpdatePackUpdatesFolder, "Windows", "", pack + "/Updates"},
        {kUpdatePackUpdatesFolder, "Unix", "", pack + "/Updates"},
    };
    layout.files = {
        {1, "Windows", "", sp + "/Windows/version.txt"},
        {1, "Unix", "", sp + "/Unix/version"},
        {15, "Windows", "", pack + "/MaintenanceReleasesInfo.xml"},
        {15, "Unix", "", pack + "/MaintenanceReleasesInfo.xml"},
        {9, "Windows", "", pack + "/CUConfiguration.xml"},
        {9, "Unix", "", pack + "/CUConfiguration.xml"},
        {16, "", "", sp + "/UpdatesInfo.xml"},
    };
    return layout;
}

bool ValidateLayout(const FolderLayout& layout, const std::string& separator, std::string& why) {
    // Expand relies on a non-empty separator: it trims and splits by the separator's length.
    if (separator.empty()) {
        why = "no path separator";
        return false;
    }
    if (layout.folders.empty() && layout.files.empty()) {
        why = "the layout has no entries";
        return false;
    }
    if (layout.folders.size() + layout.files.size() > kMaxEntries) {
        why = "the layout has too many entries";
        return false;
    }
    return CheckEntries(layout.folders, why) && CheckEntries(layout.files, why);
}

// What one lookup needs. `osName` points at the caller's string, so a Context must not outlive the
// call to Resolve; `os` stays null for an empty or unknown name.
struct LayoutResolver::Context {
    const std::string* osName = nullptr;
    const OsFamily* os = nullptr;
    LayoutVersion asked;
};

LayoutResolver::LayoutResolver(FolderLayout layout, Variables variables, LayoutVersion version,
                               std::string separator)
    : m_layout(std::move(layout)),
      m_variables(std::move(variables)),
      m_version(version),
      m_separator(std::move(separator)) {}

std::string LayoutResolver::FolderPath(int kind, const std::string& osName,
                                       const LayoutVersion& asked, std::string& why) const {
    return Resolve(m_layout.folders, kind, osName, asked, why);
}

std::string LayoutResolver::FilePath(int kind, const std::string& osName,
                                     const LayoutVersion& asked, std::string& why) const {
    return Resolve(m_layout.files, kind, osName, asked, why);
}

std::string LayoutResolver::Resolve(const std::vector<LayoutEntry>& entries, int kind,
                                    const std::string& osName, const LayoutVersion& asked,
                                    std::string& why) const {
    why.clear();
    Context ctx;
    ctx.osName = &osName;
    ctx.os = osName.empty() ? nullptr : FindSystem(osName);
    ctx.asked = asked;
    const LayoutEntry* byName = nullptr;
    const LayoutEntry* byFamily = nullptr;
    const LayoutEntry* general = nullptr;
    for (const auto& entry : entries) {
        if (entry.kind != kind)
            continue;
        // An entry that names a system is judged by that name alone and its family is ignored. The
        // name need not be in kSystems, so a layout can serve a system without a known family.
        if (!entry.osName.empty()) {
            if (!byName && !osName.empty() && SameText(entry.osName, osName))
                byName = &entry;
        } else if (!entry.osFamily.empty()) {
            if (!byFamily && ctx.os != nullptr && SameText(entry.osFamily, ctx.os->family))
                byFamily = &entry;
        } else if (!general) {
            general = &entry;
        }
    }
    // System beats family and family beats general, whatever their order in the list; within one
    // rank the first entry wins. If the chosen template fails to expand, no lower rank is tried.
    const LayoutEntry* chosen = byName ? byName : byFamily ? byFamily : general;
    // An empty path with an empty `why` means that no entry fits; a failed expansion fills `why`.
    if (chosen == nullptr)
        return {};
    std::string path;
    if (!Expand(chosen->pathTemplate, ctx, path, why))
        return {};
    return path;
}

bool LayoutResolver::Expand(const std::string& text, const Context& ctx, std::string& out,
                            std::string& why) const {
    std::vector<Token> tokens;
    if (!Tokenize(text, tokens, why))
        return false;
    std::string root;
    size_t first = 0;
    // The media root is taken apart from the other placeholders because its value may hold
    // separators, which are refused in other values.
    if (!tokens.empty() && tokens[0].placeholder && tokens[0].text == "MEDIAROOT") {
        auto it = m_variables.find("MEDIAROOT");
        root = it == m_variables.end() ? std::string() : it->second;
        // "/media//" becomes "/media", but a root that is just the separator is kept, so "/" still
        // means the top folder.
        while (root.size() > m_separator.size() &&
               root.compare(root.size() - m_separator.size(), m_separator.size(), m_separator) == 0)
            root.resize(root.size() - m_separator.size());
        if (root.empty()) {
            why = it == m_variables.end() ? "variable MEDIAROOT is not set"
                                          : "the media root is empty";
            return false;
        }
        first = 1;
    }
    std::string rest;
    for (size_t i = first; i < tokens.size(); ++i) {
        if (!tokens[i].placeholder) {
            rest += tokens[i].text;
            continue;
        }
        if (tokens[i].text == "MEDIAROOT") {
            why = "MEDIAROOT must open the template [" + text + "]";
            return false;
        }
        std::string value;
        if (!Placeholder(tokens[i].text, ctx, value, why))
            return false;
        // Keeps a value from adding folder levels of its own. A value of ".." has no separator and
        // passes here, but is refused below if it forms a whole element.
        if (value.find(m_separator) != std::string::npos) {
            why = tokens[i].text + " [" + value + "] holds the separator";
            return false;
        }
        rest += value;
    }
    // Every element after the media root must be a plain folder or file name.
    const bool absolute = root.empty() && rest.compare(0, m_separator.size(), m_separator) == 0;
    // Only one leading separator is dropped; a second one leaves an empty element, which the loop
    // refuses. A trailing separator after a name is refused the same way.
    if (rest.compare(0, m_separator.size(), m_separator) == 0)
        rest.erase(0, m_separator.size());
    out = absolute ? m_separator : root;
    // A template of just $(MEDIAROOT) ends here and gives the root itself.
    if (rest.empty()) {
        if (out.empty())
            why = "the template [" + text + "] gives no path";
        return !out.empty();
    }
    size_t start = 0;
    for (;;) {
        const size_t end = rest.find(m_separator, start);
        const std::string element =
            rest.substr(start, end == std::string::npos ? end : end - start);
        if (element.empty() || element == "." || element == "..") {
            why = "the template [" + text + "] gives the path element [" + element + "]";
            return false;
        }
        // Adds a separator only where one is missing: root "/media" and element "QDMedia" give
        // "/media/QDMedia", root "/" gives "/QDMedia", and a relative path starts without one.
        if (!out.empty() &&
            out.compare(out.size() - m_separator.size(), m_separator.size(), m_separator) != 0)
            out += m_separator;
        out += element;
        if (end == std::string::npos)
            break;
        start = end + m_separator.size();
    }
    return true;
}

// The names tested below take precedence over the general variable lookup at the end, so a
// variable called OSNAME or OSFOLDER has no effect.
bool LayoutResolver::Placeholder(const std::string& name, const Context& ctx, std::string& out,
                                 std::string& why) const {
    // A variable without a usable leading number counts as not set, so the next source is tried.
    auto variable = [this](const char* key, long long& value) {
        auto it = m_variables.find(key);
        return it != m_variables.end() && LeadingNumber(it->second, value);
    };
    // Service-pack numbers: the version asked with, else the variables, else the reader's version.
    auto spNumber = [&](const char* key, long long LayoutVersion::*field) {
        long long value = 0;
        // Once the caller names a version, its numbers are taken even where they are zero, so they
        // are not mixed with those of the variables.
        if (ctx.asked.NamesVersion())
            return ctx.asked.*field;
        if (variable(key, value))
            return value;
        return m_version.*field;
    };
    // Release and build: the same order, where zero means unknown.
    auto releaseNumber = [&](const char* key, long long LayoutVersion::*field) {
        long long value = 0;
        // Decided for each field separately: a caller may give the release and leave the build to
        // the variables.
        if (ctx.asked.*field != 0)
            return ctx.asked.*field;
        if (variable(key, value) && value != 0)
            return value;
        return m_version.*field;
    };
    auto osPart = [&](const char* part) {
        if (ctx.os == nullptr) {
            why = ctx.osName->empty() ? std::string("no operating system given")
                                      : "operating system [" + *ctx.osName + "] has no family";
            return false;
        }
        out = part;
        return true;
    };
    if (name == "SPMAJOR") {
        out = std::to_string(spNumber("SPMAJOR", &LayoutVersion::spMajor));
    } else if (name == "TRANSACTIONID") {
        out = std::to_string(spNumber("TRANSACTIONID", &LayoutVersion::transactionId));
    } else if (name == "REVISIONID") {
        out = std::to_string(spNumber("REVISIONID", &LayoutVersion::revisionId));
    } else if (name == "CUNUMBER") {
        out = std::to_string(spNumber("CUNUMBER", &LayoutVersion::cuNumber));
    } else if (name == "VERSION") {
        out = std::to_string(releaseNumber("VERSION", &LayoutVersion::release));
    } else if (name == "BUILD") {
        out = std::to_string(releaseNumber("BUILD", &LayoutVersion::build));
    } else if (name == "RELEASENAME") {
        // Reads the VERSION variable, as $(VERSION) does, but replaces a result of zero or below
        // with the default.
        long long release = releaseNumber("VERSION", &LayoutVersion::release);
        if (release <= 0)
            release = kDefaultRelease;
        // If the test holds for 16, the folder name becomes "11.0.0". The default release passes
        // through this test too.
        if (IsSideBySideRelease(release))
            release -= 5;  // a release id
        out = std::to_string(release) + ".0.0";
    } else if (name == "OSNAME") {
        if (ctx.osName->empty()) {
            why = "no operating system given";
            return false;
        }
        // A known system gets the table's spelling, so "winx64" gives "WinX64"; an unknown name is
        // used as the caller wrote it.
        out = ctx.os != nullptr ? ctx.os->name : *ctx.osName;
    } else if (name == "OSFAMILY") {
        // The argument is evaluated before osPart tests for null, hence the check here; the empty
        // text never reaches `out`.
        return osPart(ctx.os != nullptr ? ctx.os->family : "");
    } else if (name == "OSFOLDER") {
        return osPart(ctx.os != nullptr ? ctx.os->folder : "");
    } else {
        auto it = m_variables.find(name);
        if (it == m_variables.end()) {
            why = "variable " + name + " is not set";
            return false;
        }
        // The value may be empty; Expand then refuses the path if that leaves an element empty.
        out = it->second;
    }
    return true;
}

}  // namespace platform::layout
