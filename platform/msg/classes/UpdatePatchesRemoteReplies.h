#pragma once
// Update messages (subsystem 23): replies of clients and remote caches to the update server's
// outbound requests that the server itself judges (software-cache operations, remove-updates
// jobs, transfer counts, OS information).
#include "platform/msg/CNMessageBase.h"

namespace UpdatePatches::tables {
using namespace platform::msg;

inline constexpr FieldDef kSWAgentCacheOpRespFields[] = {
    {1, 1, 0, "status", FieldType::Int32},  // 1 succeeded, 2 failed
    {2, 2, 0, "errorStr", FieldType::Text},
};
inline constexpr ClassDef kSWAgentCacheOpRespClass{
    "UpdatePatches", "SWAgentCacheOpResp", 23, 111, 0x17393DB2, kSWAgentCacheOpRespFields};

inline constexpr FieldDef kRemoveUpdatesJobStatusFields[] = {
    {1, 1, 0, "returnCode", FieldType::Int32},  // 0: the removal was launched
    {2, 2, 0, "errorStr", FieldType::Text},
};
inline constexpr ClassDef kRemoveUpdatesJobStatusClass{
    "UpdatePatches", "RemoveUpdatesJobStatus", 23, 56, 0x17913478, kRemoveUpdatesJobStatusFields};

inline constexpr FieldDef kRCTransferInfoReqFields[] = {
    {1, 1, 0, "jobId", FieldType::UInt64},
    {2, 2, 0, "filesCount", FieldType::Int64},
};
inline constexpr ClassDef kRCTransferInfoReqClass{"UpdatePatches", "RCTransferInfoReq",     23, 204,
                                                  0x17C58C34,      kRCTransferInfoReqFields};

inline constexpr FieldDef kOSInfoRespFields[] = {
    {1, 1, 0, "binarySetName", FieldType::Text},
};
inline constexpr ClassDef kOSInfoRespClass{"UpdatePatches", "OSInfoResp",     23, 105,
                                           0x174E77A2,      kOSInfoRespFields};

inline constexpr const ClassDef* kRemoteRepliesFamily[] = {
    &kSWAgentCacheOpRespClass,
    &kRemoveUpdatesJobStatusClass,
    &kRCTransferInfoReqClass,
    &kOSInfoRespClass,
};
}  // namespace UpdatePatches::tables

namespace UpdatePatches {

// The outcome of a software-cache operation on a client's software agent.
class SWAgentCacheOpResp : public CNMessageOf<tables::kSWAgentCacheOpRespClass> {
  public:
    using CNMessageOf::CNMessageOf;
    enum : int {
        kStatus = FieldPosition(tables::kSWAgentCacheOpRespFields, "status"),
        kErrorStr = FieldPosition(tables::kSWAgentCacheOpRespFields, "errorStr"),
    };
};

// A client's answer to a remove-updates job request.
class RemoveUpdatesJobStatus : public CNMessageOf<tables::kRemoveUpdatesJobStatusClass> {
  public:
    using CNMessageOf::CNMessageOf;
    enum : int {
        kReturnCode = FieldPosition(tables::kRemoveUpdatesJobStatusFields, "returnCode"),
        kErrorStr = FieldPosition(tables::kRemoveUpdatesJobStatusFields, "errorStr"),
    };
};

// The count of files a remote cache received so far in a job (request and reply alike).
class RCTransferInfoReq : public CNMessageOf<tables::kRCTransferInfoReqClass> {
  public:
    using CNMessageOf::CNMessageOf;
    enum : int {
        kJobId = FieldPosition(tables::kRCTransferInfoReqFields, "jobId"),
        kFilesCount = FieldPosition(tables::kRCTransferInfoReqFields, "filesCount"),
    };
};

// The binary-set name a client reports for its operating system.
class OSInfoResp : public CNMessageOf<tables::kOSInfoRespClass> {
  public:
    using CNMessageOf::CNMessageOf;
    enum : int { kBinarySetName = FieldPosition(tables::kOSInfoRespFields, "binarySetName") };
};

}  // namespace UpdatePatches
