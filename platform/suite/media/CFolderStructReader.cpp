/*
 * Answers requests for folder and file paths through a LayoutResolver built once, in the
 * constructor, from the layout, the variables, a version and the separator. Each request brings
 * its own version, which ToLayoutVersion reduces to the six numbers layouts use, and the resolver
 * gives back a path and, through `why`, a reason. Logged stands between resolver and caller: it
 * records why a path is empty and passes the path on unchanged, so callers see a failure as an
 * empty string.
 */
#include "platform/suite/media/CFolderStructReader.h"

namespace QDInstallCommonUtils {

using platform::layout::LayoutVersion;

LayoutVersion CFolderStructReader::ToLayoutVersion(const FullVersion& version) {
    LayoutVersion v;
    v.release = version.Get(FullVersion::eRelease);
    v.build = version.Get(FullVersion::eBuild);
    v.spMajor = version.Get(FullVersion::eSPMajor);
    v.transactionId = version.Get(FullVersion::eSPTransactionId);
    v.revisionId = version.Get(FullVersion::eRevision);
    // The number FullVersion keeps as eUPNumber is the one layouts know as cuNumber.
    v.cuNumber = version.Get(FullVersion::eUPNumber);
    return v;
}

CFolderStructReader::CFolderStructReader(platform::layout::FolderLayout layout,
                                         std::map<std::string, std::string> variables,
                                         const FullVersion& version, std::string separator,
                                         const EvDebug* log)
    : m_resolver(std::move(layout), std::move(variables), ToLayoutVersion(version),
                 std::move(separator)) {
    if (log != nullptr)
        m_log = *log;
}

std::string CFolderStructReader::Logged(const char* function, int kind, const std::string& osName,
                                        const std::string& path, const std::string& why) const {
    // An empty path without a reason goes back unlogged, as does a path that was found.
    if (path.empty() && !why.empty())
        m_log.DebugLvl(function, 1, "No path of kind [%d] for OS [%s]: %s", kind, osName.c_str(),
                       why.c_str());
    return path;
}

std::string CFolderStructReader::GetFolderPath(int kind, const std::string& osName,
                                               const FullVersion& version, bool) const {
    std::string why;
    std::string path = m_resolver.FolderPath(kind, osName, ToLayoutVersion(version), why);
    return Logged("IFolderStruct::GetFolderPath", kind, osName, path, why);
}

std::string CFolderStructReader::GetFilePath(int kind, const std::string& osName,
                                             const FullVersion& version, bool) const {
    std::string why;
    std::string path = m_resolver.FilePath(kind, osName, ToLayoutVersion(version), why);
    return Logged("IFolderStruct::GetFilePath", kind, osName, path, why);
}

std::map<std::string, std::string> CFolderStructReader::GetVariables() const {
    return m_resolver.GetVariables();
}

}  // namespace QDInstallCommonUtils
