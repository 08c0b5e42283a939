#pragma once
// The request with which the suite's other libraries have the central server start a software
// install job on a client, and its answer: the id of the job the job manager created.
#include "platform/msg/CNMessageBase.h"

namespace UpdatePatches::tables {
using namespace platform::msg;

// The client by name, or a host reached with credentials (a TMMsg::ClientAuthentication whose
// password is a protected text), and the ids of the packages to install.
inline constexpr FieldDef kLaunchInstallRequestFields[] = {
    {1, 1, 0, "clientName", FieldType::Text},
    {2, 2, 0, "hostName", FieldType::Text},
    {3, 3, 0, "credentials", FieldType::Object, "TMMsg::ClientAuthentication"},
    {4, 4, 0, "packageIds", FieldType::Int32List},
};
inline constexpr ClassDef kLaunchInstallRequestClass{
    "UpdatePatches", "LaunchInstallRequest", 23, 960, 0, kLaunchInstallRequestFields};

// 0 until a job was created.
inline constexpr FieldDef kLaunchInstallResponseFields[] = {
    {1, 1, 0, "jobId", FieldType::UInt32},
};
inline constexpr ClassDef kLaunchInstallResponseClass{
    "UpdatePatches", "LaunchInstallResponse", 23, 961, 0, kLaunchInstallResponseFields};

inline constexpr const ClassDef* kInstallLaunchFamily[] = {
    &kLaunchInstallRequestClass,
    &kLaunchInstallResponseClass,
};
}  // namespace UpdatePatches::tables

namespace UpdatePatches {

class LaunchInstallRequest : public CNMessageOf<tables::kLaunchInstallRequestClass> {
  public:
    using CNMessageOf::CNMessageOf;
    enum : int {
        kClientName = FieldPosition(tables::kLaunchInstallRequestFields, "clientName"),
        kHostName = FieldPosition(tables::kLaunchInstallRequestFields, "hostName"),
        kCredentials = FieldPosition(tables::kLaunchInstallRequestFields, "credentials"),
        kPackageIds = FieldPosition(tables::kLaunchInstallRequestFields, "packageIds"),
    };
};

class LaunchInstallResponse : public CNMessageOf<tables::kLaunchInstallResponseClass> {
  public:
    using CNMessageOf::CNMessageOf;
    enum : int { kJobId = FieldPosition(tables::kLaunchInstallResponseFields, "jobId") };
};

}  // namespace UpdatePatches
