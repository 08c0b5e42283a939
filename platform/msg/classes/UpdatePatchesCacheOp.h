/*
 * Defines the request that asks a remote cache for an operation and the replies that come back,
 * each as a compile-time field table with a class of named field constants on top. The request
 * carries the job, the operation code, the machines involved and the media concerned; a
 * CacheSyncRsp returns the job and code with counters and results, while a GenericResponse returns
 * just an error. Nested classes are named as text, so this header can refer to messages declared
 * elsewhere, such as QDApplianceOSInfoList, without including a header that itself includes this
 * one.
 */
#pragma once
// Update messages (subsystem 23): cache operation requests to a remote cache and their replies.
#include "platform/msg/CNMessageBase.h"

namespace UpdatePatches::tables {
using namespace platform::msg;

// The two leading numbers agree only for the first field and then drift apart, for example 2 and 5
// for cachePath or 9 and 18 for additionalSyncFolder. Keep each pair as it stands when editing,
// and do not derive one number from the other.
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
// Several messages embed this class, among them CacheOpReq, AkamaiDownloadReq and
// ComputeQDApplianceUnixOSPatches, so a change to its fields changes all of those too.
inline constexpr ClassDef kRemClientInfoClass{"UpdatePatches", "RemClientInfo",     23, 74,
                                              0x17F13B33,      kRemClientInfoFields};

// Holds the same five details for either side: host name, client name, mangled host name, cache
// path and additional media path. The numbering skips 5, 6, 9 and 10, and the two media paths
// stand together at the end instead of with their side.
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

// From remClientInfo on, the second number is the first plus 3, as in 5 and 8 or 19 and 22, and
// the first numbers 9 and 18 are not used. remClientInfo is one object whereas remoteCacheInfo is
// a list, so one request can name several pairs of source and target. obsoleteSPFolders is a list
// of plain texts and therefore names no nested class.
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

// The order differs from the request's: opCode is number 2 here and 4 there, and errorCode is 3
// here and 2 there. validSides uses FilesForRel, the class in which the request names its media,
// so sides asked for and sides found valid can be compared in one form.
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

// Numbering starts at 2, which gives both fields the numbers and constants they have in
// CacheOpReq. CacheSyncRsp numbers its error fields 3 and 4 instead.
inline constexpr FieldDef kGenericResponseFields[] = {
    {2, 2, 0x9CB015, "errorCode", FieldType::Int32},
    {3, 3, 0xB7ECDF, "errorStr", FieldType::Text},
};
inline constexpr ClassDef kGenericResponseClass{"UpdatePatches", "GenericResponse",     23, 60,
                                                0x17BD7318,      kGenericResponseFields};

// Lists the definitions of this header for code that handles them as a group; a new message class
// has to be added here to be part of it.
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
    // The constants come from the field names and not from either column of numbers, so callers
    // are unaffected by the gap between the two columns.
    enum : int {
        kHostName = FieldPosition(tables::kRemClientInfoFields, "hostName"),
        kCachePath = FieldPosition(tables::kRemClientInfoFields, "cachePath"),
        kClientId = FieldPosition(tables::kRemClientInfoFields, "clientId"),
        kBinarySetId = FieldPosition(tables::kRemClientInfoFields, "binarySetId"),
        kOsId = FieldPosition(tables::kRemClientInfoFields, "osId"),
        kReleaseId = FieldPosition(tables::kRemClientInfoFields, "releaseId"),
        kClientName = FieldPosition(tables::kRemClientInfoFields, "clientName"),
        kVersion = FieldPosition(tables::kRemClientInfoFields, "version"),
        kAdditionalSyncFolder = FieldPosition(tables::kRemClientInfoFields, "additionalSyncFolder"),
    };
};

// Source (central server, "hv") and target (remote cache, "rc") of a cache operation.
class RemoteCacheInfo : public CNMessageOf<tables::kRemoteCacheInfoClass> {
  public:
    using CNMessageOf::CNMessageOf;
    // Constants for the two sides differ only in HV and RC. Mixing them up still compiles and
    // would exchange source and target.
    enum : int {
        kHVHostName = FieldPosition(tables::kRemoteCacheInfoFields, "hvHostName"),
        kHVClientName = FieldPosition(tables::kRemoteCacheInfoFields, "hvClientName"),
        kHVMangledHostName = FieldPosition(tables::kRemoteCacheInfoFields, "hvMangledHostName"),
        kHVCachePath = FieldPosition(tables::kRemoteCacheInfoFields, "hvCachePath"),
        kRCHostName = FieldPosition(tables::kRemoteCacheInfoFields, "rcHostName"),
        kRCClientName = FieldPosition(tables::kRemoteCacheInfoFields, "rcClientName"),
        kRCMangledHostName = FieldPosition(tables::kRemoteCacheInfoFields, "rcMangledHostName"),
        kRCCachePath = FieldPosition(tables::kRemoteCacheInfoFields, "rcCachePath"),
        kHVAdditionalMediaPath =
            FieldPosition(tables::kRemoteCacheInfoFields, "hvAdditionalMediaPath"),
        kRCAdditionalMediaPath =
            FieldPosition(tables::kRemoteCacheInfoFields, "rcAdditionalMediaPath"),
    };
};

// A cache operation request (also the reply of a checksum request).
class CacheOpReq : public CNMessageOf<tables::kCacheOpReqClass> {
  public:
    using CNMessageOf::CNMessageOf;
    // The class also serves as the reply to a checksum request, which is why a request has error
    // fields at all.
    enum : int {
        kJobId = FieldPosition(tables::kCacheOpReqFields, "jobId"),
        kErrorCode = FieldPosition(tables::kCacheOpReqFields, "errorCode"),
        kErrorStr = FieldPosition(tables::kCacheOpReqFields, "errorStr"),
        kOpCode = FieldPosition(tables::kCacheOpReqFields, "opCode"),
        kRemClientInfo = FieldPosition(tables::kCacheOpReqFields, "remClientInfo"),
        kRemoteCacheInfo = FieldPosition(tables::kCacheOpReqFields, "remoteCacheInfo"),
        // AkamaiDownloadParams has a filesForRel field of its own, so a request can hold two such
        // lists. This constant reaches the outer one; the inner one needs
        // AkamaiDownloadParams::kFilesForRel on the nested object.
        kFilesForRel = FieldPosition(tables::kCacheOpReqFields, "filesForRel"),
        kCompleteCache = FieldPosition(tables::kCacheOpReqFields, "completeCache"),
        kAdditionalMedia = FieldPosition(tables::kCacheOpReqFields, "additionalMedia"),
        kAdditionalSyncFiles = FieldPosition(tables::kCacheOpReqFields, "additionalSyncFiles"),
        kApplianceFiles = FieldPosition(tables::kCacheOpReqFields, "applianceFiles"),
        kNewDownload = FieldPosition(tables::kCacheOpReqFields, "newDownload"),
        kObsoleteSPFolders = FieldPosition(tables::kCacheOpReqFields, "obsoleteSPFolders"),
        kCallerType = FieldPosition(tables::kCacheOpReqFields, "callerType"),
        kRequestText = FieldPosition(tables::kCacheOpReqFields, "requestText"),
        kApplianceOSList = FieldPosition(tables::kCacheOpReqFields, "applianceOSList"),
        kAkamaiDownloadParams = FieldPosition(tables::kCacheOpReqFields, "akamaiDownloadParams"),
    };
};

// The reply of a remote cache to a cache operation.
class CacheSyncRsp : public CNMessageOf<tables::kCacheSyncRspClass> {
  public:
    using CNMessageOf::CNMessageOf;
    // Read a reply with these constants and not with those of CacheOpReq, although jobId, opCode,
    // errorCode, errorStr and applianceOSList occur in both. The enums are unscoped, so the
    // compiler accepts either.
    enum : int {
        kJobId = FieldPosition(tables::kCacheSyncRspFields, "jobId"),
        kOpCode = FieldPosition(tables::kCacheSyncRspFields, "opCode"),
        kErrorCode = FieldPosition(tables::kCacheSyncRspFields, "errorCode"),
        kErrorStr = FieldPosition(tables::kCacheSyncRspFields, "errorStr"),
        // The two counters are Int64, unlike the Int32 codes above, so a reader should not narrow
        // them to int.
        kFilesSent = FieldPosition(tables::kCacheSyncRspFields, "filesSent"),
        kFilesDeleted = FieldPosition(tables::kCacheSyncRspFields, "filesDeleted"),
        kValidSides = FieldPosition(tables::kCacheSyncRspFields, "validSides"),
        kApplianceOSList = FieldPosition(tables::kCacheSyncRspFields, "applianceOSList"),
    };
};

// Error code (0 or 1) and error text.
class GenericResponse : public CNMessageOf<tables::kGenericResponseClass> {
  public:
    using CNMessageOf::CNMessageOf;
    // There is no job id or operation code in this reply, so the message alone does not tell which
    // request it answers. The receiver has to know that from the exchange in which it arrived.
    enum : int {
        kErrorCode = FieldPosition(tables::kGenericResponseFields, "errorCode"),
        kErrorStr = FieldPosition(tables::kGenericResponseFields, "errorStr")
    };
};

}  // namespace UpdatePatches
