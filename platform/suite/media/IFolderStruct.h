// The folder-structure reader: where things lie in a software cache or on a download source, for an
// operating system and a version. A reader is made by CreateFolderStructReader from a folder
// hierarchy (an UpdatePatches::CacheHierarchy message: "FolderStruct.xml" of a site, or the
// built-in default of GetDefaultLocalCacheStruct), a map of variables ("MEDIAROOT", "VERSION",
// "BUILD", "SPMAJOR", "TRANSACTIONID", "REVISIONID", "CUNUMBER") and a version, and released by
// DestroyFolderStructReader.
//
// The layout, the kinds and how templates are filled are described in
// platform/suite/media/FolderLayout.h, with the default layout drawn out. In short, for the
// default: folders 2 (Windows/Unix media root of a service pack), 3 (loose updates), 5 (packages
// folder of an OS), 6 (feature-release root), 9 and 10 (a cumulative update pack and its updates),
// 11 (the service pack's own folder); files 1 (version file), 9 (CUConfiguration.xml), 15
// (MaintenanceReleasesInfo.xml), 16 (updates information).
//
// A reader copies the hierarchy it is made from: the caller keeps its hierarchy and may free it
// at any time. A reader is immutable after creation, so one reader may be asked from several
// threads.
#pragma once

#include <map>
#include <memory>
#include <new>
#include <string>

#include "platform/version/FullVersion.h"

class EvDebug;
class CNMessageBase;
namespace UpdatePatches {
class CacheHierarchy;
}

namespace QDInstallCommonUtils {

class IFolderStruct {
  public:
    virtual ~IFolderStruct() = default;

    // The path of folder kind `kind` for the operating system (its folder name, such as "WinX64"
    // or "linux-x8664"; empty for kinds that belong to no OS) at `version`. A version of service
    // pack 0 (no service-pack, transaction, revision or pack number) stands for the reader's own
    // version. Empty when the layout has no such folder. `flag` is accepted for the callers' sake;
    // the layouts of this platform do not depend on it.
    virtual std::string GetFolderPath(int kind, const std::string& osName,
                                      const FullVersion& version, bool flag) const = 0;
    // The same for file kinds.
    virtual std::string GetFilePath(int kind, const std::string& osName, const FullVersion& version,
                                    bool flag) const = 0;
    // A copy of the reader's variables.
    virtual std::map<std::string, std::string> GetVariables() const = 0;

    // The XML text of the default hierarchy (a CacheHierarchy message). The flag is accepted for
    // the callers' sake: local caches and download sources share one default.
    static std::string GetDefaultLocalCacheStruct(bool local);
};

class XmlFileTool {
  public:
    // Reads the XML message in `path` (at most 1 MiB). When *message is not null the document must
    // be of *message's class and is read into it. When it is null, a new plain message of the
    // document's class is made there (the caller deletes it); a caller that wants a typed message
    // uses the overload below. False (logged, *message unchanged) when the file cannot be read or
    // does not decode.
    static bool GetXMLFromFile(EvDebug& log, const std::string& path, CNMessageBase** message);

    // The same for a typed message (such as UpdatePatches::CacheHierarchy): when *message is null a
    // new Message is made there, and kept only when the file decodes.
    template <class Message>
    static bool GetXMLFromFile(EvDebug& log, const std::string& path, Message** message) {
        if (message == nullptr)
            return false;
        if (*message != nullptr) {
            CNMessageBase* target = *message;
            return GetXMLFromFile(log, path, &target);
        }
        std::unique_ptr<Message> fresh(new (std::nothrow) Message());
        CNMessageBase* target = fresh.get();
        if (target == nullptr || !GetXMLFromFile(log, path, &target))
            return false;
        *message = fresh.release();
        return true;
    }
};

}  // namespace QDInstallCommonUtils

// Makes a reader; 0 with `reader` set on success. A non-zero errno-style code with `reader` null
// when the hierarchy is null or unusable or the separator is empty (EINVAL), or memory is short
// (ENOMEM). Failures are logged to `log` (or the default log when it is null).
int CreateFolderStructReader(QDInstallCommonUtils::IFolderStruct*& reader, EvDebug* log,
                             UpdatePatches::CacheHierarchy* hierarchy,
                             std::map<std::string, std::string> variables, FullVersion version,
                             std::string separator);

// Releases a reader made by CreateFolderStructReader (null is ignored).
void DestroyFolderStructReader(QDInstallCommonUtils::IFolderStruct* reader);
