// The install-updates request that the central server sends to an update agent (a remote
// software cache) so that the agent updates or upgrades one of its clients: request 0x3C000013,
// reply 0x3C000014.
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/suite/clients/DemangleHostName.h"
#include "platform/xdr/QDSPRecords.h"
#include "src/server/QDPatchesUpdateDBServer.h"

namespace {

// Builds an update request for an agent, sends it over the server object's network and turns the
// agent's answer into 1 or 0. The request record lies in the send buffer, but its texts and patch
// array are separate malloc'd blocks, filled by prepareInstallUpdatesReq and freed by
// ReleaseRequest. The buffers, message types and network must be set up before the exchange. Most
// failures of the sending itself leave their reason in m_errorText as well as in the log.
constexpr const char* kSend = "SendRequestToUA";

// A malloc'd copy of `text`; null when it cannot be made (or, with `nullWhenEmpty`, for "").
bool CopyText(const std::string& text, char*& out, bool nullWhenEmpty = false) {
    // Cleared first, so that after a failure the field holds null and can still be passed to free.
    out = nullptr;
    if (nullWhenEmpty && text.empty())
        return true;
    // One byte more for the terminator: "abc" takes 4 bytes, and an empty text takes 1 unless null
    // was asked for.
    out = static_cast<char*>(std::malloc(text.size() + 1));
    if (out == nullptr)
        return false;
    std::memcpy(out, text.c_str(), text.size() + 1);
    return true;
}

// Works on a half-filled request too, and leaves null pointers and a zero count, so releasing
// twice frees nothing twice.
void ReleaseRequest(QDSP_UARemoteUpdateReq& request) {
    for (char*& text : request.texts) {
        std::free(text);
        text = nullptr;
    }
    for (uint32_t i = 0; request.patches != nullptr && i < request.patchCount; ++i)
        std::free(request.patches[i].name);
    std::free(request.patches);
    request.patches = nullptr;
    request.patchCount = 0;
}

}  // namespace

// On true the caller owns the blocks in `request` and must release them; on false they have
// already been released.
bool CQDPatchesUpdateDBServer::prepareInstallUpdatesReq(ZulmarinUpdateClientUAInfo& info, int mode,
                                                        QDSP_UARemoteUpdateReq* request) {
    if (request == nullptr)
        return false;
    *request = QDSP_UARemoteUpdateReq{};
    std::string agentHost, agentName;
    DemangleHostName(m_remoteHostName, agentHost, agentName);
    // Request fields 1 to 10 in order.
    const std::string* texts[QDSP_UA_TEXTS] = {
        &info.m_text2, &info.m_text1, &info.m_text4, &agentHost,    &m_localHostName,
        &info.m_text3, &info.m_text7, &info.m_text8, &info.m_text5, &info.m_text6};
    // The index starts at 0, so 6 and 7 are the seventh and eighth fields, m_text7 and m_text8.
    for (int i = 0; i < QDSP_UA_TEXTS; ++i) {
        // Fields 7 and 8 stay null rather than empty texts.
        if (!CopyText(*texts[i], request->texts[i], i == 6 || i == 7)) {
            ReleaseRequest(*request);
            return false;
        }
    }
    request->flag1 = info.m_flag1;
    if (!info.m_patches.empty()) {
        // calloc makes each name null from the start, so ReleaseRequest can free entries that
        // never got one.
        request->patches = static_cast<QDSP_PatchInfo*>(
            std::calloc(info.m_patches.size(), sizeof(QDSP_PatchInfo)));
        if (request->patches == nullptr) {
            ReleaseRequest(*request);
            return false;
        }
        for (const PInfo* patch : info.m_patches) {
            // The count grows with each entry begun. If the second of three names cannot be
            // copied, it stands at 2, and the release covers the first name and the second's null.
            QDSP_PatchInfo& entry = request->patches[request->patchCount++];
            // A null patch still takes an entry, with flag 0 and no name, so the entries keep the
            // order and number of the list.
            entry.flag = patch != nullptr ? static_cast<unsigned char>(patch->flag) : 0;
            // A patch without a name goes as a null text, as it stands in the list.
            if (patch == nullptr || patch->name == nullptr)
                continue;
            if (!CopyText(patch->name, entry.name)) {
                ReleaseRequest(*request);
                return false;
            }
        }
    }
    request->flag2 = info.m_flag2;
    request->flag3 = info.m_flag3;
    request->jobId = info.m_jobId;
    request->mode = mode;
    request->value4 = info.m_value4;
    request->value5 = info.m_value5;
    return true;
}

int CQDPatchesUpdateDBServer::SendRequestToUA(ZulmarinUpdateClientUAInfo& info, int mode) {
    const long job = static_cast<long>(info.m_jobId);
    std::string agentHost, agentName;
    DemangleHostName(m_remoteHostName, agentHost, agentName);
    // The name serves only the log and error texts, and falls back to the full remote name.
    if (agentName.empty())
        agentName = m_remoteHostName;
    // Mode 0 with neither m_text3 nor patches has nothing to ask of the agent and counts as
    // success. Any other mode is sent even then.
    if (mode == 0 && info.m_text3.empty() && info.m_patches.empty())
        return 1;
    if (m_localHostName.empty()) {
        m_log.DebugLvl(kSend, 0, job, "Null Local Host name passed");
        return 0;
    }
    if (!setupSendData() || !setupReceiveData()) {
        m_log.DebugLvl(kSend, 0, job, "Failed to allocate memory.");
        return 0;
    }
    m_xdrSubsystem = kXdrSubsystem;
    m_sendType = QDSP_MSG_UA_REMOTE_UPDATE_REQ;
    m_expectedReplyType = QDSP_MSG_UA_REMOTE_UPDATE_RSP;
    SetRemoteAttachNames();
    if (!ReplaceOwnedNetwork()) {
        m_log.DebugLvl(kSend, 0, job, "Failed to allocate memory.");
        return 0;
    }
    m_log.DebugLvl(kSend, 1, job, "Sending Update Request to UA [%s] to Update/Upgrade client",
                   agentName.c_str());
    auto* request = m_sendDatabuf.Record<QDSP_UARemoteUpdateReq>();
    // A failed preparation has already freed its blocks, so this path only reports.
    if (request == nullptr || !prepareInstallUpdatesReq(info, mode, request)) {
        m_errorText = "Failed in preparing install updates request.";
        m_log.DebugLvl(kSend, 0, job, "%s", m_errorText.c_str());
        return 0;
    }
    const bool exchanged = networkOperations(info.m_jobId, info.m_clientId);
    // Released before the result is looked at, so a failed exchange frees the request as well.
    ReleaseRequest(*request);
    if (!exchanged) {
        m_errorText = CZuString::Format("Failed to send update request to {1}", agentName);
        m_log.DebugLvl(kSend, 0, job, "%s", m_errorText.c_str());
        return 0;
    }
    // An agent that answers with a refusal has not taken the request: that is no success.
    const auto* reply = m_receiveDatabuf.Record<QDSP_UARemoteUpdateRsp>();
    // A missing reply and a non-zero status both give 0. The error text ends with "no reply", the
    // agent's own text, or "refused" when the agent sent none.
    if (reply == nullptr || reply->status != 0) {
        m_errorText = CZuString::Format(
            "Failed to send update request to {1}: {2}", agentName,
            reply == nullptr
                ? std::string("no reply")
                : std::string(reply->errorText != nullptr ? reply->errorText : "refused"));
        m_log.DebugLvl(kSend, 0, job, "%s", m_errorText.c_str());
        return 0;
    }
    return 1;
}
