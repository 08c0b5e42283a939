#pragma once
// Update messages (subsystem 23): the request that makes the central server's update service
// drop the package and BinaryInfo XML texts it keeps in memory, so that it reads them again.
#include "platform/msg/CNMessageBase.h"

namespace UpdatePatches::tables {
using namespace platform::msg;

inline constexpr FieldDef kClearXMLCacheFields[] = {
    {1, 1, 0, "packages", FieldType::Int32},    // 1: drop the cached package XML
    {2, 2, 0, "binaryInfo", FieldType::Int32},  // 1: drop the cached BinaryInfo XML
};
inline constexpr ClassDef kClearXMLCacheClass{"UpdatePatches",     "ClearXMLCache", 23, 81, 0,
                                              kClearXMLCacheFields};

inline constexpr const ClassDef* kXmlCacheClearFamily[] = {
    &kClearXMLCacheClass,
};
}  // namespace UpdatePatches::tables

namespace UpdatePatches {

// Which cached XML lists to drop; a field of 0 (or unset) keeps its list. Answered by a
// GenericResponse.
class ClearXMLCache : public CNMessageOf<tables::kClearXMLCacheClass> {
  public:
    using CNMessageOf::CNMessageOf;
    enum : int {
        kPackages = FieldPosition(tables::kClearXMLCacheFields, "packages"),
        kBinaryInfo = FieldPosition(tables::kClearXMLCacheFields, "binaryInfo"),
    };
};

}  // namespace UpdatePatches
