// The install maps of a cache's units: each loader decodes one map into its message and adds
// the map and its ".description" file to the list of files the cache must hold. The description's
// text, taken as it is (lines joined, nothing trimmed), is the map's checksum in that list: a
// remote cache that holds another map, or none, is then brought in step like any other file. The
// loaders do not hold the map's bytes against the description; the update-pack loader computes
// the map's checksum for its log only.
#include <cerrno>
#include <fstream>

#include "platform/fs/QDInstallCommonUtils.h"
#include "platform/msg/XMLDecoder.h"
#include "src/cache/QDUpdateCache.h"
#include "src/shared/cachelayout/CacheDescriptionFiles.h"
#include "src/shared/cachelayout/CacheFolderLists.h"
#include "src/shared/cachelayout/CachePaths.h"
#include "src/shared/files/FileHelpers.h"

namespace {

// What differs between the four loaders: file names and log texts.
struct MapKind {
    const char* function;
    const char* openFailure;  // (path, errno) or (path)
    bool openWithErrno;
    const char* decodeFailure;  // (unit name or XML text)
    bool decodeShowsText;
    const char* descriptionFailure;  // (path)
    bool logsMapChecksum;            // the update-pack loader: the map's checksum beside the text
};

constexpr MapKind kUpdateMap{"LoadSingleUpdateInstallMap",
                             "Failed to open update install xml file [%s]. Error [%d]",
                             true,
                             "Failed to unserialize update install xml for update [%s]",
                             false,
                             "Failed to read update install xml description file [%s]",
                             false};
constexpr MapKind kInstallerMap{"LoadInstallFileChecksum",
                                "Failed to open file %s",
                                false,
                                "Failed to unserialize string [%s]",
                                true,
                                "Failed to read description file [%s]",
                                false};
constexpr MapKind kPackMap{"LoadCumulativeUpdatePackInstallMap",
                           "Failed to open update pack's install xml file [%s]. Error [%d]",
                           true,
                           "Failed to unserialize install xml for update pack [%s]",
                           false,
                           "Failed to read update pack install xml description file [%s]",
                           true};
constexpr MapKind kSPMap{"LoadSPInstallMap",
                         "Failed to open file %s",
                         false,
                         "Failed to unserialize string [%s]",
                         true,
                         "Failed to read description file [%s]",
                         false};

// The file's lines joined without their line ends; false when it cannot be opened.
bool ReadJoinedLines(const std::string& path, std::string& text, int& error) {
    std::ifstream in(path);
    if (!in) {
        error = errno;
        return false;
    }
    std::string line;
    text.clear();
    while (std::getline(in, line)) {
        text += line;
    }
    return true;
}

}  // namespace

// The update-pack loader's log of the map's computed checksum beside its description's text. A
// difference is logged, never refused: the list carries the description's text either way.
static void LogMapChecksum(QDUpdateCache& cache, EvEvent& log, long jobId, const MapKind& kind,
                           int osId, const std::string& mapPath, const std::string& description) {
    log.DebugLvl(kind.function, 10, jobId,
                 "Checksum of update pack install xml file present in description file [%s]",
                 description.c_str());
    std::string mapChecksum;
    if (!cache.CalculateFileCksumForFile(osId, mapPath, mapChecksum)) {
        log.DebugLvl(kind.function, 0, jobId, "Failed to get checksum of install xml file [%s]",
                     mapPath.c_str());
        return;
    }
    log.DebugLvl(kind.function, 10, jobId,
                 "Calculated checksum of update pack install xml file [%s]", mapChecksum.c_str());
    if (mapChecksum != description) {
        log.DebugLvl(kind.function, 1, jobId,
                     "Checksum [%s] of install xml file [%s] differs from its description [%s]",
                     mapChecksum.c_str(), mapPath.c_str(), description.c_str());
    }
}

// The common steps of every loader: `folder` holds the map file `mapFile`; the list entries are
// named `entryPrefix` + file name. `unitName` names the unit in log lines.
static bool LoadInstallMap(QDUpdateCache& cache, EvEvent& log, long jobId, const MapKind& kind,
                           int osId, std::string folder, const std::string& mapFile,
                           const std::string& entryPrefix, const std::string& unitName,
                           CNMessageBase& map, std::vector<UpdatePatches::File>& files) {
    std::string mapPath = folder + "/" + mapFile;
    UnixPath(mapPath);
    const std::string descriptionPath = mapPath + ".description";
    std::string xml;
    int error = 0;
    if (!ReadJoinedLines(mapPath, xml, error)) {
        if (kind.openWithErrno) {
            log.DebugLvl(kind.function, 0, jobId, kind.openFailure, mapPath.c_str(), error);
        } else {
            log.DebugLvl(kind.function, 0, jobId, kind.openFailure, mapPath.c_str());
        }
        return false;
    }
    if (XMLDecoder::unSerialize(xml, map) != 0) {
        log.DebugLvl(kind.function, 0, jobId, kind.decodeFailure,
                     kind.decodeShowsText ? xml.c_str() : unitName.c_str());
        return false;
    }
    std::string description;
    if (!ReadFileInString(descriptionPath, description, jobId)) {
        log.DebugLvl(kind.function, 0, jobId, kind.descriptionFailure, descriptionPath.c_str());
        return false;
    }
    UpdatePatches::File mapEntry;
    mapEntry.SetString(UpdatePatches::File::kName, entryPrefix + mapFile);
    mapEntry.SetString(UpdatePatches::File::kChecksum, description);
    files.push_back(mapEntry);
    if (kind.logsMapChecksum) {
        LogMapChecksum(cache, log, jobId, kind, osId, mapPath, description);
    }

    std::string descriptionChecksum;
    if (!cache.CalculateFileCksumForFile(osId, descriptionPath, descriptionChecksum)) {
        log.DebugLvl(kind.function, 0, jobId, "Failed to get checksum of xml description file [%s]",
                     descriptionPath.c_str());
        return false;
    }
    UpdatePatches::File descriptionEntry;
    descriptionEntry.SetString(UpdatePatches::File::kName, entryPrefix + mapFile + ".description");
    descriptionEntry.SetString(UpdatePatches::File::kChecksum, descriptionChecksum);
    files.push_back(descriptionEntry);
    log.DebugLvl(kind.function, 10, jobId, "Install xml [%s] checksum [%s], description [%s]",
                 mapPath.c_str(), description.c_str(), descriptionChecksum.c_str());
    return true;
}

bool QDUpdateCache::LoadSingleUpdateInstallMap(std::string updatesFolder, int osId,
                                               std::string updateName,
                                               UpdatePatches::SingleUpdate& map,
                                               std::vector<UpdatePatches::File>& files) {
    return LoadInstallMap(*this, m_event, static_cast<long>(m_jobId), kUpdateMap, osId,
                          updatesFolder + "/" + updateName + "/Config", "UpdateFileInstallMap.xml",
                          "Config/", updateName, map, files);
}

bool QDUpdateCache::LoadInstallFileChecksum(std::string folder, int osId,
                                            UpdatePatches::InstallFiles& map,
                                            std::vector<UpdatePatches::File>& files) {
    if (!LoadInstallMap(*this, m_event, static_cast<long>(m_jobId), kInstallerMap, osId, folder,
                        "InstallFileCheckSum.xml", "", folder, map, files)) {
        return false;
    }
    std::string xml;
    if (map.serialize(xml) == 0) {
        m_event.DebugLvl("LoadInstallFileChecksum", 10, static_cast<long>(m_jobId),
                         "InstallFiles XML is: [%s]", xml.c_str());
    }
    return true;
}

bool QDUpdateCache::LoadCumulativeUpdatePackInstallMap(std::string packsFolder, int osId,
                                                       std::string packName,
                                                       UpdatePatches::CumulativeUpdatePack& map,
                                                       std::vector<UpdatePatches::File>& files) {
    return LoadInstallMap(*this, m_event, static_cast<long>(m_jobId), kPackMap, osId,
                          packsFolder + "/" + packName + "/Config",
                          "CumulativeUpdatePackInstallMap.xml", "Config/", packName, map, files);
}

bool QDUpdateCache::LoadSPInstallMap(std::string spRoot, int osId, _SPVersion& version,
                                     UpdatePatches::ServicePack& map,
                                     std::vector<UpdatePatches::File>& files) {
    const long jobId = static_cast<long>(m_jobId);
    UnixPath(spRoot);
    if (QDInstallCommonUtils::QDInstallAccess(spRoot.c_str(), 0) != 0) {
        m_event.DebugLvl("LoadSPInstallMap", 1, jobId,
                         "Feature Release directory [%s] is not present. No feature release to "
                         "load",
                         spRoot.c_str());
        version.setMajorNum(0);
        return true;
    }
    if (!GetHighestSP(version, spRoot.c_str())) {
        m_event.DebugLvl("LoadSPInstallMap", 0, jobId,
                         "Failed to get highest feature release number from directory [%s]",
                         spRoot.c_str());
        return false;
    }
    if (version.getMajorNum() == 0) {
        m_event.DebugLvl("LoadSPInstallMap", 1, jobId,
                         "Feature Release directory [%s] is present but no feature release to "
                         "load",
                         spRoot.c_str());
        return true;
    }
    std::string folder = spRoot;
    if (!FindNewSPPathForOS(osId, version, folder)) {
        m_event.DebugLvl("LoadSPInstallMap", 0, jobId,
                         "Failed to form the feature release folder under [%s]", spRoot.c_str());
        return false;
    }
    return LoadInstallMap(*this, m_event, jobId, kSPMap, osId, folder + "/Config",
                          "ServicePackFileInstallMap.xml", "Config/", folder, map, files);
}
