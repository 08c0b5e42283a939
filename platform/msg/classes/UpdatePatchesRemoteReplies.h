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

// A software-cache operation for the client that holds the cache (delete, sync, test, database
// update). The password travels as a protected text and is never logged.
inline constexpr FieldDef kSWAgentCacheOpReqFields[] = {
    {1, 1, 0, "operation", FieldType::Int32},  // 1 delete, 2 sync, 3 test, 4 database update
    {2, 2, 0, "userName", FieldType::Text},         {3, 3, 0, "password", FieldType::PText},
    {4, 4, 0, "cachePath", FieldType::Text},        {5, 5, 0, "clientId", FieldType::Int32},
    {6, 6, 0, "uaClientId", FieldType::Int32},      {7, 7, 0, "releaseId", FieldType::Int32},
    {8, 8, 0, "deleteUpdates", FieldType::Int32},   {9, 9, 0, "deletePackages", FieldType::Int32},
    {10, 10, 0, "deleteList", FieldType::TextList},  // operation 1: "11.24", "QDAppliance_Windows"
};
inline constexpr ClassDef kSWAgentCacheOpReqClass{
    "UpdatePatches", "SWAgentCacheOpReq", 23, 112, 0, kSWAgentCacheOpReqFields};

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
    &kSWAgentCacheOpRespClass, &kSWAgentCacheOpReqClass, &kRemoveUpdatesJobStatusClass,
    &kRCTransferInfoReqClass,  &kOSInfoRespClass,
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

// The request of a software-cache operation to the client that holds the cache.
class SWAgentCacheOpReq : public CNMessageOf<tables::kSWAgentCacheOpReqClass> {
  public:
    using CNMessageOf::CNMessageOf;
    enum : int {
        kOperation = FieldPosition(tables::kSWAgentCacheOpReqFields, "operation"),
        kUserName = FieldPosition(tables::kSWAgentCacheOpReqFields, "userName"),
        kPassword = FieldPosition(tables::kSWAgentCacheOpReqFields, "password"),
        kCachePath = FieldPosition(tables::kSWAgentCacheOpReqFields, "cachePath"),
        kClientId = FieldPosition(tables::kSWAgentCacheOpReqFields, "clientId"),
        kUAClientId = FieldPosition(tables::kSWAgentCacheOpReqFields, "uaClientId"),
        kReleaseId = FieldPosition(tables::kSWAgentCacheOpReqFields, "releaseId"),
        kDeleteUpdates = FieldPosition(tables::kSWAgentCacheOpReqFields, "deleteUpdates"),
        kDeletePackages = FieldPosition(tables::kSWAgentCacheOpReqFields, "deletePackages"),
        kDeleteList = FieldPosition(tables::kSWAgentCacheOpReqFields, "deleteList"),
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
