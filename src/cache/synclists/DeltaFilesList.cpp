// The transfer and delta lists of one remote-cache sync. A sync side is one remote cache, one
// service-pack version and one operating system; its transfer list names every media file sent
// for it, kind 1 when another side carries the file as well. Per version and operating-system
// family (Windows, Unix) a delta list names each shared file once, with the handle of the lock
// object of its version and family, so that the copying code moves a shared file once.
//
// The lists go to the per-job registries (src/shared/jobs/JobRegistries.h). The lock objects are
// owned jointly by the registry and by every copy of a delta list handed out from it: they live
// exactly as long as something can still name them.
#include <cstdint>
#include <map>
#include <memory>
#include <new>
#include <unordered_set>

#include "platform/msg/classes/UpdatePatchesVersions.h"
#include "src/cache/LocalAndRemClientDetails.h"
#include "src/cache/QDUpdateCache.h"
#include "src/shared/catalog/OSTypeLookups.h"
#include "src/shared/jobs/JobRegistries.h"
#include "src/shared/locks/QdCriticalSection.h"

using UpdatePatches::BinaryV11;
using UpdatePatches::FilesForOS;
using UpdatePatches::FilesForRel;

namespace {

// One family's delta lists with, per version, the names they hold already.
struct FamilyDeltas {
    DeltaFileListMap lists;
    std::map<FullVersion, std::unordered_set<std::string>, compareFullVersion> names;
    DeltaListLocks locks;
};

FullVersion VersionOf(const FilesForRel& rel) {
    const CNMessageBase* sp = rel.GetObject(FilesForRel::kSPVersion);
    if (sp == nullptr) {
        return FullVersion(_SPVersion(0, 0, 0, 0));
    }
    using UpdatePatches::SPVersion;
    return FullVersion(_SPVersion(static_cast<int>(sp->GetIntOr(SPVersion::kSPNumber, 0)), 0,
                                  sp->GetIntOr(SPVersion::kTransactionId, 0),
                                  sp->GetIntOr(SPVersion::kRevisionId, 0)));
}

int64_t HandleOf(const std::shared_ptr<QdCriticalSection>& lock) {
    return static_cast<int64_t>(reinterpret_cast<intptr_t>(lock.get()));
}

}  // namespace

bool QDUpdateCache::CalculateDeltaFilesList(std::vector<FilesForRel>* files,
                                            LocalAndRemClientDetails* details) {
    const char* fn = "QDUpdateCache::CalculateDeltaFilesList";
    const long jobId = static_cast<long>(m_jobId);
    if (details == nullptr) {
        m_event.DebugLvl(fn, 0, jobId, "No sync details given: no transfer or delta lists made");
        return false;
    }
    TransferFileListMap transfer;
    FamilyDeltas windows;
    FamilyDeltas unix;
    std::unordered_set<std::string> seen;

    const std::vector<FilesForRel> none;
    for (const FilesForRel& rel : files != nullptr ? *files : none) {
        const FullVersion version = VersionOf(rel);
        std::shared_ptr<QdCriticalSection> windowsLock;
        std::shared_ptr<QdCriticalSection> unixLock;
        try {
            windowsLock = std::make_shared<QdCriticalSection>();
            unixLock = std::make_shared<QdCriticalSection>();
        } catch (...) {
            m_event.DebugLvl(fn, 0, jobId, "Not enough memory for the lock objects of a version");
            return false;
        }
        windows.locks.push_back(windowsLock);
        unix.locks.push_back(unixLock);
        windows.lists.try_emplace(version);
        unix.lists.try_emplace(version);

        std::vector<FilesForOS> oses;
        rel.GetObjectList(FilesForRel::kFilesForOS, oses);
        for (const FilesForOS& os : oses) {
            nPatchDownload::RCSyncSide side;
            side.name = details->m_remoteHostName;
            side.version = version;
            side.osId = static_cast<int32_t>(os.GetIntOr(FilesForOS::kOsId, 0));
            std::list<fileNode>& sideList = transfer[side];
            const bool isUnix = IsUnix(side.osId);
            FamilyDeltas& family = isUnix ? unix : windows;
            const int64_t handle = HandleOf(isUnix ? unixLock : windowsLock);

            std::vector<BinaryV11> media;
            os.GetObjectList(FilesForOS::kMediaFiles, media);
            for (const BinaryV11& file : media) {
                fileNode entry;
                entry.fileName = file.GetStringOr(BinaryV11::kPath);
                if (seen.count(entry.fileName) != 0) {
                    entry.type = 1;
                    if (family.names[version].insert(entry.fileName).second) {
                        // find, not []: an equal version's list made earlier is the one kept.
                        family.lists.find(version)->second.emplace_back(0, entry.fileName, handle);
                    }
                } else {
                    seen.insert(entry.fileName);
                }
                sideList.push_back(std::move(entry));
            }
        }
    }

    // The first occurrences of shared files are marked too.
    for (auto& [side, list] : transfer) {
        const FamilyDeltas& family = IsUnix(side.osId) ? unix : windows;
        const auto names = family.names.find(side.version);
        if (names == family.names.end() || names->second.empty()) {
            continue;
        }
        for (fileNode& entry : list) {
            if (names->second.count(entry.fileName) != 0) {
                entry.type = 1;
            }
        }
    }

    const int clientId = details->m_remoteClientId;
    const long long job = static_cast<long long>(details->m_jobId);
    SetDeltaList(clientId, job, kDeltaFamilyUnix, &unix.lists, unix.locks);
    SetDeltaList(clientId, job, kDeltaFamilyWindows, &windows.lists, windows.locks);
    SetTransferList(clientId, job, &transfer);

    if (m_event.GetDebugLevel() >= 10) {
        auto printEntries = [&](const std::list<fileNode>& list) {
            int position = 0;
            for (const fileNode& entry : list) {
                m_event.DebugLvl(fn, 10, jobId, "%d. %s = %d", ++position, entry.fileName.c_str(),
                                 entry.type);
            }
        };
        for (const auto& [side, list] : transfer) {
            const std::string text = side.version.formatted_str(FullVersion::eFormatFolderName);
            m_event.DebugLvl(fn, 10, jobId,
                             "Transfer list for %s [%s:%d]  =========", side.name.c_str(),
                             text.c_str(), side.osId);
            printEntries(list);
        }
        for (const FamilyDeltas* family : {&windows, &unix}) {
            for (const auto& [version, list] : family->lists) {
                const std::string text = version.formatted_str(FullVersion::eFormatFolderName);
                m_event.DebugLvl(fn, 10, jobId, "Delta list for [%d] [%s]  =========", clientId,
                                 text.c_str());
                printEntries(list);
            }
        }
    }
    return true;
}
