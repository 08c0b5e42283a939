#pragma once
// Update messages (subsystem 23): cache operation requests to a remote cache and their replies.
#include "platform/msg/CNMessageBase.h"

namespace UpdatePatches::tables {
using namespace platform::msg;

inline constexpr FieldDef kRemClientInfoFields[] = {
    {1, 1, 0, "hostName", FieldType::Text},
    {2, 5, 0xFEF6C7, "cachePath", FieldType::Text},
    {3, 7, 0, "clientId", FieldType::Int32},
    {4, 9, 0, "binarySetId", FieldType::Int32},
    {5, 10, 0, "osId", FieldType::Int32},
    {6, 12, 0, "releaseId", FieldType::Int32},
    {7, 14, 0, "clientName", FieldType::Text},
    {8, 16, 0, "version", FieldType::Object, "UpdatePatches::FullVersion"},
    {9, 18, 0x5E68E7, "additionalSyncFolder", FieldType::Text},
};
inline constexpr ClassDef kRemClientInfoClass{"UpdatePatches", "RemClientInfo",     23, 74,
                                              0x17F13B33,      kRemClientInfoFields};

inline constexpr FieldDef kRemoteCacheInfoFields[] = {
    {1, 1, 0, "hvHostName", FieldType::Text},
    {2, 2, 0, "hvClientName", FieldType::Text},
    {3, 3, 0, "hvMangledHostName", FieldType::Text},
    {4, 4, 0, "hvCachePath", FieldType::Text},
    {7, 7, 0, "rcHostName", FieldType::Text},
    {8, 8, 0, "rcClientName", FieldType::Text},
    {11, 11, 0, "rcMangledHostName", FieldType::Text},
    {12, 12, 0, "rcCachePath", FieldType::Text},
    {13, 13, 0, "hvAdditionalMediaPath", FieldType::Text},
    {14, 14, 0, "rcAdditionalMediaPath", FieldType::Text},
};
inline constexpr ClassDef kRemoteCacheInfoClass{
    "UpdatePatches", "RemoteCacheInfo", 23, 902, 0, kRemoteCacheInfoFields};

inline constexpr FieldDef kCacheOpReqFields[] = {
    {1, 1, 0, "jobId", FieldType::UInt64},
    {2, 2, 0x9CB015, "errorCode", FieldType::Int32},
    {3, 3, 0xB7ECDF, "errorStr", FieldType::Text},
    {4, 4, 0, "opCode", FieldType::Int32},
    {5, 8, 0x12F3CB, "remClientInfo", FieldType::Object, "UpdatePatches::RemClientInfo"},
    {6, 9, 0, "remoteCacheInfo", FieldType::ObjectList, "UpdatePatches::RemoteCacheInfo"},
    {7, 10, 0x2E80B7, "filesForRel", FieldType::ObjectList, "UpdatePatches::FilesForRel"},
    {8, 11, 0xE798BC, "completeCache", FieldType::Int32},
    {10, 13, 0xE89A0F, "additionalMedia", FieldType::Int32},
    {11, 14, 0x214415, "additionalSyncFiles", FieldType::Object,
     "UpdatePatches::AdditionalSyncFilesList"},
    {12, 15, 0, "applianceFiles", FieldType::Object, "UpdatePatches::ApplianceFilesInfo"},
    {13, 16, 0, "newDownload", FieldType::Int32},
    {14, 17, 0xD283D1, "obsoleteSPFolders", FieldType::TextList},
    {15, 18, 0, "callerType", FieldType::Int32},
    {16, 19, 0, "requestText", FieldType::Text},
    {17, 20, 0, "applianceOSList", FieldType::Object, "UpdatePatches::QDApplianceOSInfoList"},
    {19, 22, 0, "akamaiDownloadParams", FieldType::Object, "UpdatePatches::AkamaiDownloadParams"},
};
inline constexpr ClassDef kCacheOpReqClass{"UpdatePatches", "CacheOpReq",     23, 110,
                                           0x17A9F8BB,      kCacheOpReqFields};

inline constexpr FieldDef kCacheSyncRspFields[] = {
    {1, 1, 0, "jobId", FieldType::UInt64},
    {2, 2, 0, "opCode", FieldType::Int32},
    {3, 3, 0, "errorCode", FieldType::Int32},
    {4, 4, 0, "errorStr", FieldType::Text},
    {8, 8, 0, "filesSent", FieldType::Int64},
    {9, 9, 0, "filesDeleted", FieldType::Int64},
    {11, 11, 0, "validSides", FieldType::ObjectList, "UpdatePatches::FilesForRel"},
    {12, 12, 0, "applianceOSList", FieldType::Object, "UpdatePatches::QDApplianceOSInfoList"},
};
inline constexpr ClassDef kCacheSyncRspClass{"UpdatePatches", "CacheSyncRsp",     23, 58,
                                             0x178C83F2,      kCacheSyncRspFields};

inline constexpr FieldDef kGenericResponseFields[] = {
    {2, 2, 0x9CB015, "errorCode", FieldType::Int32},
    {3, 3, 0xB7ECDF, "errorStr", FieldType::Text},
};
inline constexpr ClassDef kGenericResponseClass{"UpdatePatches", "GenericResponse",     23, 60,
                                                0x17BD7318,      kGenericResponseFields};

inline constexpr const ClassDef* kCacheOpFamily[] = {
    &kRemClientInfoClass, &kRemoteCacheInfoClass, &kCacheOpReqClass,
    &kCacheSyncRspClass,  &kGenericResponseClass,
};
}  // namespace UpdatePatches::tables

namespace UpdatePatches {

// How to reach a remote cache and what it runs.
class RemClientInfo : public CNMessageOf<tables::kRemClientInfoClass> {
  public:
    using CNMessageOf::CNMessageOf;
    enum : int {
        kHostName = 1,
        kCachePath = 2,
        kClientId = 3,
        kBinarySetId = 4,
        kOsId = 5,
        kReleaseId = 6,
        kClientName = 7,
        kVersion = 8,
        kAdditionalSyncFolder = 9,
    };
};

// Source (central server, "hv") and target (remote cache, "rc") of a cache operation.
class RemoteCacheInfo : public CNMessageOf<tables::kRemoteCacheInfoClass> {
  public:
    using CNMessageOf::CNMessageOf;
    enum : int {
        kHVHostName = 1,
        kHVClientName = 2,
        kHVMangledHostName = 3,
        kHVCachePath = 4,
        kRCHostName = 7,
        kRCClientName = 8,
        kRCMangledHostName = 11,
        kRCCachePath = 12,
        kHVAdditionalMediaPath = 13,
        kRCAdditionalMediaPath = 14,
    };
};

// A cache operation request (also the reply of a checksum request).
class CacheOpReq : public CNMessageOf<tables::kCacheOpReqClass> {
  public:
    using CNMessageOf::CNMessageOf;
    enum : int {
        kJobId = 1,
        kErrorCode = 2,
        kErrorStr = 3,
        kOpCode = 4,
        kRemClientInfo = 5,
        kRemoteCacheInfo = 6,
        kFilesForRel = 7,
        kCompleteCache = 8,
        kAdditionalMedia = 10,
        kAdditionalSyncFiles = 11,
        kApplianceFiles = 12,
        kNewDownload = 13,
        kObsoleteSPFolders = 14,
        kCallerType = 15,
        kRequestText = 16,
        kApplianceOSList = 17,
        kAkamaiDownloadParams = 19,
    };
};

// The reply of a remote cache to a cache operation.
class CacheSyncRsp : public CNMessageOf<tables::kCacheSyncRspClass> {
  public:
    using CNMessageOf::CNMessageOf;
    enum : int {
        kJobId = 1,
        kOpCode = 2,
        kErrorCode = 3,
        kErrorStr = 4,
        kFilesSent = 8,
        kFilesDeleted = 9,
        kValidSides = 11,
        kApplianceOSList = 12,
    };
};

// Error code (0 or 1) and error text.
class GenericResponse : public CNMessageOf<tables::kGenericResponseClass> {
  public:
    using CNMessageOf::CNMessageOf;
    enum : int { kErrorCode = 2, kErrorStr = 3 };
};

}  // namespace UpdatePatches
