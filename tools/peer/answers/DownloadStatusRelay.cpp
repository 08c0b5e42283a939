/*
 * Forwards a status request to the update service over a connection opened for that one request,
 * and returns the answer with the format and type it came with. The payload is not decoded on the
 * way. A refusal is itself a reply, so the session ends only when sending to it fails.
 */
#include "tools/peer/answers/DownloadStatusRelay.h"

#include <strings.h>

#include "platform/msg/classes/UpdatePatchesAkamai.h"
#include "platform/msg/classes/UpdatePatchesCacheOp.h"
#include "platform/net/CQdNetwork.h"

namespace peer {

bool DownloadStatusRelay::Handles(uint32_t xmlTag) {
    return xmlTag == UpdatePatches::AkamaiDownloadReq().getTagID();
}

bool DownloadStatusRelay::Answer(CQdNetwork* session, uint32_t xmlTag, const std::string& payload,
                                 std::string& summary) const {
    auto refuse = [&](const std::string& why) {
        summary = "download status request not passed on: " + why;
        UpdatePatches::GenericResponse reply;
        reply.SetInt(UpdatePatches::GenericResponse::kErrorCode, 1);
        reply.SetString(UpdatePatches::GenericResponse::kErrorStr, why);
        return session->SendXMLMessage(&reply, 0, -1).IsSuccess();
    };
    const std::string sender = session->GetRemoteClientName();
    // The comparison ignores case, so the same name in other capitals still counts as the central
    // server.
    if (strcasecmp(sender.c_str(), m_central.c_str()) != 0)
        return refuse("only the central server's own sessions are passed on, not '" + sender + "'");
    auto service = Connect("relay", m_updateService);
    if (!service)
        return refuse("the central server's update service cannot be reached");
    const int timeout = static_cast<int>(m_updateService.timeoutSecs);
    CZuError error = service->SendRawMessage(qdsDataFormatXML, xmlTag, payload, timeout);
    qdsDataFormat format = qdsDataFormatNone;
    uint32_t type = 0;
    std::string answer;
    // Receiving is tried only after a successful send, so one error variable covers both.
    if (error.IsSuccess())
        error = service->ReceiveRawMessage(&format, &type, &answer, nullptr, timeout);
    // Disconnecting comes before the error check so that the connection is closed on failure too.
    service->Disconnect(timeout);
    if (error.IsError())
        return refuse("the central server's update service did not answer: " +
                      error.GetErrorText());
    summary = "passed a download status request on to the update service and its answer back";
    return session->SendRawMessage(format, type, answer, -1).IsSuccess();
}

}  // namespace peer
