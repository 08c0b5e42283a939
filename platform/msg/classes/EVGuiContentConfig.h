/*
 * Defines a two-level message: an outer one whose single field is a list, and the records held in
 * that list. The tables fix names, ids and types, and the classes add constants that find a
 * field's position by its name at compile time. The link between the two levels is a class name
 * held as text, not a C++ type.
 */
#pragma once
// Console messages (subsystem 13): the content configuration of remote caches, stored in the
// database as the XML of PatchUAContentConfigs.
#include "platform/msg/CNMessageBase.h"

namespace EVGui::tables {
using namespace platform::msg;

// Field number and id differ in the last two rows: field 11 has id 17 and field 12 has id 21.
// Stored XML holds these names as written, capitals included, so a renamed field would no longer
// match configurations saved earlier.
inline constexpr FieldDef kPatchUAContentConfigFields[] = {
    {1, 1, 0xC258F2, "uaClientId", FieldType::Int32},
    {2, 2, 0xC96B62, "RelId", FieldType::Int32},
    {3, 3, 0x252A1F, "osId", FieldType::Int32},
    {4, 4, 0x9A64A7, "binarySetIds", FieldType::Int32List},
    {5, 5, 0x525CC8, "syncPackages", FieldType::Int32},
    {6, 6, 0x97F18F, "syncUpdates", FieldType::Int32},
    {11, 17, 0x052449, "PkgList", FieldType::Text},
    {12, 21, 0x1B2790, "syncedPkgList", FieldType::Text},
};
inline constexpr ClassDef kPatchUAContentConfigClass{
    "EVGui", "PatchUAContentConfig", 13, 307, 0x0DEFC8C7, kPatchUAContentConfigFields};

// The quoted class must be the namespace and name given in the ClassDef above, joined by "::".
inline constexpr FieldDef kPatchUAContentConfigsFields[] = {
    {1, 1, 0xF0A918, "configs", FieldType::ObjectList, "EVGui::PatchUAContentConfig"},
};
inline constexpr ClassDef kPatchUAContentConfigsClass{
    "EVGui", "PatchUAContentConfigs", 13, 398, 0x0D09508C, kPatchUAContentConfigsFields};

inline constexpr const ClassDef* kContentConfigFamily[] = {
    &kPatchUAContentConfigClass,
    &kPatchUAContentConfigsClass,
};
}  // namespace EVGui::tables

namespace EVGui {

// One remote cache, release and operating system: which packages and updates it holds.
class PatchUAContentConfig : public CNMessageOf<tables::kPatchUAContentConfigClass> {
  public:
    using CNMessageOf::CNMessageOf;
    enum : int {
        kUAClientId = FieldPosition(tables::kPatchUAContentConfigFields, "uaClientId"),
        kRelId = FieldPosition(tables::kPatchUAContentConfigFields, "RelId"),
        kOsId = FieldPosition(tables::kPatchUAContentConfigFields, "osId"),
        // The one list among these fields: in XML it becomes a child element with one item per
        // number, while the others are attributes.
        kBinarySetIds = FieldPosition(tables::kPatchUAContentConfigFields, "binarySetIds"),
        kSyncPackages = FieldPosition(tables::kPatchUAContentConfigFields, "syncPackages"),
        kSyncUpdates = FieldPosition(tables::kPatchUAContentConfigFields, "syncUpdates"),
        kPkgList = FieldPosition(tables::kPatchUAContentConfigFields, "PkgList"),
        kSyncedPkgList = FieldPosition(tables::kPatchUAContentConfigFields, "syncedPkgList"),
    };
};

class PatchUAContentConfigs : public CNMessageOf<tables::kPatchUAContentConfigsClass> {
  public:
    using CNMessageOf::CNMessageOf;
    enum : int { kConfigs = FieldPosition(tables::kPatchUAContentConfigsFields, "configs") };
};

}  // namespace EVGui
