/*
 * Finds the hotfixes of one version for each side of the retrieval. The hotfix list is fetched,
 * its checksum is joined with the version into a load key, and the data manager reads the list
 * under that key. The manager is then asked per operating system, and its answers become expected
 * files. Trouble with the list ends the whole listing, trouble with one side fails that side, and
 * a file with an unacceptable path is refused alone.
 */
#include "src/download/retrieval/job/CUpdateRetrieval.h"

#include <functional>
#include <vector>

#include "platform/suite/media/FolderLayout.h"
#include "platform/version/SPVersion.h"
#include "src/download/datamanager/IPatchDataManager.h"
#include "src/download/datamanager/RelativeName.h"
#include "src/download/retrieval/job/FileChecksum.h"
#include "src/shared/jobs/IPatchEvent.h"

namespace nPatchDownload {

namespace {

// The manager reads a hotfix list again only when the checksum it is given changes, and keeps
// what passes the version's transaction threshold. The list is read for each version, so the
// checksum given is the file's CRC-32 joined with the version.
uint64_t LoadKey(const std::string& crcText, const FullVersion& version) {
    const uint64_t crc = std::strtoull(crcText.c_str(), nullptr, 10);
    // The version's hash fills the upper 32 bits and the CRC the lower: a hash ending in 2 with
    // CRC 5 gives 0x200000005. std::hash promises equal results just within one run of a program,
    // so the key must not be stored.
    const uint64_t key = (static_cast<uint64_t>(std::hash<std::string>{}(
                              version.formatted_str(FullVersion::eFormatReleaseSPTransaction)))
                          << 32) ^
                         crc;
    return key == 0 ? 1 : key;
}

}  // namespace

uint32_t CUpdateRetrieval::ListFiles(IMediaAccess& access) {
    static const char* const kFn = "CUpdateRetrieval::ListFiles";
    if (m_context.listsRoot.empty()) {
        m_event.Debug(kFn, "No source of hotfix lists is configured");
        return PATCH_STATUS_MISSING_SETTING;
    }
    std::string list;
    if (const uint32_t status =
            FetchList(access, m_context.listsRoot + "/" + kHotfixList, kHotfixList, list);
        status != 0)
        return status;
    const std::string crc = retrieval::DecimalChecksumOf(list, m_event);
    if (crc.empty())
        return PATCH_STATUS_FILE_ERROR;
    uint64_t count = 0;
    // Has to precede the GetUpdatesList calls below, which name an operating system but no
    // version.
    if (const uint32_t status = m_context.dataManager->GetAllUpdatesList(
            list, LoadKey(crc, m_version), count, m_version, true);
        status != 0)
        return status;
    const FullVersion spZero{_SPVersion(0)};
    for (const tRetrievalSide& side : m_sides) {
        const std::string local = m_folderStructs.local->GetFolderPath(
            platform::layout::kLooseUpdatesFolder, OSName(side.osId), spZero, false);
        if (local.empty()) {
            FailSide(side, PATCH_STATUS_NO_FOLDER_ROOT);
            continue;
        }
        std::vector<UpdatePatches::BinaryV11> files;
        if (const uint32_t status = m_context.dataManager->GetUpdatesList(side.osId, files, {});
            status != 0) {
            FailSide(side, status);
            continue;
        }
        for (const auto& file : files) {
            const std::string name = file.GetStringOr(UpdatePatches::BinaryV11::kName);
            const std::string remote = file.GetStringOr(UpdatePatches::BinaryV11::kPath);
            std::string why;
            // The second test runs if the first passed, so `why` belongs to the path that was
            // turned down.
            if (!datamanager::IsRelativeBelow(name, why) ||
                !datamanager::IsRelativeBelow(remote, why)) {
                RefuseFile(side, name + " at " + remote, why);
                continue;
            }
            // The local file takes the hotfix's name, not its remote path: "a/b/x.tar" named
            // "x.tar" lands directly in the side's folder.
            AddExpected(side, {remote, local + "/" + name,
                               file.GetStringOr(UpdatePatches::BinaryV11::kChecksum)});
        }
    }
    return 0;
}

}  // namespace nPatchDownload
