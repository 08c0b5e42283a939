// The request that makes the central server's update service drop the package and BinaryInfo XML
// texts it keeps in memory, so that it reads them again after the central cache has been
// synchronised into the database: one exchange that waits for the answer, and a send that does
// not wait, for the suite's other libraries.
#include <string>

#include "platform/msg/classes/UpdatePatchesCacheOp.h"
#include "platform/msg/classes/UpdatePatchesXmlCacheClear.h"
#include "platform/net/CQdNetwork.h"
#include "platform/settings/QDPlatformInfo.h"
#include "src/server/QDPatchesUpdateDBServer.h"

namespace {

// The update server for the central server: its mangled host name as client name and remote host,
// platform type 1 and alternate platform type 1, no session of the caller's, no connect retry.
constexpr int kUnused = 1;
constexpr int kCentralPlatformType = 1;
// How long the end of the conversation may take once the request is sent.
constexpr int kDisconnectSecs = 120;

}  // namespace

bool CQDPatchesUpdateDBServer::ClearXMLCachedList(bool packages, bool binaryInfo) {
    static const char* const kTag = "[ClearXMLCachedList]";
    const long job = static_cast<long>(m_jobId);
    if (!packages && !binaryInfo) {
        m_log.DebugLvl(kTag, 2, job, "No need to clear XML cache list.");
        return true;
    }
    std::string hvHost;
    if (QDPlatformInfo::findHavrelHostNameMangled(hvHost) == 0 || hvHost.empty()) {
        m_log.DebugLvl(kTag, 0, job, "Failed to get mangled HV hostname.");
        return false;
    }
    CQDPatchesUpdateDBServer central(hvHost.c_str(), kUnused, hvHost.c_str(), kCentralPlatformType,
                                     nullptr, m_jobId, kCentralPlatformType, false);
    UpdatePatches::ClearXMLCache request;
    request.SetInt(UpdatePatches::ClearXMLCache::kPackages, packages ? 1 : 0);
    request.SetInt(UpdatePatches::ClearXMLCache::kBinaryInfo, binaryInfo ? 1 : 0);
    m_log.DebugLvl(kTag, 1, job, "Send request to clear XML cache for [%s %s] XML files",
                   packages ? "Packages" : "", binaryInfo ? "BinaryInfo" : "");
    UpdatePatches::GenericResponse reply;
    if (!central.SendAndReceiveXMLMsg(&request, &reply)) {
        m_log.DebugLvl(kTag, 1, job, "Clear cache request failed");
        return false;
    }
    return true;
}

bool CQDPatchesUpdateDBServer::SendClearCacheReq(CNMessageBase& request) {
    static const char* const kTag = "[SendClearCacheReq]";
    const long job = static_cast<long>(m_jobId);
    SetRemoteAttachNames();
    m_xdrSubsystem = kXdrSubsystem;
    m_sendType = request.getTagID();
    if (!messageInitialized()) {
        m_log.DebugLvl(kTag, 0, job, "Failed to initialize messages.");
        return false;
    }
    if (!ReplaceOwnedNetwork()) {
        m_log.DebugLvl(kTag, 0, job, "Failed to allocate memory.");
        return false;
    }
    bool sent = false;
    if (!m_network->IsConnected() && !dllConnectWithRetry()) {
        m_log.DebugLvl(kTag, 0, job, "Failed to attach ,check if services are down on client");
    } else {
        // The request stays the caller's: the send slot holds it only for the send.
        SetXMLSendMessage(&request);
        sent = sendXMLMessage();
        SetXMLSendMessage(nullptr);
        if (!sent)
            m_log.DebugLvl(kTag, 0, job, "Failed to send XML message to clear cached XML on HV");
        bool timedOut = false;
        const CZuError ended = m_network->Disconnect(kDisconnectSecs, &timedOut);
        if (ended.IsError() && timedOut)
            m_log.DebugLvl(kTag, 0, job,
                           "Timed out in session disconnection with error [%d:%s], continuing",
                           static_cast<int>(ended.GetErrorCode()), ended.GetErrorText().c_str());
    }
    // The session was made for this call; it goes with it.
    m_network.Reset();
    return sent;
}
