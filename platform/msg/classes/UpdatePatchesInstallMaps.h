/*
 * Describes what an update installs as nested messages: a ServicePack or CumulativeUpdatePack
 * lists SingleUpdate entries, and each of these leads through BinarySet and Package to the Binary
 * records. Configuration files hang beside the binaries, in a wrapper object at the level they
 * belong to. A second, separate tree, PackagesAtCache, lists package folders per operating-system
 * family, and PackageDesc and InstallFiles stand alone. The header for File is included because
 * the wrappers and InstallFiles list that type. Child types are named by text in the tables, and
 * the classes find their field positions there by name.
 */
#pragma once
// Update messages (subsystem 23): the install maps of a cache's units (service packs, loose
// updates, cumulative update packs, installer files) with their binaries by binary set and
// package, the package list of a client, and the package folders of a cache's install media.
#include "platform/msg/CNMessageBase.h"
#include "platform/msg/classes/UpdatePatchesFiles.h"

namespace UpdatePatches::tables {
using namespace platform::msg;

// One binary of an update: checksum text, path relative to the update's folder, kind ("Stub" for
// a stubbed binary).
inline constexpr FieldDef kBinaryFields[] = {
    {2, 5, 0x754843, "checksum", FieldType::Text},
    {3, 9, 0x909700, "path", FieldType::Text},
    {4, 13, 0, "kind", FieldType::Text},
};
inline constexpr ClassDef kBinaryClass{"UpdatePatches", "Binary",     23, 930,
                                       0x179AF821,      kBinaryFields};

// The list holds Binary, the short record with checksum, path and kind. PackageV11 has a
// like-named list, but of BinaryV11, so the two package types cannot share code that reads entries
// by position.
inline constexpr FieldDef kPackageFields[] = {
    {1, 1, 0, "id", FieldType::Int32},
    {2, 2, 0, "binaries", FieldType::ObjectList, "UpdatePatches::Binary"},
};
inline constexpr ClassDef kPackageClass{"UpdatePatches", "Package",     23, 931,
                                        0x171DCC26,      kPackageFields};

inline constexpr FieldDef kBinarySetFields[] = {
    {1, 1, 0, "id", FieldType::Int32},
    {2, 2, 0, "name", FieldType::Text},
    {3, 6, 0, "packages", FieldType::ObjectList, "UpdatePatches::Package"},
};
inline constexpr ClassDef kBinarySetClass{"UpdatePatches", "BinarySet",     23, 932,
                                          0x17F24C81,      kBinarySetFields};

// This wrapper, UpdatePackConfigFiles and ServicePackConfigFiles have the same single field but
// separate class numbers, 7, 183 and 933. A parent's configFiles field names exactly one of them,
// so a file list has to be put in the kind that its parent expects.
inline constexpr FieldDef kUpdateConfigFilesFields[] = {
    {1, 1, 0, "files", FieldType::ObjectList, "UpdatePatches::File"},
};
inline constexpr ClassDef kUpdateConfigFilesClass{
    "UpdatePatches", "UpdateConfigFiles", 23, 7, 0, kUpdateConfigFilesFields};

// The second number leaves room after the name: name has 1, configFiles 5 and binarySets 6, while
// the first number simply counts 1, 2, 3.
inline constexpr FieldDef kSingleUpdateFields[] = {
    {1, 1, 0, "name", FieldType::Text},
    {2, 5, 0, "configFiles", FieldType::Object, "UpdatePatches::UpdateConfigFiles"},
    {3, 6, 0, "binarySets", FieldType::ObjectList, "UpdatePatches::BinarySet"},
};
inline constexpr ClassDef kSingleUpdateClass{"UpdatePatches", "SingleUpdate",     23, 82,
                                             0x17B6A751,      kSingleUpdateFields};

inline constexpr FieldDef kUpdatePackConfigFilesFields[] = {
    {1, 1, 0, "files", FieldType::ObjectList, "UpdatePatches::File"},
};
inline constexpr ClassDef kUpdatePackConfigFilesClass{
    "UpdatePatches", "UpdatePackConfigFiles", 23, 183, 0, kUpdatePackConfigFilesFields};

// Uses the same numbers as kSingleUpdateFields, but the last field differs: 3 and 6 is a list of
// updates here and a list of binary sets there. A mix-up of the two classes would thus not show in
// the numbers, only in the child type.
inline constexpr FieldDef kCumulativeUpdatePackFields[] = {
    {1, 1, 0, "name", FieldType::Text},
    {2, 5, 0, "configFiles", FieldType::Object, "UpdatePatches::UpdatePackConfigFiles"},
    {3, 6, 0, "updates", FieldType::ObjectList, "UpdatePatches::SingleUpdate"},
};
inline constexpr ClassDef kCumulativeUpdatePackClass{
    "UpdatePatches", "CumulativeUpdatePack", 23, 182, 0, kCumulativeUpdatePackFields};

inline constexpr FieldDef kServicePackConfigFilesFields[] = {
    {1, 1, 0, "files", FieldType::ObjectList, "UpdatePatches::File"},
};
inline constexpr ClassDef kServicePackConfigFilesClass{
    "UpdatePatches", "ServicePackConfigFiles", 23, 933, 0, kServicePackConfigFilesFields};

// Has no name field, and the numbering starts at 2. The updates field has 3 and 3 here but 3 and 6
// in the cumulative pack, so the two tables are not interchangeable.
inline constexpr FieldDef kServicePackFields[] = {
    {2, 2, 0, "configFiles", FieldType::Object, "UpdatePatches::ServicePackConfigFiles"},
    {3, 3, 0, "updates", FieldType::ObjectList, "UpdatePatches::SingleUpdate"},
};
inline constexpr ClassDef kServicePackClass{"UpdatePatches",   "ServicePack", 23, 28, 0,
                                            kServicePackFields};

inline constexpr FieldDef kInstallFilesFields[] = {
    {1, 1, 0, "files", FieldType::ObjectList, "UpdatePatches::File"},
};
inline constexpr ClassDef kInstallFilesClass{"UpdatePatches",    "InstallFiles", 23, 43, 0,
                                             kInstallFilesFields};

inline constexpr FieldDef kPackageDescFields[] = {
    {1, 1, 0, "name", FieldType::Text},
    {2, 2, 0, "packageId", FieldType::Int32},
};
inline constexpr ClassDef kPackageDescClass{"UpdatePatches",   "PackageDesc", 23, 39, 0,
                                            kPackageDescFields};

// The numbering starts at 7 and 10, not at 1, so the row index says nothing about a field's
// numbers. The name is row 0 with numbers 7 and 10, and buildTime is row 1 with 8 and 14.
inline constexpr FieldDef kPackageInfoFields[] = {
    {7, 10, 0, "name", FieldType::Text},
    {8, 14, 0, "buildTime", FieldType::Int64},
};
inline constexpr ClassDef kPackageInfoClass{"UpdatePatches", "PackageInfo",     23, 50,
                                            0x179221F4,      kPackageInfoFields};

inline constexpr FieldDef kPackagesForOSFields[] = {
    {1, 1, 0, "packages", FieldType::ObjectList, "UpdatePatches::PackageInfo"},
    {2, 2, 0, "osType", FieldType::Int32},
};
inline constexpr ClassDef kPackagesForOSClass{"UpdatePatches", "PackagesForOS",     23, 108,
                                              0x170D7F60,      kPackagesForOSFields};

inline constexpr FieldDef kPackagesAtCacheFields[] = {
    {1, 1, 0, "packagesForOS", FieldType::ObjectList, "UpdatePatches::PackagesForOS"},
};
inline constexpr ClassDef kPackagesAtCacheClass{"UpdatePatches", "PackagesAtCache",     23, 15,
                                                0x17266142,      kPackagesAtCacheFields};

// The order puts a class after the classes of this list that it names as children, for example
// Binary, Package, BinarySet, SingleUpdate. File is not listed here; it belongs to kFilesFamily,
// so this list alone does not describe the whole tree.
inline constexpr const ClassDef* kInstallMapsFamily[] = {
    &kBinaryClass,
    &kPackageClass,
    &kBinarySetClass,
    &kUpdateConfigFilesClass,
    &kSingleUpdateClass,
    &kUpdatePackConfigFilesClass,
    &kCumulativeUpdatePackClass,
    &kServicePackConfigFilesClass,
    &kServicePackClass,
    &kInstallFilesClass,
    &kPackageDescClass,
    &kPackageInfoClass,
    &kPackagesForOSClass,
    &kPackagesAtCacheClass,
};
}  // namespace UpdatePatches::tables

namespace UpdatePatches {

// Carries neither a name nor a size, so the path is what tells the binaries of a package apart.
class Binary : public CNMessageOf<tables::kBinaryClass> {
  public:
    using CNMessageOf::CNMessageOf;
    enum : int {
        kChecksum = FieldPosition(tables::kBinaryFields, "checksum"),
        // The folder that this path is relative to is not stored in the record. Code that walks
        // down from a SingleUpdate has to keep hold of that update to build a full path.
        kPath = FieldPosition(tables::kBinaryFields, "path"),
        kKind = FieldPosition(tables::kBinaryFields, "kind")
    };
};

// Identified by number only; there is no name field. PackageDesc has both a name and an id, and
// PackageInfo has a name but no id.
class Package : public CNMessageOf<tables::kPackageClass> {
  public:
    using CNMessageOf::CNMessageOf;
    enum : int {
        kId = FieldPosition(tables::kPackageFields, "id"),
        kBinaries = FieldPosition(tables::kPackageFields, "binaries")
    };
};

// The middle level of an install map. To reach a file, go from SingleUpdate::kBinarySets to a set,
// through kPackages to a package, and through Package::kBinaries to the record with checksum and
// path.
class BinarySet : public CNMessageOf<tables::kBinarySetClass> {
  public:
    using CNMessageOf::CNMessageOf;
    enum : int {
        kId = FieldPosition(tables::kBinarySetFields, "id"),
        kName = FieldPosition(tables::kBinarySetFields, "name"),
        kPackages = FieldPosition(tables::kBinarySetFields, "packages")
    };
};

// The configuration files of an update (field 1: list of File); the pack's and the service
// pack's own kinds have the same shape.
class UpdateConfigFiles : public CNMessageOf<tables::kUpdateConfigFilesClass> {
  public:
    using CNMessageOf::CNMessageOf;
    enum : int { kFiles = FieldPosition(tables::kUpdateConfigFilesFields, "files") };
};
// Holds the files that belong to the pack itself; each update in the pack has its own
// UpdateConfigFiles as well, so collecting all of them means reading both levels.
class UpdatePackConfigFiles : public CNMessageOf<tables::kUpdatePackConfigFilesClass> {
  public:
    using CNMessageOf::CNMessageOf;
    enum : int { kFiles = FieldPosition(tables::kUpdatePackConfigFilesFields, "files") };
};
// Sits at the level of the service pack, while the updates in it keep their own UpdateConfigFiles.
class ServicePackConfigFiles : public CNMessageOf<tables::kServicePackConfigFilesClass> {
  public:
    using CNMessageOf::CNMessageOf;
    enum : int { kFiles = FieldPosition(tables::kServicePackConfigFilesFields, "files") };
};

// The install map of a loose update or of an update inside a service pack or pack.
class SingleUpdate : public CNMessageOf<tables::kSingleUpdateClass> {
  public:
    using CNMessageOf::CNMessageOf;
    enum : int {
        kName = FieldPosition(tables::kSingleUpdateFields, "name"),
        // A single wrapper object, not a list: the files are one step further, under
        // UpdateConfigFiles::kFiles.
        kConfigFiles = FieldPosition(tables::kSingleUpdateFields, "configFiles"),
        kBinarySets = FieldPosition(tables::kSingleUpdateFields, "binarySets")
    };
};

// Differs from ServicePack in having a name of its own. Its updates are ordinary SingleUpdate
// messages, so code that walks one update serves packs, service packs and loose updates alike.
class CumulativeUpdatePack : public CNMessageOf<tables::kCumulativeUpdatePackClass> {
  public:
    using CNMessageOf::CNMessageOf;
    enum : int {
        kName = FieldPosition(tables::kCumulativeUpdatePackFields, "name"),
        kConfigFiles = FieldPosition(tables::kCumulativeUpdatePackFields, "configFiles"),
        kUpdates = FieldPosition(tables::kCumulativeUpdatePackFields, "updates")
    };
};

// With no name field, the message cannot say which service pack it describes; the reader has to
// know that from where the message came.
class ServicePack : public CNMessageOf<tables::kServicePackClass> {
  public:
    using CNMessageOf::CNMessageOf;
    enum : int {
        kConfigFiles = FieldPosition(tables::kServicePackFields, "configFiles"),
        kUpdates = FieldPosition(tables::kServicePackFields, "updates")
    };
};

// Has the shape of the configuration wrappers, but no table here uses it as a child, so it is a
// message of its own.
class InstallFiles : public CNMessageOf<tables::kInstallFilesClass> {
  public:
    using CNMessageOf::CNMessageOf;
    enum : int { kFiles = FieldPosition(tables::kInstallFilesFields, "files") };
};

// One package installed on a client.
class PackageDesc : public CNMessageOf<tables::kPackageDescClass> {
  public:
    using CNMessageOf::CNMessageOf;
    // Unlike in PackageInfo, the numeric id travels with the name, and there is no build time.
    enum : int {
        kName = FieldPosition(tables::kPackageDescFields, "name"),
        kPackageId = FieldPosition(tables::kPackageDescFields, "packageId")
    };
};

// One package folder of a cache's install media and its build time (seconds, 0 unknown).
class PackageInfo : public CNMessageOf<tables::kPackageInfoClass> {
  public:
    using CNMessageOf::CNMessageOf;
    enum : int {
        kName = FieldPosition(tables::kPackageInfoFields, "name"),
        // Since 0 stands for unknown, test for it before comparing ages; otherwise such a folder
        // would look older than any with a known time.
        kBuildTime = FieldPosition(tables::kPackageInfoFields, "buildTime")
    };
};

// The package folders of one family (1 Windows, 2 Unix).
class PackagesForOS : public CNMessageOf<tables::kPackagesForOSClass> {
  public:
    using CNMessageOf::CNMessageOf;
    enum : int {
        kPackages = FieldPosition(tables::kPackagesForOSFields, "packages"),
        // A family number, not an operating-system id: 1 or 2 here must not be compared with the
        // osId in FilesForOS.
        kOsType = FieldPosition(tables::kPackagesForOSFields, "osType")
    };
};

// The root of the folder tree. A package folder is reached through this list and then
// PackagesForOS::kPackages, and its family is known only from the PackagesForOS that holds it, as
// PackageInfo does not repeat it.
class PackagesAtCache : public CNMessageOf<tables::kPackagesAtCacheClass> {
  public:
    using CNMessageOf::CNMessageOf;
    enum : int { kPackagesForOS = FieldPosition(tables::kPackagesAtCacheFields, "packagesForOS") };
};

}  // namespace UpdatePatches
