#pragma once
// Messages of an uninstall on a client: the request that has a Windows client's patch library
// launch the uninstaller for a list of packages (23, 21), the request that carries a Unix client's
// set-up description to its patch library (PerformOperationOnRemoteClient), and the install
// manager's set-up description (subsystem 8) that is written to the Unix client's input file and
// that a software install job carries in its options. The values of the set-up's fields whose
// names end in a number are the install manager's own.
#include "platform/msg/CNMessageBase.h"
#include "platform/msg/classes/UpdatePatchesCacheOp.h"

namespace QDInstallManager::tables {
using namespace platform::msg;

// One package of an install or uninstall: its id and name, the platform it is installed on
// ("Unix" or "Windows"), and the commands that install it, run after its install and uninstall
// it.
inline constexpr FieldDef kPackageInformationFields[] = {
    {1, 1, 0, "packageId", FieldType::Int32},       {2, 2, 0, "packageName", FieldType::Text},
    {7, 7, 0, "platform", FieldType::Text},         {8, 8, 0, "packageValue8", FieldType::Int32},
    {9, 9, 0, "packageValue9", FieldType::Int32},   {14, 14, 0, "installCmd", FieldType::Text},
    {15, 15, 0, "postInstallCmd", FieldType::Text}, {16, 16, 0, "uninstallCmd", FieldType::Text},
};
inline constexpr ClassDef kPackageInformationClass{
    "QDInstallManager", "PackageInformation", 8, 57, 0, kPackageInformationFields};

// One value of a package selection's settings (fields 3 and 9 of a selection).
inline constexpr FieldDef kSelectionSettingFields[] = {
    {1, 1, 0, "settingValue", FieldType::Int32},
};
inline constexpr ClassDef kSelectionSettingClass{
    "QDInstallManager", "SelectionSetting", 8, 905, 0, kSelectionSettingFields};

// A further value of a package selection (its field 14).
inline constexpr FieldDef kSelectionExtraFields[] = {
    {2, 2, 0, "extraValue", FieldType::Int32},
};
inline constexpr ClassDef kSelectionExtraClass{"QDInstallManager",   "SelectionExtra", 8, 906, 0,
                                               kSelectionExtraFields};

// The packages a set-up installs or removes, with the selection's settings.
inline constexpr FieldDef kPackageSelectionFields[] = {
    {1, 1, 0, "selectionKind", FieldType::Int32},
    {2, 2, 0, "packages", FieldType::ObjectList, "QDInstallManager::PackageInformation"},
    {3, 3, 0, "selectionSetting3", FieldType::Object, "QDInstallManager::SelectionSetting"},
    {9, 9, 0, "selectionSetting9", FieldType::Object, "QDInstallManager::SelectionSetting"},
    {14, 14, 0, "selectionExtra", FieldType::Object, "QDInstallManager::SelectionExtra"},
};
inline constexpr ClassDef kPackageSelectionClass{
    "QDInstallManager", "PackageSelection", 8, 71, 0, kPackageSelectionFields};

// One value of a machine's composition settings (the object inside CompositionSettings).
inline constexpr FieldDef kCompositionValueFields[] = {
    {10, 10, 0, "compositionValue", FieldType::Int32},
};
inline constexpr ClassDef kCompositionValueClass{
    "QDInstallManager", "CompositionValue", 8, 904, 0, kCompositionValueFields};

// The settings of one machine's composition (its field 11).
inline constexpr FieldDef kCompositionSettingsFields[] = {
    {1, 1, 0, "value", FieldType::Object, "QDInstallManager::CompositionValue"},
};
inline constexpr ClassDef kCompositionSettingsClass{
    "QDInstallManager", "CompositionSettings", 8, 903, 0, kCompositionSettingsFields};

// What is installed where on one machine of a set-up. The machine's name stays at field 3 under
// the name its input files have always carried; field 1 is the install manager's composition
// kind (1 in a software install job).
inline constexpr FieldDef kClientsCompositionFields[] = {
    {1, 1, 0, "compositionKind", FieldType::Int32},
    {2, 2, 0, "installDirectory", FieldType::Text},
    {3, 3, 0, "clientName", FieldType::Text},
    {8, 8, 0, "compositionValue8", FieldType::Int32},
    {11, 11, 0, "compositionSettings", FieldType::Object, "QDInstallManager::CompositionSettings"},
    {12, 12, 0, "packageSelection", FieldType::Object, "QDInstallManager::PackageSelection"},
    {17, 17, 0, "compositionValue17", FieldType::Int32},
};
inline constexpr ClassDef kClientsCompositionClass{
    "QDInstallManager", "ClientsComposition", 8, 9, 0, kClientsCompositionFields};

// The mode of a set-up (its field 3); the install manager numbers this object's one field 0.
inline constexpr FieldDef kSetUpModeFields[] = {
    {0, 0, 0, "mode", FieldType::Int32},
};
inline constexpr ClassDef kSetUpModeClass{"QDInstallManager", "SetUpMode", 8, 900, 0,
                                          kSetUpModeFields};

// Further options of a set-up (the object at field 38 of its options).
inline constexpr FieldDef kSetUpExtraOptionsFields[] = {
    {1, 1, 0, "extraValue1", FieldType::Int32}, {2, 2, 0, "extraValue2", FieldType::Int32},
    {3, 3, 0, "extraValue3", FieldType::Int32}, {4, 4, 0, "extraText4", FieldType::Text},
    {5, 5, 0, "extraText5", FieldType::Text},   {6, 6, 0, "extraValue6", FieldType::Int32},
};
inline constexpr ClassDef kSetUpExtraOptionsClass{
    "QDInstallManager", "SetUpExtraOptions", 8, 902, 0, kSetUpExtraOptionsFields};

// The options of a set-up (its field 16).
inline constexpr FieldDef kSetUpOptionsFields[] = {
    {1, 1, 0, "optionValue1", FieldType::Int32},
    {3, 3, 0, "optionValue3", FieldType::Int32},
    {24, 24, 0, "optionValue24", FieldType::Int32},
    {25, 25, 0, "optionText25", FieldType::Text},
    {34, 34, 0, "optionValue34", FieldType::Int32},
    {38, 38, 0, "extraOptions", FieldType::Object, "QDInstallManager::SetUpExtraOptions"},
    {46, 46, 0, "optionValue46", FieldType::Int32},
};
inline constexpr ClassDef kSetUpOptionsClass{"QDInstallManager", "SetUpOptions", 8, 901, 0,
                                             kSetUpOptionsFields};

// The set-up description of a client's installer: the operation, the release, the mode, the
// central server's host name, the options and one composition per machine.
inline constexpr FieldDef kClientSetUpFields[] = {
    {1, 1, 0, "operationType", FieldType::Int32},
    {2, 2, 0, "releaseName", FieldType::Text},
    {3, 3, 0, "setUpMode", FieldType::Object, "QDInstallManager::SetUpMode"},
    {8, 8, 0, "setUpValue8", FieldType::Int32},
    {10, 10, 0, "serverHostName", FieldType::Text},
    {14, 20, 0, "clientComposition", FieldType::ObjectList, "QDInstallManager::ClientsComposition"},
    {16, 16, 0, "setUpOptions", FieldType::Object, "QDInstallManager::SetUpOptions"},
};
inline constexpr ClassDef kClientSetUpClass{"QDInstallManager", "ClientSetUp", 8, 8, 0,
                                            kClientSetUpFields};

inline constexpr const ClassDef* kSetUpFamily[] = {
    &kPackageInformationClass, &kSelectionSettingClass, &kSelectionExtraClass,
    &kPackageSelectionClass,   &kCompositionValueClass, &kCompositionSettingsClass,
    &kClientsCompositionClass, &kSetUpModeClass,        &kSetUpExtraOptionsClass,
    &kSetUpOptionsClass,       &kClientSetUpClass,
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
        kPlatform = FieldPosition(tables::kPackageInformationFields, "platform"),
        kPackageValue8 = FieldPosition(tables::kPackageInformationFields, "packageValue8"),
        kPackageValue9 = FieldPosition(tables::kPackageInformationFields, "packageValue9"),
        kInstallCmd = FieldPosition(tables::kPackageInformationFields, "installCmd"),
        kPostInstallCmd = FieldPosition(tables::kPackageInformationFields, "postInstallCmd"),
        kUninstallCmd = FieldPosition(tables::kPackageInformationFields, "uninstallCmd"),
    };
};

class SelectionSetting : public CNMessageOf<tables::kSelectionSettingClass> {
  public:
    using CNMessageOf::CNMessageOf;
    enum : int { kSettingValue = FieldPosition(tables::kSelectionSettingFields, "settingValue") };
};

class SelectionExtra : public CNMessageOf<tables::kSelectionExtraClass> {
  public:
    using CNMessageOf::CNMessageOf;
    enum : int { kExtraValue = FieldPosition(tables::kSelectionExtraFields, "extraValue") };
};

class PackageSelection : public CNMessageOf<tables::kPackageSelectionClass> {
  public:
    using CNMessageOf::CNMessageOf;
    enum : int {
        kSelectionKind = FieldPosition(tables::kPackageSelectionFields, "selectionKind"),
        kPackages = FieldPosition(tables::kPackageSelectionFields, "packages"),
        kSelectionSetting3 = FieldPosition(tables::kPackageSelectionFields, "selectionSetting3"),
        kSelectionSetting9 = FieldPosition(tables::kPackageSelectionFields, "selectionSetting9"),
        kSelectionExtra = FieldPosition(tables::kPackageSelectionFields, "selectionExtra"),
    };
};

class CompositionValue : public CNMessageOf<tables::kCompositionValueClass> {
  public:
    using CNMessageOf::CNMessageOf;
    enum : int {
        kCompositionValue = FieldPosition(tables::kCompositionValueFields, "compositionValue")
    };
};

class CompositionSettings : public CNMessageOf<tables::kCompositionSettingsClass> {
  public:
    using CNMessageOf::CNMessageOf;
    enum : int { kValue = FieldPosition(tables::kCompositionSettingsFields, "value") };
};

class ClientsComposition : public CNMessageOf<tables::kClientsCompositionClass> {
  public:
    using CNMessageOf::CNMessageOf;
    enum : int {
        kCompositionKind = FieldPosition(tables::kClientsCompositionFields, "compositionKind"),
        kInstallDirectory = FieldPosition(tables::kClientsCompositionFields, "installDirectory"),
        kClientName = FieldPosition(tables::kClientsCompositionFields, "clientName"),
        kCompositionValue8 = FieldPosition(tables::kClientsCompositionFields, "compositionValue8"),
        kCompositionSettings =
            FieldPosition(tables::kClientsCompositionFields, "compositionSettings"),
        kPackageSelection = FieldPosition(tables::kClientsCompositionFields, "packageSelection"),
        kCompositionValue17 =
            FieldPosition(tables::kClientsCompositionFields, "compositionValue17"),
    };
};

class SetUpMode : public CNMessageOf<tables::kSetUpModeClass> {
  public:
    using CNMessageOf::CNMessageOf;
    enum : int { kMode = FieldPosition(tables::kSetUpModeFields, "mode") };
};

class SetUpExtraOptions : public CNMessageOf<tables::kSetUpExtraOptionsClass> {
  public:
    using CNMessageOf::CNMessageOf;
    enum : int {
        kExtraValue1 = FieldPosition(tables::kSetUpExtraOptionsFields, "extraValue1"),
        kExtraValue2 = FieldPosition(tables::kSetUpExtraOptionsFields, "extraValue2"),
        kExtraValue3 = FieldPosition(tables::kSetUpExtraOptionsFields, "extraValue3"),
        kExtraText4 = FieldPosition(tables::kSetUpExtraOptionsFields, "extraText4"),
        kExtraText5 = FieldPosition(tables::kSetUpExtraOptionsFields, "extraText5"),
        kExtraValue6 = FieldPosition(tables::kSetUpExtraOptionsFields, "extraValue6"),
    };
};

class SetUpOptions : public CNMessageOf<tables::kSetUpOptionsClass> {
  public:
    using CNMessageOf::CNMessageOf;
    enum : int {
        kOptionValue1 = FieldPosition(tables::kSetUpOptionsFields, "optionValue1"),
        kOptionValue3 = FieldPosition(tables::kSetUpOptionsFields, "optionValue3"),
        kOptionValue24 = FieldPosition(tables::kSetUpOptionsFields, "optionValue24"),
        kOptionText25 = FieldPosition(tables::kSetUpOptionsFields, "optionText25"),
        kOptionValue34 = FieldPosition(tables::kSetUpOptionsFields, "optionValue34"),
        kExtraOptions = FieldPosition(tables::kSetUpOptionsFields, "extraOptions"),
        kOptionValue46 = FieldPosition(tables::kSetUpOptionsFields, "optionValue46"),
    };
};

class ClientSetUp : public CNMessageOf<tables::kClientSetUpClass> {
  public:
    using CNMessageOf::CNMessageOf;
    enum : int {
        kOperationType = FieldPosition(tables::kClientSetUpFields, "operationType"),
        kReleaseName = FieldPosition(tables::kClientSetUpFields, "releaseName"),
        kSetUpMode = FieldPosition(tables::kClientSetUpFields, "setUpMode"),
        kSetUpValue8 = FieldPosition(tables::kClientSetUpFields, "setUpValue8"),
        kServerHostName = FieldPosition(tables::kClientSetUpFields, "serverHostName"),
        kClientComposition = FieldPosition(tables::kClientSetUpFields, "clientComposition"),
        kSetUpOptions = FieldPosition(tables::kClientSetUpFields, "setUpOptions"),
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
