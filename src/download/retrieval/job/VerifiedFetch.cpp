#include "src/download/retrieval/job/VerifiedFetch.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/base/PatchStatus.h"
#include "platform/log/FailureStep.h"
#include "platform/suite/media/IMediaAccess.h"
#include "src/download/retrieval/FoldersToFlush.h"
#include "src/download/retrieval/job/FileChecksum.h"
#include "src/download/retrieval/job/PartialCopy.h"
#include "src/shared/cachelayout/DownloadBookkeeping.h"
#include "src/shared/jobs/IPatchEvent.h"

namespace nPatchDownload::retrieval {

namespace {

constexpr const char* kFn = "FetchVerified";

uint32_t StatusOfErrno(int err) {
    return err == ENOSPC || err == EDQUOT ? PATCH_STATUS_DISK_FULL : PATCH_STATUS_FILE_ERROR;
}

}  // namespace

void LogLinkRefused(IPatchEvent& event, const std::string& local) {
    event.Debug(kFn,
                "Refusing to fetch [%s]: it is a symbolic link, which the cache never follows "
                "nor replaces; it is left as it is",
                local.c_str());
}

std::string PartialName(const std::string& local) {
    return local + std::string(upd::cachelayout::kPartialCopySuffix);
}

uint32_t FetchVerified(IMediaAccess& access, const std::string& remote, const std::string& root,
                       const std::string& local, const std::string& checksum, IPatchEvent& event,
                       tFetchOutcome& outcome, uint64_t maxBytes, const CFoldersToFlush* later) {
    outcome = {};
    // A fetch that fails is told by the first error it met (the transfer's, a write's, the
    // checksum's), wherever in the fetch it was logged.
    platform::log::FailureStep step;
    const auto failed = [&step](uint32_t status) {
        step.Failed();
        return status;
    };
    CPartialCopy copy(root, PartialName(local));
    std::string why;
    if (const uint32_t taken = copy.Take(why); taken != PATCH_STATUS_OK) {
        event.Debug(kFn, "Cannot fetch [%s] to [%s]: its partial copy [%s] cannot be used, %s",
                    remote.c_str(), local.c_str(), copy.path().c_str(), why.c_str());
        return failed(taken);
    }
    // A link at the file's name is refused before anything is asked of the source (the rename
    // refuses one that comes meanwhile): what it leads to may lie anywhere, and it is left as the
    // fetch found it. A copy no byte reached goes; one kept from an earlier run stays for later.
    if (copy.LinkAt(local)) {
        LogLinkRefused(event, local);
        if (copy.Empty())
            copy.Remove();
        return failed(PATCH_STATUS_FAILED);
    }
    for (int attempt = 0; attempt < 2; ++attempt) {
        uint64_t size = 0;
        uint64_t resumedFrom = 0;
        const uint32_t status =
            access.ResumeInto(remote, copy.fd(), copy.path(), maxBytes, size, resumedFrom);
        if (status != PATCH_STATUS_OK) {
            // A copy of the wrong length is of no use to a later attempt, nor one the disk cannot
            // hold, nor one no byte reached (the source failed before its first byte); one cut
            // off after some is kept for the next attempt to resume.
            std::string ignored;
            if (status == PATCH_STATUS_FILE_ERROR || status == PATCH_STATUS_DISK_FULL ||
                copy.Retake(ignored) != PATCH_STATUS_OK || copy.Empty())
                copy.Remove();
            event.Debug(kFn, "Cannot fetch [%s] to [%s], error [0x%x]", remote.c_str(),
                        local.c_str(), status);
            return failed(status);
        }
        // What is checked and renamed is the copy this fetch holds, whatever the access did to
        // its name.
        if (const uint32_t held = copy.Retake(why); held != PATCH_STATUS_OK) {
            event.Debug(kFn, "Cannot check [%s]: its partial copy [%s] cannot be used, %s",
                        local.c_str(), copy.path().c_str(), why.c_str());
            return failed(held);
        }
        if (checksum.empty() || CompareOpenWithChecksum(copy.fd(), copy.path(), checksum, event) ==
                                    eFileState::kMatches) {
            using ePlace = CPartialCopy::ePlace;
            const ePlace place = later == nullptr                     ? ePlace::kFlushed
                                 : later->FlushesContentOf(copy.fd()) ? ePlace::kNewNameLater
                                                                      : ePlace::kFolderLater;
            if (const int err = copy.RenameTo(local, place); err != 0) {
                if (err == ELOOP)
                    LogLinkRefused(event, local);
                else
                    event.Debug(kFn, "Cannot put [%s] in place: %s", local.c_str(),
                                std::strerror(err));
                copy.Remove();
                return failed(err == ELOOP ? PATCH_STATUS_FAILED : StatusOfErrno(err));
            }
            outcome.bytes = size;
            outcome.resumedFrom = resumedFrom;
            if (resumedFrom > 0)
                event.DebugLvl(kFn, 2, "Fetched [%s], resumed after [%llu] of [%llu] bytes",
                               local.c_str(), static_cast<unsigned long long>(resumedFrom),
                               static_cast<unsigned long long>(size));
            return PATCH_STATUS_OK;
        }
        copy.Remove();
        if (resumedFrom == 0)
            break;
        event.Debug(kFn, "Resumed copy of [%s] does not match its checksum, fetching it whole",
                    local.c_str());
        if (const uint32_t taken = copy.Take(why); taken != PATCH_STATUS_OK) {
            event.Debug(kFn, "Cannot fetch [%s] to [%s]: its partial copy [%s] cannot be used, %s",
                        remote.c_str(), local.c_str(), copy.path().c_str(), why.c_str());
            return failed(taken);
        }
    }
    event.Debug(kFn,
                "File [%s] fetched from [%s] does not match its checksum [%s], refused; the cache "
                "keeps what it had",
                local.c_str(), remote.c_str(), checksum.c_str());
    return failed(PATCH_STATUS_FILE_ERROR);
}

}  // namespace nPatchDownload::retrieval
