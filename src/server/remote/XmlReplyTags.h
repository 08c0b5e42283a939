// How the update server judges the reply of an outbound XML exchange: by its tag, and for the
// replies it understands by their status fields. A reply that is not judged here is left to the
// caller (ForCaller) or is unknown (the exchange fails).
#pragma once

#include <cstdint>
#include <string>

#include "platform/msg/MessageTable.h"
#include "platform/msg/classes/UpdatePatchesAkamai.h"
#include "platform/msg/classes/UpdatePatchesAppliance.h"
#include "platform/msg/classes/UpdatePatchesCacheOp.h"
#include "platform/msg/classes/UpdatePatchesRemoteReplies.h"

class CNMessageBase;

namespace upd::server::remote {

using platform::msg::GivenTag;

// The replies judged by tag, their tags taken from their classes' tables.
constexpr uint32_t kTagGenericResponse = GivenTag(UpdatePatches::tables::kGenericResponseClass);
constexpr uint32_t kTagSWAgentCacheOpResp =
    GivenTag(UpdatePatches::tables::kSWAgentCacheOpRespClass);
constexpr uint32_t kTagRemoveUpdatesJobStatus =
    GivenTag(UpdatePatches::tables::kRemoveUpdatesJobStatusClass);
constexpr uint32_t kTagRCTransferInfoReq = GivenTag(UpdatePatches::tables::kRCTransferInfoReqClass);
constexpr uint32_t kTagAkamaiDownloadStatusResp =
    GivenTag(UpdatePatches::tables::kAkamaiDownloadStatusRespClass);
constexpr uint32_t kTagCacheSyncRsp = GivenTag(UpdatePatches::tables::kCacheSyncRspClass);
constexpr uint32_t kTagOSInfoResp = GivenTag(UpdatePatches::tables::kOSInfoRespClass);
// The appliance and registry replies, read by their callers.
constexpr uint32_t kTagQDApplianceUnixPlatforms =
    GivenTag(UpdatePatches::tables::kQDApplianceUnixPlatformsClass);
constexpr uint32_t kTagComputeQDApplianceUnixOSPatches =
    GivenTag(UpdatePatches::tables::kComputeQDApplianceUnixOSPatchesClass);
constexpr uint32_t kTagPerformRegKeyOperation =
    GivenTag(UpdatePatches::tables::kPerformRegKeyOperationClass);
// The job manager's reply is of a class the library has no table for, known only by its tag and
// the position of its error code: the catalog cannot build it, so it reaches the judgement only
// once a table for it is added.
constexpr uint32_t kTagJobReply = 0x0CF2BE27;
constexpr int kJobReplyErrorCode = 1;

enum class XmlReplyKind {
    GenericNoCode,     // a generic response without an error code: failure
    GenericFailed,     // a generic response with a non-zero error code: failure
    GenericSucceeded,  // error code 0
    CacheOpSucceeded,  // software-cache operation status 1
    CacheOpFailed,     // status 2 (the exchange itself succeeded; the caller reads the status)
    CacheOpUnknown,    // another status
    CacheOpNoStatus,   // no status
    RemoveUpdatesNoCode,
    RemoveUpdatesStatus,
    JobReplySucceeded,
    JobReplyFailed,
    ForCaller,  // accepted, read by the caller
    Unknown,
};

struct XmlReplyJudgement {
    XmlReplyKind kind = XmlReplyKind::Unknown;
    int64_t code = 0;      // the error code or status that decided
    bool hasText = false;  // whether the reply carried an error text
    std::string text;
};

// Judges a reply. Any non-zero error code of a generic response is a failure, whether or not a
// text comes with it.
XmlReplyJudgement JudgeXmlReply(const CNMessageBase& reply);
// Whether the judgement lets the exchange succeed.
bool XmlReplyAccepted(const XmlReplyJudgement& judged);

}  // namespace upd::server::remote
