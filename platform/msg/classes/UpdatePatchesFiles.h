/*
 * Describes cache contents as a tree of messages: FilesForRel holds a list of FilesForOS, and each
 * of those sorts its files into service-pack, loose-update, installer and media lists. The first
 * three lists carry the small File entry, the media list the larger BinaryV11.
 * AdditionalSyncFilesList and ApplianceFilesInfo stand beside that tree as flat lists of File. The
 * tables fix names, numbers and types, and the classes after them take their field positions from
 * the tables by name.
 */
#pragma once
// Update messages (subsystem 23): the files that one release and operating system of a cache must
// hold or delete, carried in cache requests and replies.
#include "platform/msg/CNMessageBase.h"

namespace UpdatePatches::tables {
using namespace platform::msg;

// The third value goes with the field name: name and checksum carry the same ones in
// kBinaryV11Fields, although their numbers differ. For example, checksum has 2 and 5 here but 1
// and 1 there.
inline constexpr FieldDef kFileFields[] = {
    {1, 1, 0x24EEAB, "name", FieldType::Text},
    {2, 5, 0x754843, "checksum", FieldType::Text},
};
inline constexpr ClassDef kFileClass{"UpdatePatches", "File", 23, 83, 0x1721699C, kFileFields};

// Checksum comes before name, the reverse of File, and the first number skips 2 and 4. A position
// taken from File must therefore not be used on a BinaryV11, or the other way round.
inline constexpr FieldDef kBinaryV11Fields[] = {
    {1, 1, 0x754843, "checksum", FieldType::Text}, {3, 3, 0, "os", FieldType::Text},
    {5, 14, 0x24EEAB, "name", FieldType::Text},    {6, 16, 0, "size", FieldType::Int64},
    {7, 19, 0x909700, "path", FieldType::Text},
};
inline constexpr ClassDef kBinaryV11Class{"UpdatePatches", "BinaryV11",     23, 25,
                                          0x17F25135,      kBinaryV11Fields};

inline constexpr FieldDef kFilesForOSFields[] = {
    {1, 1, 0x252A1F, "osId", FieldType::Int32},
    {2, 2, 0x97756C, "packageIds", FieldType::Int32List},
    {3, 3, 0xC8E8A7, "binarySetIdList", FieldType::Int32List},
    {4, 4, 0x3A08E9, "spFiles", FieldType::ObjectList, "UpdatePatches::File"},
    {5, 5, 0x63D5D0, "looseUpdateFiles", FieldType::ObjectList, "UpdatePatches::File"},
    {6, 6, 0xB741BC, "installerFiles", FieldType::ObjectList, "UpdatePatches::File"},
    {7, 7, 0x0C8513, "mediaFiles", FieldType::ObjectList, "UpdatePatches::BinaryV11"},
};
inline constexpr ClassDef kFilesForOSClass{"UpdatePatches", "FilesForOS",     23, 26,
                                           0x1746AC56,      kFilesForOSFields};

// The service pack appears as an object (spVersion) and as a folder name, while hvSPLevel is a
// plain number. SPVersion is named by text only and is not defined in this header.
inline constexpr FieldDef kFilesForRelFields[] = {
    {1, 1, 0xB30F74, "relId", FieldType::Int32},
    {2, 2, 0x1917D3, "filesForOS", FieldType::ObjectList, "UpdatePatches::FilesForOS"},
    {3, 3, 0x2C6CAB, "spVersion", FieldType::Object, "UpdatePatches::SPVersion"},
    {4, 4, 0x847A56, "spFolderName", FieldType::Text},
    {5, 5, 0, "hvSPLevel", FieldType::Int32},
};
inline constexpr ClassDef kFilesForRelClass{"UpdatePatches", "FilesForRel",     23, 48,
                                            0x178EEC47,      kFilesForRelFields};

inline constexpr FieldDef kAdditionalSyncFilesListFields[] = {
    {1, 1, 0xB6C01E, "additionalSyncFiles", FieldType::ObjectList, "UpdatePatches::File"},
};
inline constexpr ClassDef kAdditionalSyncFilesListClass{
    "UpdatePatches", "AdditionalSyncFilesList",     23, 160,
    0x172B5653,      kAdditionalSyncFilesListFields};

inline constexpr FieldDef kApplianceFilesInfoFields[] = {
    {1, 1, 0x3A08E7, "applianceFiles", FieldType::ObjectList, "UpdatePatches::File"},
};
inline constexpr ClassDef kApplianceFilesInfoClass{
    "UpdatePatches", "ApplianceFilesInfo", 23, 177, 0x171E08B8, kApplianceFilesInfoFields};

// Holds pointers to inline constants, so an entry has the same address in every translation unit.
// A class added above has to be entered here by hand.
inline constexpr const ClassDef* kFilesFamily[] = {
    &kFileClass,
    &kBinaryV11Class,
    &kFilesForOSClass,
    &kFilesForRelClass,
    &kAdditionalSyncFilesListClass,
    &kApplianceFilesInfoClass,
};
}  // namespace UpdatePatches::tables

namespace UpdatePatches {

// One file of a cache: name (a path relative to its folder) and checksum text.
class File : public CNMessageOf<tables::kFileClass> {
  public:
    using CNMessageOf::CNMessageOf;
    enum : int {
        kName = FieldPosition(tables::kFileFields, "name"),
        kChecksum = FieldPosition(tables::kFileFields, "checksum")
    };
};

// One install-media file (release ids 16 and above), or one file the download engine fetches:
// its checksum text, operating-system id as text, name and path.
class BinaryV11 : public CNMessageOf<tables::kBinaryV11Class> {
  public:
    using CNMessageOf::CNMessageOf;
    enum : int {
        kChecksum = FieldPosition(tables::kBinaryV11Fields, "checksum"),
        // Text, whereas FilesForOS::kOsId is an Int32, so one of the two must be converted before
        // they are compared.
        kOSText = FieldPosition(tables::kBinaryV11Fields, "os"),
        kName = FieldPosition(tables::kBinaryV11Fields, "name"),
        // An Int64, so sizes above 2147483647, the largest 32-bit signed value, still fit. File
        // has no size field.
        kSize = FieldPosition(tables::kBinaryV11Fields, "size"),
        kPath = FieldPosition(tables::kBinaryV11Fields, "path")
    };
};

// The files of one operating system of a release.
class FilesForOS : public CNMessageOf<tables::kFilesForOSClass> {
  public:
    using CNMessageOf::CNMessageOf;
    enum : int {
        kOsId = FieldPosition(tables::kFilesForOSFields, "osId"),
        kPackageIds = FieldPosition(tables::kFilesForOSFields, "packageIds"),
        // The table calls this field binarySetIdList; only the enumerator is shortened. Its
        // elements are bare ids, not BinarySet objects.
        kBinarySetIds = FieldPosition(tables::kFilesForOSFields, "binarySetIdList"),
        kSPFiles = FieldPosition(tables::kFilesForOSFields, "spFiles"),
        kLooseUpdateFiles = FieldPosition(tables::kFilesForOSFields, "looseUpdateFiles"),
        kInstallerFiles = FieldPosition(tables::kFilesForOSFields, "installerFiles"),
        // Read the elements with the BinaryV11 enumerators; the three file lists before this one
        // hold File.
        kMediaFiles = FieldPosition(tables::kFilesForOSFields, "mediaFiles"),
    };
};

// The files of one release; position 5 marks the central server's own service-pack level.
class FilesForRel : public CNMessageOf<tables::kFilesForRelClass> {
  public:
    using CNMessageOf::CNMessageOf;
    enum : int {
        kRelId = FieldPosition(tables::kFilesForRelFields, "relId"),
        kFilesForOS = FieldPosition(tables::kFilesForRelFields, "filesForOS"),
        kSPVersion = FieldPosition(tables::kFilesForRelFields, "spVersion"),
        kSPFolderName = FieldPosition(tables::kFilesForRelFields, "spFolderName"),
        // Belongs to the release as a whole, next to the list of operating systems, and is not
        // repeated in FilesForOS.
        kHVSPLevel = FieldPosition(tables::kFilesForRelFields, "hvSPLevel")
    };
};

// Has the same shape as ApplianceFilesInfo, one list of File, but its own class number, 160
// against 177, so the two remain distinct messages.
class AdditionalSyncFilesList : public CNMessageOf<tables::kAdditionalSyncFilesListClass> {
  public:
    using CNMessageOf::CNMessageOf;
    enum : int {
        kFiles = FieldPosition(tables::kAdditionalSyncFilesListFields, "additionalSyncFiles")
    };
};

// Its list is flat: the entries carry no release or operating system, unlike those reached through
// FilesForRel and FilesForOS.
class ApplianceFilesInfo : public CNMessageOf<tables::kApplianceFilesInfoClass> {
  public:
    using CNMessageOf::CNMessageOf;
    enum : int { kFiles = FieldPosition(tables::kApplianceFilesInfoFields, "applianceFiles") };
};

}  // namespace UpdatePatches
