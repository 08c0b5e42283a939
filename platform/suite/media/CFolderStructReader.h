// The folder-structure reader over a FolderLayout (see platform/suite/media/FolderLayout.h).
#pragma once

#include "platform/log/EvDebug.h"
#include "platform/suite/media/FolderLayout.h"
#include "platform/suite/media/IFolderStruct.h"

namespace QDInstallCommonUtils {

class CFolderStructReader : public IFolderStruct {
  public:
    // `log` is copied; a null log writes to the default log.
    CFolderStructReader(platform::layout::FolderLayout layout,
                        std::map<std::string, std::string> variables, const FullVersion& version,
                        std::string separator, const EvDebug* log);

    std::string GetFolderPath(int kind, const std::string& osName, const FullVersion& version,
                              bool flag) const override;
    std::string GetFilePath(int kind, const std::string& osName, const FullVersion& version,
                            bool flag) const override;
    std::map<std::string, std::string> GetVariables() const override;

    // The numbers of a FullVersion that layouts use.
    static platform::layout::LayoutVersion ToLayoutVersion(const FullVersion& version);

  private:
    std::string Logged(const char* function, int kind, const std::string& osName,
                       const std::string& path, const std::string& why) const;

    platform::layout::LayoutResolver m_resolver;
    mutable EvDebug m_log;
};

}  // namespace QDInstallCommonUtils
