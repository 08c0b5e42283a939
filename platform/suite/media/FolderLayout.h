// The layout behind the folder-structure reader (platform/suite/media/IFolderStruct.h): a list of
// folder entries and a list of file entries, each with a kind, an optional operating-system family,
// an optional operating-system name and a path template. It is the content of a CacheHierarchy
// message, read from "FolderStruct.xml" or the built-in default below.
//
// Choosing an entry. For folder (or file) kind K and operating system O the reader takes, in list
// order, the first entry of kind K whose name is O (compared without regard to case); else the
// first whose name is empty and whose family is O's family; else the first with neither name nor
// family. No such entry: the answer is empty.
//
// Families. "Windows": "Windows" and "Win32" (own folder "BinaryPayload32"), "WinX64"
// ("BinaryPayload"). "Unix", each with its own name as its folder: "aix-ppc", "linux-x86",
// "linux-x8664", "linux-ppc64", "linux-s390", "hp-ia64", "sol-sparc", "sol-x8664", "fbsd-x86",
// "fbsd-x8664", "dwn-x8664", "linux-ppc64-le", "linux-arm64" (the supported systems). Any other
// name has no family: only entries naming it, or naming nothing, serve it.
//
// Templates. Text with placeholders written $(NAME) or <NAME>:
//   MEDIAROOT       the variable MEDIAROOT (the only value that may hold separators; it must open
//                   the template, and an empty media root gives no path).
//   RELEASENAME     "<n>.0.0" for release n: the version asked with, else the variable VERSION,
//                   else the reader's version, else 11. A value above 15 is a release id and
//                   becomes id - 5 (release id 16 is release 11).
//   SPMAJOR TRANSACTIONID REVISIONID CUNUMBER   decimal numbers: from the version asked with when
//   it
//                   names one (any of the four non-zero); else from the variables of those names
//                   (leading digits: SPMAJOR "24a" gives 24); else from the reader's version.
//                   Callers ask with a version made from service pack 0 to mean "the reader's own".
//   VERSION BUILD   release and build numbers, in the same order (a zero does not count).
//   OSNAME          the operating-system name asked for, as the layout spells it.
//   OSFAMILY        its family ("Windows", "Unix").
//   OSFOLDER        its own folder ("BinaryPayload", "BinaryPayload32", the Unix name).
//   anything else   the variable of that name.
// A placeholder that cannot be filled (no such variable, no or unknown operating system) gives an
// empty answer; so does a path element (between separators, after the media root) that expands
// to nothing, ".", "..", or text holding the separator.
//
// The default layout. With S =
// $(MEDIAROOT)/QDMedia/$(RELEASENAME)/SP$(SPMAJOR)_$(TRANSACTIONID)_R$(REVISIONID) and P =
// S/$(OSFAMILY)/$(OSFOLDER):
//   folder 11  S                                 one service pack's media (any or no OS)
//   folder 2   S/$(OSFAMILY)                     Windows or Unix media root of the service pack
//   folder 5   P                                 packages folder of the OS
//   folder 6   P/LooseUpdates                    feature-release root: CU folders and Updates
//   folder 3   P/LooseUpdates/Updates            loose updates (hotfix root)
//   folder 9   P/LooseUpdates/CU$(CUNUMBER)      one cumulative update pack
//   folder 10  P/LooseUpdates/CU$(CUNUMBER)/Updates   the pack's updates
//   file 1     S/Windows/version.txt (family Windows), S/Unix/version (family Unix)
//   file 15    P/LooseUpdates/CU$(CUNUMBER)/MaintenanceReleasesInfo.xml
//   file 9     P/LooseUpdates/CU$(CUNUMBER)/CUConfiguration.xml
//   file 16    S/UpdatesInfo.xml                 updates information (any or no OS)
// For example, 64-bit Windows ("WinX64"), media root /cache, service pack 24, transaction 1234,
// revision 2, pack 3:
//   folder 2   /cache/QDMedia/11.0.0/SP24_1234_R2/Windows
//   folder 3   /cache/QDMedia/11.0.0/SP24_1234_R2/Windows/BinaryPayload/LooseUpdates/Updates
//   file 15
//   /cache/QDMedia/11.0.0/SP24_1234_R2/Windows/BinaryPayload/LooseUpdates/CU3/MaintenanceReleasesInfo.xml
//   file 1     /cache/QDMedia/11.0.0/SP24_1234_R2/Windows/version.txt
// and "linux-x8664" has folder 5 /cache/QDMedia/11.0.0/SP24_1234_R2/Unix/linux-x8664.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace platform::layout {

// The folder kinds of the layout: the `kind` a folder entry has and GetFolderPath is asked with.
// The paths given are those of the default layout drawn above.
enum FolderKind : int {
    kFamilyFolder = 2,              // S/$(OSFAMILY): Windows or Unix media root of a service pack
    kLooseUpdatesFolder = 3,        // P/LooseUpdates/Updates: loose updates
    kOSFolder = 5,                  // P: a side's own folder, its packages
    kFeatureReleaseFolder = 6,      // P/LooseUpdates: update packs and updates
    kUpdatePackFolder = 9,          // P/LooseUpdates/CU$(CUNUMBER): one cumulative update pack
    kUpdatePackUpdatesFolder = 10,  // the pack's updates
    kServicePackFolder = 11,        // S: one service pack's media
};

struct LayoutEntry {
    int kind = 0;
    std::string osFamily;  // empty: not tied to a family
    std::string osName;    // empty: not tied to one operating system
    std::string pathTemplate;
};

struct FolderLayout {
    std::vector<LayoutEntry> folders;
    std::vector<LayoutEntry> files;
};

// The numbers of a version that a layout uses: plain data, filled from a FullVersion by the reader.
struct LayoutVersion {
    long long release = 0;
    long long build = 0;
    long long spMajor = 0;
    long long transactionId = 0;
    long long revisionId = 0;
    long long cuNumber = 0;

    // True when any of the service-pack or pack numbers is set.
    bool NamesVersion() const {
        return spMajor != 0 || transactionId != 0 || revisionId != 0 || cuNumber != 0;
    }
};

using Variables = std::map<std::string, std::string>;

// The layout drawn above.
FolderLayout GetDefaultLayout();

// Checks a layout: at least one entry, non-negative kinds, well-formed placeholders, at most 10,000
// entries of at most 4,096 characters. False with the reason in `why`.
bool ValidateLayout(const FolderLayout& layout, const std::string& separator, std::string& why);

class LayoutResolver {
  public:
    LayoutResolver(FolderLayout layout, Variables variables, LayoutVersion version,
                   std::string separator);

    // The path of folder (file) kind `kind` for the operating system, or empty; `why` says why when
    // an entry was found but could not be expanded (and is empty when there is no entry).
    std::string FolderPath(int kind, const std::string& osName, const LayoutVersion& asked,
                           std::string& why) const;
    std::string FilePath(int kind, const std::string& osName, const LayoutVersion& asked,
                         std::string& why) const;

    const Variables& GetVariables() const { return m_variables; }
    const FolderLayout& GetLayout() const { return m_layout; }
    const LayoutVersion& GetVersion() const { return m_version; }

  private:
    struct Context;
    std::string Resolve(const std::vector<LayoutEntry>& entries, int kind,
                        const std::string& osName, const LayoutVersion& asked,
                        std::string& why) const;
    bool Expand(const std::string& text, const Context& ctx, std::string& out,
                std::string& why) const;
    bool Placeholder(const std::string& name, const Context& ctx, std::string& out,
                     std::string& why) const;

    FolderLayout m_layout;
    Variables m_variables;
    LayoutVersion m_version;
    std::string m_separator;
};

}  // namespace platform::layout
