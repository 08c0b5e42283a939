// Helpers of the derived job class: the sides of a version, the server file roots of the download
// source, and a retrieval's seed files.
#include <memory>

#include "platform/log/FailureStep.h"
#include "platform/suite/media/FolderLayout.h"
#include "platform/suite/media/IMediaAccess.h"
#include "platform/version/SPVersion.h"
#include "src/download/retrieval/CSoftwareRetrieval.h"
#include "src/shared/installcommon/CPatchInstallCommon.h"
#include "src/shared/jobs/IPatchEvent.h"

namespace nPatchDownload {

// Builds one side per OS id and files it under the version. Only the ids in osIds decide which
// sides appear: a key found in idsPerOS alone adds nothing.
void CSoftwareRetrieval::generateSupportedMap(const FullVersion& version,
                                              std::map<int, std::set<int>> idsPerOS,
                                              std::set<int> osIds, tSupportedMap& supported) {
    static const char* const kFn = "generateSupportedMap";
    // The lookup creates the version's entry when there is none, so an empty osIds still leaves
    // the version in the map with no sides.
    std::set<tRetrievalSide>& sides = supported[version];
    for (const int osId : osIds) {
        tRetrievalSide side;
        side.osId = osId;
        side.version = version;
        // An OS without an entry in idsPerOS still gets a side, with its ids left empty.
        if (const auto it = idsPerOS.find(osId); it != idsPerOS.end())
            side.ids = it->second;
        // Inserting into a set keeps an equivalent side that is already there; it is not replaced
        // by the new one.
        sides.insert(side);
        m_event.DebugLvl(kFn, 10, "Adding [%s], OS Id [%d] into map",
                         version.formatted_str(FullVersion::eFormatSPAndUpdatePack).c_str(), osId);
    }
}

// Asks one folder reader for a Windows root and a Unix root, then gives each OS id one of the two.
// Both roots must be found even if osIds needs only one, and roots is written only after that, so
// a failure leaves the caller's map as it was.
uint32_t CSoftwareRetrieval::generateSourceMapForDownload(const std::set<int>& osIds,
                                                          std::map<int, std::string>& roots) {
    static const char* const kFn = "generateSourceMapForDownload";
    tFolderStructParam params;
    IComponentsRetrieval::fillInFolderStructParams(
        params, m_policy.GetCandidateVersion(), m_remoteFolderStructTemplate,
        m_mediaAccess.GetMediaConfiguration().GetServerName(), "/");
    QDInstallCommonUtils::IFolderStruct* raw = nullptr;
    const uint32_t status =
        IComponentsRetrieval::ConstructFolderStructObjects(params, raw, m_event);
    // Ownership is taken before the status is looked at, so a reader handed out together with an
    // error is released too.
    std::unique_ptr<QDInstallCommonUtils::IFolderStruct,
                    void (*)(QDInstallCommonUtils::IFolderStruct*)>
        reader(raw, DestroyFolderStructReader);
    if (status != 0 || reader == nullptr) {
        m_event.Debug(kFn, "Failed to create folder struct object with error code [%d]",
                      static_cast<int>(status));
        // A status of 0 with no reader must not reach the caller as success, so it gets a code of
        // its own.
        return status != 0 ? status : PATCH_STATUS_NO_FOLDER_READER;
    }
    const FullVersion spZero{_SPVersion(0)};
    // The name of OS id 3 is used to look up the root shared by all non-Unix ids.
    const std::string windowsRoot =
        reader->GetFolderPath(platform::layout::kFamilyFolder,
                              CPatchInstallCommon::GetUpdateOSNameFromID(3, false), spZero, true);
    if (windowsRoot.empty()) {
        m_event.Debug(kFn, "Failed to get current server file root");
        return PATCH_STATUS_NO_FOLDER_ROOT;
    }
    // Likewise, OS id 16 supplies the name for the root that all Unix ids share.
    const std::string unixRoot =
        reader->GetFolderPath(platform::layout::kFamilyFolder,
                              CPatchInstallCommon::GetUpdateOSNameFromID(16, false), spZero, true);
    if (unixRoot.empty()) {
        m_event.Debug(kFn, "Failed to get current server file root");
        return PATCH_STATUS_NO_FOLDER_ROOT;
    }
    // The choice has two outcomes: an id that IsUnix does not accept gets the Windows root,
    // unknown ids included. Entries already in roots for other ids stay.
    for (const int osId : osIds)
        roots[osId] =
            CPatchInstallCommon::IsUnix(static_cast<uint32_t>(osId)) ? unixRoot : windowsRoot;
    return 0;
}

// Returns the status of GetSeedFiles unchanged; a null retrieval is turned away before it is
// dereferenced.
uint32_t CSoftwareRetrieval::updatePackagesAndUpdatesInDB(
    std::shared_ptr<IComponentsRetrieval> retrieval, const FullVersion& version) {
    static const char* const kFn = "updatePackagesAndUpdatesInDB";
    if (retrieval == nullptr) {
        m_event.Debug(kFn, "No component retrieval for [%s]",
                      version.formatted_str(FullVersion::eFormatFolderName).c_str());
        return PATCH_STATUS_INVALID_INPUT;
    }
    std::string first;
    std::string second;
    // The seed lists decide for every side of the version: their failure fails the run before
    // any side is checked, and is told by the first error met on the way (a folder of the cache
    // refused as a link that leads out of it, a list the source would not send).
    platform::log::FailureStep step;
    if (const uint32_t status = retrieval->GetSeedFiles(m_mediaAccess, first, second);
        status != 0) {
        m_event.Debug(kFn, "Get seed files for [%s] failed with error code [%d]",
                      version.formatted_str(FullVersion::eFormatFolderName).c_str(),
                      static_cast<int>(status));
        // Marked only on this path; after a success the step goes out of scope unmarked.
        step.Failed();
        return status;
    }
    return 0;
}

}  // namespace nPatchDownload
