/*
 * Turns the published list of packs into the expected files of each side. ListFiles settles on one
 * pack number for the whole retrieval, then ListSide reads that pack's install map for each
 * operating system and registers its files through AddFile. A problem with the common list is
 * returned and ends the check, while a problem of one side goes to FailSide and leaves the others
 * running. The folder readers of the base class must be open before this runs.
 */
#include "src/download/retrieval/job/CCUPackRetrieval.h"

#include <vector>

#include "platform/suite/media/FolderLayout.h"
#include "src/download/datamanager/IPatchDataManager.h"
#include "src/download/retrieval/job/FileChecksum.h"
#include "src/shared/jobs/IPatchEvent.h"

namespace nPatchDownload {

uint32_t CCUPackRetrieval::ListFiles(IMediaAccess& access) {
    static const char* const kFn = "CCUPackRetrieval::ListFiles";
    if (m_context.listsRoot.empty()) {
        m_event.Debug(kFn, "No source of maintenance-release lists is configured");
        return PATCH_STATUS_MISSING_SETTING;
    }
    std::string list;
    if (const uint32_t status =
            FetchList(access, m_context.listsRoot + "/" + kPackList, kPackList, list);
        status != 0)
        return status;
    IPatchDataManager::tUpdatePackSet packs;
    if (const uint32_t status =
            m_context.dataManager->GetAllCUPacksList(list, m_version, &packs, nullptr);
        status != 0)
        return status;
    if (packs.empty()) {
        m_event.DebugLvl(kFn, 2, "No maintenance release is published for [%s]",
                         VersionText().c_str());
        // An empty list is no failure: the sides keep their empty file lists, and CheckFiles later
        // returns 0 for them.
        return 0;
    }
    const int wanted = static_cast<int>(m_version.Get(FullVersion::eUPNumber));
    // The last element in the set's order is the default choice, and the empty case has already
    // returned, so rbegin is valid. With packs 3, 5 and 8, a version naming no pack gets 8, one
    // naming 5 gets 5, and one naming 6 fails its sides.
    int number = IPatchDataManager::tUpdatePackLess::Number(*packs.rbegin());
    if (wanted > 0) {
        bool published = false;
        for (const auto& pack : packs)
            published = published || IPatchDataManager::tUpdatePackLess::Number(pack) == wanted;
        if (!published) {
            m_event.Debug(kFn, "Maintenance release [%d] of [%s] is not published", wanted,
                          VersionText().c_str());
            for (const tRetrievalSide& side : m_sides) FailSide(side, PATCH_STATUS_FILE_ERROR);
            return 0;
        }
        number = wanted;
    }
    m_event.DebugLvl(kFn, 2, "Checking maintenance release [%d] of [%s]", number,
                     VersionText().c_str());
    for (const tRetrievalSide& side : m_sides) ListSide(access, side, number);
    return 0;
}

void CCUPackRetrieval::ListSide(IMediaAccess& access, const tRetrievalSide& side, int number) {
    // The pack number is set on a copy, since m_version also names the scratch folder and the log
    // texts and must stay as it was given.
    FullVersion pack = m_version;
    pack.Set(FullVersion::eUPNumber, number);
    const std::string os = OSName(side.osId);
    const std::string remote =
        m_folderStructs.remote->GetFolderPath(platform::layout::kUpdatePackFolder, os, pack, false);
    const std::string local =
        m_folderStructs.local->GetFolderPath(platform::layout::kUpdatePackFolder, os, pack, false);
    if (remote.empty() || local.empty()) {
        FailSide(side, PATCH_STATUS_NO_FOLDER_ROOT);
        return;
    }
    // Number and system go into the scratch name, so that the maps of two sides do not overwrite
    // each other.
    const std::string stem = "CU" + std::to_string(number) + "-" + os;
    std::string map;
    if (const uint32_t status = FetchList(access, remote + "/" + kPackMap, stem + ".xml", map);
        status != 0) {
        FailSide(side, status);
        return;
    }
    std::vector<UpdatePatches::BinaryV11> files;
    if (const uint32_t status = m_context.dataManager->GetCUFilesList(map, "", number, files, {});
        status != 0) {
        FailSide(side, status);
        return;
    }
    for (const auto& file : files) {
        AddFile(side, remote, local, file.GetStringOr(UpdatePatches::BinaryV11::kPath),
                file.GetStringOr(UpdatePatches::BinaryV11::kChecksum));
    }
    // The checksum comes from the scratch copy that was just parsed, so the file fetched into the
    // cache has to be the same map the list was built from.
    AddFile(side, remote, local, kPackMap, retrieval::DecimalChecksumOf(map, m_event));
    // The map's description travels with it where the source has one.
    std::string description;
    const std::string described = std::string(kPackMap) + ".description";
    // A file error is read as "the source has no description" and tolerated. Another failure marks
    // the side, and CheckFiles then returns that status without queueing the files added above.
    const uint32_t status =
        FetchList(access, remote + "/" + described, stem + ".description", description);
    if (status == 0)
        AddFile(side, remote, local, described, retrieval::DecimalChecksumOf(description, m_event));
    else if (status != PATCH_STATUS_FILE_ERROR)
        FailSide(side, status);
}

}  // namespace nPatchDownload
