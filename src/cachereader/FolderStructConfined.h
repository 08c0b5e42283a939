// A folder-structure reader that answers only paths below its media root.
//
// The paths a reader gives are built from a hierarchy description (a site's "FolderStruct.xml" or
// a download source's template) and from variables. Whoever wrote the description decides where
// they point, and the callers create, write and delete files there; so every answer is checked
// before it is handed out:
//   - it must be the media root ("MEDIAROOT") or lie below it, element by element: a template
//     that does not open with the media root (an absolute or relative path of its own) is refused;
//   - no element after the root may be "." or "..";
//   - for a media root on the local file system, the deepest existing part of the path, with every
//     symbolic link resolved, must still lie below the resolved media root: a link inside the
//     cache that leads out of it is refused.
// A refused path is logged with the reason and answered as empty, as the reader answers a path
// that the layout does not have. Paths below a download source's address ("https://...") get the
// first two checks only.
#pragma once

#include <map>
#include <string>

#include "platform/log/EvDebug.h"
#include "platform/suite/media/IFolderStruct.h"

namespace nPatchDownload {

class CConfinedFolderStruct : public QDInstallCommonUtils::IFolderStruct {
  public:
    // Takes `inner` (released with DestroyFolderStructReader when this reader goes). `log` is
    // copied; null writes to the calling thread's log.
    CConfinedFolderStruct(QDInstallCommonUtils::IFolderStruct* inner, const EvDebug* log,
                          std::string separator);
    ~CConfinedFolderStruct() override;
    CConfinedFolderStruct(const CConfinedFolderStruct&) = delete;
    CConfinedFolderStruct& operator=(const CConfinedFolderStruct&) = delete;

    std::string GetFolderPath(int kind, const std::string& osName, const FullVersion& version,
                              bool flag) const override;
    std::string GetFilePath(int kind, const std::string& osName, const FullVersion& version,
                            bool flag) const override;
    std::map<std::string, std::string> GetVariables() const override;

    // Whether `path` stays below `root` by the rules above; `why` says why not.
    static bool IsBelowMediaRoot(const std::string& root, const std::string& path,
                                 const std::string& separator, std::string& why);

  private:
    std::string Checked(const char* function, int kind, const std::string& osName,
                        std::string path) const;

    QDInstallCommonUtils::IFolderStruct* m_inner;
    std::string m_separator;
    mutable EvDebug m_log;
};

// CreateFolderStructReader, with the reader it makes wrapped in a CConfinedFolderStruct. The
// same results: 0 with `reader` set, else the creation's non-zero code with `reader` null.
int CreateConfinedFolderStructReader(QDInstallCommonUtils::IFolderStruct*& reader, EvDebug* log,
                                     UpdatePatches::CacheHierarchy* hierarchy,
                                     std::map<std::string, std::string> variables,
                                     FullVersion version, std::string separator);

}  // namespace nPatchDownload
