#pragma once
// Job messages (subsystem 12): a software job's options as the console builds them, down to the
// client-authentication record (subsystem 20) whose password is a protected text, the options
// of a remove-updates job that the update server sends to a client, and the schedule and client
// list of a software install job that the update server hands to the job manager.
#include "platform/msg/CNMessageBase.h"

namespace TMMsg::tables {
using namespace platform::msg;

inline constexpr FieldDef kClientAuthenticationFields[] = {
    {1, 1, 0, "userName", FieldType::Text},
    {2, 2, 0x89BA9B, "password", FieldType::PText},
    {3, 3, 0, "domain", FieldType::Text},
};
inline constexpr ClassDef kClientAuthenticationClass{"TMMsg",    "ClientAuthentication",     20, 0,
                                                     0x148F63A6, kClientAuthenticationFields};

// One client of a job (the object of a ClientInfo): the entity kind (2 for a client), the
// client's id and its name.
inline constexpr FieldDef kClientEntityFields[] = {
    {1, 1, 0, "entityKind", FieldType::Int32},
    {17, 17, 0, "clientId", FieldType::Int32},
    {18, 18, 0, "clientName", FieldType::Text},
};
inline constexpr ClassDef kClientEntityClass{"TMMsg", "ClientEntity",     12, 903,
                                             0,       kClientEntityFields};

// One entry of a job's client list.
inline constexpr FieldDef kClientInfoFields[] = {
    {1, 1, 0, "client", FieldType::Object, "TMMsg::ClientEntity"},
};
inline constexpr ClassDef kClientInfoClass{"TMMsg", "ClientInfo", 12, 902, 0, kClientInfoFields};

// The options of a push (install) job. Field 1 is the job's client list; the reboot switch that
// the console's options may carry sits at field 2. The values of fields 4, 9, 14 and 18 are the
// job manager's own.
inline constexpr FieldDef kClientInstallOptionFields[] = {
    {1, 1, 0, "clients", FieldType::ObjectList, "TMMsg::ClientInfo"},
    {2, 2, 0, "rebootClient", FieldType::Int32},
    {3, 3, 0, "unixInstall", FieldType::Int32},
    {4, 4, 0, "installValue4", FieldType::Int32},
    {5, 5, 0, "clientSetUp", FieldType::Object, "QDInstallManager::ClientSetUp"},
    {7, 7, 0xDA3027, "clientAuth", FieldType::Object, "TMMsg::ClientAuthentication"},
    {9, 9, 0, "installValue9", FieldType::Int32},
    {14, 14, 0, "installText14", FieldType::Text},
    {18, 18, 0, "installText18", FieldType::Text},
};
inline constexpr ClassDef kClientInstallOptionClass{"TMMsg",    "ClientInstallOption",     12, 161,
                                                    0x0C157FC5, kClientInstallOptionFields};

inline constexpr FieldDef kCopyDownloadOptionFields[] = {
    {1, 1, 0, "destinationPath", FieldType::Text},
    {5, 5, 0xAD6813, "clientAuthentication", FieldType::Object, "TMMsg::ClientAuthentication"},
};
inline constexpr ClassDef kCopyDownloadOptionClass{"TMMsg",    "CopyDownloadOption",     12, 348,
                                                   0x0C4604C3, kCopyDownloadOptionFields};

// The job kind of an updates job (message (12, 99)); a remove-updates job sets it to 1.
inline constexpr FieldDef kInstallUpdatesJobTypeFields[] = {
    {3, 3, 0, "updatesJobKind", FieldType::Int32},
};
inline constexpr ClassDef kInstallUpdatesJobTypeClass{"TMMsg", "InstallUpdatesJobType",     12, 99,
                                                      0,       kInstallUpdatesJobTypeFields};

// What a remove-updates job takes off the client (message (12, 159)); each field 1 or 0.
inline constexpr FieldDef kRemoveUpdatesJobOptionsFields[] = {
    {1, 1, 0, "pointInTime", FieldType::Int32},
    {2, 2, 0, "removeBinaryUpdates", FieldType::Int32},
    {3, 3, 0, "removeDBUpdates", FieldType::Int32},
};
inline constexpr ClassDef kRemoveUpdatesJobOptionsClass{
    "TMMsg", "RemoveUpdatesJobOptions", 12, 159, 0, kRemoveUpdatesJobOptionsFields};

// Field 1 carries the second and field 3 the first of the job service's two option switches in a
// remove-updates job; field 20 is addressed by id 23.
inline constexpr FieldDef kUpdateOptionFields[] = {
    {1, 1, 0, "updateKind", FieldType::Int32},
    {3, 3, 0, "optionSwitch", FieldType::Int32},
    {7, 7, 0, "installUpdatesJobType", FieldType::Object, "TMMsg::InstallUpdatesJobType"},
    // 1 in a software install job's options.
    {8, 8, 0, "softwareInstall", FieldType::Int32},
    {12, 12, 0x4FA4E3, "copyDownloadOption", FieldType::Object, "TMMsg::CopyDownloadOption"},
    {20, 23, 0, "removeUpdatesJobOptions", FieldType::Object, "TMMsg::RemoveUpdatesJobOptions"},
};
inline constexpr ClassDef kUpdateOptionClass{"TMMsg", "UpdateOption", 12,
                                             374,     0x0CB586BE,     kUpdateOptionFields};

inline constexpr FieldDef kJobOptionSetFields[] = {
    {3, 3, 0xEA329E, "updateOption", FieldType::Object, "TMMsg::UpdateOption"},
    {12, 12, 0x61B7E5, "clientInstallOption", FieldType::Object, "TMMsg::ClientInstallOption"},
};
inline constexpr ClassDef kJobOptionSetClass{"TMMsg", "JobOptionSet", 12,
                                             375,     0x0C5D2884,     kJobOptionSetFields};

inline constexpr FieldDef kJobOptionFields[] = {
    {1, 1, 0, "jobType", FieldType::Int32},
    {2, 2, 0, "jobName", FieldType::Text},
    {3, 3, 0x4B600F, "options", FieldType::Object, "TMMsg::JobOptionSet"},
};
inline constexpr ClassDef kJobOptionClass{"TMMsg", "JobOption", 12,
                                          262,     0x0CBCAE72,  kJobOptionFields};

// One package of an install package list (message (12, 272)): its id and the commands that
// install it, run after its install and uninstall it.
inline constexpr FieldDef kInstallPackageInfoFields[] = {
    {1, 1, 0, "packageId", FieldType::Int32},
    {9, 9, 0, "installCmd", FieldType::Text},
    {10, 10, 0, "postInstallCmd", FieldType::Text},
    {11, 11, 0, "uninstallCmd", FieldType::Text},
};
inline constexpr ClassDef kInstallPackageInfoClass{"TMMsg", "InstallPackageInfo",     12, 272,
                                                   0,       kInstallPackageInfoFields};

// The packages an install job installs (message (12, 273)).
inline constexpr FieldDef kInstallPackageListRespFields[] = {
    {1, 1, 0, "packages", FieldType::ObjectList, "TMMsg::InstallPackageInfo"},
};
inline constexpr ClassDef kInstallPackageListRespClass{
    "TMMsg", "InstallPackageListResp", 12, 273, 0, kInstallPackageListRespFields};

// The schedule of a job: the kind (1, one time), the start day (the Unix time of its local
// midnight) and the start time (seconds after that midnight).
inline constexpr FieldDef kPatternFields[] = {
    {4, 4, 0, "scheduleKind", FieldType::Int32},
    {13, 13, 0, "startDay", FieldType::UInt32},
    {14, 14, 0, "startTimeOfDay", FieldType::Int32},
};
inline constexpr ClassDef kPatternClass{"TMMsg", "Pattern", 12, 901, 0, kPatternFields};

inline constexpr const ClassDef* kJobOptionFamily[] = {
    &kClientEntityClass,
    &kClientInfoClass,
    &kPatternClass,
    &kClientAuthenticationClass,
    &kClientInstallOptionClass,
    &kCopyDownloadOptionClass,
    &kUpdateOptionClass,
    &kJobOptionSetClass,
    &kJobOptionClass,
    &kInstallUpdatesJobTypeClass,
    &kRemoveUpdatesJobOptionsClass,
    &kInstallPackageInfoClass,
    &kInstallPackageListRespClass,
};
}  // namespace TMMsg::tables

namespace TMMsg {

// The credentials with which clients are reached (message (20, 0)).
class ClientAuthentication : public CNMessageOf<tables::kClientAuthenticationClass> {
  public:
    using CNMessageOf::CNMessageOf;
    enum : int {
        kUserName = FieldPosition(tables::kClientAuthenticationFields, "userName"),
        kPassword = FieldPosition(tables::kClientAuthenticationFields, "password"),
        kDomain = FieldPosition(tables::kClientAuthenticationFields, "domain")
    };
};

class ClientEntity : public CNMessageOf<tables::kClientEntityClass> {
  public:
    using CNMessageOf::CNMessageOf;
    enum : int {
        kEntityKind = FieldPosition(tables::kClientEntityFields, "entityKind"),
        kClientId = FieldPosition(tables::kClientEntityFields, "clientId"),
        kClientName = FieldPosition(tables::kClientEntityFields, "clientName")
    };
};

class ClientInfo : public CNMessageOf<tables::kClientInfoClass> {
  public:
    using CNMessageOf::CNMessageOf;
    enum : int { kClient = FieldPosition(tables::kClientInfoFields, "client") };
};

// Options of a push (install) job.
class ClientInstallOption : public CNMessageOf<tables::kClientInstallOptionClass> {
  public:
    using CNMessageOf::CNMessageOf;
    enum : int {
        kClients = FieldPosition(tables::kClientInstallOptionFields, "clients"),
        kRebootClient = FieldPosition(tables::kClientInstallOptionFields, "rebootClient"),
        kUnixInstall = FieldPosition(tables::kClientInstallOptionFields, "unixInstall"),
        kInstallValue4 = FieldPosition(tables::kClientInstallOptionFields, "installValue4"),
        kClientSetUp = FieldPosition(tables::kClientInstallOptionFields, "clientSetUp"),
        kClientAuth = FieldPosition(tables::kClientInstallOptionFields, "clientAuth"),
        kInstallValue9 = FieldPosition(tables::kClientInstallOptionFields, "installValue9"),
        kInstallText14 = FieldPosition(tables::kClientInstallOptionFields, "installText14"),
        kInstallText18 = FieldPosition(tables::kClientInstallOptionFields, "installText18")
    };
};

// The schedule of a job (message (12, 901)).
class Pattern : public CNMessageOf<tables::kPatternClass> {
  public:
    using CNMessageOf::CNMessageOf;
    enum : int {
        kScheduleKind = FieldPosition(tables::kPatternFields, "scheduleKind"),
        kStartDay = FieldPosition(tables::kPatternFields, "startDay"),
        kStartTimeOfDay = FieldPosition(tables::kPatternFields, "startTimeOfDay")
    };
};

// Options of a download or copy job (message (12, 348)).
class CopyDownloadOption : public CNMessageOf<tables::kCopyDownloadOptionClass> {
  public:
    using CNMessageOf::CNMessageOf;
    enum : int {
        kDestinationPath = FieldPosition(tables::kCopyDownloadOptionFields, "destinationPath"),
        kClientAuthentication =
            FieldPosition(tables::kCopyDownloadOptionFields, "clientAuthentication")
    };
};

class InstallUpdatesJobType : public CNMessageOf<tables::kInstallUpdatesJobTypeClass> {
  public:
    using CNMessageOf::CNMessageOf;
    enum : int {
        kUpdatesJobKind = FieldPosition(tables::kInstallUpdatesJobTypeFields, "updatesJobKind")
    };
};

class RemoveUpdatesJobOptions : public CNMessageOf<tables::kRemoveUpdatesJobOptionsClass> {
  public:
    using CNMessageOf::CNMessageOf;
    enum : int {
        kPointInTime = FieldPosition(tables::kRemoveUpdatesJobOptionsFields, "pointInTime"),
        kRemoveBinaryUpdates =
            FieldPosition(tables::kRemoveUpdatesJobOptionsFields, "removeBinaryUpdates"),
        kRemoveDBUpdates = FieldPosition(tables::kRemoveUpdatesJobOptionsFields, "removeDBUpdates")
    };
};

// The options of an updates job (message (12, 374)).
class UpdateOption : public CNMessageOf<tables::kUpdateOptionClass> {
  public:
    using CNMessageOf::CNMessageOf;
    enum : int {
        kUpdateKind = FieldPosition(tables::kUpdateOptionFields, "updateKind"),
        kOptionSwitch = FieldPosition(tables::kUpdateOptionFields, "optionSwitch"),
        kInstallUpdatesJobType =
            FieldPosition(tables::kUpdateOptionFields, "installUpdatesJobType"),
        kSoftwareInstall = FieldPosition(tables::kUpdateOptionFields, "softwareInstall"),
        kCopyDownloadOption = FieldPosition(tables::kUpdateOptionFields, "copyDownloadOption"),
        kRemoveUpdatesJobOptions =
            FieldPosition(tables::kUpdateOptionFields, "removeUpdatesJobOptions")
    };
};

// The options of one job kind (message (12, 375)).
class JobOptionSet : public CNMessageOf<tables::kJobOptionSetClass> {
  public:
    using CNMessageOf::CNMessageOf;
    enum : int {
        kUpdateOption = FieldPosition(tables::kJobOptionSetFields, "updateOption"),
        kClientInstallOption = FieldPosition(tables::kJobOptionSetFields, "clientInstallOption")
    };
};

class JobOption : public CNMessageOf<tables::kJobOptionClass> {
  public:
    using CNMessageOf::CNMessageOf;
    enum : int {
        kJobType = FieldPosition(tables::kJobOptionFields, "jobType"),
        kJobName = FieldPosition(tables::kJobOptionFields, "jobName"),
        kOptions = FieldPosition(tables::kJobOptionFields, "options")
    };
};

class InstallPackageInfo : public CNMessageOf<tables::kInstallPackageInfoClass> {
  public:
    using CNMessageOf::CNMessageOf;
    enum : int {
        kPackageId = FieldPosition(tables::kInstallPackageInfoFields, "packageId"),
        kInstallCmd = FieldPosition(tables::kInstallPackageInfoFields, "installCmd"),
        kPostInstallCmd = FieldPosition(tables::kInstallPackageInfoFields, "postInstallCmd"),
        kUninstallCmd = FieldPosition(tables::kInstallPackageInfoFields, "uninstallCmd")
    };
};

class InstallPackageListResp : public CNMessageOf<tables::kInstallPackageListRespClass> {
  public:
    using CNMessageOf::CNMessageOf;
    enum : int { kPackages = FieldPosition(tables::kInstallPackageListRespFields, "packages") };
};

}  // namespace TMMsg
