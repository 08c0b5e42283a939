// How the update server judges the reply of an outbound XML exchange: by its tag, and for the
// replies it understands by their status fields. A reply that is not judged here is left to the
// caller (ForCaller) or is unknown (the exchange fails).
#pragma once

#include <cstdint>
#include <string>

class CNMessageBase;

namespace upd::server::remote {

constexpr uint32_t kTagGenericResponse = 0x17BD7318;
constexpr uint32_t kTagSWAgentCacheOpResp = 0x17393DB2;
constexpr uint32_t kTagRemoveUpdatesJobStatus = 0x17913478;
constexpr uint32_t kTagJobReply = 0x0CF2BE27;
constexpr uint32_t kTagRCTransferInfoReq = 0x17C58C34;
constexpr uint32_t kTagAkamaiDownloadStatusResp = 0x173D92C8;
constexpr uint32_t kTagCacheSyncRsp = 0x178C83F2;
constexpr uint32_t kTagOSInfoResp = 0x174E77A2;
constexpr uint32_t kTagQDApplianceUnixPlatforms = 0x174DDD5E;
constexpr uint32_t kTagComputeQDApplianceUnixOSPatches = 0x17ECC2A7;
constexpr uint32_t kTagPerformRegKeyOperation = 0x17228EFB;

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
