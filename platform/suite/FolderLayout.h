// The layout behind the folder-structure reader: a tree of folders and files whose names are
// templates, plus the table that turns an operating-system name into its family folder and its
// own folder. The reader (platform/suite/IFolderStruct.h) answers "where is folder kind K / file
// kind K of operating system O at version V" by finding the first node of that kind (in document
// order) whose family filter admits O, and joining the expanded names from the root down.
//
// Templates. A name is literal text with placeholders $(NAME):
//   $(MEDIAROOT)       the variable MEDIAROOT (a path; only the root may hold separators).
//   $(RELEASENAME)     "<n>.0.0" for release n: the variable VERSION, else the reader's version's
//                      release, else 11. A value above 15 is a release id and becomes id - 5
//                      (release id 16 is release 11).
//   $(SPMAJOR) $(TRANSACTIONID) $(REVISIONID) $(CUNUMBER)   decimal numbers. They come from the
//                      version asked with when it names one (any of the four non-zero); else from
//                      the variables of the same names (their leading digits: SPMAJOR "24a" gives
//                      24); else from the reader's version. Callers ask with a version made from
//                      service pack 0 to mean "the reader's own version".
//   $(VERSION) $(BUILD)   release and build numbers, the same way (variables before the reader's
//                      version; a zero in the version asked with does not count).
//   $(OSFAMILY)        the family folder of the operating system asked for ("Windows", "Unix").
//   $(OSFOLDER)        its own folder ("BinaryPayload", "BinaryPayload32", or the Unix name).
//   any other $(NAME)  the variable NAME.
// A placeholder that cannot be filled (no such variable, no or unknown operating system) makes the
// answer empty; so does an expanded name that is empty, ".", "..", or holds the separator.
//
// The default layout (GetDefaultLayout, the XML text of IFolderStruct::GetDefaultLocalCacheStruct):
//
//   $(MEDIAROOT)
//    QDMedia
//     $(RELEASENAME)                                             e.g. 11.0.0
//      SP$(SPMAJOR)_$(TRANSACTIONID)_R$(REVISIONID)       folder 11  one service pack's media
//       UpdatesInfo.xml                                    file 16   updates information
//       $(OSFAMILY)                                        folder 2  Windows | Unix
//        version.txt           (Windows family)            file 1    version file
//        version               (Unix family)               file 1
//        $(OSFOLDER)                                       folder 5  packages folder of the OS
//         LooseUpdates                                     folder 6  feature-release root
//          Updates                                         folder 3  loose updates (hotfix root)
//          CU$(CUNUMBER)                                   folder 9  cumulative update pack
//           MaintenanceReleasesInfo.xml                    file 15
//           CUConfiguration.xml                            file 9
//           Updates                                        folder 10 updates of the pack
//
// Operating systems of the default layout: "Windows" and "Win32" (BinaryPayload32), "WinX64"
// (BinaryPayload), both in family Windows; the supported Unix systems "aix-ppc", "linux-x86",
// "linux-x8664", "linux-ppc64", "linux-s390", "hp-ia64", "sol-sparc", "sol-x8664", "fbsd-x86",
// "fbsd-x8664", "dwn-x8664", "linux-ppc64-le", "linux-arm64", each in family Unix with its own
// name as folder. Names are compared without regard to case.
//
// So for 64-bit Windows, media root /cache and service pack 24, transaction 1234, revision 2:
//   folder 2  /cache/QDMedia/11.0.0/SP24_1234_R2/Windows
//   folder 5  /cache/QDMedia/11.0.0/SP24_1234_R2/Windows/BinaryPayload
//   folder 3  /cache/QDMedia/11.0.0/SP24_1234_R2/Windows/BinaryPayload/LooseUpdates/Updates
//   file 1    /cache/QDMedia/11.0.0/SP24_1234_R2/Windows/version.txt
#pragma once

#include <map>
#include <string>
#include <vector>

namespace platform::layout {

struct LayoutFile {
    std::string name;    // template
    int kind = 0;        // file kind
    std::string family;  // empty: every operating system (and none); else only that family
};

struct LayoutFolder {
    std::string name;    // template
    int kind = 0;        // folder kind; 0 for a folder that is only a step on the way
    std::string family;  // as for files; applies to everything below as well
    std::vector<LayoutFolder> folders;
    std::vector<LayoutFile> files;
};

struct LayoutOs {
    std::string name;    // the operating-system name callers ask with
    std::string family;  // its family folder
    std::string folder;  // its own folder
};

struct FolderLayout {
    LayoutFolder root;
    std::vector<LayoutOs> systems;
};

// The numbers of a version that a layout uses. Plain data, so that the layout does not depend on
// the version library.
struct LayoutVersion {
    long release = 0;
    long build = 0;
    long spMajor = 0;
    long transactionId = 0;
    long revisionId = 0;
    long cuNumber = 0;

    // True when any of the service-pack or pack numbers is set.
    bool NamesVersion() const {
        return spMajor != 0 || transactionId != 0 || revisionId != 0 || cuNumber != 0;
    }
};

using Variables = std::map<std::string, std::string>;

// The layout that satisfies every caller of the system (drawn above).
FolderLayout GetDefaultLayout();

// Checks a layout: a root, well-formed placeholders, no separator in a literal name below the
// root, at most 64 levels and 10,000 nodes. False with the reason in `why`.
bool ValidateLayout(const FolderLayout& layout, const std::string& separator, std::string& why);

// The path of the first folder (or file) of `kind` for the operating system, or empty (the reason
// in `why`, empty when the layout simply has no such node).
class LayoutResolver {
public:
    LayoutResolver(FolderLayout layout, Variables variables, LayoutVersion version,
                   std::string separator);

    std::string FolderPath(int kind, const std::string& osName, const LayoutVersion& asked,
                           std::string& why) const;
    std::string FilePath(int kind, const std::string& osName, const LayoutVersion& asked,
                         std::string& why) const;

    const Variables& GetVariables() const { return m_variables; }
    const FolderLayout& GetLayout() const { return m_layout; }

private:
    struct Context;
    std::string Resolve(bool file, int kind, const std::string& osName,
                        const LayoutVersion& asked, std::string& why) const;
    bool Find(const LayoutFolder& folder, bool file, int kind, const LayoutOs* os,
              std::vector<const std::string*>& names) const;
    bool Expand(const std::string& text, const Context& ctx, bool isRoot, std::string& out,
                std::string& why) const;
    bool Placeholder(const std::string& name, const Context& ctx, std::string& out,
                     std::string& why) const;

    FolderLayout m_layout;
    Variables m_variables;
    LayoutVersion m_version;
    std::string m_separator;
};

}  // namespace platform::layout
