/*
 * Builds folder and file paths of an update media tree from a layout of name templates, where
 * $(NAME) stands for a value filled in at lookup. ValidateLayout checks the templates before
 * values are known. A lookup goes through Resolve: it matches the system name, lets Find collect
 * the names from the root down to the wanted kind, and passes them in turn to Expand, which gets
 * values from Placeholder and checks the finished name. A failed lookup gives an empty path and,
 * where one is known, a reason in why.
 */
#include "platform/suite/FolderLayout.h"

#include <strings.h>

#include <cctype>

namespace platform::layout {
namespace {

// The root has depth 0. The node limit counts folders and files together and bounds the recursion
// along with the depth.
constexpr int kMaxDepth = 64;
constexpr int kMaxNodes = 10000;
constexpr long kDefaultRelease = 11;

LayoutFolder Folder(std::string name, int kind, std::vector<LayoutFolder> folders = {},
                    std::vector<LayoutFile> files = {}) {
    LayoutFolder folder;
    folder.name = std::move(name);
    folder.kind = kind;
    folder.folders = std::move(folders);
    folder.files = std::move(files);
    return folder;
}

// Leading decimal digits ("24a" gives 24); false when there are none.
bool LeadingNumber(const std::string& text, long& value) {
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    if (i == text.size() || !std::isdigit(static_cast<unsigned char>(text[i]))) return false;
    value = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        // Tested before the multiplication, so value ends at 1000000009 at most and fits a 32-bit
        // long. On failure value may hold a partial number, which the caller must ignore.
        if (value > 100000000) return false;  // not a version number
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

// Every placeholder of a template: false for "$(" without ")" or an empty name.
bool Placeholders(const std::string& text, std::vector<std::string>& names) {
    for (size_t pos = text.find("$("); pos != std::string::npos; pos = text.find("$(", pos)) {
        size_t end = text.find(')', pos + 2);
        // Refuses "$(ABC" and "$()": in the second, the ")" sits right behind the "$(".
        if (end == std::string::npos || end == pos + 2) return false;
        names.push_back(text.substr(pos + 2, end - pos - 2));
        pos = end + 1;
    }
    return true;
}

// Checks a folder, its files and then its subfolders, stopping at the first fault with the reason
// in why. nodes is one counter for the whole tree, passed by reference through the recursion.
bool CheckFolder(const LayoutFolder& folder, const std::string& separator, bool isRoot, int depth,
                 int& nodes, std::string& why) {
    if (depth > kMaxDepth || ++nodes > kMaxNodes) {
        why = "the layout is too deep or too large";
        return false;
    }
    auto checkName = [&](const std::string& name, bool root) {
        std::vector<std::string> names;
        if (name.empty() || !Placeholders(name, names)) {
            why = "malformed name [" + name + "]";
            return false;
        }
        // A name below the root must stay a single path part. The root may hold separators because
        // it can be a whole path.
        if (!root && name.find(separator) != std::string::npos) {
            why = "name [" + name + "] holds the separator";
            return false;
        }
        return true;
    };
    if (!checkName(folder.name, isRoot)) return false;
    for (const auto& file : folder.files) {
        if (++nodes > kMaxNodes) {
            why = "the layout is too large";
            return false;
        }
        if (!checkName(file.name, false)) return false;
    }
    for (const auto& child : folder.folders)
        if (!CheckFolder(child, separator, false, depth + 1, nodes, why)) return false;
    return true;
}

}  // namespace

FolderLayout GetDefaultLayout() {
    // Folder kinds and file kinds are numbered apart: 9 is this folder in a folder lookup and
    // CUConfiguration.xml in a file lookup.
    LayoutFolder pack = Folder("CU$(CUNUMBER)", 9, {Folder("Updates", 10)},
                               {{"MaintenanceReleasesInfo.xml", 15, ""},
                                {"CUConfiguration.xml", 9, ""}});
    LayoutFolder looseUpdates = Folder("LooseUpdates", 6, {Folder("Updates", 3), pack});
    LayoutFolder osFolder = Folder("$(OSFOLDER)", 5, {looseUpdates});
    // Both version files have kind 1, and the family decides between them: WinX64 gets
    // version.txt, linux-arm64 gets version.
    LayoutFolder family = Folder("$(OSFAMILY)", 2, {osFolder},
                                 {{"version.txt", 1, "Windows"}, {"version", 1, "Unix"}});
    LayoutFolder servicePack = Folder("SP$(SPMAJOR)_$(TRANSACTIONID)_R$(REVISIONID)", 11,
                                      {family}, {{"UpdatesInfo.xml", 16, ""}});
    FolderLayout layout;
    // Folders of kind 0 cannot be looked up themselves and serve as steps on the way down. With
    // media root "/media", separator "/", no known release and service pack 2, transaction 5,
    // revision 1, folder kind 3 for WinX64 gives
    // "/media/QDMedia/11.0.0/SP2_5_R1/Windows/BinaryPayload/LooseUpdates/Updates".
    layout.root =
        Folder("$(MEDIAROOT)", 0, {Folder("QDMedia", 0, {Folder("$(RELEASENAME)", 0, {servicePack})})});
    layout.systems = {{"Windows", "Windows", "BinaryPayload32"},
                      {"Win32", "Windows", "BinaryPayload32"},
                      {"WinX64", "Windows", "BinaryPayload"}};
    // These systems use their own name as the folder name, unlike the Windows entries, two of
    // which share a folder.
    for (const char* unix : {"aix-ppc", "linux-x86", "linux-x8664", "linux-ppc64", "linux-s390",
                             "hp-ia64", "sol-sparc", "sol-x8664", "fbsd-x86", "fbsd-x8664",
                             "dwn-x8664", "linux-ppc64-le", "linux-arm64"})
        layout.systems.push_back({unix, "Unix", unix});
    return layout;
}

bool ValidateLayout(const FolderLayout& layout, const std::string& separator, std::string& why) {
    // An empty separator would be found in every name, so the checks below would refuse them with
    // a misleading reason.
    if (separator.empty()) {
        why = "no path separator";
        return false;
    }
    int nodes = 0;
    if (!CheckFolder(layout.root, separator, true, 0, nodes, why)) return false;
    for (const auto& os : layout.systems) {
        // Family and folder become path parts through $(OSFAMILY) and $(OSFOLDER), so a separator
        // or ".." in them would change the path's depth.
        if (os.name.empty() || os.family.empty() || os.folder.empty() ||
            os.family.find(separator) != std::string::npos ||
            os.folder.find(separator) != std::string::npos || os.family == ".." ||
            os.folder == "..") {
            why = "malformed operating system entry [" + os.name + "]";
            return false;
        }
    }
    return true;
}

// What one Resolve call knows about its request. The pointers refer to the resolver's layout and
// to the caller's string, so a Context must not outlive that call. os stays null for an unknown
// system, and osName is kept for the error text.
struct LayoutResolver::Context {
    const LayoutOs* os = nullptr;
    const std::string* osName = nullptr;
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
    return Resolve(false, kind, osName, asked, why);
}

std::string LayoutResolver::FilePath(int kind, const std::string& osName,
                                     const LayoutVersion& asked, std::string& why) const {
    return Resolve(true, kind, osName, asked, why);
}

// Searches depth first and uses names as a stack: a name is pushed on entry and popped when
// nothing beneath it matches, so on success it holds exactly the path from the root to the hit.
// The pointers lead into the layout.
bool LayoutResolver::Find(const LayoutFolder& folder, bool file, int kind, const LayoutOs* os,
                          std::vector<const std::string*>& names) const {
    // An entry without a family fits any request, even one without a system; otherwise the
    // families must match, ignoring case.
    auto admits = [os](const std::string& family) {
        return family.empty() || (os != nullptr && ::strcasecmp(family.c_str(), os->family.c_str()) == 0);
    };
    if (!admits(folder.family)) return false;
    names.push_back(&folder.name);
    if (!file && folder.kind == kind && kind != 0) return true;
    if (file) {
        // A folder's own files are tried before its subfolders, so the hit nearest the root on a
        // branch wins.
        for (const auto& f : folder.files) {
            if (f.kind == kind && admits(f.family)) {
                names.push_back(&f.name);
                return true;
            }
        }
    }
    for (const auto& child : folder.folders)
        if (Find(child, file, kind, os, names)) return true;
    names.pop_back();
    return false;
}

std::string LayoutResolver::Resolve(bool file, int kind, const std::string& osName,
                                    const LayoutVersion& asked, std::string& why) const {
    why.clear();
    Context ctx;
    ctx.asked = asked;
    ctx.osName = &osName;
    // The loop runs to the end, so the last of several entries with the same name counts. Case is
    // ignored: "winx64" finds "WinX64".
    for (const auto& os : m_layout.systems)
        if (::strcasecmp(os.name.c_str(), osName.c_str()) == 0) ctx.os = &os;
    std::vector<const std::string*> names;
    if (!Find(m_layout.root, file, kind, ctx.os, names)) {
        // A kind that the layout lacks leaves why empty, so callers cannot take an empty why for
        // success; the empty path is the sign of failure.
        if (ctx.os == nullptr && !osName.empty())
            why = "operating system [" + osName + "] is not in the layout";
        return {};
    }
    std::string path;
    for (size_t i = 0; i < names.size(); ++i) {
        std::string part;
        if (!Expand(*names[i], ctx, i == 0, part, why)) return {};
        if (i > 0) path += m_separator;
        path += part;
    }
    return path;
}

// Copies the plain text between placeholders and puts in their values:
// "SP$(SPMAJOR)_$(TRANSACTIONID)" becomes "SP2_5" for 2 and 5.
bool LayoutResolver::Expand(const std::string& text, const Context& ctx, bool isRoot,
                            std::string& out, std::string& why) const {
    out.clear();
    size_t pos = 0;
    for (size_t start = text.find("$("); start != std::string::npos;
         start = text.find("$(", pos)) {
        out += text.substr(pos, start - pos);
        size_t end = text.find(')', start + 2);
        if (end == std::string::npos) {
            why = "malformed name [" + text + "]";
            return false;
        }
        std::string value;
        if (!Placeholder(text.substr(start + 2, end - start - 2), ctx, value, why)) return false;
        // The search goes on in the template, not in the value, so a "$(" inside a value is kept
        // as plain text.
        out += value;
        pos = end + 1;
    }
    out += text.substr(pos);
    if (isRoot) {
        // The media root may end in separators; a root of only separators stays as it is.
        while (out.size() > m_separator.size() &&
               out.compare(out.size() - m_separator.size(), m_separator.size(), m_separator) == 0)
            out.resize(out.size() - m_separator.size());
        if (out.empty()) why = "the media root is empty";
        return !out.empty();
    }
    // Checked again after expansion, because a variable may bring in a separator or ".." that the
    // template did not show.
    if (out.empty() || out == "." || out == ".." || out.find(m_separator) != std::string::npos) {
        why = "name [" + text + "] expands to [" + out + "], which is not a folder name";
        return false;
    }
    return true;
}

bool LayoutResolver::Placeholder(const std::string& name, const Context& ctx, std::string& out,
                                 std::string& why) const {
    auto variable = [this](const char* key, long& value) {
        auto it = m_variables.find(key);
        return it != m_variables.end() && LeadingNumber(it->second, value);
    };
    // Service-pack numbers: the version asked with, else the variables, else the reader's version.
    auto versionNumber = [&](const char* key, long LayoutVersion::*field) {
        long value = 0;
        // Once the request names a version, its field is taken as it stands, even 0, so numbers of
        // two versions are not mixed.
        if (ctx.asked.NamesVersion()) return ctx.asked.*field;
        if (variable(key, value)) return value;
        return m_version.*field;
    };
    // Release and build: zero means unknown.
    auto releaseNumber = [&](const char* key, long LayoutVersion::*field) {
        long value = 0;
        // Here a 0 passes the choice on to the next source. The last one may be 0 as well, and
        // VERSION and BUILD then expand to "0".
        if (ctx.asked.NamesVersion() && ctx.asked.*field != 0) return ctx.asked.*field;
        if (variable(key, value) && value != 0) return value;
        return m_version.*field;
    };
    if (name == "SPMAJOR") {
        out = std::to_string(versionNumber("SPMAJOR", &LayoutVersion::spMajor));
    } else if (name == "TRANSACTIONID") {
        out = std::to_string(versionNumber("TRANSACTIONID", &LayoutVersion::transactionId));
    } else if (name == "REVISIONID") {
        out = std::to_string(versionNumber("REVISIONID", &LayoutVersion::revisionId));
    } else if (name == "CUNUMBER") {
        out = std::to_string(versionNumber("CUNUMBER", &LayoutVersion::cuNumber));
    } else if (name == "VERSION") {
        out = std::to_string(releaseNumber("VERSION", &LayoutVersion::release));
    } else if (name == "BUILD") {
        out = std::to_string(releaseNumber("BUILD", &LayoutVersion::build));
    } else if (name == "RELEASENAME") {
        long release = releaseNumber("VERSION", &LayoutVersion::release);
        if (release == 0) release = kDefaultRelease;
        // 16 becomes "11.0.0" and 20 becomes "15.0.0", while 15 and below stay as they are, the
        // default included.
        if (release > 15) release -= 5;  // a release id
        out = std::to_string(release) + ".0.0";
    } else if (name == "OSFAMILY" || name == "OSFOLDER") {
        // Reached when the path to the wanted kind has no family condition, so Find succeeded
        // without a system but the name still needs one.
        if (ctx.os == nullptr) {
            why = ctx.osName->empty() ? "no operating system given"
                                      : "operating system [" + *ctx.osName + "] is not in the layout";
            return false;
        }
        out = name == "OSFAMILY" ? ctx.os->family : ctx.os->folder;
    } else {
        // Other names, $(MEDIAROOT) among them, take the variable's text unchanged; a missing
        // variable fails the lookup instead of leaving a gap in the path.
        auto it = m_variables.find(name);
        if (it == m_variables.end()) {
            why = "variable " + name + " is not set";
            return false;
        }
        out = it->second;
    }
    return true;
}

}  // namespace platform::layout
