// The request of a software-cache operation to the client that holds the cache: built from the
// operation record with the cache path and credentials it needs, sent through an update server
// made for the client, and for a delete the database brought in line with what was deleted.
//
// The credentials go only into the request's fields (the password as a protected text), which
// travel over the authenticated session; they are never logged, and every clear copy is wiped.
#include <strings.h>

#include <array>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "platform/base/ClientIds.h"
#include "platform/db/DBStatus.h"
#include "platform/db/table/DBFetch.h"
#include "platform/log/EvDebug.h"
#include "platform/msg/classes/EVGuiContentConfig.h"
#include "platform/msg/classes/UpdatePatchesAppliance.h"
#include "platform/msg/classes/UpdatePatchesRemoteReplies.h"
#include "platform/net/CQdNetwork.h"
#include "platform/settings/QDPlatformInfo.h"
#include "platform/suite/clients/QDClient.h"
#include "platform/suite/clients/QDGlobalParam.h"
#include "platform/suite/packages/QDUpdates.h"
#include "platform/suite/password/QDPassword.h"
#include "src/agents/agent/QDUpdateAgent.h"
#include "src/agents/operations/RemoteCacheOperations.h"
#include "src/db/cursors/GetPatchUpdateAgentInfo.h"
#include "src/db/lookups/RemoteCacheContent.h"
#include "src/db/procedures/agents/SetPatchMultiCacheInfo.h"
#include "src/db/tables/PatchMultiCache.h"
#include "src/db/tables/PatchUpdateAgentInfo.h"
#include "src/server/QDPatchesUpdateDBServer.h"
#include "src/shared/records/SWCacheOperation.h"

namespace {

using platform::base::kCentralServerClientId;
using UpdatePatches::SWAgentCacheOpReq;
using UpdatePatches::SWAgentCacheOpResp;

constexpr size_t kHostNameRoom = 1024;
// User name and password fit in fields of 256 bytes.
constexpr size_t kCredentialRoom = 256;
constexpr size_t kClearPasswordRoom = 1024;
constexpr unsigned kUnixPlatformBit = 4;
constexpr unsigned kAltPlatformBit = 2;
// The encryption type the protected password field carries.
constexpr int kPasswordEncryption = 1;
constexpr int kReleaseOffset = 5;  // release id = major version + 5
constexpr const char* kApplianceEntry = "QDAppliance";
constexpr const char* kApplianceOS = "Windows";
// SetPatchApplianceOSValidity: clear the cache's appliance OS rows.
constexpr int kClearApplianceOSes = 3;
// setPatchUAContent: store the list as it is (one entry holding only the client id clears it).
constexpr int kStoreContent = 2;
constexpr int kStatusSucceeded = 1;

// A text that held a secret: overwritten before it goes.
struct Wiped {
    std::string text;
    ~Wiped() {
        if (!text.empty())
            ::explicit_bzero(text.data(), text.size());
    }
};

// A credential cut to its field of 256 bytes (255 characters and the terminator).
std::string Field(const std::string& text) {
    return text.size() < kCredentialRoom ? text : text.substr(0, kCredentialRoom - 1);
}

bool ReadAgentRow(int clientId, GetPatchUpdateAgentInfo_t& row) {
    GetPatchUpdateAgentInfo cursor(nullptr);
    cursor.setValues(clientId, 1);
    int counter = 0;
    if (getNextRow(&cursor, &counter, -1, 0) != platform::db::DB_SUCCESS)
        return false;
    row = *cursor.getDataPtr();  // the password in clear text: wiped by the caller
    return true;
}

// The central patch directory with its account, the password in clear text.
bool ReadCentralDirectory(std::string& path, std::string& user, Wiped& password) {
    if (QDGlobalParam::getHavrelPatchDirectory(path) != 0 || path.empty())
        return false;
    QDGlobalParam::getHavrelPatchDirectoryUserName(user);
    Wiped stored;
    QDGlobalParam::getHavrelPatchDirectoryPassword(stored.text);
    if (!stored.text.empty()) {
        std::array<char, kClearPasswordRoom> clear{};
        if (QDPassword::decrypt(stored.text.c_str(), clear.data(), clear.size()))
            password.text.assign(clear.data());
        ::explicit_bzero(clear.data(), clear.size());
    }
    return true;
}

}  // namespace

bool PerformSWCacheTestOperation(SWCacheOperation& request, std::string& error) {
    static const char* const kTag = "PerformSWCacheTestOperation";
    EvDebug log;
    std::array<char, kHostNameRoom> host{};
    if (QDPlatformInfo::getHavrelHostName(host.data(), host.size()) != 1) {
        log.DebugLvl(kTag, 0, "getHavrelHostName failed !!!");
        return false;
    }
    GetPatchUpdateAgentInfo_t row{};
    const bool haveRow = ReadAgentRow(request.clientId, row);
    if (!haveRow) {
        log.DebugLvl(kTag, 0, "Failed to get UA info for [%d]", request.clientId);
        log.DebugLvl(kTag, 0, "Assuming this is during UpdateAgent creation.");
    }
    Wiped rowPassword{row.passwd};
    ::explicit_bzero(row.passwd, sizeof row.passwd);

    QDClient client(request.clientId);
    const unsigned platformTypes = client.getORdPlatformTypes(false, nullptr);
    // The host name with the client's name and session port: the session is refused unless the
    // peer's certificate names this client, so the credentials go to no other machine.
    std::string remoteHost;
    client.getNetworkHostnameMangled(remoteHost);
    int releaseId = 0;
    client.getReleaseId(releaseId);

    std::string path, user;
    Wiped password;
    bool supplied = false;
    if (request.operation == SWCacheOp_Test) {
        path = request.cachePath;
        std::string accountUser;
        if (request.account.GetString(App::UserAccount::kUserName, accountUser))
            user = Field(accountUser);
        Wiped accountPassword;
        if (!user.empty() &&
            request.account.GetPString(App::UserAccount::kPassword, accountPassword.text) &&
            !accountPassword.text.empty()) {
            password.text = Field(accountPassword.text);
            supplied = true;
        } else {
            log.DebugLvl(kTag, 0, "Software Cache Operation: Password not set !!!");
        }
        if (!supplied)
            log.DebugLvl(kTag, 0,
                         "Software Cache Operation: Patch Directory User credentials not set. "
                         "Reading from DB..");
    }
    if (!supplied) {
        user.clear();
        password.text.clear();
        if (request.clientId == kCentralServerClientId) {
            if (!ReadCentralDirectory(path, user, password)) {
                log.DebugLvl(kTag, 0, "Failed to get HV cache directory path");
                return false;
            }
            user = Field(user);
            password.text = Field(password.text);
        } else if (haveRow) {
            path = row.cachePath;
            user = Field(row.username);
            password.text = Field(rowPassword.text);
        }
    }
    if (path.empty()) {
        log.DebugLvl(kTag, 0, "Cache path cannot be empty for this operation");
        return false;
    }
    log.DebugLvl(kTag, 1, "Performing [%d]. Cache Path [%s]", request.operation, path.c_str());
    if (request.operation < SWCacheOp_Delete || request.operation > SWCacheOp_UpdateDB) {
        log.DebugLvl(kTag, 0, "Invalid cache operation type");
        return false;
    }
    SWAgentCacheOpReq message;
    message.SetInt(SWAgentCacheOpReq::kOperation, request.operation);
    message.SetInt(SWAgentCacheOpReq::kClientId, request.clientId);
    message.SetInt(SWAgentCacheOpReq::kUAClientId, request.clientId);
    message.SetString(SWAgentCacheOpReq::kCachePath, path);
    if (!user.empty() && !password.text.empty()) {
        message.SetString(SWAgentCacheOpReq::kUserName, user);
        message.SetPString(SWAgentCacheOpReq::kPassword, password.text, kPasswordEncryption);
    }
    message.SetInt(SWAgentCacheOpReq::kReleaseId, releaseId);
    message.SetInt(SWAgentCacheOpReq::kDeleteUpdates, request.deleteUpdates ? 1 : 0);
    message.SetInt(SWAgentCacheOpReq::kDeletePackages, request.deletePackages ? 1 : 0);
    if (request.operation == SWCacheOp_Delete)
        message.SetStringList(SWAgentCacheOpReq::kDeleteList, request.deleteList);

    std::unique_ptr<CQDPatchesUpdateDBServer> server;
    try {
        server.reset(new (std::nothrow) CQDPatchesUpdateDBServer(
            host.data(), 1, remoteHost.c_str(), static_cast<int>(platformTypes & kUnixPlatformBit),
            nullptr, 0, static_cast<int>(platformTypes & kAltPlatformBit), false));
    } catch (const std::exception& e) {
        log.DebugLvl(kTag, 0, "Cannot make the update server: %s", e.what());
    }
    if (!server) {
        log.DebugLvl(kTag, 0, "Failed to allocate memory");
        return false;
    }
    server->SetFlagForTestOrDeleteCacheOp(true);
    SWAgentCacheOpResp reply;
    const bool result = server->ManageRemoteSoftwareCache(message, reply);
    // The request's copy of the password goes with the message; this one is wiped now.
    message.SetPString(SWAgentCacheOpReq::kPassword, "", kPasswordEncryption);
    if (!result)
        error = reply.GetStringOr(SWAgentCacheOpResp::kErrorStr);
    return result;
}

namespace {

// Removes the multi-cache rows of one feature release of the cache.
bool DeleteFeatureRelease(EvDebug& log, long job, int clientId, const std::string& entry) {
    static const char* const kTag = "ManageRemoteSoftwareCache";
    const size_t point = entry.find('.');
    int major = 0;
    try {
        major = std::stoi(entry.substr(0, point));
    } catch (const std::exception&) {
        log.DebugLvl(kTag, 0, job, "Ignoring the unreadable delete-list entry [%s]", entry.c_str());
        return false;
    }
    const int releaseId = major + kReleaseOffset;
    const std::string featureRelease = entry.substr(point + 1);
    log.DebugLvl(kTag, 1, job,
                 "Deleting PatchMulticacheInfo entries for clientid[%d], RelId[%d], Feature "
                 "Release [%s]",
                 clientId, releaseId, featureRelease.c_str());
    SetPatchMultiCacheInfo statement(nullptr);
    statement.setValues(clientId, releaseId, 0, featureRelease.c_str(), "", 0, 0, 0, "");
    int counter = 0;
    const int rc = getNextRow(&statement, &counter, -1, 0);
    if (rc != platform::db::DB_SUCCESS && rc != platform::db::DB_NODATA) {
        const std::string text = statement.getErrorStr(rc);
        log.DebugLvl(kTag, 0, job,
                     "Unable to delete PatchMulticacheInfo entries for clientid[%d], RelId[%d], "
                     "Feature Release [%s] Error [%s]",
                     clientId, releaseId, featureRelease.c_str(), text.c_str());
        return false;
    }
    log.DebugLvl(kTag, 1, job,
                 "successfully deleted PatchMulticacheInfo entries for clientid[%d], RelId[%d], "
                 "Feature Release [%s]",
                 clientId, releaseId, featureRelease.c_str());
    return true;
}

void ClearApplianceOSes(EvDebug& log, long job, int clientId) {
    static const char* const kTag = "ManageRemoteSoftwareCache";
    if (QDUpdateAgent::SetPatchApplianceOSValidity(clientId, kClearApplianceOSes,
                                                   UpdatePatches::QDApplianceOSInfoList()))
        log.DebugLvl(kTag, 1, job, "Successfully set PatchApplianceOS entries for client [%d]",
                     clientId);
    else
        log.DebugLvl(kTag, 0, job, "Failed to clear PatchApplianceOS for client [%d]", clientId);
}

// The database follow-up of a delete that the client answered: the multi-cache rows of the
// feature releases on the delete list and the appliance OS rows, whatever the client said (after
// a delete that failed part-way the rows would otherwise go on claiming what may be gone; a
// cache that still holds a release is recorded again by its next sync-up), or, without a list
// and only when the client carried the delete out, the cache's update contents and package
// configuration; for the central server its validity, the baselines and the cache statistics.
bool RecordRemoteDelete(CQDPatchesUpdateDBServer& server, const SWAgentCacheOpReq& request,
                        bool carriedOut) {
    static const char* const kTag = "ManageRemoteSoftwareCache";
    EvDebug& log = server.getEventLog();
    const long job = static_cast<long>(server.GetJobId());
    const int clientId = static_cast<int>(request.GetIntOr(SWAgentCacheOpReq::kClientId, 0));
    bool result = true;
    bool updatesCleared = false;
    bool packagesCleared = false;
    std::vector<std::string> list;
    request.GetStringList(SWAgentCacheOpReq::kDeleteList, list);
    if (!list.empty()) {
        for (const std::string& entry : list) {
            if (entry.find('.') != std::string::npos) {
                if (!DeleteFeatureRelease(log, job, clientId, entry))
                    result = false;
                continue;
            }
            const size_t underscore = entry.find('_');
            if (underscore != std::string::npos && entry.substr(0, underscore) == kApplianceEntry &&
                entry.substr(underscore + 1) == kApplianceOS)
                ClearApplianceOSes(log, job, clientId);
        }
    } else if (carriedOut) {
        if (request.GetIntOr(SWAgentCacheOpReq::kDeleteUpdates, 0) != 0) {
            log.DebugLvl(kTag, 1, job,
                         "Deleting PatchMultiCache entries for this [%d] software cache agent",
                         clientId);
            PatchMultiCache rows(nullptr);
            rows.setWhere("clientId=%d", clientId);
            const int deleted = rows.rowDelete();
            if (deleted != platform::db::DB_SUCCESS && deleted != platform::db::DB_NODATA)
                log.DebugLvl(kTag, 0, job, "Failed to delete PatchMultiCache entries [%s]",
                             rows.getErrorStr(deleted).c_str());
            PatchUpdateAgentInfo agent(nullptr);
            agent.setWhere("clientId = %d", clientId);
            const int rc = agent.rowUpdate("InSyncWithHV = %d", 0);
            if (rc != platform::db::DB_SUCCESS && rc != platform::db::DB_NODATA) {
                log.DebugLvl(kTag, 0, job,
                             "Failed to set cacheStatus to unknown for UpdateAgent ID[%d] "
                             "(updates), Error [%s]",
                             clientId, agent.getErrorStr(rc).c_str());
                result = false;
            }
            ClearApplianceOSes(log, job, clientId);
            updatesCleared = true;
        }
        if (request.GetIntOr(SWAgentCacheOpReq::kDeletePackages, 0) != 0) {
            EVGui::PatchUAContentConfigs configs;
            EVGui::PatchUAContentConfig entry;
            entry.SetInt(EVGui::PatchUAContentConfig::kUAClientId, clientId);
            configs.AppendObject(EVGui::PatchUAContentConfigs::kConfigs, entry);
            if (!setPatchUAContent(configs, kStoreContent))
                log.DebugLvl(kTag, 0, job,
                             "unable to clear the packages in the cache from the "
                             "PatchUAContentConfig table.");
            packagesCleared = true;
        }
    }
    log.DebugLvl(kTag, 1, job, "Updating BaseLine for clients pointing to this UA");
    if (clientId == kCentralServerClientId) {
        if (updatesCleared)
            server.SetCacheValidity(SYNC_UPDATES, true);
        if (packagesCleared)
            server.SetCacheValidity(SYNC_PACKAGES, true);
        if (!server.UpdateBaselineStatus(nullptr))
            log.DebugLvl(kTag, 0, job,
                         "Error:Failed to update baseline for one or more associated clients");
        log.DebugLvl(kTag, 1, job, "Updating Cache statistics in ClientProp table");
        QDUpdates updates;
        updates.SetIsCopyToCashSession(true);
        updates.UpdateCacheStatistics(false);
    }
    return result;
}

}  // namespace

bool CQDPatchesUpdateDBServer::ManageRemoteSoftwareCache(SWAgentCacheOpReq request,
                                                         SWAgentCacheOpResp& reply) {
    static const char* const kTag = "ManageRemoteSoftwareCache";
    const long job = static_cast<long>(m_jobId);
    if (m_localHostName.empty()) {
        m_log.DebugLvl(kTag, 0, job, "Null Local Host name passed");
        return false;
    }
    const int clientId = static_cast<int>(request.GetIntOr(SWAgentCacheOpReq::kClientId, 0));
    m_longOperation = true;
    SetXMLSendMessage(&request);
    SetRemoteAttachNames();
    m_xdrSubsystem = kXdrSubsystem;
    const bool madeNetwork = !m_network;
    if (madeNetwork) {
        std::unique_ptr<CQdNetwork> made(new (std::nothrow) CQdNetwork());
        if (!made) {
            m_log.DebugLvl(kTag, 0, job, "Failed to allocate memory");
            SetXMLSendMessage(nullptr);
            return false;
        }
        m_network.Own(std::move(made));
    }
    auto release = [&] {
        if (madeNetwork && m_network.owns()) {
            if (m_network->IsConnectionGood())
                disconnect();
            m_network.Reset();
        }
        SetXMLSendMessage(nullptr);
        freeXMLReceiveData();
    };
    if (!networkOperationsXML(0, clientId, false)) {
        m_log.DebugLvl(kTag, 0, job,
                       "Error in network operation while sending software cache operation "
                       "request to client [%d]",
                       clientId);
        const CNMessageBase* received = GetXMLReceiveMessage();
        if (received != nullptr && received->getTagID() == reply.getTagID())
            reply.Assign(*received);
        release();
        return false;
    }
    m_log.DebugLvl(kTag, 1, job,
                   "Successfully sent software cache operation request to client [%d]", clientId);
    // Only a reply of the operation's own kind with status 1 says that the client carried the
    // operation out; any other reply, or a status that is missing or unknown, is a failure. A
    // reply of the operation's kind is followed up in the database whatever its status (see
    // RecordRemoteDelete); a reply of another kind changes nothing there.
    bool result = false;
    bool answered = false;
    const CNMessageBase* received = GetXMLReceiveMessage();
    if (received == nullptr || received->getTagID() != reply.getTagID()) {
        m_log.DebugLvl(kTag, 0, job,
                       "Unexpected reply [%s] to the software cache operation request of client "
                       "[%d]",
                       received != nullptr ? received->getTagName().c_str() : "none", clientId);
    } else {
        answered = true;
        reply.Assign(*received);
        int64_t status = 0;
        if (reply.isSet(SWAgentCacheOpResp::kStatus) &&
            reply.GetInt(SWAgentCacheOpResp::kStatus, status) && status == kStatusSucceeded) {
            result = true;
        } else {
            const std::string text = reply.GetStringOr(SWAgentCacheOpResp::kErrorStr);
            m_log.DebugLvl(kTag, 0, job, "It's failed with Error:%s", text.c_str());
        }
    }
    if (answered && request.GetIntOr(SWAgentCacheOpReq::kOperation, 0) == SWCacheOp_Delete)
        result = RecordRemoteDelete(*this, request, result) && result;
    release();
    return result;
}

bool CQDPatchesUpdateDBServer::DeletePackages(CNMessageBase* request) {
    static const char* const kTag = "[DeletePackages]";
    const long job = static_cast<long>(m_jobId);
    if (request == nullptr) {
        m_log.DebugLvl(kTag, 0, job, "No request to send");
        return false;
    }
    SetXMLSendMessage(request);
    SetRemoteAttachNames();
    m_xdrSubsystem = kXdrSubsystem;
    m_longOperation = true;
    std::unique_ptr<CQdNetwork> made(new (std::nothrow) CQdNetwork());
    if (!made) {
        m_log.DebugLvl(kTag, 0, job, "Failed to allocate memory");
        SetXMLSendMessage(nullptr);
        return false;
    }
    m_network.Reset();
    m_network.Own(std::move(made));
    bool result = false;
    if (!networkOperationsXML(0, 0, false)) {
        m_log.DebugLvl(kTag, 0, job, "Could not delete packages on remote client.Check qdd.log ");
    } else {
        const CNMessageBase* received = GetXMLReceiveMessage();
        int64_t status = 0;
        // Only status 1 says the packages were deleted: a missing or unknown status is no
        // success.
        result = received != nullptr && received->getTagID() == SWAgentCacheOpResp().getTagID() &&
                 received->isSet(SWAgentCacheOpResp::kStatus) &&
                 received->GetInt(SWAgentCacheOpResp::kStatus, status) &&
                 status == kStatusSucceeded;
        if (!result)
            m_log.DebugLvl(kTag, 0, job, "The remote client did not confirm the deletion");
    }
    freeXMLReceiveData();
    if (m_network.owns()) {
        if (m_network->IsConnectionGood())
            disconnect();
        m_network.Reset();
    }
    SetXMLSendMessage(nullptr);
    return result;
}
