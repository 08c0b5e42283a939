// The folder-structure reader of the central software cache. With the new download model the cache
// is laid out side by side, one media tree per service pack, and the update server finds its
// folders only through a reader built from the cache's hierarchy description: the site's
// "FolderStruct.xml" in the cache root, else the reader library's default.
#include "src/cachereader/FolderStructFromCache.h"

#include <map>
#include <memory>
#include <new>

#include "platform/base/CZuString.h"
#include "platform/fs/QDInstallCommonUtils.h"
#include "platform/log/EvDebug.h"
#include "platform/msg/UpdateMessages.h"
#include "platform/msg/XMLDecoder.h"
#include "platform/suite/media/IFolderStruct.h"
#include "platform/version/FullVersion.h"
#include "platform/version/SPVersion.h"
#include "src/cachereader/FolderStructConfined.h"
#include "src/server/QDPatchesUpdateDBServer.h"
#include "src/server/ServerSettings.h"

bool CQDPatchesUpdateDBServer::GetFolderStructFromCache(
    QDInstallCommonUtils::IFolderStruct*& reader, _SPVersion* spVersion) {
    const char* function = "GetFolderStructFromCache";
    if (!IsFolderStructUsed())
        return false;

    std::string cacheDir;
    if (!GetHavrelCacheDir(cacheDir, nullptr)) {
        m_log.DebugLvl(function, 0, "Failed to get Havrel Patch Directory Location");
        return false;
    }
    if (XMLDecoder::initialize() != 0) {
        m_log.DebugLvl(function, 0, "Failed to initialize XML decoder");
        return false;
    }

    // A reader keeps a copy of the hierarchy it is made from, so the server holds only the one
    // it read last.
    std::unique_ptr<UpdatePatches::CacheHierarchy> hierarchy;
    const std::string sitePath = cacheDir + "/FolderStruct.xml";
    UpdatePatches::CacheHierarchy* site = nullptr;
    if (QDInstallCommonUtils::QDInstallAccess(sitePath.c_str(), 0) != -1 &&
        QDInstallCommonUtils::XmlFileTool::GetXMLFromFile(m_log, sitePath, &site)) {
        hierarchy.reset(site);
        m_log.DebugLvl(function, 1, "Found Folder Struct at path [%s]. Using site-specific values.",
                       sitePath.c_str());
    } else {
        const std::string text =
            QDInstallCommonUtils::IFolderStruct::GetDefaultLocalCacheStruct(true);
        hierarchy.reset(new (std::nothrow) UpdatePatches::CacheHierarchy());
        if (!hierarchy || XMLDecoder::unSerialize(text, *hierarchy) != 0) {
            m_log.DebugLvl(function, 0, "Failed to unserialize XML");
            m_log.DebugLvl(function, 0, "XML Contents: %s", text.c_str());
            return false;
        }
    }
    m_cacheHierarchy = std::move(hierarchy);

    std::map<std::string, std::string> variables = {
        {"MEDIAROOT", cacheDir},
        {"VERSION", "11"},
        {"BUILD", "80"},
    };
    if (spVersion != nullptr) {
        variables["SPMAJOR"] = CZuString::Format("{1}", spVersion->ToStr(false)).str();
        variables["TRANSACTIONID"] = CZuString::Format("{1}", spVersion->getTransactionId()).str();
        variables["REVISIONID"] = CZuString::Format("{1}", spVersion->getRevisionId()).str();
    }
    const FullVersion version =
        spVersion != nullptr ? FullVersion(*spVersion) : FullVersion(_SPVersion());

    const int status = nPatchDownload::CreateConfinedFolderStructReader(
        reader, &m_log, m_cacheHierarchy.get(), std::move(variables), version, "/");
    if (status != 0) {
        if (spVersion == nullptr)
            m_log.DebugLvl(function, 0, "Failed to create folder struct reader");
        else
            m_log.DebugLvl(function, 0, "Failed to create folder struct reader using spVer [%s]",
                           spVersion->ToFullStr(true).c_str());
        reader = nullptr;
        return false;
    }
    return true;
}

void GetStagingCachePath(std::string& path, EvDebug& log) {
    const char* function = "GetStagingCachePath";
    log.DebugLvl(function, 2, "Getting staging path from [%s]", path.c_str());
    if (path.find("QDMedia-Staging") != std::string::npos)
        return;
    const size_t at = path.find("QDMedia");
    if (at == std::string::npos)
        return;
    path.replace(at, 7, "QDMedia-Staging");
    log.DebugLvl(function, 2, "Staging path is [%s]", path.c_str());
}
