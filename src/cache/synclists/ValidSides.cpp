// The sides, and the appliance operating systems, for which a remote cache has nothing pending:
// its reply to a sync request names them, and the central server records them as valid for it.
// A side is pending when a pending list (to send or to delete) holds media files for its
// release, service-pack folder and operating system; an appliance operating system when a
// pending appliance map holds files under its main type.
#include "src/cache/LocalAndRemClientDetails.h"
#include "src/cache/QDUpdateCache.h"

using UpdatePatches::ApplianceFilesInfo;
using UpdatePatches::BinaryV11;
using UpdatePatches::CacheSyncRsp;
using UpdatePatches::FilesForOS;
using UpdatePatches::FilesForRel;
using UpdatePatches::QDApplianceOSInfo;
using ApplianceMap = std::map<UpdatePatches::QDApplianceMainOSType, ApplianceFilesInfo>;

namespace {

// Whether `pending` holds media files for the release and service-pack folder of `side` and
// the operating system `osId`. Only the media-file lists count.
bool HoldsMedia(const std::vector<FilesForRel>* pending, const FilesForRel& side, int64_t osId) {
    if (pending == nullptr) {
        return false;
    }
    const int64_t relId = side.GetIntOr(FilesForRel::kRelId, 0);
    const std::string folder = side.GetStringOr(FilesForRel::kSPFolderName);
    for (const FilesForRel& entry : *pending) {
        if (entry.GetIntOr(FilesForRel::kRelId, 0) != relId ||
            entry.GetStringOr(FilesForRel::kSPFolderName) != folder) {
            continue;
        }
        std::vector<FilesForOS> oses;
        entry.GetObjectList(FilesForRel::kFilesForOS, oses);
        for (const FilesForOS& os : oses) {
            if (os.GetIntOr(FilesForOS::kOsId, 0) != osId) {
                continue;
            }
            const std::vector<CNMessageBase>* media = os.GetObjectList(FilesForOS::kMediaFiles);
            if (media != nullptr && !media->empty()) {
                return true;
            }
        }
    }
    return false;
}

// Whether a pending appliance map holds files under the main type. The type is compared as a
// number, so that a type no enumerator names simply matches nothing.
bool HoldsApplianceFiles(const ApplianceMap* pending, int64_t type) {
    if (pending == nullptr) {
        return false;
    }
    for (const auto& [mainType, info] : *pending) {
        if (static_cast<int64_t>(mainType) != type) {
            continue;
        }
        const std::vector<CNMessageBase>* files = info.GetObjectList(ApplianceFilesInfo::kFiles);
        if (files != nullptr && !files->empty()) {
            return true;
        }
    }
    return false;
}

}  // namespace

bool QDUpdateCache::SetValidSides(std::vector<FilesForRel>* pendingFirst,
                                  std::vector<FilesForRel>* sides,
                                  std::vector<FilesForRel>* pendingSecond,
                                  ApplianceMap* pendingApplianceFirst,
                                  ApplianceMap* pendingApplianceSecond,
                                  LocalAndRemClientDetails* details, CacheSyncRsp* reply) {
    const char* fn = "QDUpdateCache::SetValidSides";
    const long jobId = static_cast<long>(m_jobId);
    if (reply == nullptr) {
        m_event.DebugLvl(fn, 0, jobId, "No reply given: no valid sides set");
        return false;
    }
    std::vector<FilesForRel> valid;
    const std::vector<FilesForRel> none;
    for (const FilesForRel& side : sides != nullptr ? *sides : none) {
        const std::string folder = side.GetStringOr(FilesForRel::kSPFolderName);
        std::vector<FilesForOS> oses;
        side.GetObjectList(FilesForRel::kFilesForOS, oses);
        std::vector<FilesForOS> validOses;
        for (const FilesForOS& os : oses) {
            const int64_t osId = os.GetIntOr(FilesForOS::kOsId, 0);
            if (HoldsMedia(pendingFirst, side, osId) || HoldsMedia(pendingSecond, side, osId)) {
                continue;
            }
            m_event.DebugLvl(fn, 1, jobId, "Added [%s] OS [%d] to valid side", folder.c_str(),
                             static_cast<int>(osId));
            validOses.push_back(os);
        }
        if (validOses.empty()) {
            continue;
        }
        FilesForRel entry;
        entry.SetInt(FilesForRel::kRelId, side.GetIntOr(FilesForRel::kRelId, 0));
        entry.SetString(FilesForRel::kSPFolderName, folder);
        entry.SetObjectList(FilesForRel::kFilesForOS, validOses);
        if (const CNMessageBase* version = side.GetObject(FilesForRel::kSPVersion)) {
            entry.SetObject(FilesForRel::kSPVersion, *version);
        }
        valid.push_back(std::move(entry));
    }
    if (!valid.empty()) {
        reply->SetObjectList(CacheSyncRsp::kValidSides, valid);
    }

    // A sync without an appliance operating-system list has no appliance systems to report.
    std::vector<QDApplianceOSInfo> applianceOSes;
    if (details != nullptr && details->m_applianceOSList != nullptr) {
        details->m_applianceOSList->GetObjectList(UpdatePatches::QDApplianceOSInfoList::kOSInfoList,
                                                  applianceOSes);
    }
    std::vector<QDApplianceOSInfo> validAppliance;
    for (const QDApplianceOSInfo& os : applianceOSes) {
        const int64_t type = os.GetIntOr(QDApplianceOSInfo::kType, -1);
        if (HoldsApplianceFiles(pendingApplianceFirst, type) ||
            HoldsApplianceFiles(pendingApplianceSecond, type)) {
            continue;
        }
        m_event.DebugLvl(fn, 1, jobId, "Added Appliance OS [%s] wint MainOSType [%d] to valid list",
                         os.GetStringOr(QDApplianceOSInfo::kName).c_str(), static_cast<int>(type));
        validAppliance.push_back(os);
    }
    if (!validAppliance.empty()) {
        UpdatePatches::QDApplianceOSInfoList list;
        list.SetObjectList(UpdatePatches::QDApplianceOSInfoList::kOSInfoList, validAppliance);
        reply->SetObject(CacheSyncRsp::kApplianceOSList, list);
    }
    return true;
}
