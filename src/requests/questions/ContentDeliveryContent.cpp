#include "src/requests/questions/ContentDeliveryContent.h"

#include <list>
#include <optional>
#include <string>
#include <vector>

#include "platform/fs/QDInstallCommonUtils.h"
#include "platform/log/EvDebug.h"
#include "platform/msg/classes/UpdatePatchesAkamai.h"
#include "platform/msg/classes/UpdatePatchesAppliance.h"
#include "platform/msg/classes/UpdatePatchesCacheOp.h"
#include "platform/msg/classes/UpdatePatchesFiles.h"
#include "platform/msg/classes/UpdatePatchesVersions.h"
#include "platform/version/FullVersion.h"
#include "platform/version/SPVersion.h"
#include "src/agents/agent/QDUpdateAgent.h"
#include "src/server/QDPatchesUpdateDBServer.h"
#include "src/shared/files/FileHelpers.h"
#include "src/shared/locks/SwCacheLockFolder.h"
#include "src/shared/locks/SwCacheLocks.h"

namespace upd::requests::contentdelivery {
namespace {

using Result = UpdatePatches::AkamaiDownloadResp;

constexpr const char* kFunction = "CQDPatchesUpdateDBServer::handleAkamaiDownloadResp";
constexpr int kApplianceValid = 1;
constexpr int kApplianceInvalid = 4;

// What the recording of one result did: the write-lock folders to release, and the first
// failure's text.
struct Recording {
    CQDPatchesUpdateDBServer& server;
    EvDebug& log;
    long job;
    int uaClientId;
    std::string cacheName;
    std::vector<std::string> lockFolders;
    RecordedContent done;

    void Fail(const char* text) {
        if (done.failure.empty())
            done.failure = text;
    }
    // The write-lock folder of the cache's version (and OS), kept for release when it can be
    // named.
    void LockFolderOf(const _SPVersion& version, int osId) {
        const FullVersion full(version);
        std::string folder, root;
        if (upd::shared::BuildLockFolder(log, cacheName, &full, osId, folder, root))
            lockFolders.push_back(folder + "/WriteLocks");
    }
};

// The appliance list of a field, when it is set and holds at least one system.
std::optional<UpdatePatches::QDApplianceOSInfoList> ApplianceList(const CNMessageBase& result,
                                                                  int position) {
    if (!result.isSet(position))
        return std::nullopt;
    const CNMessageBase* list = result.GetObject(position);
    if (list == nullptr)
        return std::nullopt;
    const auto* items = list->GetObjectList(UpdatePatches::QDApplianceOSInfoList::kOSInfoList);
    if (items == nullptr || items->empty())
        return std::nullopt;
    UpdatePatches::QDApplianceOSInfoList copy;
    if (!copy.Assign(*list))
        return std::nullopt;
    return copy;
}

// The number of objects in a list field; 0 when it holds none.
int ListSize(const CNMessageBase& message, int position) {
    const auto* items = message.GetObjectList(position);
    return items == nullptr ? 0 : static_cast<int>(items->size());
}

// Whether a version field is set and above 0.
bool Positive(const CNMessageBase& version, int position) {
    return version.isSet(position) && version.GetIntOr(position, 0) > 0;
}

// Releases this process's and the stale write locks of a side's folder; the folder goes when no
// lock of a running job is left in it. A folder that does not exist is passed over.
void ReleaseWriteLocks(EvDebug& log, long job, const std::string& folder) {
    if (QDInstallCommonUtils::QDInstallAccess(folder.c_str(), 0) != 0)
        return;
    int standing = 0;
    if (!releaseOwnAndStaleLocks(folder, standing)) {
        log.DebugLvl(kFunction, 1, job, "Unable to delete Write lock directory [%s]",
                     folder.c_str());
        return;
    }
    if (standing > 0) {
        log.DebugLvl(kFunction, 1, job,
                     "Write lock directory [%s] still holds %d lock(s) of running jobs; they stay",
                     folder.c_str(), standing);
        return;
    }
    if (DeleteDir(folder))
        log.DebugLvl(kFunction, 1, job, "Deleted Write lock directory [%s]", folder.c_str());
    else
        log.DebugLvl(kFunction, 1, job, "Unable to delete Write lock directory [%s]",
                     folder.c_str());
}

// One side of the service pack: a failed one loses its content record; one that arrived joins
// `arrived` and has its write locks released. False when it names no operating system.
bool RecordSide(Recording& r, const CNMessageBase& config, const _SPVersion& version,
                const std::string& versionText, UpdatePatches::FilesForRel& arrived) {
    using OS = UpdatePatches::OSConfig;
    const int osId = static_cast<int>(config.GetIntOr(OS::kOsId, -1));
    if (osId < 0 || osId > kLastOsId) {
        // No operating system has that id: the side names nothing to record or unlock.
        r.log.DebugLvl(kFunction, 0, r.job,
                       "Side [%s:%d] UA for client Id[%d] names an unknown operating system; "
                       "skipped",
                       versionText.c_str(), osId, r.uaClientId);
        r.Fail("Unknown operating system id in UA side status");
        return false;
    }
    if (config.GetIntOr(OS::kFailed, 0) != 0) {
        r.log.DebugLvl(kFunction, 1, r.job, "Side [%s:%d] UA for client Id[%d] Failed to sync.",
                       versionText.c_str(), osId, r.uaClientId);
        ++r.done.sidesFailed;
        if (!r.server.DeleteMultiCacheInfo(r.uaClientId, version, osId)) {
            r.log.DebugLvl(kFunction, 1, r.job,
                           "Failed to clear PatchMultiCache entry  for cache [Client_ID=%d] Side "
                           "[%s:%d]",
                           r.uaClientId, versionText.c_str(), osId);
            r.Fail("Failed to clear PatchMultiCache entry");
        }
        return false;
    }
    r.log.DebugLvl(kFunction, 1, r.job, "Side [%s:%d] UA for client Id[%d] is Successfully synced.",
                   versionText.c_str(), osId, r.uaClientId);
    UpdatePatches::FilesForOS files;
    files.SetInt(UpdatePatches::FilesForOS::kOsId, osId);
    arrived.AppendObject(UpdatePatches::FilesForRel::kFilesForOS, files);
    r.LockFolderOf(version, osId);
    return true;
}

// The sides of the service pack the result names (a version with every part above 0).
void RecordSides(Recording& r, const CNMessageBase& result) {
    using SP = UpdatePatches::SPVersion;
    const CNMessageBase* sides =
        result.isSet(Result::kReleaseSides) ? result.GetObject(Result::kReleaseSides) : nullptr;
    if (sides == nullptr || !sides->isSet(UpdatePatches::AkamaiReleaseSides::kSPVersion))
        return;
    const CNMessageBase* spMessage =
        sides->GetObject(UpdatePatches::AkamaiReleaseSides::kSPVersion);
    const auto* osConfigs = sides->GetObjectList(UpdatePatches::AkamaiReleaseSides::kOSConfigs);
    if (spMessage == nullptr || osConfigs == nullptr || osConfigs->empty() ||
        !Positive(*spMessage, SP::kSPNumber) || !Positive(*spMessage, SP::kTransactionId) ||
        !Positive(*spMessage, SP::kRelId) || !Positive(*spMessage, SP::kRevisionId))
        return;
    const SP spVersion(*spMessage);
    _SPVersion version(spVersion);
    if (!spMessage->isSet(SP::kSPMinor))
        version.setMinorNum(0);
    const std::string versionText = version.ToFullStr(true);
    UpdatePatches::FilesForRel arrived;
    bool anyArrived = false;
    for (const CNMessageBase& config : *osConfigs) {
        using OS = UpdatePatches::OSConfig;
        if (config.isSet(OS::kOsId) && config.isSet(OS::kFailed))
            anyArrived = RecordSide(r, config, version, versionText, arrived) || anyArrived;
    }
    if (!anyArrived)
        return;
    r.done.sidesArrived = ListSize(arrived, UpdatePatches::FilesForRel::kFilesForOS);
    arrived.SetInt(UpdatePatches::FilesForRel::kRelId,
                   static_cast<int>(spMessage->GetIntOr(SP::kRelId, 0)));
    arrived.SetObject(UpdatePatches::FilesForRel::kSPVersion, *spMessage);
    std::list<UpdatePatches::FilesForRel> records{arrived};
    if (!r.server.SetMultiCacheInfoForUANew(r.uaClientId, &records)) {
        r.log.DebugLvl(kFunction, 1, r.job,
                       "Failed to populate PatchMultiCache table for clientId [%d]", r.uaClientId);
        r.Fail("Failed to populate PatchMultiCache table");
    }
}

// The appliance systems of one list marked with `validity`; true when the list names any.
bool RecordAppliance(Recording& r, const CNMessageBase& result, int position, int validity) {
    const auto systems = ApplianceList(result, position);
    if (!systems)
        return false;
    (validity == kApplianceValid ? r.done.appliancesValid : r.done.appliancesInvalid) =
        ListSize(*systems, UpdatePatches::QDApplianceOSInfoList::kOSInfoList);
    if (!QDUpdateAgent::SetPatchApplianceOSValidity(r.uaClientId, validity, *systems)) {
        if (validity == kApplianceInvalid)
            r.log.DebugLvl(kFunction, 1, r.job,
                           "Failed to invalidate PatchApplianceOS entries for clientId [%d]",
                           r.uaClientId);
        else
            r.log.DebugLvl(kFunction, 1, r.job,
                           "Failed to set PatchApplianceOS entries for clientId [%d]",
                           r.uaClientId);
        r.Fail("Failed to update the appliance OS status of the UA");
    } else {
        r.log.DebugLvl(kFunction, 1, r.job,
                       "Successfully set PatchApplianceOS entries for clientId [%d]", r.uaClientId);
    }
    return true;
}

}  // namespace

std::string RecordedContent::Text() const {
    if (sidesArrived + sidesFailed + appliancesValid + appliancesInvalid == 0)
        return "it names none of the cache's content";
    return "recorded as the cache's content: sides arrived [" + std::to_string(sidesArrived) +
           "], failed [" + std::to_string(sidesFailed) + "]; appliance systems valid [" +
           std::to_string(appliancesValid) + "], invalid [" + std::to_string(appliancesInvalid) +
           "]";
}

RecordedContent RecordReportedContent(CQDPatchesUpdateDBServer& server, EvDebug& log, long job,
                                      const CNMessageBase& result, int uaClientId,
                                      const std::string& cacheName) {
    Recording r{.server = server,
                .log = log,
                .job = job,
                .uaClientId = uaClientId,
                .cacheName = cacheName,
                .lockFolders = {},
                .done = {}};
    RecordSides(r, result);
    // Appliance systems that failed, then those that succeeded; the appliance write locks go
    // only when none failed.
    const bool anyFailed =
        RecordAppliance(r, result, Result::kFailedApplianceOSes, kApplianceInvalid);
    const bool anySucceeded =
        RecordAppliance(r, result, Result::kSucceededApplianceOSes, kApplianceValid);
    if (anySucceeded && !anyFailed)
        r.LockFolderOf(_SPVersion(-1, 0, 0, 0), 0);
    for (const std::string& folder : r.lockFolders) ReleaseWriteLocks(log, job, folder);
    return r.done;
}

}  // namespace upd::requests::contentdelivery
