#pragma once
// Update messages (subsystem 23): the folder hierarchy of a software cache, read by the
// folder-structure reader ("FolderStruct.xml" or its built-in default).
//
// A hierarchy is a named list of folder entries and a list of file entries. Each entry gives a
// kind (the folder kind or file type the reader is asked for), an optional operating-system family
// ("Windows", "Unix" or empty for any), an optional operating-system name (empty for any) and a
// path template whose <VARIABLE> parts the reader fills in.
#include "platform/msg/CNMessageBase.h"

namespace UpdatePatches::tables {
using namespace platform::msg;

inline constexpr FieldDef kCacheHierarchyEntryFields[] = {
    {1, 1, 0, "kind", FieldType::Int32},
    {2, 2, 0, "osFamily", FieldType::Text},
    {3, 3, 0, "osName", FieldType::Text},
    {4, 4, 0, "pathTemplate", FieldType::Text},
};
inline constexpr ClassDef kCacheHierarchyEntryClass{
    "UpdatePatches", "CacheHierarchyEntry", 23, 908, 0, kCacheHierarchyEntryFields};

inline constexpr FieldDef kCacheHierarchyFields[] = {
    {1, 1, 0, "name", FieldType::Text},
    {2, 2, 0, "folders", FieldType::ObjectList, "UpdatePatches::CacheHierarchyEntry"},
    {3, 3, 0, "files", FieldType::ObjectList, "UpdatePatches::CacheHierarchyEntry"},
};
inline constexpr ClassDef kCacheHierarchyClass{"UpdatePatches",      "CacheHierarchy", 23, 907, 0,
                                               kCacheHierarchyFields};

inline constexpr const ClassDef* kCacheHierarchyFamily[] = {
    &kCacheHierarchyEntryClass,
    &kCacheHierarchyClass,
};
}  // namespace UpdatePatches::tables

namespace UpdatePatches {

class CacheHierarchyEntry : public CNMessageOf<tables::kCacheHierarchyEntryClass> {
  public:
    using CNMessageOf::CNMessageOf;
    enum : int {
        kKind = FieldPosition(tables::kCacheHierarchyEntryFields, "kind"),
        kOSFamily = FieldPosition(tables::kCacheHierarchyEntryFields, "osFamily"),
        kOSName = FieldPosition(tables::kCacheHierarchyEntryFields, "osName"),
        kPathTemplate = FieldPosition(tables::kCacheHierarchyEntryFields, "pathTemplate")
    };
};

class CacheHierarchy : public CNMessageOf<tables::kCacheHierarchyClass> {
  public:
    using CNMessageOf::CNMessageOf;
    enum : int {
        kName = FieldPosition(tables::kCacheHierarchyFields, "name"),
        kFolders = FieldPosition(tables::kCacheHierarchyFields, "folders"),
        kFiles = FieldPosition(tables::kCacheHierarchyFields, "files")
    };
};

}  // namespace UpdatePatches
