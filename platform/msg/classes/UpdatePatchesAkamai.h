#pragma once
// Update messages (subsystem 23): downloads of a remote cache from the content delivery network.
#include "platform/msg/CNMessageBase.h"

namespace UpdatePatches::tables {
using namespace platform::msg;

inline constexpr FieldDef kOSConfigFields[] = {
    {1, 1, 0x252A1F, "osId", FieldType::Int32},
    {5, 5, 0xDED849, "failed", FieldType::Int32},
};
inline constexpr ClassDef kOSConfigClass{"UpdatePatches", "OSConfig",     23, 904,
                                         0x17C67E46,      kOSConfigFields};

inline constexpr FieldDef kAkamaiReleaseSidesFields[] = {
    {1, 1, 0x2C6CAB, "spVersion", FieldType::Object, "UpdatePatches::SPVersion"},
    {2, 2, 0x561004, "osConfigs", FieldType::ObjectList, "UpdatePatches::OSConfig"},
};
inline constexpr ClassDef kAkamaiReleaseSidesClass{
    "UpdatePatches", "AkamaiReleaseSides", 23, 212, 0x17F5AF2E, kAkamaiReleaseSidesFields};

inline constexpr FieldDef kAkamaiDownloadRespFields[] = {
    {1, 1, 0, "filesToDownload", FieldType::Int64},
    {2, 2, 0, "filesDownloaded", FieldType::Int64},
    {3, 3, 0, "resultCode", FieldType::Int32},
    {4, 4, 0x4958D6, "releaseSides", FieldType::Object, "UpdatePatches::AkamaiReleaseSides"},
    {5, 5, 0x862A43, "succeededApplianceOSes", FieldType::Object,
     "UpdatePatches::QDApplianceOSInfoList"},
    {6, 6, 0x42E362, "failedApplianceOSes", FieldType::Object,
     "UpdatePatches::QDApplianceOSInfoList"},
    {7, 7, 0xC258F2, "uaClientId", FieldType::Int32},
    // Signed, as the suite's job ids are: a sender that gives -1 for "no job" is read and told
    // why its report is kept for no poller, not cut off as an undecodable message.
    {8, 8, 0, "jobId", FieldType::Int64},
};
inline constexpr ClassDef kAkamaiDownloadRespClass{
    "UpdatePatches", "AkamaiDownloadResp", 23, 903, 0x1767FC36, kAkamaiDownloadRespFields};

inline constexpr FieldDef kAkamaiDownloadStatusRespFields[] = {
    {1, 1, 0, "downloadStatus", FieldType::ObjectList, "UpdatePatches::AkamaiDownloadResp"},
};
inline constexpr ClassDef kAkamaiDownloadStatusRespClass{
    "UpdatePatches", "AkamaiDownloadStatusResp",     23, 215,
    0x173D92C8,      kAkamaiDownloadStatusRespFields};

inline constexpr FieldDef kAkamaiDownloadParamsFields[] = {
    {1, 1, 0, "downloadSource", FieldType::Text},
    {2, 2, 0, "useToken", FieldType::Int32},
    {3, 3, 0, "filesForRel", FieldType::ObjectList, "UpdatePatches::FilesForRel"},
    {4, 4, 0, "pushInstall", FieldType::Int32},
    {5, 5, 0, "hotfixSource", FieldType::Text},
    {6, 6, 0, "downloadKind", FieldType::Int32},
};
inline constexpr ClassDef kAkamaiDownloadParamsClass{
    "UpdatePatches", "AkamaiDownloadParams", 23, 906, 0, kAkamaiDownloadParamsFields};

inline constexpr FieldDef kAkamaiDownloadReqFields[] = {
    {1, 1, 0, "jobId", FieldType::UInt64},
    {2, 2, 0, "operation", FieldType::Int32},
    {3, 3, 0, "downloadParams", FieldType::Object, "UpdatePatches::AkamaiDownloadParams"},
    {4, 4, 0, "remClientInfo", FieldType::Object, "UpdatePatches::RemClientInfo"},
    {5, 5, 0, "applianceOSList", FieldType::Object, "UpdatePatches::QDApplianceOSInfoList"},
};
// The tag is the value the catalog derived for this class before the central server answered
// these requests (pinned by tests/platform/msg); it is written here so that the dispatcher's table
// of requests can name it while compiling.
inline constexpr ClassDef kAkamaiDownloadReqClass{"UpdatePatches", "AkamaiDownloadReq",     23, 905,
                                                  0x1733097F,      kAkamaiDownloadReqFields};

inline constexpr const ClassDef* kAkamaiFamily[] = {
    &kOSConfigClass,
    &kAkamaiReleaseSidesClass,
    &kAkamaiDownloadRespClass,
    &kAkamaiDownloadStatusRespClass,
    &kAkamaiDownloadParamsClass,
    &kAkamaiDownloadReqClass,
};
}  // namespace UpdatePatches::tables

namespace UpdatePatches {

// One operating system of a downloaded side; failed is 0 when the side arrived.
class OSConfig : public CNMessageOf<tables::kOSConfigClass> {
  public:
    using CNMessageOf::CNMessageOf;
    enum : int {
        kOsId = FieldPosition(tables::kOSConfigFields, "osId"),
        kFailed = FieldPosition(tables::kOSConfigFields, "failed")
    };
};

// The sides of one service pack that a download covered.
class AkamaiReleaseSides : public CNMessageOf<tables::kAkamaiReleaseSidesClass> {
  public:
    using CNMessageOf::CNMessageOf;
    enum : int {
        kSPVersion = FieldPosition(tables::kAkamaiReleaseSidesFields, "spVersion"),
        kOSConfigs = FieldPosition(tables::kAkamaiReleaseSidesFields, "osConfigs")
    };
};

// A remote cache's report on its download: counters, result code (set once it ended), sides,
// appliance systems that succeeded or failed, the reporting cache's client id, and the job whose
// download request the report answers (the central server keeps the reports per job for the
// job's poller).
class AkamaiDownloadResp : public CNMessageOf<tables::kAkamaiDownloadRespClass> {
  public:
    using CNMessageOf::CNMessageOf;
    enum : int {
        kFilesToDownload = FieldPosition(tables::kAkamaiDownloadRespFields, "filesToDownload"),
        kFilesDownloaded = FieldPosition(tables::kAkamaiDownloadRespFields, "filesDownloaded"),
        kResultCode = FieldPosition(tables::kAkamaiDownloadRespFields, "resultCode"),
        kReleaseSides = FieldPosition(tables::kAkamaiDownloadRespFields, "releaseSides"),
        kSucceededApplianceOSes =
            FieldPosition(tables::kAkamaiDownloadRespFields, "succeededApplianceOSes"),
        kFailedApplianceOSes =
            FieldPosition(tables::kAkamaiDownloadRespFields, "failedApplianceOSes"),
        kUAClientId = FieldPosition(tables::kAkamaiDownloadRespFields, "uaClientId"),
        kJobId = FieldPosition(tables::kAkamaiDownloadRespFields, "jobId"),
    };
};

class AkamaiDownloadStatusResp : public CNMessageOf<tables::kAkamaiDownloadStatusRespClass> {
  public:
    using CNMessageOf::CNMessageOf;
    enum : int {
        kDownloadStatus = FieldPosition(tables::kAkamaiDownloadStatusRespFields, "downloadStatus")
    };
};

// What a remote cache is to download from the content delivery network, and from where: the
// source ("http://" or "https://" and a server), whether the source uses a token, the media per
// release and service pack with the OSes to fetch, whether the download serves a push install
// (1) and the server of the hotfix-configuration source. The download kind tells the cache what
// to clean afterwards: 2 files only, 0 appliance folders too.
class AkamaiDownloadParams : public CNMessageOf<tables::kAkamaiDownloadParamsClass> {
  public:
    using CNMessageOf::CNMessageOf;
    enum : int {
        kDownloadSource = FieldPosition(tables::kAkamaiDownloadParamsFields, "downloadSource"),
        kUseToken = FieldPosition(tables::kAkamaiDownloadParamsFields, "useToken"),
        kFilesForRel = FieldPosition(tables::kAkamaiDownloadParamsFields, "filesForRel"),
        kPushInstall = FieldPosition(tables::kAkamaiDownloadParamsFields, "pushInstall"),
        kHotfixSource = FieldPosition(tables::kAkamaiDownloadParamsFields, "hotfixSource"),
        kDownloadKind = FieldPosition(tables::kAkamaiDownloadParamsFields, "downloadKind"),
    };
};

// Operation 3 asks for the results of a job, 4 clears them.
class AkamaiDownloadReq : public CNMessageOf<tables::kAkamaiDownloadReqClass> {
  public:
    using CNMessageOf::CNMessageOf;
    enum : int {
        kJobId = FieldPosition(tables::kAkamaiDownloadReqFields, "jobId"),
        kOperation = FieldPosition(tables::kAkamaiDownloadReqFields, "operation"),
        kDownloadParams = FieldPosition(tables::kAkamaiDownloadReqFields, "downloadParams"),
        kRemClientInfo = FieldPosition(tables::kAkamaiDownloadReqFields, "remClientInfo"),
        kApplianceOSList = FieldPosition(tables::kAkamaiDownloadReqFields, "applianceOSList"),
    };
};

}  // namespace UpdatePatches
