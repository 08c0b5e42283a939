// The marks of the sides a download job fetches into (IncompleteSideMarker.h): written before
// the fetch, removed once a side is complete and verified, so that a side the run leaves
// incomplete is never taken for one the cache holds.
#include <cerrno>
#include <set>
#include <string>

#include "platform/base/PatchStatus.h"
#include "platform/log/FailureStep.h"
#include "platform/suite/media/IFolderStruct.h"
#include "platform/version/SPVersion.h"
#include "src/download/retrieval/job/CSoftwareDownloadJob.h"
#include "src/shared/cachelayout/IncompleteSideMarker.h"
#include "src/shared/installcommon/CPatchInstallCommon.h"
#include "src/shared/jobs/IPatchEvent.h"

namespace nPatchDownload {

namespace {

// Folder kind of a side's OS folder in the cache's layout.
constexpr int kOSFolder = 5;

std::string SideText(const tRetrievalSide& side) {
    return side.version.formatted_str(FullVersion::eFormatFolderName) + ":" +
           CPatchInstallCommon::GetUpdateOSNameFromID(static_cast<uint32_t>(side.osId), false);
}

}  // namespace

std::string CSoftwareDownloadJob::SideFolder(const tRetrievalSide& side) {
    for (const int32_t type : {ePatchTypePackages, ePatchTypeCUPacks, ePatchTypeUpdates}) {
        if (getSupportedRetrievals(type).count(side.version) == 0)
            continue;
        QDInstallCommonUtils::IFolderStruct* reader = GetLocalFolderStructBySide(side, type);
        if (reader == nullptr)
            continue;
        const std::string folder = reader->GetFolderPath(
            kOSFolder,
            CPatchInstallCommon::GetUpdateOSNameFromID(static_cast<uint32_t>(side.osId), false),
            FullVersion(_SPVersion(0)), false);
        if (!folder.empty())
            return folder;
    }
    return std::string();
}

void CSoftwareDownloadJob::MarkSidesToFetch(tRetrievalEntries& packages, tRetrievalEntries& cuPacks,
                                            tRetrievalEntries& updates) {
    static const char* const kFn = "MarkSidesToFetch";
    std::set<tRetrievalSide> fetched;
    for (const tRetrievalEntries* entries : {&packages, &cuPacks, &updates})
        for (const auto& [side, entry] : *entries)
            if (entry.status == 0 && !entry.pendingFiles.empty())
                fetched.insert(side);
    for (const tRetrievalSide& side : fetched) {
        platform::log::FailureStep step;
        const std::string folder = SideFolder(side);
        const int err = folder.empty()
                            ? ENOENT
                            : upd::cachelayout::MarkSideIncomplete(m_context.cacheRoot, folder);
        if (err == 0) {
            m_event.DebugLvl(kFn, 2, "Marked Side [%s] incomplete in [%s] until it is complete",
                             SideText(side).c_str(), folder.c_str());
            continue;
        }
        // Fetched without its mark, a side cut short would look whole to the next
        // synchronisation of the cache: it is not fetched.
        m_event.Debug(kFn, "Cannot mark Side [%s] incomplete in [%s]: %s; it is not fetched",
                      SideText(side).c_str(), folder.c_str(),
                      upd::cachelayout::MarkErrorText(err).c_str());
        step.Failed();
        for (tRetrievalEntries* entries : {&packages, &cuPacks, &updates}) {
            const auto it = entries->find(side);
            if (it != entries->end() && it->second.status == 0)
                it->second.status = static_cast<int32_t>(PATCH_STATUS_FILE_ERROR);
        }
    }
}

bool CSoftwareDownloadJob::ClearIncompleteMark(const tRetrievalSide& side) {
    static const char* const kFn = "ClearIncompleteMark";
    const std::string folder = SideFolder(side);
    if (folder.empty())
        return false;
    platform::log::FailureStep step;
    const int err = upd::cachelayout::ClearSideIncomplete(m_context.cacheRoot, folder);
    if (err != 0) {
        m_event.Debug(kFn, "Cannot remove the incomplete mark of Side [%s] in [%s]: %s",
                      SideText(side).c_str(), folder.c_str(),
                      upd::cachelayout::MarkErrorText(err).c_str());
        step.Failed();
        return false;
    }
    return true;
}

}  // namespace nPatchDownload
