// The mini configuration files of the Unix appliance remote caches: one per remote cache in the
// central cache's appliance folder, holding the cache's answer for its repository. The update
// cache takes the first file with a remote cache's prefix that it meets, so a cache never keeps
// more than one: a new file is written under a temporary name that does not carry the prefix,
// renamed into place, and every other file with the prefix is deleted. A remote cache's files are
// those of its whole name (AppliancePaths.h): "hub" neither takes nor deletes "hub_-_east"'s.
#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/msg/classes/UpdatePatchesAppliance.h"
#include "src/download/retrieval/appliance/AppliancePaths.h"
#include "src/layout/appliance/ApplianceNames.h"
#include "src/server/QDPatchesUpdateDBServer.h"
#include "src/shared/installcommon/CPatchInstallCommon.h"

namespace appliance = upd::layout::appliance;

namespace {

constexpr const char kXml[] = ".xml";

// Whether `name` is a file `prefix` selects: with a prefix that names one remote cache (it ends in
// the separator), a mini configuration of exactly that cache; with any other prefix, every name
// that begins with it.
bool SelectedByPrefix(const std::string& name, const std::string& prefix) {
    if (!prefix.ends_with(nPatchDownload::appliance::kMiniConfigSeparator))
        return name.starts_with(prefix);
    std::string repository;
    return nPatchDownload::appliance::IsMiniConfigOf(name, prefix, repository);
}

struct DirClose {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

// Deletes "<prefix>?*.xml" regular files of `folder` except `keep`. False when the folder cannot
// be opened or its first entry cannot be read.
bool DeleteWithPrefix(EvDebug& log, long job, const std::string& folder, const std::string& prefix,
                      const std::string& keep) {
    static const char* const kTag = "deleteMiniConfigFiles";
    log.DebugLvl(kTag, 8, job, "Browsing folder [%s]", folder.c_str());
    std::unique_ptr<DIR, DirClose> dir(::opendir(folder.c_str()));
    if (!dir) {
        log.DebugLvl(kTag, 0, job, "Cannot open folder [%s] with error [%s], continuing",
                     folder.c_str(), std::strerror(errno));
        return false;
    }
    bool first = true;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir.get());
        if (entry == nullptr) {
            if (errno != 0) {
                log.DebugLvl(kTag, 0, job, "Cannot get entry on [%s] with error [%s], continuing",
                             folder.c_str(), std::strerror(errno));
                if (first)
                    return false;
            }
            return true;
        }
        first = false;
        const std::string name = entry->d_name;
        const std::string path = folder + "/" + name;
        struct stat info {};
        if (::stat(path.c_str(), &info) != 0) {
            log.DebugLvl(kTag, 0, job, "Cannot stat on [%s] with error [%s], continuing",
                         path.c_str(), std::strerror(errno));
            return true;
        }
        if (!S_ISREG(info.st_mode))
            continue;
        if (name.size() <= prefix.size() + std::strlen(kXml) || !name.ends_with(kXml)) {
            log.DebugLvl(kTag, 2, job, "Skipping file [%s]", name.c_str());
            continue;
        }
        if (!SelectedByPrefix(name, prefix) || name == keep)
            continue;
        log.DebugLvl(kTag, 1, job, "Found old mini config file [%s], try deleting it",
                     path.c_str());
        if (::unlink(path.c_str()) != 0)
            log.DebugLvl(kTag, 0, job, "Cannot delete old mini config file [%s], continuing",
                         path.c_str());
        else
            log.DebugLvl(kTag, 2, job, "Successfully deleted old mini config file [%s]",
                         path.c_str());
    }
}

}  // namespace

bool CQDPatchesUpdateDBServer::deleteMiniConfigFiles(const std::string& cacheRoot,
                                                     const std::string& prefix) {
    return DeleteWithPrefix(m_log, static_cast<long>(m_jobId),
                            cacheRoot + "/" + appliance::kApplianceFolder, prefix, "");
}

bool CQDPatchesUpdateDBServer::storeXMLRespToFile(
    UpdatePatches::ComputeQDApplianceUnixOSPatches& reply, const std::string& cacheRoot,
    const std::string& remoteCacheName, std::set<std::string>& repoDataFiles) {
    static const char* const kTag = "storeXMLRespToFile";
    const long job = static_cast<long>(m_jobId);
    // The remote cache's name comes from the database and becomes part of a file name of the
    // central cache: a name that could leave the appliance folder writes nothing.
    if (!nPatchDownload::appliance::IsPlainNamePart(remoteCacheName)) {
        m_log.DebugLvl(kTag, 0, job,
                       "Remote cache name [%s] cannot name a file, skipping saving it to file",
                       remoteCacheName.c_str());
        return false;
    }
    const std::string prefix = appliance::kMiniConfigPrefix + remoteCacheName +
                               nPatchDownload::appliance::kMiniConfigSeparator;
    if (repoDataFiles.empty()) {
        m_log.DebugLvl(kTag, 0, job,
                       "Repodata path is empty for Remote cache [%s], skipping saving it to file",
                       remoteCacheName.c_str());
        return false;
    }
    if (repoDataFiles.size() > 1) {
        m_log.DebugLvl(kTag, 1, job, "Old style repodata detected, skip saving it to file");
        return true;
    }
    const std::string& repoPath = *repoDataFiles.begin();
    const std::size_t unix = repoPath.find("Unix/");
    // The repository string names a file of the central cache: it must be a plain name.
    if (unix == std::string::npos || repoPath.size() - unix - 5 < 5 ||
        !appliance::IsAcceptedRepoDataPath(repoPath.substr(unix))) {
        m_log.DebugLvl(kTag, 0, job,
                       "Invalid repodata path [%s] found for Remote Cache [%s], skipping saving "
                       "to files",
                       repoPath.c_str(), remoteCacheName.c_str());
        return false;
    }
    const std::string repo = repoPath.substr(unix + 5, repoPath.size() - unix - 5 - 4);
    // The separator in a repository would make the file another cache's (AppliancePaths.h).
    if (!nPatchDownload::appliance::IsMiniConfigRepository(repo)) {
        m_log.DebugLvl(kTag, 0, job,
                       "Invalid repodata path [%s] found for Remote Cache [%s], skipping saving "
                       "to files",
                       repoPath.c_str(), remoteCacheName.c_str());
        return false;
    }
    m_log.DebugLvl(kTag, 1, job, "Repodata string is [%s] for Remote Cache [%s]", repo.c_str(),
                   remoteCacheName.c_str());
    const std::string folder = cacheRoot + "/" + appliance::kApplianceFolder;
    const std::string name = prefix + repo + kXml;
    const std::string file = folder + "/" + name;
    m_log.DebugLvl(kTag, 2, job, "Mini config file for Remote Cache client [%s] is at [%s]",
                   remoteCacheName.c_str(), file.c_str());
    const CNMessageBase* section =
        reply.GetObject(UpdatePatches::ComputeQDApplianceUnixOSPatches::kUnixOSPatchFiles);
    if (section == nullptr) {
        m_log.DebugLvl(kTag, 0, job,
                       "Cannot find QDApplianceUnixOSPatchFiles section in response XML");
        return false;
    }
    std::string text;
    if (section->serialize(text) != 0) {
        m_log.DebugLvl(kTag, 0, job, "Failed to serialize the response file");
        return false;
    }
    m_log.DebugLvl(kTag, 2, job, "Mini config XML content is [%s]", text.c_str());
    // Written whole under a name the reader never takes, then renamed into place: a reader sees
    // the old file or the new one, never a part.
    const std::string temporary = folder + "/." + name + ".tmp";
    if (nPatchDownload::CPatchInstallCommon::WriteStringToFile(text, temporary) != 0 ||
        std::rename(temporary.c_str(), file.c_str()) != 0) {
        std::remove(temporary.c_str());
        m_log.DebugLvl(kTag, 0, job,
                       "Failed to write response XML to file [%s] for Remote Cache client [%s]",
                       file.c_str(), remoteCacheName.c_str());
        return false;
    }
    DeleteWithPrefix(m_log, job, folder, prefix, name);
    m_log.DebugLvl(kTag, 2, job,
                   "Successfully write response XML to file [%s] for Remote Cache client [%s]",
                   file.c_str(), remoteCacheName.c_str());
    return true;
}
