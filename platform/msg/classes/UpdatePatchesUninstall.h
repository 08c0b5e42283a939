#pragma once
// Messages of an uninstall on a client: the request that has a Windows client's patch library
// launch the uninstaller for a list of packages (23, 21), the request that carries a Unix client's
// set-up description to its patch library (PerformOperationOnRemoteClient), and the install
// manager's set-up description (subsystem 8) that is written to the Unix client's input file.
#include "platform/msg/CNMessageBase.h"
#include "platform/msg/classes/UpdatePatchesCacheOp.h"

namespace QDInstallManager::tables {
using namespace platform::msg;

// One package of an install or uninstall.
inline constexpr FieldDef kPackageInformationFields[] = {
    {1, 1, 0, "packageId", FieldType::Int32},
    {2, 2, 0, "packageName", FieldType::Text},
};
inline constexpr ClassDef kPackageInformationClass{
    "QDInstallManager", "PackageInformation", 8, 57, 0, kPackageInformationFields};

// The packages a set-up installs or removes.
inline constexpr FieldDef kPackageSelectionFields[] = {
    {1, 1, 0, "selectionKind", FieldType::Int32},
    {2, 2, 0, "packages", FieldType::ObjectList, "QDInstallManager::PackageInformation"},
};
inline constexpr ClassDef kPackageSelectionClass{
    "QDInstallManager", "PackageSelection", 8, 71, 0, kPackageSelectionFields};

// What is installed where on one machine of a set-up.
inline constexpr FieldDef kClientsCompositionFields[] = {
    {1, 1, 0, "clientName", FieldType::Text},
    {2, 2, 0, "installDirectory", FieldType::Text},
    {12, 12, 0, "packageSelection", FieldType::Object, "QDInstallManager::PackageSelection"},
};
inline constexpr ClassDef kClientsCompositionClass{
    "QDInstallManager", "ClientsComposition", 8, 9, 0, kClientsCompositionFields};

// The set-up description of a client's installer.
inline constexpr FieldDef kClientSetUpFields[] = {
    {1, 1, 0, "operationType", FieldType::Int32},
    {2, 2, 0, "releaseName", FieldType::Text},
    {14, 20, 0, "clientComposition", FieldType::ObjectList, "QDInstallManager::ClientsComposition"},
};
inline constexpr ClassDef kClientSetUpClass{"QDInstallManager", "ClientSetUp", 8, 8, 0,
                                            kClientSetUpFields};

inline constexpr const ClassDef* kSetUpFamily[] = {
    &kPackageInformationClass,
    &kPackageSelectionClass,
    &kClientsCompositionClass,
    &kClientSetUpClass,
};
}  // namespace QDInstallManager::tables

namespace UpdatePatches::tables {
using namespace platform::msg;

// Launch the uninstaller: a newer client gets the package ids as text ("id id ... "), an older
// one a single package id.
inline constexpr FieldDef kRemoveSoftwareFields[] = {
    {1, 1, 0, "jobId", FieldType::Int32},
    {2, 2, 0, "packageId", FieldType::Int64},
    {3, 3, 0, "packageIds", FieldType::Text},
    {4, 7, 0, "clientId", FieldType::Int32},
};
inline constexpr ClassDef kRemoveSoftwareClass{"UpdatePatches", "RemoveSoftware",     23, 21,
                                               0x17E0C66B,      kRemoveSoftwareFields};

inline constexpr FieldDef kPerformOperationOnRemoteClientFields[] = {
    {1, 1, 0, "jobId", FieldType::Int64},
    {2, 2, 0, "operationType", FieldType::Int32},
    {5, 5, 0, "clientSetUp", FieldType::Object, "QDInstallManager::ClientSetUp"},
    {7, 7, 0, "remClientInfo", FieldType::Object, "UpdatePatches::RemClientInfo"},
};
inline constexpr ClassDef kPerformOperationOnRemoteClientClass{
    "UpdatePatches", "PerformOperationOnRemoteClient",     23, 119,
    0x1780F7F6,      kPerformOperationOnRemoteClientFields};

inline constexpr const ClassDef* kUninstallFamily[] = {
    &kRemoveSoftwareClass,
    &kPerformOperationOnRemoteClientClass,
};
}  // namespace UpdatePatches::tables

namespace QDInstallManager {

class PackageInformation : public CNMessageOf<tables::kPackageInformationClass> {
  public:
    using CNMessageOf::CNMessageOf;
    enum : int {
        kPackageId = FieldPosition(tables::kPackageInformationFields, "packageId"),
        kPackageName = FieldPosition(tables::kPackageInformationFields, "packageName"),
    };
};

class PackageSelection : public CNMessageOf<tables::kPackageSelectionClass> {
  public:
    using CNMessageOf::CNMessageOf;
    enum : int {
        kSelectionKind = FieldPosition(tables::kPackageSelectionFields, "selectionKind"),
        kPackages = FieldPosition(tables::kPackageSelectionFields, "packages"),
    };
};

class ClientsComposition : public CNMessageOf<tables::kClientsCompositionClass> {
  public:
    using CNMessageOf::CNMessageOf;
    enum : int {
        kClientName = FieldPosition(tables::kClientsCompositionFields, "clientName"),
        kInstallDirectory = FieldPosition(tables::kClientsCompositionFields, "installDirectory"),
        kPackageSelection = FieldPosition(tables::kClientsCompositionFields, "packageSelection"),
    };
};

class ClientSetUp : public CNMessageOf<tables::kClientSetUpClass> {
  public:
    using CNMessageOf::CNMessageOf;
    enum : int {
        kOperationType = FieldPosition(tables::kClientSetUpFields, "operationType"),
        kReleaseName = FieldPosition(tables::kClientSetUpFields, "releaseName"),
        kClientComposition = FieldPosition(tables::kClientSetUpFields, "clientComposition"),
    };
};

}  // namespace QDInstallManager

namespace UpdatePatches {

class RemoveSoftware : public CNMessageOf<tables::kRemoveSoftwareClass> {
  public:
    using CNMessageOf::CNMessageOf;
    enum : int {
        kJobId = FieldPosition(tables::kRemoveSoftwareFields, "jobId"),
        kPackageId = FieldPosition(tables::kRemoveSoftwareFields, "packageId"),
        kPackageIds = FieldPosition(tables::kRemoveSoftwareFields, "packageIds"),
        kClientId = FieldPosition(tables::kRemoveSoftwareFields, "clientId"),
    };
};

class PerformOperationOnRemoteClient
    : public CNMessageOf<tables::kPerformOperationOnRemoteClientClass> {
  public:
    using CNMessageOf::CNMessageOf;
    enum : int {
        kJobId = FieldPosition(tables::kPerformOperationOnRemoteClientFields, "jobId"),
        kOperationType =
            FieldPosition(tables::kPerformOperationOnRemoteClientFields, "operationType"),
        kClientSetUp = FieldPosition(tables::kPerformOperationOnRemoteClientFields, "clientSetUp"),
        kRemClientInfo =
            FieldPosition(tables::kPerformOperationOnRemoteClientFields, "remClientInfo"),
    };
};

}  // namespace UpdatePatches
