#pragma once
// Update messages (subsystem 23): the short questions that clients and remote caches put to the
// update server (baseline, upgrade, supported releases, serving cache, the central server's
// service pack, client verification) and the reports they send it (services restart, job
// status), with the replies. The requests are known by their tags; their class names and indices
// are this library's own.
#include "platform/msg/CNMessageBase.h"

namespace UpdatePatches::tables {
using namespace platform::msg;

// --- Questions that name a client: client id 1/1, client name 2/2 ------------------------------
inline constexpr FieldDef kClientQuestionFields[] = {
    {1, 1, 0x253646, "clientId", FieldType::Int32},
    {2, 2, 0xB304F6, "clientName", FieldType::Text},
};
inline constexpr ClassDef kBaseLineReqClass{"UpdatePatches", "BaseLineReq",        23, 940,
                                            0x172237D9,      kClientQuestionFields};
inline constexpr ClassDef kUpgradeCheckReqClass{"UpdatePatches", "UpgradeCheckReq",    23, 941,
                                                0x1782B892,      kClientQuestionFields};
inline constexpr ClassDef kUAInfoReqClass{"UpdatePatches", "UAInfoReq",          23, 942,
                                          0x17124CE4,      kClientQuestionFields};
// Questions without fields.
inline constexpr ClassDef kReleasesSupportedReqClass{
    "UpdatePatches", "ReleasesSupportedReq", 23, 943, 0x17DAD49C, {}};
inline constexpr ClassDef kHVPatchInfoReqClass{
    "UpdatePatches", "HVPatchInfoReq", 23, 944, 0x1717C038, {}};

inline constexpr FieldDef kClientVerifyReqFields[] = {
    {1, 1, 0xB304F6, "clientName", FieldType::Text},  // the source client
};
inline constexpr ClassDef kClientVerifyReqClass{"UpdatePatches", "ClientVerifyReq",     23, 945,
                                                0x17BAB1BA,      kClientVerifyReqFields};

inline constexpr FieldDef kRestartServicesStatusFields[] = {
    {1, 1, 0x9CB015, "errorCode", FieldType::Int32},
    {2, 2, 0x36C059, "errorText", FieldType::Text},
    {3, 6, 0xE10A43, "browserId", FieldType::Int64},
    {4, 7, 0xA12D3E, "restartedClientName", FieldType::Text},
};
inline constexpr ClassDef kRestartServicesStatusClass{
    "UpdatePatches", "RestartServicesStatus", 23, 946, 0x17914B6D, kRestartServicesStatusFields};

// A client's job status. Job id, client id and job status are read by their ids alone.
inline constexpr FieldDef kClientJobStatusFields[] = {
    {1, 1, 0x4B7897, "statusJobType", FieldType::Int32},
    {2, 2, 0x09A9B8, "statusJobId", FieldType::Int64},
    {3, 3, 0x253646, "clientId", FieldType::Int64},
    {4, 4, 0xB304F6, "clientName", FieldType::Text},
    {5, 8, 0x0675D6, "statusErrorText", FieldType::Text},
    {6, 12, 0xC470F2, "errorEvent", FieldType::Int32},
    {7, 13, 0x768B15, "jmJobStatus", FieldType::Int32},
    {8, 14, 0xA13540, "additionalPackage", FieldType::Int32},
    {9, 15, 0x5C7807, "simPackageId", FieldType::Int32},
    {10, 16, 0xA41E4B, "eventMsgId", FieldType::Int32},
};
inline constexpr ClassDef kClientJobStatusClass{"UpdatePatches", "ClientJobStatus",     23, 947,
                                                0x17D3B2FE,      kClientJobStatusFields};

// --- Replies -----------------------------------------------------------------------------------
inline constexpr FieldDef kBaseLineRespFields[] = {
    {1, 1, 0x86E8DC, "status", FieldType::Int32},
    {2, 2, 0x9CB015, "errorCode", FieldType::Int32},
    {3, 3, 0x36C059, "errorText", FieldType::Text},
};
inline constexpr ClassDef kBaseLineRespClass{"UpdatePatches", "BaseLineResp",     23, 75,
                                             0x1724C3F5,      kBaseLineRespFields};

inline constexpr FieldDef kUpgradeCheckRespFields[] = {
    {1, 1, 0xE448F1, "upgradeNeeded", FieldType::Int32},
    {2, 2, 0x9CB015, "errorCode", FieldType::Int32},
    {3, 3, 0x36C059, "errorText", FieldType::Text},
};
inline constexpr ClassDef kUpgradeCheckRespClass{"UpdatePatches", "UpgradeCheckResp",     23, 94,
                                                 0x17D45A5C,      kUpgradeCheckRespFields};

inline constexpr FieldDef kReleaseInfoFields[] = {
    {1, 1, 0xB4BB32, "releaseName", FieldType::Text},
    {2, 5, 0x574B82, "releaseInfoId", FieldType::Int32},
};
inline constexpr ClassDef kReleaseInfoClass{"UpdatePatches", "ReleaseInfo",     23, 17,
                                            0x171C4D35,      kReleaseInfoFields};

inline constexpr FieldDef kReleasesSupportedRespFields[] = {
    {1, 1, 0xF610A2, "releases", FieldType::ObjectList, "UpdatePatches::ReleaseInfo"},
};
inline constexpr ClassDef kReleasesSupportedRespClass{
    "UpdatePatches", "ReleasesSupportedResp", 23, 115, 0x177FBF92, kReleasesSupportedRespFields};

inline constexpr FieldDef kUAInfoRespFields[] = {
    {1, 1, 0x36A4C7, "uaId", FieldType::Int32},
    {2, 2, 0x7E5CF2, "uaClientId", FieldType::Int32},
    {3, 3, 0xD3D2E5, "uaClientName", FieldType::Text},
    {4, 7, 0x9CB015, "errorCode", FieldType::Int32},
    {5, 8, 0x36C059, "errorText", FieldType::Text},
};
inline constexpr ClassDef kUAInfoRespClass{"UpdatePatches", "UAInfoResp",     23, 95,
                                           0x1737504A,      kUAInfoRespFields};

inline constexpr FieldDef kHVPatchInfoRespFields[] = {
    {1, 1, 0x7987DC, "hvSPNumber", FieldType::Int32},
    {2, 2, 0xC4E260, "hvMinorVersion", FieldType::Int32},
    {3, 3, 0xD16CA8, "hvSPText", FieldType::Text},
    {4, 7, 0x9CB015, "errorCode", FieldType::Int32},
    {5, 8, 0x36C059, "errorText", FieldType::Text},
};
inline constexpr ClassDef kHVPatchInfoRespClass{"UpdatePatches", "HVPatchInfoResp",     23, 73,
                                                0x17E04776,      kHVPatchInfoRespFields};

inline constexpr FieldDef kClientVerifyRespFields[] = {
    {1, 1, 0x602439, "folder", FieldType::Text},
    {2, 5, 0x9CB015, "errorCode", FieldType::Int32},
    {3, 6, 0x36C059, "errorText", FieldType::Text},
};
inline constexpr ClassDef kClientVerifyRespClass{"UpdatePatches", "ClientVerifyResp",     23, 203,
                                                 0x179B8634,      kClientVerifyRespFields};

inline constexpr const ClassDef* kServerQuestionsFamily[] = {
    &kBaseLineReqClass,
    &kUpgradeCheckReqClass,
    &kUAInfoReqClass,
    &kReleasesSupportedReqClass,
    &kHVPatchInfoReqClass,
    &kClientVerifyReqClass,
    &kRestartServicesStatusClass,
    &kClientJobStatusClass,
    &kBaseLineRespClass,
    &kUpgradeCheckRespClass,
    &kReleaseInfoClass,
    &kReleasesSupportedRespClass,
    &kUAInfoRespClass,
    &kHVPatchInfoRespClass,
    &kClientVerifyRespClass,
};
}  // namespace UpdatePatches::tables

namespace UpdatePatches {

// A question about one client: by id (when set and not 0) or by name.
template <const platform::msg::ClassDef& Def>
class ClientQuestion : public CNMessageOf<Def> {
  public:
    using CNMessageOf<Def>::CNMessageOf;
    enum : int {
        kClientId = FieldPosition(tables::kClientQuestionFields, "clientId"),
        kClientName = FieldPosition(tables::kClientQuestionFields, "clientName"),
    };
};
// The baseline status of a client.
using BaseLineReq = ClientQuestion<tables::kBaseLineReqClass>;
// Whether a client must be upgraded to the central server's release.
using UpgradeCheckReq = ClientQuestion<tables::kUpgradeCheckReqClass>;
// Which cache serves a client.
using UAInfoReq = ClientQuestion<tables::kUAInfoReqClass>;
// The releases the central server supports.
using ReleasesSupportedReq = CNMessageOf<tables::kReleasesSupportedReqClass>;
// The central server's own service pack.
using HVPatchInfoReq = CNMessageOf<tables::kHVPatchInfoReqClass>;

// Whether the named source client is a valid remote cache for the asking machine.
class ClientVerifyReq : public CNMessageOf<tables::kClientVerifyReqClass> {
  public:
    using CNMessageOf::CNMessageOf;
    enum : int { kSourceClientName = FieldPosition(tables::kClientVerifyReqFields, "clientName") };
};

// The outcome of a services restart on a client, for the console session that asked for it.
class RestartServicesStatus : public CNMessageOf<tables::kRestartServicesStatusClass> {
  public:
    using CNMessageOf::CNMessageOf;
    enum : int {
        kErrorCode = FieldPosition(tables::kRestartServicesStatusFields, "errorCode"),
        kErrorText = FieldPosition(tables::kRestartServicesStatusFields, "errorText"),
        kBrowserId = FieldPosition(tables::kRestartServicesStatusFields, "browserId"),
        kClientName = FieldPosition(tables::kRestartServicesStatusFields, "restartedClientName"),
    };
};

// A client's status in a software job of the central server.
class ClientJobStatus : public CNMessageOf<tables::kClientJobStatusClass> {
  public:
    using CNMessageOf::CNMessageOf;
    enum : int {
        kJobType = FieldPosition(tables::kClientJobStatusFields, "statusJobType"),
        kJobId = FieldPosition(tables::kClientJobStatusFields, "statusJobId"),
        kClientId = FieldPosition(tables::kClientJobStatusFields, "clientId"),
        kClientName = FieldPosition(tables::kClientJobStatusFields, "clientName"),
        kErrorText = FieldPosition(tables::kClientJobStatusFields, "statusErrorText"),
        kErrorEvent = FieldPosition(tables::kClientJobStatusFields, "errorEvent"),
        kJobStatus = FieldPosition(tables::kClientJobStatusFields, "jmJobStatus"),
        kAdditionalPackage = FieldPosition(tables::kClientJobStatusFields, "additionalPackage"),
        kPackageId = FieldPosition(tables::kClientJobStatusFields, "simPackageId"),
        kEventMsgId = FieldPosition(tables::kClientJobStatusFields, "eventMsgId"),
    };
};

// Status: 1 at the baseline, 2 below, 4 above, 8 not applicable, 0 unknown.
class BaseLineResp : public CNMessageOf<tables::kBaseLineRespClass> {
  public:
    using CNMessageOf::CNMessageOf;
    enum : int {
        kStatus = FieldPosition(tables::kBaseLineRespFields, "status"),
        kErrorCode = FieldPosition(tables::kBaseLineRespFields, "errorCode"),
        kErrorText = FieldPosition(tables::kBaseLineRespFields, "errorText"),
    };
};

// Upgrade needed: 0 no, 1 yes.
class UpgradeCheckResp : public CNMessageOf<tables::kUpgradeCheckRespClass> {
  public:
    using CNMessageOf::CNMessageOf;
    enum : int {
        kUpgradeNeeded = FieldPosition(tables::kUpgradeCheckRespFields, "upgradeNeeded"),
        kErrorCode = FieldPosition(tables::kUpgradeCheckRespFields, "errorCode"),
        kErrorText = FieldPosition(tables::kUpgradeCheckRespFields, "errorText"),
    };
};

// One supported release: its name ("11.0.0") and id.
class ReleaseInfo : public CNMessageOf<tables::kReleaseInfoClass> {
  public:
    using CNMessageOf::CNMessageOf;
    enum : int {
        kReleaseName = FieldPosition(tables::kReleaseInfoFields, "releaseName"),
        kReleaseId = FieldPosition(tables::kReleaseInfoFields, "releaseInfoId"),
    };
};

// The supported releases, newest first.
class ReleasesSupportedResp : public CNMessageOf<tables::kReleasesSupportedRespClass> {
  public:
    using CNMessageOf::CNMessageOf;
    enum : int { kReleases = FieldPosition(tables::kReleasesSupportedRespFields, "releases") };
};

// The cache that serves a client: its update-agent id (0: the central cache), its client id and
// its client name.
class UAInfoResp : public CNMessageOf<tables::kUAInfoRespClass> {
  public:
    using CNMessageOf::CNMessageOf;
    enum : int {
        kUAId = FieldPosition(tables::kUAInfoRespFields, "uaId"),
        kUAClientId = FieldPosition(tables::kUAInfoRespFields, "uaClientId"),
        kUAClientName = FieldPosition(tables::kUAInfoRespFields, "uaClientName"),
        kErrorCode = FieldPosition(tables::kUAInfoRespFields, "errorCode"),
        kErrorText = FieldPosition(tables::kUAInfoRespFields, "errorText"),
    };
};

// The central server's service pack: number, minor number and text ("SP24a").
class HVPatchInfoResp : public CNMessageOf<tables::kHVPatchInfoRespClass> {
  public:
    using CNMessageOf::CNMessageOf;
    enum : int {
        kSPNumber = FieldPosition(tables::kHVPatchInfoRespFields, "hvSPNumber"),
        kMinorVersion = FieldPosition(tables::kHVPatchInfoRespFields, "hvMinorVersion"),
        kSPText = FieldPosition(tables::kHVPatchInfoRespFields, "hvSPText"),
        kErrorCode = FieldPosition(tables::kHVPatchInfoRespFields, "errorCode"),
        kErrorText = FieldPosition(tables::kHVPatchInfoRespFields, "errorText"),
    };
};

// The folder the verified machine takes software into; error code 0 when verified.
class ClientVerifyResp : public CNMessageOf<tables::kClientVerifyRespClass> {
  public:
    using CNMessageOf::CNMessageOf;
    enum : int {
        kFolder = FieldPosition(tables::kClientVerifyRespFields, "folder"),
        kErrorCode = FieldPosition(tables::kClientVerifyRespFields, "errorCode"),
        kErrorText = FieldPosition(tables::kClientVerifyRespFields, "errorText"),
    };
};

}  // namespace UpdatePatches
