// QDPackageCache: construction, locating the description documents of a family and loading them
// through the process-wide cache.
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

#include "platform/base/CZuString.h"
#include "platform/fs/CZuFile.h"
#include "platform/msg/XMLDecoder.h"
#include "platform/msg/XMLSerializationSupport.h"
#include "platform/suite/clients/QDGlobalParam.h"
#include "src/packages/PackageDescriptionCache.h"
#include "src/packages/QDPackageCache.h"
#include "src/shared/cachelayout/CachePaths.h"
#include "src/shared/catalog/OSTypeLookups.h"
#include "src/shared/files/FileHelpers.h"

namespace {

bool isNewLineInFile(char c) {
    return c == 10 || c == 13;
}

const char* TrueFalse(bool value) {
    return value ? "true" : "false";
}

// The cached document of the key when its file still has the identity it was read with.
template <class Map>
auto CurrentEntry(const Map& map, const std::string& key, const DescriptionFileIdentity& identity)
    -> decltype(map.begin()->second.message) {
    QdCriticalSectionLock lock(&g_CriticalSectionPackageCache);
    auto it = map.find(key);
    if (it == map.end() || !(it->second.identity == identity)) {
        return nullptr;
    }
    return it->second.message;
}

}  // namespace

QDPackageCache::QDPackageCache(bool newDownload) : m_newDownload(newDownload) {
    init(false);
}

QDPackageCache::QDPackageCache(const std::string& cachePath, bool newDownload, uint64_t jobId,
                               bool useTempFolder)
    : m_newDownload(newDownload) {
    SetParams(cachePath, jobId, useTempFolder);
}

QDPackageCache::~QDPackageCache() = default;

void QDPackageCache::SetParams(const std::string& cachePath, uint64_t jobId, bool useTempFolder) {
    init(useTempFolder);
    m_cachePath = cachePath;
    m_jobId = jobId;
}

void QDPackageCache::init(bool useTempFolder) {
    m_cachePath.clear();
    m_oemId.clear();
    m_xmlFolder.clear();
    m_procName.clear();
    m_jobId = 0;
    m_useTempFolder = useTempFolder;
    if (useTempFolder) {
        char buffer[16] = {};
        getTempFolder(buffer, static_cast<int>(sizeof buffer));
        m_tempFolder = buffer;
    }
}

bool QDPackageCache::getTempFolder(char* buffer, int size) {
    if (buffer != nullptr && size >= 5) {
        std::memcpy(buffer, "/tmp", 5);
    }
    return true;
}

void QDPackageCache::SetTempPath(const std::string& path) {
    m_tempFolder = path;
}

void QDPackageCache::setProcName(const std::string& name) {
    m_procName = name;
}

void QDPackageCache::setDvdLocation(const std::string& path, bool isWindows) {
    (isWindows ? m_winDvdLocation : m_unixDvdLocation) = path;
}

const char* QDPackageCache::getDvdLocation(bool isWindows) const {
    return isWindows ? m_winDvdLocation.c_str() : m_unixDvdLocation.c_str();
}

bool QDPackageCache::ReadUnixPackageDetails(int osId) {
    return ReadPackageDetails(osId <= 0 ? -1 : osId);
}

bool QDPackageCache::ReadWinPackageDetails() {
    return ReadPackageDetails(0);
}

bool QDPackageCache::ReadPackageDetails(int osId) {
    static const char* const kTag = "[ReadPackageDetails]";
    const bool isWindows = osId == 0;
    const char* document = isWindows ? "WinPackages.xml" : "pkg.xml";
    if (IsUnix(osId)) {
        const char* name = GetOSNameFromId(osId);
        if (name == nullptr) {
            // An id the operating-system table does not know names no platform folder.
            m_log.DebugLvl(kTag, 0, static_cast<long>(m_jobId),
                           "Operating system id [%d] has no name in the operating-system table",
                           osId);
            return false;
        }
        m_procName = name;
    }
    std::string& location = isWindows ? m_winDvdLocation : m_unixDvdLocation;
    std::string patchLocation;
    if (location.empty()) {
        std::string folder;
        if (QDGlobalParam::getHavrelPatchDirectory(folder) != 0) {
            m_log.DebugLvl(kTag, 0, static_cast<long>(m_jobId),
                           "Failed to get Havrel Patch Directory Location.");
        } else if (!folder.empty()) {
            StripTrailingBackslash(folder);
            GetPackageLocation(patchLocation, 16,
                               isWindows ? PushUpdOSType_Windows : PushUpdOSType_Unix,
                               folder.c_str(), false, nullptr);
        }
    }
    StripTrailingBackslash(location);
    std::string path = (location.empty() ? patchLocation : location) + "/" + document;
    UnixPath(path);
    m_log.DebugLvl(kTag, 2, static_cast<long>(m_jobId), "Checking if Packages.xml file [%s] exists",
                   path.c_str());
    if (!isFilePresent(path.c_str())) {
        m_log.DebugLvl(kTag, 0, static_cast<long>(m_jobId),
                       "Packages.xml file [%s] does not exists", path.c_str());
        path = m_cachePath + "/" + "Base" + "/" + document;
    }
    m_log.DebugLvl(kTag, 1, static_cast<long>(m_jobId), "Packages.xml location %s", path.c_str());
    const size_t slash = path.rfind('/');
    if (slash != std::string::npos) {
        m_xmlFolder = path.substr(0, slash + 1);
    }
    const bool loaded = getXMLDetails(path, false, isWindows);
    if (osId >= 0 && loaded) {
        return getXMLDetails(m_xmlFolder, true, isWindows);
    }
    m_log.DebugLvl(kTag, 1, static_cast<long>(m_jobId),
                   "Get XML details returns [%s], osId [%d] and file path [%s], isWindows [%s]",
                   TrueFalse(loaded), osId, path.c_str(), TrueFalse(isWindows));
    return loaded;
}

bool QDPackageCache::getXMLDetails(std::string& path, bool isBinaryInfo, bool isWindows) {
    static const char* const kTag = "[getXMLDetails]";
    const long job = static_cast<long>(m_jobId);
    std::string file = path;
    UA_XML_FILETYPES kind = isWindows ? UA_XML_WINPACKAGES : UA_XML_UNIXPACKAGES;
    if (isBinaryInfo) {
        file = path + (m_procName.empty() ? std::string() : m_procName + "/") + "BinaryInfo.xml";
        kind = UA_XML_BINARYINFO;
    }
    struct stat info {};
    if (!CZuFile::Stat(file.c_str(), info).IsSuccess()) {
        m_log.DebugLvl(kTag, 0, job, "File [%s] is not present.", file.c_str());
        return false;
    }
    const DescriptionFileIdentity identity = DescriptionFileIdentity::Of(info);
    m_log.DebugLvl(kTag, 1, job, "Get XML details from [%s] with input: [%s] isBinaryXML [%s]",
                   file.c_str(), path.c_str(), isBinaryInfo ? "YES" : "NO");
    CZuString lower(file.c_str());
    const std::string key = lower.ToLower().str();

    // A cached document counts only while its file is the one it was read from.
    bool cached = false;
    if (kind == UA_XML_BINARYINFO) {
        if (auto doc = CurrentEntry(g_binaryInfoList, key, identity)) {
            m_binaryInfo = *doc;
            cached = true;
        }
    } else if (auto doc = CurrentEntry(g_packageList, key, identity)) {
        (kind == UA_XML_WINPACKAGES ? m_winPackageDetails : m_unixPackageDetails) = *doc;
        cached = true;
    }
    if (cached) {
        m_log.DebugLvl(kTag, 2, job, "Got existing XML details by [%s]", key.c_str());
        return true;
    }

    CZuFile in;
    CZuError err = in.Open(file.c_str(), 0);
    if (!err.IsSuccess()) {
        m_log.DebugLvl(kTag, 0, job, "Failed to open file [%s] with error [%d: %s]", file.c_str(),
                       static_cast<int>(err.GetErrorCode()), err.GetErrorText().c_str());
        return false;
    }
    int64_t size = 0;
    err = in.Seek(0, 2, &size);
    if (!err.IsSuccess()) {
        m_log.DebugLvl(kTag, 0, job, "Failed to seek file [%s] with error [%d: %s]", file.c_str(),
                       static_cast<int>(err.GetErrorCode()), err.GetErrorText().c_str());
        return false;
    }
    err = in.Seek(0, 0);
    if (!err.IsSuccess()) {
        m_log.DebugLvl(kTag, 0, job, "Failed to rewind file [%s] with error [%d: %s]", file.c_str(),
                       static_cast<int>(err.GetErrorCode()), err.GetErrorText().c_str());
        return false;
    }
    m_log.DebugLvl(kTag, 2, job, "Current file [%s] size is [%lld] [%u]", file.c_str(),
                   static_cast<long long>(size), static_cast<unsigned>(size));
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[static_cast<size_t>(size) + 1]);
    if (!buffer) {
        m_log.DebugLvl(kTag, 0, job, "Failed to allocate memory for reading XML file.");
        return false;
    }
    buffer[static_cast<size_t>(size)] = 0;
    size_t bytesRead = 0;
    err = in.Read(buffer.get(), static_cast<size_t>(size), &bytesRead);
    if (!err.IsSuccess()) {
        m_log.DebugLvl(kTag, 0, job, "Failed to read file [%s] with error [%d: %s]", file.c_str(),
                       static_cast<int>(err.GetErrorCode()), err.GetErrorText().c_str());
        return false;
    }
    m_log.DebugLvl(kTag, 2, job, "Successfully read [%u] bytes from file [%s], file length is [%u]",
                   static_cast<unsigned>(bytesRead), file.c_str(), static_cast<unsigned>(size));
    if (!in.IsEOF()) {
        m_log.DebugLvl(kTag, 0, job, "Error: should already reach the end of file [%s]",
                       file.c_str());
        return false;
    }
    buffer[bytesRead] = 0;
    std::string text(buffer.get());
    buffer.reset();
    std::erase_if(text, isNewLineInFile);

    if (XMLDecoder::initialize() != 0) {
        m_log.DebugLvl(kTag, 0, job, "Failed to initialize XMLDecoder");
        return false;
    }
    UpdatePatches::RegisterSubsystem();

    // Decoding runs outside the lock; only the insertion holds it. The object takes its copy
    // from the document it decoded, not from the map: another thread may clear or replace the
    // entry between the insertion and the copy.
    if (kind == UA_XML_BINARYINFO) {
        auto doc = std::make_shared<UpdatePatches::BinaryInfo>();
        if (XMLDecoder::unSerialize(text, *doc) != 0) {
            m_log.DebugLvl(kTag, 0, job, "Failed to unserialize string [%s]", text.c_str());
            return false;
        }
        {
            QdCriticalSectionLock lock(&g_CriticalSectionPackageCache);
            g_binaryInfoList[key] = {doc, identity};
        }
        m_binaryInfo = *doc;
        return true;
    }
    auto doc = std::make_shared<UpdatePatches::PackageDetails>();
    if (XMLDecoder::unSerialize(text, *doc) != 0) {
        m_log.DebugLvl(kTag, 0, job, "Failed to unserialize string [%s]", text.c_str());
        return false;
    }
    {
        QdCriticalSectionLock lock(&g_CriticalSectionPackageCache);
        g_packageList[key] = {doc, identity};
    }
    (kind == UA_XML_WINPACKAGES ? m_winPackageDetails : m_unixPackageDetails) = *doc;
    return true;
}

bool QDPackageCache::getUnserializedXMLDetails(const char* key, UA_XML_FILETYPES kind) {
    if (key == nullptr) {
        return false;
    }
    if (kind == UA_XML_BINARYINFO) {
        std::shared_ptr<const UpdatePatches::BinaryInfo> doc;
        {
            QdCriticalSectionLock lock(&g_CriticalSectionPackageCache);
            auto it = g_binaryInfoList.find(key);
            if (it == g_binaryInfoList.end()) {
                return false;
            }
            doc = it->second.message;
        }
        m_binaryInfo = *doc;
        return true;
    }
    if (kind != UA_XML_WINPACKAGES && kind != UA_XML_UNIXPACKAGES) {
        return false;
    }
    std::shared_ptr<const UpdatePatches::PackageDetails> doc;
    {
        QdCriticalSectionLock lock(&g_CriticalSectionPackageCache);
        auto it = g_packageList.find(key);
        if (it == g_packageList.end()) {
            return false;
        }
        doc = it->second.message;
    }
    (kind == UA_XML_WINPACKAGES ? m_winPackageDetails : m_unixPackageDetails) = *doc;
    return true;
}

bool QDPackageCache::clearCachedXML(bool packages, bool binaryInfo) {
    if (!packages && !binaryInfo) {
        return true;
    }
    EvDebug log;
    QdCriticalSectionLock lock(&g_CriticalSectionPackageCache);
    if (packages) {
        log.DebugLvl("[clearCachedXML]", 2, "Clearing the package XML cache");
        g_packageList.clear();
    }
    if (binaryInfo) {
        log.DebugLvl("[clearCachedXML]", 2, "Clearing the package XML cache");
        g_binaryInfoList.clear();
    }
    return true;
}
