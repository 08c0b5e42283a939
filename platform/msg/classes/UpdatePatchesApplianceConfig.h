#pragma once
// Update messages (subsystem 23): the Windows appliance configuration that the download center
// publishes as "QDApplianceConfig_Windows.xml": per appliance family ("Windows", "MSSQL") its
// editions, and per edition the update bundles with their patch files.
#include "platform/msg/CNMessageBase.h"
#include "platform/msg/classes/UpdatePatchesFiles.h"

namespace UpdatePatches::tables {
using namespace platform::msg;

inline constexpr FieldDef kApplianceUpdateBundleFields[] = {
    {1, 1, 0, "name", FieldType::Text},
    {2, 2, 0, "patchFiles", FieldType::ObjectList, "UpdatePatches::BinaryV11"},
};
inline constexpr ClassDef kApplianceUpdateBundleClass{
    "UpdatePatches", "ApplianceUpdateBundle", 23, 965, 0, kApplianceUpdateBundleFields};

inline constexpr FieldDef kApplianceOSDetailsFields[] = {
    {1, 1, 0, "name", FieldType::Text},
    {2, 2, 0, "featureReleases", FieldType::ObjectList, "UpdatePatches::ApplianceUpdateBundle"},
};
inline constexpr ClassDef kApplianceOSDetailsClass{
    "UpdatePatches", "ApplianceOSDetails", 23, 966, 0, kApplianceOSDetailsFields};

inline constexpr FieldDef kApplianceOSInfoFields[] = {
    {1, 1, 0, "name", FieldType::Text},
    {2, 2, 0, "subOSList", FieldType::ObjectList, "UpdatePatches::ApplianceOSDetails"},
};
inline constexpr ClassDef kApplianceOSInfoClass{
    "UpdatePatches", "ApplianceOSInfo", 23, 967, 0, kApplianceOSInfoFields};

inline constexpr FieldDef kQDApplianceOSPatchesFields[] = {
    {1, 1, 0, "osList", FieldType::ObjectList, "UpdatePatches::ApplianceOSInfo"},
};
inline constexpr ClassDef kQDApplianceOSPatchesClass{
    "UpdatePatches", "QDApplianceOSPatches", 23, 175, 0, kQDApplianceOSPatchesFields};

inline constexpr const ClassDef* kApplianceConfigFamily[] = {
    &kApplianceUpdateBundleClass,
    &kApplianceOSDetailsClass,
    &kApplianceOSInfoClass,
    &kQDApplianceOSPatchesClass,
};
}  // namespace UpdatePatches::tables

namespace UpdatePatches {

// One update bundle of an edition (a feature release's patches): its patch files, whose path is
// relative to the appliance folder, checksum the standard CRC-32 (decimal, or hexadecimal with
// "0x") and name the update (Windows) or the dotted version (SQL server).
class ApplianceUpdateBundle : public CNMessageOf<tables::kApplianceUpdateBundleClass> {
  public:
    using CNMessageOf::CNMessageOf;
    enum : int {
        kName = FieldPosition(tables::kApplianceUpdateBundleFields, "name"),
        kPatchFiles = FieldPosition(tables::kApplianceUpdateBundleFields, "patchFiles"),
    };
};

// One edition of an appliance family (a Windows server or SQL server name, as the appliance
// clients report it).
class ApplianceOSDetails : public CNMessageOf<tables::kApplianceOSDetailsClass> {
  public:
    using CNMessageOf::CNMessageOf;
    enum : int {
        kName = FieldPosition(tables::kApplianceOSDetailsFields, "name"),
        kFeatureReleases = FieldPosition(tables::kApplianceOSDetailsFields, "featureReleases"),
    };
};

// One appliance family: "Windows", "MSSQL" or another name.
class ApplianceOSInfo : public CNMessageOf<tables::kApplianceOSInfoClass> {
  public:
    using CNMessageOf::CNMessageOf;
    enum : int {
        kName = FieldPosition(tables::kApplianceOSInfoFields, "name"),
        kSubOSList = FieldPosition(tables::kApplianceOSInfoFields, "subOSList"),
    };
};

// The whole Windows appliance configuration.
class QDApplianceOSPatches : public CNMessageOf<tables::kQDApplianceOSPatchesClass> {
  public:
    using CNMessageOf::CNMessageOf;
    enum : int { kOSList = FieldPosition(tables::kQDApplianceOSPatchesFields, "osList") };
};

}  // namespace UpdatePatches
