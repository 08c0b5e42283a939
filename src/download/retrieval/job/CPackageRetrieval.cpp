/*
 * Turns the source's media file list of one service pack into the files that each side of the
 * retrieval has to hold. The list is fetched to a local copy, parsed, and matched to the sides by
 * operating system id. A failure before the sides are walked ends the listing with a status,
 * whereas an operating system absent from the list fails its own side and the others go on.
 */
#include "src/download/retrieval/job/CPackageRetrieval.h"

#include <vector>

#include "platform/msg/classes/UpdatePatchesFiles.h"
#include "platform/suite/media/FolderLayout.h"
#include "platform/version/SPVersion.h"
#include "src/download/datamanager/loadXMLFromFile.h"
#include "src/shared/jobs/IPatchEvent.h"

namespace nPatchDownload {

uint32_t CPackageRetrieval::ListFiles(IMediaAccess& access) {
    static const char* const kFn = "CPackageRetrieval::ListFiles";
    const FullVersion spZero{_SPVersion(0)};
    const std::string remote = m_folderStructs.remote->GetFolderPath(
        platform::layout::kServicePackFolder, "", spZero, false);
    const std::string local = m_folderStructs.local->GetFolderPath(
        platform::layout::kServicePackFolder, "", spZero, false);
    // Checked before the fetch, since an empty remote folder would turn the list's path into
    // "/MediaFiles.xml".
    if (remote.empty() || local.empty()) {
        m_event.Debug(kFn, "The layouts name no service pack folder for [%s]",
                      VersionText().c_str());
        return PATCH_STATUS_NO_FOLDER_ROOT;
    }
    std::string list;
    if (const uint32_t status =
            FetchList(access, remote + "/" + kMediaFileList, kMediaFileList, list);
        status != 0)
        return status;
    UpdatePatches::FilesForRel release;
    if (!loadXMLFromFile(list, release, m_event))
        return PATCH_STATUS_FILE_ERROR;
    std::vector<UpdatePatches::FilesForOS> systems;
    release.GetObjectList(UpdatePatches::FilesForRel::kFilesForOS, systems);
    for (const tRetrievalSide& side : m_sides) {
        const UpdatePatches::FilesForOS* listed = nullptr;
        for (const auto& system : systems) {
            // An entry without an OS id reads as -1. The loop doesn't stop at a match, so of two
            // entries with the same id the later one counts.
            if (system.GetIntOr(UpdatePatches::FilesForOS::kOsId, -1) == side.osId)
                listed = &system;
        }
        if (listed == nullptr) {
            m_event.Debug(kFn, "The source lists no media files of OS [%s] for [%s]",
                          OSName(side.osId).c_str(), VersionText().c_str());
            FailSide(side, PATCH_STATUS_FILE_ERROR);
            continue;
        }
        std::vector<UpdatePatches::BinaryV11> files;
        listed->GetObjectList(UpdatePatches::FilesForOS::kMediaFiles, files);
        for (const auto& file : files) {
            // A file listed without a size is passed on as -1, which keeps it apart from one
            // listed with 0 bytes.
            AddFile(side, remote, local, file.GetStringOr(UpdatePatches::BinaryV11::kPath),
                    file.GetStringOr(UpdatePatches::BinaryV11::kChecksum),
                    file.GetIntOr(UpdatePatches::BinaryV11::kSize, -1));
        }
    }
    return 0;
}

}  // namespace nPatchDownload
