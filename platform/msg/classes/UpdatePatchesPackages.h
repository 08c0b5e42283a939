#pragma once
// Update messages (subsystem 23): the install media's package descriptions ("WinPackages.xml",
// "pkg.xml") and binary descriptions ("BinaryInfo.xml"). The package description lists every
// package with its binary set, reboot flag and dependencies, the Unix platforms with their binary
// sets, the ThirdParty packages and (Unix) the root files of the media; the binary description
// lists per binary set the packages with their media files (UpdatePatches::BinaryV11).
#include "platform/msg/CNMessageBase.h"
#include "platform/msg/classes/UpdatePatchesCacheUpdate.h"
#include "platform/msg/classes/UpdatePatchesFiles.h"

namespace UpdatePatches::tables {
using namespace platform::msg;

inline constexpr FieldDef kPkgInfoFields[] = {
    {1, 1, 0, "packageId", FieldType::Int64},
    {2, 2, 0, "name", FieldType::Text},
    {3, 3, 0, "SkipDownload", FieldType::Int32},
};
inline constexpr ClassDef kPkgInfoClass{"UpdatePatches", "PkgInfo", 23, 909, 0, kPkgInfoFields};

inline constexpr FieldDef kPkgInfoListFields[] = {
    {1, 1, 0, "pkgInfo", FieldType::ObjectList, "UpdatePatches::PkgInfo"},
};
inline constexpr ClassDef kPkgInfoListClass{"UpdatePatches",   "PkgInfoList", 23, 910, 0,
                                            kPkgInfoListFields};

inline constexpr FieldDef kThirdPartyPkgIDFields[] = {
    {1, 1, 0, "packageId", FieldType::Int64},
};
inline constexpr ClassDef kThirdPartyPkgIDClass{
    "UpdatePatches", "ThirdPartyPkgID", 23, 911, 0, kThirdPartyPkgIDFields};

inline constexpr FieldDef kPkgDetailsFields[] = {
    {4, 4, 0, "rebootRequired", FieldType::Int32},
    {6, 6, 0, "bsId", FieldType::Int64},
    {7, 7, 0, "packageId", FieldType::Int64},
    {12, 12, 0, "dependencies", FieldType::ObjectList, "UpdatePatches::PackageV11"},
    {13, 13, 0, "thirdPartyDependencies", FieldType::ObjectList, "UpdatePatches::ThirdPartyPkgID"},
};
inline constexpr ClassDef kPkgDetailsClass{"UpdatePatches",  "PkgDetails", 23, 912, 0,
                                           kPkgDetailsFields};

inline constexpr FieldDef kPkgDetailsListFields[] = {
    {1, 1, 0, "pkgDetails", FieldType::ObjectList, "UpdatePatches::PkgDetails"},
};
inline constexpr ClassDef kPkgDetailsListClass{"UpdatePatches",      "PkgDetailsList", 23, 59, 0,
                                               kPkgDetailsListFields};

inline constexpr FieldDef kProcInfoFields[] = {
    {1, 1, 0, "name", FieldType::Text},
    {4, 10, 0, "binarySets", FieldType::ObjectList, "UpdatePatches::BSInfoV11"},
    {9, 9, 0, "bsId", FieldType::Int64},
};
inline constexpr ClassDef kProcInfoClass{"UpdatePatches", "ProcInfo", 23, 913, 0, kProcInfoFields};

inline constexpr FieldDef kProcInfoListFields[] = {
    {1, 1, 0, "procInfo", FieldType::ObjectList, "UpdatePatches::ProcInfo"},
};
inline constexpr ClassDef kProcInfoListClass{"UpdatePatches",    "ProcInfoList", 23, 104, 0,
                                             kProcInfoListFields};

inline constexpr FieldDef kThirdPartyPkgFields[] = {
    {1, 1, 0, "packageId", FieldType::Int64},
    {2, 2, 0, "dependencies", FieldType::ObjectList, "UpdatePatches::ThirdPartyPkgID"},
};
inline constexpr ClassDef kThirdPartyPkgClass{"UpdatePatches",     "ThirdPartyPkg", 23, 914, 0,
                                              kThirdPartyPkgFields};

inline constexpr FieldDef kThirdPartyPkgListFields[] = {
    {1, 1, 0, "thirdPartyPkg", FieldType::ObjectList, "UpdatePatches::ThirdPartyPkg"},
};
inline constexpr ClassDef kThirdPartyPkgListClass{
    "UpdatePatches", "ThirdPartyPkgList", 23, 915, 0, kThirdPartyPkgListFields};

inline constexpr FieldDef kStringValFields[] = {
    {1, 1, 0, "value", FieldType::Text},
    {2, 2, 0, "checksum", FieldType::Text},
};
inline constexpr ClassDef kStringValClass{"UpdatePatches", "StringVal", 23, 916, 0,
                                          kStringValFields};

inline constexpr FieldDef kRootFilesFields[] = {
    {1, 1, 0, "files", FieldType::ObjectList, "UpdatePatches::StringVal"},
    {2, 2, 0, "moreFiles", FieldType::ObjectList, "UpdatePatches::StringVal"},
};
inline constexpr ClassDef kRootFilesClass{"UpdatePatches", "RootFiles", 23, 917, 0,
                                          kRootFilesFields};

inline constexpr FieldDef kPackageDetailsFields[] = {
    {1, 1, 0, "Pkg", FieldType::Object, "UpdatePatches::PkgInfoList"},
    {2, 5, 0, "platforms", FieldType::Object, "UpdatePatches::ProcInfoList"},
    {4, 7, 0, "packages", FieldType::Object, "UpdatePatches::PkgDetailsList"},
    {5, 8, 0, "ThirdParty", FieldType::Object, "UpdatePatches::ThirdPartyPkgList"},
    {6, 9, 0, "rootFiles", FieldType::Object, "UpdatePatches::RootFiles"},
};
inline constexpr ClassDef kPackageDetailsClass{"UpdatePatches",      "PackageDetails", 23, 46, 0,
                                               kPackageDetailsFields};

inline constexpr FieldDef kBinaryInfoFields[] = {
    {1, 1, 0, "Binary_Info", FieldType::ObjectList, "UpdatePatches::BSInfoV11"},
};
inline constexpr ClassDef kBinaryInfoClass{"UpdatePatches",  "BinaryInfo", 23, 47, 0,
                                           kBinaryInfoFields};

inline constexpr const ClassDef* kPackagesFamily[] = {
    &kPkgInfoClass,           &kPkgInfoListClass, &kThirdPartyPkgIDClass, &kPkgDetailsClass,
    &kPkgDetailsListClass,    &kProcInfoClass,    &kProcInfoListClass,    &kThirdPartyPkgClass,
    &kThirdPartyPkgListClass, &kStringValClass,   &kRootFilesClass,       &kPackageDetailsClass,
    &kBinaryInfoClass,
};
}  // namespace UpdatePatches::tables

namespace UpdatePatches {

// One package of the "Pkg" section: id, name and whether it is left out of downloads.
class PkgInfo : public CNMessageOf<tables::kPkgInfoClass> {
  public:
    using CNMessageOf::CNMessageOf;
    enum : int {
        kPackageId = FieldPosition(tables::kPkgInfoFields, "packageId"),
        kName = FieldPosition(tables::kPkgInfoFields, "name"),
        kSkipDownload = FieldPosition(tables::kPkgInfoFields, "SkipDownload")
    };
};

class PkgInfoList : public CNMessageOf<tables::kPkgInfoListClass> {
  public:
    using CNMessageOf::CNMessageOf;
    enum : int { kPkgInfo = FieldPosition(tables::kPkgInfoListFields, "pkgInfo") };
};

// A ThirdParty package named as a dependency.
class ThirdPartyPkgID : public CNMessageOf<tables::kThirdPartyPkgIDClass> {
  public:
    using CNMessageOf::CNMessageOf;
    enum : int { kPackageId = FieldPosition(tables::kThirdPartyPkgIDFields, "packageId") };
};

// One package entry for one binary set: reboot flag, dependencies and ThirdParty dependencies.
class PkgDetails : public CNMessageOf<tables::kPkgDetailsClass> {
  public:
    using CNMessageOf::CNMessageOf;
    enum : int {
        kRebootRequired = FieldPosition(tables::kPkgDetailsFields, "rebootRequired"),
        kBsId = FieldPosition(tables::kPkgDetailsFields, "bsId"),
        kPackageId = FieldPosition(tables::kPkgDetailsFields, "packageId"),
        kDependencies = FieldPosition(tables::kPkgDetailsFields, "dependencies"),
        kThirdPartyDependencies =
            FieldPosition(tables::kPkgDetailsFields, "thirdPartyDependencies"),
    };
};

class PkgDetailsList : public CNMessageOf<tables::kPkgDetailsListClass> {
  public:
    using CNMessageOf::CNMessageOf;
    enum : int { kPkgDetails = FieldPosition(tables::kPkgDetailsListFields, "pkgDetails") };
};

// One Unix platform: its folder name, binary-set id and the binary sets it covers.
class ProcInfo : public CNMessageOf<tables::kProcInfoClass> {
  public:
    using CNMessageOf::CNMessageOf;
    enum : int {
        kName = FieldPosition(tables::kProcInfoFields, "name"),
        kBinarySets = FieldPosition(tables::kProcInfoFields, "binarySets"),
        kBsId = FieldPosition(tables::kProcInfoFields, "bsId")
    };
};

class ProcInfoList : public CNMessageOf<tables::kProcInfoListClass> {
  public:
    using CNMessageOf::CNMessageOf;
    enum : int { kProcInfo = FieldPosition(tables::kProcInfoListFields, "procInfo") };
};

class ThirdPartyPkg : public CNMessageOf<tables::kThirdPartyPkgClass> {
  public:
    using CNMessageOf::CNMessageOf;
    enum : int {
        kPackageId = FieldPosition(tables::kThirdPartyPkgFields, "packageId"),
        kDependencies = FieldPosition(tables::kThirdPartyPkgFields, "dependencies")
    };
};

class ThirdPartyPkgList : public CNMessageOf<tables::kThirdPartyPkgListClass> {
  public:
    using CNMessageOf::CNMessageOf;
    enum : int {
        kThirdPartyPkg = FieldPosition(tables::kThirdPartyPkgListFields, "thirdPartyPkg")
    };
};

// A file name relative to the media root, with its checksum text.
class StringVal : public CNMessageOf<tables::kStringValClass> {
  public:
    using CNMessageOf::CNMessageOf;
    enum : int {
        kValue = FieldPosition(tables::kStringValFields, "value"),
        kChecksum = FieldPosition(tables::kStringValFields, "checksum")
    };
};

// The root files of the Unix media, in two lists read one after the other.
class RootFiles : public CNMessageOf<tables::kRootFilesClass> {
  public:
    using CNMessageOf::CNMessageOf;
    enum : int {
        kFiles = FieldPosition(tables::kRootFilesFields, "files"),
        kMoreFiles = FieldPosition(tables::kRootFilesFields, "moreFiles")
    };
};

// A package description ("WinPackages.xml" or "pkg.xml").
class PackageDetails : public CNMessageOf<tables::kPackageDetailsClass> {
  public:
    using CNMessageOf::CNMessageOf;
    enum : int {
        kPkg = FieldPosition(tables::kPackageDetailsFields, "Pkg"),
        kPlatforms = FieldPosition(tables::kPackageDetailsFields, "platforms"),
        kPackages = FieldPosition(tables::kPackageDetailsFields, "packages"),
        kThirdParty = FieldPosition(tables::kPackageDetailsFields, "ThirdParty"),
        kRootFiles = FieldPosition(tables::kPackageDetailsFields, "rootFiles")
    };
};

// A binary description ("BinaryInfo.xml"): the binary sets with their packages' media files.
class BinaryInfo : public CNMessageOf<tables::kBinaryInfoClass> {
  public:
    using CNMessageOf::CNMessageOf;
    enum : int { kBinarySets = FieldPosition(tables::kBinaryInfoFields, "Binary_Info") };
};

}  // namespace UpdatePatches
