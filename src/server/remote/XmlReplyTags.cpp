/*
 * Turns a received reply into a verdict in two steps. JudgeXmlReply picks a kind from the
 * message's tag and, for the classes it understands, from a status field. XmlReplyAccepted then
 * reduces that kind to whether the exchange may succeed. Neither keeps state, so the judgement
 * carries the code and error text from one to the other.
 */
#include "src/server/remote/XmlReplyTags.h"

#include "platform/msg/CNMessageBase.h"

namespace upd::server::remote {

namespace {

using UpdatePatches::GenericResponse;
using UpdatePatches::RemoveUpdatesJobStatus;
using UpdatePatches::SWAgentCacheOpResp;

bool Text(const CNMessageBase& reply, int position, std::string& text) {
    return reply.isSet(position) && reply.GetString(position, text);
}

}  // namespace

XmlReplyJudgement JudgeXmlReply(const CNMessageBase& reply) {
    XmlReplyJudgement judged;
    switch (reply.getTagID()) {
        case kTagGenericResponse:
            // An unset code and one that cannot be read as an integer count alike. The break also
            // skips the text, so hasText stays false here.
            if (!reply.isSet(GenericResponse::kErrorCode) ||
                !reply.GetInt(GenericResponse::kErrorCode, judged.code)) {
                judged.kind = XmlReplyKind::GenericNoCode;
                break;
            }
            judged.hasText = Text(reply, GenericResponse::kErrorStr, judged.text);
            judged.kind =
                judged.code != 0 ? XmlReplyKind::GenericFailed : XmlReplyKind::GenericSucceeded;
            break;
        case kTagSWAgentCacheOpResp:
            if (!reply.isSet(SWAgentCacheOpResp::kStatus) ||
                !reply.GetInt(SWAgentCacheOpResp::kStatus, judged.code)) {
                judged.kind = XmlReplyKind::CacheOpNoStatus;
                break;
            }
            judged.hasText = Text(reply, SWAgentCacheOpResp::kErrorStr, judged.text);
            // Status 1 gives succeeded and 2 gives failed; another value, such as 0 or 3, gives
            // unknown.
            judged.kind = judged.code == 1   ? XmlReplyKind::CacheOpSucceeded
                          : judged.code == 2 ? XmlReplyKind::CacheOpFailed
                                             : XmlReplyKind::CacheOpUnknown;
            break;
        case kTagRemoveUpdatesJobStatus:
            if (!reply.isSet(RemoveUpdatesJobStatus::kReturnCode) ||
                !reply.GetInt(RemoveUpdatesJobStatus::kReturnCode, judged.code)) {
                judged.kind = XmlReplyKind::RemoveUpdatesNoCode;
                break;
            }
            judged.hasText = Text(reply, RemoveUpdatesJobStatus::kErrorStr, judged.text);
            judged.kind = XmlReplyKind::RemoveUpdatesStatus;
            break;
        case kTagJobReply:
            // When the code is not set, judged.code keeps its initial 0 and the reply counts as
            // succeeded, unlike a generic response without a code.
            if (reply.isSet(kJobReplyErrorCode))
                reply.GetInt(kJobReplyErrorCode, judged.code);
            judged.kind =
                judged.code != 0 ? XmlReplyKind::JobReplyFailed : XmlReplyKind::JobReplySucceeded;
            break;
        case kTagRCTransferInfoReq:
        case kTagAkamaiDownloadStatusResp:
        case kTagCacheSyncRsp:
        case kTagOSInfoResp:
        case kTagQDApplianceUnixPlatforms:
        case kTagComputeQDApplianceUnixOSPatches:
        case kTagPerformRegKeyOperation:
            judged.kind = XmlReplyKind::ForCaller;
            break;
        default:
            judged.kind = XmlReplyKind::Unknown;
            break;
    }
    return judged;
}

// Lists the refused kinds, so a kind added to the enum is accepted unless it is named here.
// CacheOpFailed and RemoveUpdatesStatus pass too: the exchange worked, and the code in the
// judgement tells how the operation went.
bool XmlReplyAccepted(const XmlReplyJudgement& judged) {
    switch (judged.kind) {
        case XmlReplyKind::GenericNoCode:
        case XmlReplyKind::GenericFailed:
        case XmlReplyKind::RemoveUpdatesNoCode:
        case XmlReplyKind::JobReplyFailed:
        case XmlReplyKind::Unknown:
            return false;
        default:
            return true;
    }
}

}  // namespace upd::server::remote
