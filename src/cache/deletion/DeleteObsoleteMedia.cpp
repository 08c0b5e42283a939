// Deleting, after a content-delivery download, the listed files and every media folder of this
// cache that the download request no longer names: OS loose-update folders, the Windows or Unix
// platform folder, release-11 service-pack folders and appliance folders. The request is outside
// input: its cache path must be this cache's configured root and listed files must lie below it.
// A request that carries no release entry for the version names nothing to keep, so it deletes
// no folder at all rather than all of them. A Windows or Unix platform folder stays while the
// request names an OS of its family, even one whose own folder the cache does not hold yet.
#include <cerrno>
#include <list>
#include <memory>

#include "platform/fs/CZuDirectory.h"
#include "platform/fs/CZuFile.h"
#include "platform/fs/QDInstallCommonUtils.h"
#include "platform/msg/classes/UpdatePatchesVersions.h"
#include "platform/suite/media/FolderLayout.h"
#include "platform/suite/media/IFolderStruct.h"
#include "src/cache/QDUpdateCache.h"
#include "src/cache/deletion/DeletionPaths.h"
#include "src/cache/requests/RequestPaths.h"
#include "src/shared/cachelayout/CacheFolderLists.h"
#include "src/shared/cachelayout/SideFolder.h"
#include "src/shared/installcommon/CPatchInstallCommon.h"
#include "src/shared/records/RetrievalRecords.h"

using nPatchDownload::CPatchInstallCommon;
using UpdatePatches::AkamaiDownloadParams;
using UpdatePatches::AkamaiDownloadReq;
using UpdatePatches::FilesForOS;
using UpdatePatches::FilesForRel;
using UpdatePatches::RemClientInfo;

namespace {

constexpr const char kTag[] = "DeleteObsoleteMediaFromCache";
// The download kinds of a content-delivery download request: kind 2 fetched files only and
// deletes nothing but the listed files; kind 0 also cleans the appliance folders.
constexpr int64_t kDownloadKindFilesOnly = 2;
constexpr int64_t kDownloadKindWithAppliance = 0;

struct ReaderRelease {
    void operator()(QDInstallCommonUtils::IFolderStruct* reader) const {
        DestroyFolderStructReader(reader);
    }
};

// Whether a release entry names the service pack, transaction and revision of `version`.
bool Matches(const FilesForRel& entry, const FullVersion& version) {
    const CNMessageBase* sp = entry.GetObject(FilesForRel::kSPVersion);
    if (sp == nullptr)
        return false;
    using UpdatePatches::SPVersion;
    return sp->GetIntOr(SPVersion::kSPNumber, -1) == version.Get(FullVersion::eSPMajor) &&
           sp->GetIntOr(SPVersion::kTransactionId, -1) ==
               version.Get(FullVersion::eSPTransactionId) &&
           sp->GetIntOr(SPVersion::kRevisionId, -1) == version.Get(FullVersion::eRevision);
}

const FilesForRel* FindRelease(const std::vector<FilesForRel>& releases,
                               const FullVersion& version) {
    for (const FilesForRel& entry : releases)
        if (Matches(entry, version))
            return &entry;
    return nullptr;
}

// Deletes the listed files that lie below the cache root.
void DeleteListedFiles(const std::set<std::string>& files, const std::string& root,
                       EvEvent& event) {
    for (const std::string& path : files) {
        if (QDInstallCommonUtils::QDInstallAccess(path.c_str(), 0) != 0)
            continue;
        std::string refused;
        if (!upd::cache::IsDeletableBelow(root, path, refused)) {
            event.DebugLvl(kTag, 0, "Refusing to delete the file %s: %s", path.c_str(),
                           refused.c_str());
            continue;
        }
        const CZuError error = CZuFile::Delete(path.c_str());
        if (error.IsError())
            event.DebugLvl(kTag, 1, "Failed to delete the file %s. ErrorCode [%d]", path.c_str(),
                           static_cast<int>(error.GetErrorCode()));
        else
            event.DebugLvl(kTag, 2, "Successfully deleted the file %s", path.c_str());
    }
}

// The OS folders of the version that the request does not name, and the Windows or Unix
// platform folder when it names no OS of that family, into `obsolete`.
void AddObsoleteOSFolders(const QDInstallCommonUtils::IFolderStruct& reader,
                          const std::vector<FilesForOS>& kept, EvEvent& event,
                          std::set<std::string>& obsolete) {
    bool unixGoes = true;
    bool windowsGoes = true;
    const FullVersion own;  // service pack 0: the reader's own version
    std::map<int32_t, std::string> oses;
    CPatchInstallCommon::GetAllSupportedOSesMap(oses);
    for (const auto& [osId, osName] : oses) {
        // A platform folder is still wanted when the request names an OS of its family, whether
        // or not that OS's own folder is in the cache yet: the platform folder holds the family's
        // shared media, which the named OS needs.
        bool named = false;
        for (const FilesForOS& entry : kept)
            named = named || entry.GetIntOr(FilesForOS::kOsId, -1) == osId;
        if (named) {
            if (CPatchInstallCommon::IsUnix(static_cast<uint32_t>(osId)))
                unixGoes = false;
            else
                windowsGoes = false;
        }
        const std::string folder = upd::cachelayout::SideFolder(reader, osName, own);
        if (folder.empty()) {
            event.DebugLvl(kTag, 1, "Cannot get sub OS LooseUpdates folder of OS [%s], continuing",
                           osName.c_str());
            continue;
        }
        if (!CPatchInstallCommon::IsFolderExisted(folder)) {
            event.DebugLvl(kTag, 10, "OS folder [%s] does not exist, continuing..", folder.c_str());
            continue;
        }
        if (!named)
            obsolete.insert(folder);
    }
    if (unixGoes)
        obsolete.insert(
            reader.GetFolderPath(platform::layout::kFamilyFolder, "linux-x8664", own, false));
    if (windowsGoes)
        obsolete.insert(
            reader.GetFolderPath(platform::layout::kFamilyFolder, "WinX64", own, false));
    obsolete.erase("");
}

// The release-11 service-pack folders of the cache that no release entry names, into `obsolete`.
void AddObsoleteServicePacks(const std::string& root, const std::vector<FilesForRel>& releases,
                             EvEvent& event, std::set<std::string>& obsolete) {
    const std::string spRoot = root + "/QDMedia/11.0.0";
    nPatchDownload::tRetrievalVersion walk;
    const CZuError walked = CZuDirectory::Walk(spRoot.c_str(), &walk, 0, true,
                                               CPatchInstallCommon::servicePackNameMatch);
    if (walked.IsError()) {
        event.DebugLvl(kTag, 1, "Cannot walk through [%s] with return [%d], continuing.",
                       spRoot.c_str(), static_cast<int>(walked.GetErrorCode()));
        return;
    }
    for (const FullVersion& found : walk.versions) {
        if (FindRelease(releases, found) != nullptr)
            continue;
        obsolete.insert(spRoot + "/SP" + found.GetStr(FullVersion::eSPMajor) + "_" +
                        found.GetStr(FullVersion::eSPTransactionId) + "_R" +
                        found.GetStr(FullVersion::eRevision));
    }
}

// The appliance folders of no known family or of a family the request does not name, into
// `obsolete`.
void AddObsoleteApplianceFolders(const std::string& root, const AkamaiDownloadReq& request,
                                 EvEvent& event, std::set<std::string>& obsolete) {
    const std::string applianceRoot = root + "/QDAppliance";
    if (!CPatchInstallCommon::IsFolderExisted(applianceRoot)) {
        event.DebugLvl(kTag, 10, "Appliance folder [%s] does not exist, continuing..",
                       applianceRoot.c_str());
        return;
    }
    std::list<std::string> names;
    const CNMessageBase* osList = request.GetObject(AkamaiDownloadReq::kApplianceOSList);
    std::vector<UpdatePatches::QDApplianceOSInfo> applianceOSes;
    if (osList != nullptr)
        osList->GetObjectList(UpdatePatches::QDApplianceOSInfoList::kOSInfoList, applianceOSes);
    if (!GetFolderList(applianceRoot.c_str(), names))
        return;
    for (const std::string& name : names) {
        const int type = QDUpdateCache::GetQDApplianceOSType(name);
        bool named = false;
        for (const auto& os : applianceOSes) {
            int64_t osType = 0;
            named = named ||
                    (os.GetInt(UpdatePatches::QDApplianceOSInfo::kType, osType) && osType == type);
        }
        // A folder of no known family is never wanted.
        if (type == CPatchInstallCommon::kUnknownApplianceOSType || !named)
            obsolete.insert(applianceRoot + "/" + name);
    }
}

// Removes the folders that exist: 0, or the error code of the first removal that failed.
int RemoveFolders(const std::set<std::string>& obsolete, EvEvent& event) {
    int result = 0;
    for (const std::string& folder : obsolete) {
        if (!CPatchInstallCommon::IsFolderExisted(folder)) {
            event.DebugLvl(kTag, 10, "folder [%s] does not exist, continuing..", folder.c_str());
            continue;
        }
        const CZuError error = CZuDirectory::Remove(folder.c_str(), true);
        if (error.IsError()) {
            event.DebugLvl(kTag, 0, "Cannot delete folder [%s] with error [%d:%s]", folder.c_str(),
                           static_cast<int>(error.GetErrorCode()), error.GetErrorText().c_str());
            if (result == 0)
                result = static_cast<int>(error.GetErrorCode());
        } else {
            event.DebugLvl(kTag, 1, "Deleted folder [%s] from cache", folder.c_str());
        }
    }
    return result;
}

}  // namespace

int QDUpdateCache::DeleteObsoleteMediaFromCache(std::set<std::string>& files, FullVersion& version,
                                                AkamaiDownloadReq* request) {
    const CNMessageBase* info =
        request != nullptr ? request->GetObject(AkamaiDownloadReq::kRemClientInfo) : nullptr;
    const CNMessageBase* params =
        request != nullptr ? request->GetObject(AkamaiDownloadReq::kDownloadParams) : nullptr;
    std::string root, why;
    if (info == nullptr || params == nullptr) {
        m_event.DebugLvl(kTag, 0, "The download request names no cache or no download parameters");
        return kDeleteMediaRefused;
    }
    if (!upd::cache::AcceptCacheRoot(info->GetStringOr(RemClientInfo::kCachePath), root, why)) {
        m_event.DebugLvl(kTag, 0, "Refusing to delete obsolete media: %s", why.c_str());
        return kDeleteMediaRefused;
    }
    DeleteListedFiles(files, root, m_event);
    const int64_t kind =
        params->GetIntOr(AkamaiDownloadParams::kDownloadKind, kDownloadKindWithAppliance);
    if (kind == kDownloadKindFilesOnly)
        return 0;

    QDInstallCommonUtils::IFolderStruct* made = nullptr;
    if (!CPatchInstallCommon::constructFSObject(version, made, root, &m_event) || made == nullptr) {
        m_event.DebugLvl(kTag, 0, "Failed to create folder struct object");
        return kDeleteMediaRefused;
    }
    const std::unique_ptr<QDInstallCommonUtils::IFolderStruct, ReaderRelease> reader(made);
    std::vector<FilesForRel> releases;
    params->GetObjectList(AkamaiDownloadParams::kFilesForRel, releases);
    const FilesForRel* release = FindRelease(releases, version);
    if (release == nullptr) {
        m_event.DebugLvl(kTag, 0,
                         "The download request holds no entry for version [%s]; no media folder "
                         "is deleted",
                         version.formatted_str(FullVersion::eFormatFolderName).c_str());
        return kDeleteMediaRefused;
    }
    std::vector<FilesForOS> kept;
    release->GetObjectList(FilesForRel::kFilesForOS, kept);

    std::set<std::string> obsolete;
    AddObsoleteOSFolders(*reader, kept, m_event, obsolete);
    AddObsoleteServicePacks(root, releases, m_event, obsolete);
    if (kind == kDownloadKindWithAppliance)
        AddObsoleteApplianceFolders(root, *request, m_event, obsolete);
    return RemoveFolders(obsolete, m_event);
}
