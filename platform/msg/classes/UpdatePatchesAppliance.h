#pragma once
// Update messages (subsystem 23): appliance operating systems.
#include "platform/msg/CNMessageBase.h"

namespace UpdatePatches::tables {
using namespace platform::msg;

inline constexpr FieldDef kQDApplianceOSInfoFields[] = {
    {1, 1, 0, "name", FieldType::Text},
    {2, 2, 0, "type", FieldType::Int32},
};
inline constexpr ClassDef kQDApplianceOSInfoClass{
    "UpdatePatches", "QDApplianceOSInfo", 23, 188, 0, kQDApplianceOSInfoFields};

inline constexpr FieldDef kQDApplianceOSInfoListFields[] = {
    {1, 1, 0x78B87F, "osInfoList", FieldType::ObjectList, "UpdatePatches::QDApplianceOSInfo"},
};
inline constexpr ClassDef kQDApplianceOSInfoListClass{
    "UpdatePatches", "QDApplianceOSInfoList", 23, 191, 0x17E4CA6A, kQDApplianceOSInfoListFields};

inline constexpr const ClassDef* kApplianceFamily[] = {
    &kQDApplianceOSInfoClass,
    &kQDApplianceOSInfoListClass,
};
}  // namespace UpdatePatches::tables

namespace UpdatePatches {

// Main operating-system type of an appliance system.
enum QDApplianceMainOSType { QDAPPLIANCE_UNIX = 0, QDAPPLIANCE_MSSQL = 1, QDAPPLIANCE_WINDOWS = 2 };

// An appliance operating system (or SQL Server version): name and main type; either may be unset.
class QDApplianceOSInfo : public CNMessageOf<tables::kQDApplianceOSInfoClass> {
  public:
    using CNMessageOf::CNMessageOf;
    enum : int {
        kName = FieldPosition(tables::kQDApplianceOSInfoFields, "name"),
        kType = FieldPosition(tables::kQDApplianceOSInfoFields, "type")
    };
};

class QDApplianceOSInfoList : public CNMessageOf<tables::kQDApplianceOSInfoListClass> {
  public:
    using CNMessageOf::CNMessageOf;
    enum : int { kOSInfoList = FieldPosition(tables::kQDApplianceOSInfoListFields, "osInfoList") };
};

}  // namespace UpdatePatches
