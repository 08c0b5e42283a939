#include "src/cachereader/FolderStructConfined.h"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <new>
#include <system_error>

namespace nPatchDownload {
namespace {

namespace fs = std::filesystem;

// Whether `inner` is `outer` or lies below it, element by element.
bool IsWithin(const fs::path& outer, const fs::path& inner) {
    auto o = outer.begin();
    auto i = inner.begin();
    for (; o != outer.end(); ++o, ++i) {
        if (o->empty())
            continue;  // the empty last element of a path that ends in a separator
        if (i == inner.end() || *o != *i)
            return false;
    }
    return true;
}

// The path as the file system resolves it: every symbolic link of its existing part followed.
bool Resolve(const std::string& text, fs::path& out) {
    std::error_code error;
    out = fs::weakly_canonical(fs::path(text), error);
    return !error;
}

// Whether the part of `root` + "/" + `rest` that exists holds no symbolic link below `root`,
// looked at element by element without following links: then the path resolves to the resolved
// root followed by `rest` (whose elements are neither "." nor ".."), below the root by
// construction, and neither needs resolving. False when an element is a link or cannot be looked
// at (a file in the middle of the path, a folder that may not be entered): only a resolution of
// both answers then. A reader answers a thousand paths or more for one listing of a cache; this
// costs one lstat per element below the root, where resolving costs a look and a readlink per
// element of the whole path, for the root and the path alike.
bool NoLinkBelowRoot(const std::string& root, const std::string& rest) {
    std::string at = root == "/" ? std::string() : root;
    for (size_t start = 0; start <= rest.size();) {
        const size_t end = rest.find('/', start);
        const size_t length = (end == std::string::npos ? rest.size() : end) - start;
        if (length > 0) {
            at.append("/").append(rest, start, length);
            struct stat info {};
            if (::lstat(at.c_str(), &info) != 0)
                return errno == ENOENT;  // nothing below a name that does not exist is a link
            if (S_ISLNK(info.st_mode))
                return false;
        }
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return true;
}

}  // namespace

CConfinedFolderStruct::CConfinedFolderStruct(QDInstallCommonUtils::IFolderStruct* inner,
                                             const EvDebug* log, std::string separator)
    : m_inner(inner), m_separator(std::move(separator)) {
    if (log != nullptr)
        m_log = *log;
}

CConfinedFolderStruct::~CConfinedFolderStruct() {
    DestroyFolderStructReader(m_inner);
}

bool CConfinedFolderStruct::IsBelowMediaRoot(const std::string& rootText, const std::string& path,
                                             const std::string& separator, std::string& why) {
    if (separator.empty()) {
        why = "the reader has no path separator";
        return false;
    }
    std::string root = rootText;
    while (root.size() > separator.size() &&
           root.compare(root.size() - separator.size(), separator.size(), separator) == 0)
        root.resize(root.size() - separator.size());
    if (root.empty()) {
        why = "the reader has no media root";
        return false;
    }
    std::string rest;
    if (path != root) {
        const bool rootIsSeparator = root == separator;
        const std::string prefix = rootIsSeparator ? root : root + separator;
        if (path.compare(0, prefix.size(), prefix) != 0) {
            why = "it does not lie below the media root [" + root + "]";
            return false;
        }
        rest = path.substr(prefix.size());
    }
    for (size_t start = 0; start <= rest.size();) {
        const size_t end = rest.find(separator, start);
        const std::string element =
            rest.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (element == "." || element == "..") {
            why = "it holds the path element [" + element + "]";
            return false;
        }
        if (end == std::string::npos)
            break;
        start = end + separator.size();
    }
    // A media root on this machine: links inside it must not lead out of it.
    if (separator == "/" && root[0] == '/' && !NoLinkBelowRoot(root, rest)) {
        fs::path realRoot;
        fs::path realPath;
        if (!Resolve(root, realRoot) || !Resolve(path, realPath)) {
            why = "it cannot be resolved on the file system";
            return false;
        }
        if (!IsWithin(realRoot, realPath)) {
            why = "it leads to [" + realPath.string() + "] outside the media root [" +
                  realRoot.string() + "]";
            return false;
        }
    }
    return true;
}

std::string CConfinedFolderStruct::Checked(const char* function, int kind,
                                           const std::string& osName, std::string path) const {
    if (path.empty())
        return path;
    const auto variables = m_inner->GetVariables();
    const auto root = variables.find("MEDIAROOT");
    std::string why;
    if (IsBelowMediaRoot(root == variables.end() ? std::string() : root->second, path, m_separator,
                         why))
        return path;
    m_log.DebugLvl(function, 0, "Refusing path [%s] of kind [%d] for OS [%s]: %s", path.c_str(),
                   kind, osName.c_str(), why.c_str());
    return {};
}

std::string CConfinedFolderStruct::GetFolderPath(int kind, const std::string& osName,
                                                 const FullVersion& version, bool flag) const {
    return Checked("IFolderStruct::GetFolderPath", kind, osName,
                   m_inner->GetFolderPath(kind, osName, version, flag));
}

std::string CConfinedFolderStruct::GetFilePath(int kind, const std::string& osName,
                                               const FullVersion& version, bool flag) const {
    return Checked("IFolderStruct::GetFilePath", kind, osName,
                   m_inner->GetFilePath(kind, osName, version, flag));
}

std::map<std::string, std::string> CConfinedFolderStruct::GetVariables() const {
    return m_inner->GetVariables();
}

int CreateConfinedFolderStructReader(QDInstallCommonUtils::IFolderStruct*& reader, EvDebug* log,
                                     UpdatePatches::CacheHierarchy* hierarchy,
                                     std::map<std::string, std::string> variables,
                                     FullVersion version, std::string separator) {
    reader = nullptr;
    QDInstallCommonUtils::IFolderStruct* inner = nullptr;
    const int status = CreateFolderStructReader(inner, log, hierarchy, std::move(variables),
                                                std::move(version), separator);
    if (status != 0 || inner == nullptr) {
        DestroyFolderStructReader(inner);
        return status != 0 ? status : ENOMEM;
    }
    reader = new (std::nothrow) CConfinedFolderStruct(inner, log, std::move(separator));
    if (reader == nullptr) {
        DestroyFolderStructReader(inner);
        EvDebug fallback;
        (log != nullptr ? *log : fallback)
            .DebugLvl("CreateFolderStructReader", 0,
                      "Failed to allocate memory for the folder-structure reader");
        return ENOMEM;
    }
    return 0;
}

}  // namespace nPatchDownload
