/*
 * Describes, as constant tables, a tree of messages that asks for media sets to be added to or
 * deleted from a cache, and gives each table a thin message class. The tree runs from
 * CacheUpdateRequest through CacheUpdateInfo to MediaSet, which holds a service-pack version, an
 * operating system, the top-level updates, a binary set and an update pack. Parent tables name
 * their child types by text, so those names, not C++ types, tie the tables together. The classes
 * add no data of their own; their enumerators look up field positions by name, which is why the
 * tables come first.
 */
#pragma once
// Update messages (subsystem 23): the cache update request of the new download model and the
// update INI facts it carries.
#include "platform/msg/CNMessageBase.h"

namespace UpdatePatches::tables {
using namespace platform::msg;

// The first number counts the rows, the second does not. In this table the second grows by four
// after a text and by one after a number: PatchName has 1, updateNumber 5, AliasName 6, spText 10.
// Other tables do not all keep that step, so it is no general rule.
inline constexpr FieldDef kPatchInformationFields[] = {
    {1, 1, 0, "PatchName", FieldType::Text},    {2, 5, 0, "updateNumber", FieldType::Int32},
    {3, 6, 0, "AliasName", FieldType::Text},    {4, 10, 0, "spText", FieldType::Text},
    {5, 14, 0, "Packages", FieldType::Text},    {6, 18, 0, "RebootPackages", FieldType::Text},
    {7, 22, 0, "SpaceReqd", FieldType::UInt64}, {8, 23, 0, "HasJar", FieldType::UInt32},
    {9, 24, 0, "Flags", FieldType::UInt32},
};
inline constexpr ClassDef kPatchInformationClass{"UpdatePatches", "PatchInformation",     23, 65,
                                                 0x17CEC3E4,      kPatchInformationFields};

inline constexpr FieldDef kSetUpdateINIFields[] = {
    {1, 1, 0, "patchInformation", FieldType::ObjectList, "UpdatePatches::PatchInformation"},
};
inline constexpr ClassDef kSetUpdateINIClass{"UpdatePatches", "SetUpdateINI",     23, 69,
                                             0x175DC839,      kSetUpdateINIFields};

inline constexpr FieldDef kPackageV11Fields[] = {
    {1, 1, 0, "packageId", FieldType::Int32},
    {2, 2, 0, "binaries", FieldType::ObjectList, "UpdatePatches::BinaryV11"},
};
inline constexpr ClassDef kPackageV11Class{"UpdatePatches", "PackageV11",     23, 14,
                                           0x17914310,      kPackageV11Fields};

// Neither number follows the row order: the first runs 1, 5, 9 and the second 1, 11, 9. Address a
// field through the enumerators of BSInfoV11, not through the index of its row.
inline constexpr FieldDef kBSInfoV11Fields[] = {
    {1, 1, 0, "name", FieldType::Text},
    {5, 11, 0, "packages", FieldType::ObjectList, "UpdatePatches::PackageV11"},
    {9, 9, 0, "bsId", FieldType::Int64},
};
inline constexpr ClassDef kBSInfoV11Class{"UpdatePatches", "BSInfoV11",     23, 101,
                                          0x17D33FF7,      kBSInfoV11Fields};

inline constexpr FieldDef kMediaOSInfoFields[] = {
    {1, 1, 0, "osId", FieldType::Int32},
};
inline constexpr ClassDef kMediaOSInfoClass{"UpdatePatches", "MediaOSInfo",     23, 170,
                                            0x178350B2,      kMediaOSInfoFields};

// Each part is a single object, so a second binary set needs a further MediaSet in CacheSetup. The
// numbers skip 5 and 6. SPVersion and UpdatePack are named by text only and are not defined in
// this header.
inline constexpr FieldDef kMediaSetFields[] = {
    {1, 1, 0, "spVersion", FieldType::Object, "UpdatePatches::SPVersion"},
    {2, 2, 0, "os", FieldType::Object, "UpdatePatches::MediaOSInfo"},
    {3, 3, 0, "topLevelUpdates", FieldType::Object, "UpdatePatches::SetUpdateINI"},
    {4, 4, 0, "packages", FieldType::Object, "UpdatePatches::BSInfoV11"},
    {7, 7, 0, "updatePack", FieldType::Object, "UpdatePatches::UpdatePack"},
};
inline constexpr ClassDef kMediaSetClass{"UpdatePatches", "MediaSet",     23, 168,
                                         0x17297DFE,      kMediaSetFields};

inline constexpr FieldDef kCacheUpdateInfoFields[] = {
    {1, 1, 0, "operation", FieldType::Int32},
    {2, 2, 0, "CacheSetup", FieldType::ObjectList, "UpdatePatches::MediaSet"},
};
inline constexpr ClassDef kCacheUpdateInfoClass{"UpdatePatches", "CacheUpdateInfo",     23, 166,
                                                0x17B0CE19,      kCacheUpdateInfoFields};

inline constexpr FieldDef kCacheUpdateRequestFields[] = {
    {1, 1, 0, "cacheUpdateInfo", FieldType::ObjectList, "UpdatePatches::CacheUpdateInfo"},
};
inline constexpr ClassDef kCacheUpdateRequestClass{
    "UpdatePatches", "CacheUpdateRequest", 23, 171, 0x175B8D44, kCacheUpdateRequestFields};

// Written by hand, so a new class table does not join the list by itself. The list does not cover
// the whole tree: BinaryV11 belongs to kFilesFamily, and SPVersion and UpdatePack are defined
// elsewhere too.
inline constexpr const ClassDef* kCacheUpdateFamily[] = {
    &kPatchInformationClass, &kSetUpdateINIClass, &kPackageV11Class,      &kBSInfoV11Class,
    &kMediaOSInfoClass,      &kMediaSetClass,     &kCacheUpdateInfoClass, &kCacheUpdateRequestClass,
};
}  // namespace UpdatePatches::tables

namespace UpdatePatches {

// The INI facts of one update.
class PatchInformation : public CNMessageOf<tables::kPatchInformationClass> {
  public:
    using CNMessageOf::CNMessageOf;
    // Enumerator values must be constant expressions, so these lookups run while compiling. Each
    // text repeats a name from the table, and a renamed field has to be changed in both places.
    enum : int {
        kPatchName = FieldPosition(tables::kPatchInformationFields, "PatchName"),
        kUpdateNumber = FieldPosition(tables::kPatchInformationFields, "updateNumber"),
        kAliasName = FieldPosition(tables::kPatchInformationFields, "AliasName"),
        kSPText = FieldPosition(tables::kPatchInformationFields, "spText"),
        kPackages = FieldPosition(tables::kPatchInformationFields, "Packages"),
        kRebootPackages = FieldPosition(tables::kPatchInformationFields, "RebootPackages"),
        kSpaceReqd = FieldPosition(tables::kPatchInformationFields, "SpaceReqd"),
        kHasJar = FieldPosition(tables::kPatchInformationFields, "HasJar"),
        kFlags = FieldPosition(tables::kPatchInformationFields, "Flags"),
    };
};

// Wraps the PatchInformation records in one object, because topLevelUpdates in MediaSet is an
// object field and cannot hold the list directly.
class SetUpdateINI : public CNMessageOf<tables::kSetUpdateINIClass> {
  public:
    using CNMessageOf::CNMessageOf;
    enum : int {
        kPatchInformation = FieldPosition(tables::kSetUpdateINIFields, "patchInformation")
    };
};

// One package of a binary set, with its install-media binaries in a binary description.
class PackageV11 : public CNMessageOf<tables::kPackageV11Class> {
  public:
    using CNMessageOf::CNMessageOf;
    enum : int {
        kPackageId = FieldPosition(tables::kPackageV11Fields, "packageId"),
        // The entries are BinaryV11 messages, declared in UpdatePatchesFiles.h, which this header
        // does not include itself.
        kBinaries = FieldPosition(tables::kPackageV11Fields, "binaries")
    };
};

// One binary set: its name (the Unix operating-system name a client reports), id and packages.
class BSInfoV11 : public CNMessageOf<tables::kBSInfoV11Class> {
  public:
    using CNMessageOf::CNMessageOf;
    enum : int {
        kName = FieldPosition(tables::kBSInfoV11Fields, "name"),
        kPackages = FieldPosition(tables::kBSInfoV11Fields, "packages"),
        kBsId = FieldPosition(tables::kBSInfoV11Fields, "bsId")
    };
};

// The operating-system part of a media set.
class MediaOSInfo : public CNMessageOf<tables::kMediaOSInfoClass> {
  public:
    using CNMessageOf::CNMessageOf;
    enum : int { kOsId = FieldPosition(tables::kMediaOSInfoFields, "osId") };
};

// One side (service pack and operating system) of a cache with its updates, packages and pack.
class MediaSet : public CNMessageOf<tables::kMediaSetClass> {
  public:
    using CNMessageOf::CNMessageOf;
    enum : int {
        kSPVersion = FieldPosition(tables::kMediaSetFields, "spVersion"),
        kOS = FieldPosition(tables::kMediaSetFields, "os"),
        kTopLevelUpdates = FieldPosition(tables::kMediaSetFields, "topLevelUpdates"),
        // One BSInfoV11, not a list, despite the plural. The packages are a level deeper: this
        // field, then BSInfoV11::kPackages, then PackageV11::kBinaries for the files.
        kPackages = FieldPosition(tables::kMediaSetFields, "packages"),
        kUpdatePack = FieldPosition(tables::kMediaSetFields, "updatePack")
    };
};

// Operation 1 adds, 0 deletes the listed media sets.
class CacheUpdateInfo : public CNMessageOf<tables::kCacheUpdateInfoClass> {
  public:
    using CNMessageOf::CNMessageOf;
    enum : int {
        // Zero is a real order here, to delete, and not a neutral value, so a sender has to choose
        // the operation deliberately.
        kOperation = FieldPosition(tables::kCacheUpdateInfoFields, "operation"),
        kCacheSetup = FieldPosition(tables::kCacheUpdateInfoFields, "CacheSetup")
    };
};

// The root of the tree; no table here names it as a child. Because it holds a list and each
// CacheUpdateInfo has its own operation, one request can carry both additions and deletions.
class CacheUpdateRequest : public CNMessageOf<tables::kCacheUpdateRequestClass> {
  public:
    using CNMessageOf::CNMessageOf;
    enum : int {
        kCacheUpdateInfo = FieldPosition(tables::kCacheUpdateRequestFields, "cacheUpdateInfo")
    };
};

}  // namespace UpdatePatches
