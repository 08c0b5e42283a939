// The marks of the sides a download job fetches into (IncompleteSideMarker.h): written before
// the fetch, removed once a side is whole and its files' folders are on the disk, before the side
// is recorded, so that a side the run leaves incomplete is never taken for one the cache holds.
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#include "platform/base/PatchStatus.h"
#include "platform/log/FailureStep.h"
#include "platform/suite/media/IFolderStruct.h"
#include "platform/version/SPVersion.h"
#include "src/download/retrieval/job/CSoftwareDownloadJob.h"
#include "src/shared/cachelayout/IncompleteSideMarker.h"
#include "src/shared/cachelayout/SideFolder.h"
#include "src/shared/installcommon/CPatchInstallCommon.h"
#include "src/shared/jobs/IPatchEvent.h"

namespace nPatchDownload {

namespace {

std::string OSName(const tRetrievalSide& side) {
    return CPatchInstallCommon::GetUpdateOSNameFromID(static_cast<uint32_t>(side.osId), false);
}

std::string SideText(const tRetrievalSide& side) {
    return side.version.formatted_str(FullVersion::eFormatFolderName) + ":" + OSName(side);
}

// The sides of the maps with their readers (the first map's reader for a side in several).
tSideFolderStructs SidesOf(std::initializer_list<const tSideFolderStructs*> maps) {
    tSideFolderStructs sides;
    for (const tSideFolderStructs* map : maps) sides.insert(map->begin(), map->end());
    return sides;
}

// A side an earlier run left marked may hold names that run renamed into place and never
// flushed, nor perhaps their content (a run killed before its end): every folder of the side (its
// folder, the folders below it and the two above, which hold the files its family and its service
// pack share) is flushed with the files in it, with those this run fetches into, before the side
// is recorded.
void NoteFoldersOfEarlierRun(retrieval::CFoldersToFlush& folders, const tRetrievalSide& side,
                             const std::string& sideFolder) {
    namespace fs = std::filesystem;
    const fs::path top(sideFolder);
    folders.NoteFolder(side, top.string(), true);
    folders.NoteFolder(side, top.parent_path().string(), true);
    folders.NoteFolder(side, top.parent_path().parent_path().string(), true);
    std::error_code ec;
    // Links are not followed: what a link leads to is no folder of the cache's.
    for (fs::recursive_directory_iterator
             it(top, fs::directory_options::skip_permission_denied, ec),
         end;
         !ec && it != end; it.increment(ec)) {
        if (it->is_directory(ec) && !it->is_symlink(ec))
            folders.NoteFolder(side, it->path().string(), true);
    }
}

}  // namespace

bool CSoftwareDownloadJob::tResultMaps::Whole(const tRetrievalSide& side) const {
    const bool succeeded = succeededPackages.count(side) != 0 ||
                           succeededCUPacks.count(side) != 0 || succeededUpdates.count(side) != 0;
    return succeeded && failedPackages.count(side) == 0 && failedCUPacks.count(side) == 0 &&
           failedUpdates.count(side) == 0;
}

void CSoftwareDownloadJob::tResultMaps::Fail(const tRetrievalSide& side,
                                             QDInstallCommonUtils::IFolderStruct* reader) {
    for (tSideFolderStructs* map : {&succeededPackages, &succeededCUPacks, &succeededUpdates})
        map->erase(side);
    for (tSideFolderStructs* map : {&failedPackages, &failedCUPacks, &failedUpdates})
        map->emplace(side, reader);
}

std::string CSoftwareDownloadJob::SideFolder(const tRetrievalSide& side) {
    for (const int32_t type : {ePatchTypePackages, ePatchTypeCUPacks, ePatchTypeUpdates}) {
        if (getSupportedRetrievals(type).count(side.version) == 0)
            continue;
        QDInstallCommonUtils::IFolderStruct* reader = GetLocalFolderStructBySide(side, type);
        if (reader == nullptr)
            continue;
        const std::string folder =
            upd::cachelayout::SideFolder(*reader, OSName(side), FullVersion(_SPVersion(0)));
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
        const bool leftBefore = !folder.empty() && upd::cachelayout::IsSideIncomplete(folder);
        const int err = folder.empty() || m_context.markedSides == nullptr
                            ? ENOENT
                            : upd::cachelayout::MarkSideIncomplete(m_context.cacheRoot, folder);
        if (err == 0 && leftBefore && m_context.foldersToFlush != nullptr)
            NoteFoldersOfEarlierRun(*m_context.foldersToFlush, side, folder);
        if (err == 0) {
            (*m_context.markedSides)[side] = folder;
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

void CSoftwareDownloadJob::SettleSides(tResultMaps& result) {
    static const char* const kFn = "SettleSides";
    // Every side's folders are flushed, a failed side's too: what it did fetch stays for the
    // next run. Only a whole side's verdict depends on it.
    const tSideFolderStructs sides =
        SidesOf({&result.succeededPackages, &result.succeededCUPacks, &result.succeededUpdates,
                 &result.failedPackages, &result.failedCUPacks, &result.failedUpdates});
    for (const auto& [side, reader] : sides) {
        // A side of the job that failed in one type is recorded in none (an old side the job
        // removes is the clean-up's).
        if (!result.Whole(side) && m_mediaToRemove.count(side) == 0)
            result.Fail(side, reader);
        if (result.Whole(side))
            NoteFoldersOfUnfetchedMarkedSide(side);
        std::string folder;
        const int err =
            m_context.foldersToFlush == nullptr ? 0 : m_context.foldersToFlush->Flush(side, folder);
        if (err == 0 || !result.Whole(side))
            continue;
        m_event.Debug(kFn, "Cannot flush the folder [%s] of Side [%s]: %s; it is not recorded",
                      folder.c_str(), SideText(side).c_str(), std::strerror(err));
        result.Fail(side, reader);
    }
    // Then the marks: a side is recorded only once its mark is gone from the disk.
    for (const auto& [side, reader] : sides) {
        if (result.Whole(side) && !ClearIncompleteMark(side))
            result.Fail(side, reader);
    }
    KeepMarksOfIncompleteSides(result);
}

bool CSoftwareDownloadJob::MarkedByThisRun(const tRetrievalSide& side) const {
    return m_context.markedSides != nullptr && m_context.markedSides->count(side) != 0;
}

void CSoftwareDownloadJob::KeepMarksOfIncompleteSides(const tResultMaps& result) {
    static const char* const kFn = "KeepMarksOfIncompleteSides";
    if (m_context.markedSides == nullptr)
        return;
    for (const auto& [side, folder] : *m_context.markedSides) {
        // A folder that is not there holds nothing to take for the side; nor is one made for it.
        struct stat info {};
        if (result.Whole(side) || ::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
            continue;
        bool remarked = false;
        const int err = upd::cachelayout::KeepSideMarked(m_context.cacheRoot, folder, remarked);
        if (err != 0)
            m_event.Debug(kFn,
                          "Side [%s] is left incomplete in [%s] without its mark, which went "
                          "during the run and cannot be written again: %s",
                          SideText(side).c_str(), folder.c_str(),
                          upd::cachelayout::MarkErrorText(err).c_str());
        else if (remarked)
            m_event.DebugLvl(kFn, 1,
                             "Side [%s] is left incomplete in [%s], whose mark went during the "
                             "run: marked again",
                             SideText(side).c_str(), folder.c_str());
    }
}

void CSoftwareDownloadJob::NoteFoldersOfUnfetchedMarkedSide(const tRetrievalSide& side) {
    // A side this run found whole without fetching into it, still marked: an earlier run renamed
    // its last files into place and was killed before it flushed their folders.
    if (m_context.foldersToFlush == nullptr || MarkedByThisRun(side))
        return;
    const std::string folder = SideFolder(side);
    if (!folder.empty() && upd::cachelayout::IsSideIncomplete(folder))
        NoteFoldersOfEarlierRun(*m_context.foldersToFlush, side, folder);
}

bool CSoftwareDownloadJob::ClearIncompleteMark(const tRetrievalSide& side) {
    static const char* const kFn = "ClearIncompleteMark";
    const std::string folder = SideFolder(side);
    platform::log::FailureStep step;
    // The mark this run wrote is gone: the side's folder was moved or removed during the run,
    // and what the run put in it went along. What is at the folder's place now is not the side
    // the run verified.
    if (MarkedByThisRun(side) && !folder.empty() && !upd::cachelayout::IsSideIncomplete(folder)) {
        m_event.Debug(kFn,
                      "The mark of Side [%s] went from [%s] during the run (the folder was moved "
                      "or removed); it is not recorded",
                      SideText(side).c_str(), folder.c_str());
        step.Failed();
        return false;
    }
    const int err = folder.empty()
                        ? ENOENT
                        : upd::cachelayout::ClearSideIncomplete(m_context.cacheRoot, folder);
    // Its mark is this run's to remove now, not to keep: a side whose folder flush after the
    // removal failed is not written a mark again (KeepMarksOfIncompleteSides).
    if (m_context.markedSides != nullptr)
        m_context.markedSides->erase(side);
    if (err != 0) {
        m_event.Debug(kFn,
                      "Cannot remove the incomplete mark of Side [%s] in [%s]: %s; it is not "
                      "recorded",
                      SideText(side).c_str(), folder.c_str(),
                      upd::cachelayout::MarkErrorText(err).c_str());
        step.Failed();
        return false;
    }
    return true;
}

CSoftwareDownloadJob::tResultMaps CSoftwareDownloadJob::SidesLeftIncomplete(
    const tResultMaps& result) {
    static const char* const kFn = "SidesLeftIncomplete";
    tResultMaps left;
    const tSideFolderStructs failed =
        SidesOf({&result.failedPackages, &result.failedCUPacks, &result.failedUpdates});
    for (const auto& [side, reader] : failed) {
        if (m_mediaToRemove.count(side) != 0 || result.Whole(side))
            continue;
        const std::string folder = SideFolder(side);
        if (upd::cachelayout::SideHolding(folder) != upd::cachelayout::eSideHolding::kIncomplete)
            continue;
        m_event.Debug(kFn,
                      "Side [%s] is left incomplete [%s]: it is no longer recorded as held until "
                      "a download completes it",
                      SideText(side).c_str(), folder.c_str());
        left.failedPackages.emplace(side, reader);
        left.failedCUPacks.emplace(side, reader);
        left.failedUpdates.emplace(side, reader);
    }
    return left;
}

}  // namespace nPatchDownload
