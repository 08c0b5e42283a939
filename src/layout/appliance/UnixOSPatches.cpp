// The Unix appliance OS patch files the remote caches need: every remote cache is sent its
// configuration files and asked for its files; the answers are merged into one appliance file
// list per OS for the download engine.
#include "platform/msg/classes/UpdatePatchesAppliance.h"
#include "src/download/retrieval/appliance/tQDApplainceFilesInfo.h"
#include "src/layout/appliance/ApplianceNames.h"
#include "src/layout/appliance/RemoteCacheConnection.h"
#include "src/server/QDPatchesUpdateDBServer.h"

namespace appliance = upd::layout::appliance;
using UpdatePatches::BinaryV11;
using UpdatePatches::ComputeQDApplianceUnixOSPatches;
using UpdatePatches::QDApplianceUnixOSInfo;
using UpdatePatches::RemClientInfo;
using UpdatePatches::UnixQDApplianceOSPatches;

// Takes each cache of `required` through push, request, reply checks, merge and store, in that
// order. A failure at one step records the cache and moves on to the next, so a false result can
// come with files from other caches in `applianceFiles`. An empty `required` succeeds without
// contacting a cache.
bool CQDPatchesUpdateDBServer::ComputeAllUnixApplianceOSPatchesRequired(
    nPatchDownload::tQDApplainceFilesInfo& applianceFiles,
    std::map<RemClientInfo, std::set<std::string>, tRemClientInfoLess>& required,
    std::vector<std::string>& failedCaches) {
    static const char* const kTag = "[ComputeAllUnixApplianceOSPatchesRequired]";
    const long job = static_cast<long>(m_jobId);
    RemClientInfo central;
    if (!appliance::BuildCentralIdentity(m_log, kTag, job, central))
        return false;
    const std::string centralRoot = central.GetStringOr(RemClientInfo::kCachePath);
    // Shared by all caches of the run, so a path that two caches name is added once, for the cache
    // that comes first in the map's order.
    std::set<std::string> takenPaths;
    bool errors = false;
    for (auto& [remote, files] : required) {
        const int clientId = static_cast<int>(remote.GetIntOr(RemClientInfo::kClientId, 0));
        const appliance::RemoteCacheFacts facts =
            appliance::ReadRemoteCacheFacts(m_log, kTag, job, clientId);
        const char* const name = facts.logName.c_str();
        // This only records the failure; leaving the cache is up to the `continue` after each use.
        // Since no step runs after a failure, a cache enters `failedCaches` at most once per run.
        const auto fail = [&] {
            failedCaches.push_back(facts.clientName);
            errors = true;
        };
        m_log.DebugLvl(kTag, 1, job,
                       "Copying UNIX Appliance OS config files from Havrel [%s] to remote cache "
                       "[%s]",
                       centralRoot.c_str(), remote.GetStringOr(RemClientInfo::kCachePath).c_str());
        auto server = appliance::MakeRemoteCacheServer(central, facts, m_jobId);
        // The configuration files go out before the question, and a cache that did not get them is
        // not asked.
        if (server->CopyUnixAppOSConfigFilesToRemoteCache(central, remote, files) != 0) {
            m_log.DebugLvl(kTag, 0, job,
                           "Failed to send UNIX appliance configuration files to remote cache [%s]",
                           name);
            fail();
            continue;
        }
        ComputeQDApplianceUnixOSPatches request;
        request.SetUInt64(ComputeQDApplianceUnixOSPatches::kJobId, m_jobId);
        request.SetObject(ComputeQDApplianceUnixOSPatches::kHvClientInfo, central);
        request.SetObject(ComputeQDApplianceUnixOSPatches::kRcClientInfo, remote);
        ComputeQDApplianceUnixOSPatches reply;
        m_log.DebugLvl(kTag, 2, job,
                       "Sending request to remote cache [%s] to get the list of UNIX appliance "
                       "files needed",
                       facts.logName.c_str());
        if (!server->SendAndReceiveComputeUnixAppOSPatchesMsg(&request, &reply)) {
            m_log.DebugLvl(kTag, 0, job,
                           "Failed to send and recieve ComputeQDApplianceUnixOSPatches request to "
                           "remote cache [%s]",
                           name);
            fail();
            continue;
        }
        std::string text;
        // The text is used for the log alone, yet a reply that cannot be serialized fails the
        // cache here, before any of it is merged.
        if (reply.serialize(text) != 0) {
            m_log.DebugLvl(
                kTag, 0, job,
                "Unable to serialize response XML Message ComputeQDApplianceUnixOSPatches");
            fail();
            continue;
        }
        m_log.DebugLvl(kTag, 2, job, "Response XML Message [%s]", text.c_str());
        // A reply without an error code reads as 0 and so counts as success.
        const int64_t errorCode = reply.GetIntOr(ComputeQDApplianceUnixOSPatches::kErrorCode, 0);
        if (errorCode != 0) {
            m_log.DebugLvl(kTag, 0, job,
                           "ComputeQDApplianceUnixOSPatches request failed with error code [%d : "
                           "%s]",
                           static_cast<int>(errorCode),
                           reply.GetStringOr(ComputeQDApplianceUnixOSPatches::kErrorStr).c_str());
            fail();
            continue;
        }
        m_log.DebugLvl(kTag, 2, job,
                       "Sucessfully send and recieve Compute QDAppliance Unix OS patch request");
        // Merging comes before storing, so a refused reply is not written as the cache's
        // configuration.
        if (UpdateQDAppUnixOSPatches(&reply, applianceFiles, takenPaths) != 0) {
            m_log.DebugLvl(kTag, 0, job,
                           "Refused the UNIX appliance OS patch files of remote cache [%s]", name);
            fail();
            continue;
        }
        // When storing fails the cache is reported as failed, but its files are already merged and
        // stay in `applianceFiles`.
        if (!storeXMLRespToFile(reply, centralRoot, facts.clientName, files)) {
            m_log.DebugLvl(kTag, 0, job,
                           "Failed to store mini configuration XML to file for Remote Cache client "
                           "[%s]",
                           name);
            fail();
        }
    }
    if (errors) {
        m_log.DebugLvl(kTag, 0, job, "There were errors while computing UNIX appliance OS patches");
        return false;
    }
    return true;
}

// Works in two passes over the reply: the first only checks paths, the second merges. That way a
// bad path in the last OS cannot leave files of the earlier ones behind. Returns 1 for a refused
// path and 0 otherwise, including when there is nothing to merge.
int CQDPatchesUpdateDBServer::UpdateQDAppUnixOSPatches(
    ComputeQDApplianceUnixOSPatches* reply, nPatchDownload::tQDApplainceFilesInfo& applianceFiles,
    std::set<std::string>& takenPaths) {
    static const char* const kTag = "[UpdateQDAppUnixOSPatches]";
    const long job = static_cast<long>(m_jobId);
    if (reply == nullptr)
        return 0;
    const CNMessageBase* section =
        reply->GetObject(ComputeQDApplianceUnixOSPatches::kUnixOSPatchFiles);
    // A reply without the patch section means no files are added, which is a success.
    if (section == nullptr)
        return 0;
    std::vector<QDApplianceUnixOSInfo> oses;
    section->GetObjectList(UnixQDApplianceOSPatches::kUnixOSList, oses);
    // The paths become files of the central cache: a reply that names one outside the Unix
    // appliance folder is refused whole, before anything is merged.
    for (const QDApplianceUnixOSInfo& os : oses) {
        // Both passes pass over an OS without a name, so its files are neither checked nor merged.
        // The two conditions must stay the same, or the second pass could merge unchecked paths.
        if (os.GetStringOr(QDApplianceUnixOSInfo::kOSName).empty())
            continue;
        std::vector<BinaryV11> received;
        os.GetObjectList(QDApplianceUnixOSInfo::kFiles, received);
        for (const BinaryV11& file : received) {
            const std::string path = file.GetStringOr(BinaryV11::kPath);
            // The path is checked as received, before the appliance folder is put in front. An
            // empty path is let through because the merge drops it.
            if (!path.empty() && !appliance::IsAcceptedUnixPatchPath(path)) {
                m_log.DebugLvl(kTag, 0, job,
                               "Refusing OS patch file [%s]: it does not lie below the Unix "
                               "appliance folder; no file of the reply is taken",
                               path.c_str());
                return 1;
            }
        }
    }
    for (const QDApplianceUnixOSInfo& os : oses) {
        const std::string osName = os.GetStringOr(QDApplianceUnixOSInfo::kOSName);
        if (osName.empty())
            continue;
        m_log.DebugLvl(kTag, 2, job, "Processing OS patches for [%s]", osName.c_str());
        // The lookup creates the entry when it is missing, so an OS whose files are all dropped
        // below still appears, with an empty list.
        nPatchDownload::tRetrievalEntry& entry = applianceFiles.files[osName];
        std::vector<BinaryV11> received;
        os.GetObjectList(QDApplianceUnixOSInfo::kFiles, received);
        for (const BinaryV11& file : received) {
            const std::string path = file.GetStringOr(BinaryV11::kPath);
            if (path.empty())
                continue;
            // The test goes by the received path alone, not by OS. If "x/a" comes under one OS and
            // again under another, only the first OS's entry gets it.
            if (takenPaths.count(path) != 0) {
                m_log.DebugLvl(kTag, 2, job, "File [%s] already exists in OS patch files",
                               path.c_str());
                continue;
            }
            m_log.DebugLvl(kTag, 2, job, "Adding file [%s] to OS patch files", path.c_str());
            // A new object is built instead of passing on the received one, so only the path,
            // name, checksum and size are carried over.
            BinaryV11 added;
            // Received paths are relative to the appliance folder, and the list holds them
            // relative to the cache root: "x/a" becomes kApplianceFolder + "/x/a". `takenPaths`
            // keeps the short form, so the test above must use it too.
            added.SetString(BinaryV11::kPath,
                            std::string(appliance::kApplianceFolder) + "/" + path);
            std::string text;
            // Name, checksum and size are set only when the reply has them, so a missing one stays
            // unset instead of turning into an empty text or a size of 0.
            if (file.GetString(BinaryV11::kName, text))
                added.SetString(BinaryV11::kName, text);
            if (file.GetString(BinaryV11::kChecksum, text))
                added.SetString(BinaryV11::kChecksum, text);
            int64_t size = 0;
            if (file.GetInt(BinaryV11::kSize, size))
                added.SetInt(BinaryV11::kSize, size);
            entry.retrievedFiles.push_back(std::move(added));
            takenPaths.insert(path);
        }
    }
    return 0;
}
