/*
 * Describes the appliance messages as compile-time field tables and gives each one a thin class
 * whose constants find the fields in its table by name. Data nests from the outside in: a request
 * or reply holds objects or lists, and the tables name the classes of those inner parts as text. A
 * field table has to stand before the ClassDef that refers to it, and both before the class built
 * on them. The field's name ties table and class together, so a rename must change the table entry
 * and its FieldPosition lookup at the same time.
 */
#pragma once
// Update messages (subsystem 23): appliance operating systems, and the requests the central
// server sends a Unix appliance remote cache (its repository data, its appliance OS patch files,
// a registry operation on it).
#include "platform/msg/CNMessageBase.h"
#include "platform/msg/classes/UpdatePatchesCacheOp.h"
#include "platform/msg/classes/UpdatePatchesFiles.h"

namespace UpdatePatches::tables {
using namespace platform::msg;

// The type travels as a plain Int32 holding a QDApplianceMainOSType number, so the table does not
// limit it to 0 to 2. A reader has to allow for other values.
inline constexpr FieldDef kQDApplianceOSInfoFields[] = {
    {1, 1, 0, "name", FieldType::Text},
    {2, 2, 0, "type", FieldType::Int32},
};
inline constexpr ClassDef kQDApplianceOSInfoClass{
    "UpdatePatches", "QDApplianceOSInfo", 23, 188, 0, kQDApplianceOSInfoFields};

// Wraps the list in a message of its own so that other messages can carry it as one Object field.
// CacheOpReq and CacheSyncRsp do so under applianceOSList, and AkamaiDownloadResp does so twice,
// for the systems that succeeded and those that failed.
inline constexpr FieldDef kQDApplianceOSInfoListFields[] = {
    {1, 1, 0x78B87F, "osInfoList", FieldType::ObjectList, "UpdatePatches::QDApplianceOSInfo"},
};
inline constexpr ClassDef kQDApplianceOSInfoListClass{
    "UpdatePatches", "QDApplianceOSInfoList", 23, 191, 0x17E4CA6A, kQDApplianceOSInfoListFields};

inline constexpr FieldDef kQDApplianceUnixRepoDataPathFields[] = {
    {1, 1, 0, "platformInfoFile", FieldType::Text},
};
inline constexpr ClassDef kQDApplianceUnixRepoDataPathClass{
    "UpdatePatches", "QDApplianceUnixRepoDataPath", 23, 217, 0, kQDApplianceUnixRepoDataPathFields};

// The last field is spelled with an underscore, unlike its neighbours, and a lookup has to use
// exactly that spelling.
inline constexpr FieldDef kQDUnixPlatformOSFields[] = {
    {1, 1, 0, "name", FieldType::Text},
    {2, 2, 0, "version", FieldType::Text},
    {3, 3, 0, "arch", FieldType::Text},
    {4, 4, 0, "repodata_path", FieldType::Text},
};
inline constexpr ClassDef kQDUnixPlatformOSClass{
    "UpdatePatches", "QDUnixPlatformOS", 23, 218, 0, kQDUnixPlatformOSFields};

// The numbering goes from 1 to 3. The os field is a single Object, so a platform with two
// operating systems takes two QDUnixPlatform entries in the enclosing list.
inline constexpr FieldDef kQDUnixPlatformFields[] = {
    {1, 1, 0, "name", FieldType::Text},
    {3, 3, 0, "os", FieldType::Object, "UpdatePatches::QDUnixPlatformOS"},
};
inline constexpr ClassDef kQDUnixPlatformClass{"UpdatePatches",      "QDUnixPlatform", 23, 219, 0,
                                               kQDUnixPlatformFields};

inline constexpr FieldDef kQDApplianceUnixPlatformsFields[] = {
    {1, 1, 0, "platforms", FieldType::ObjectList, "UpdatePatches::QDUnixPlatform"},
};
inline constexpr ClassDef kQDApplianceUnixPlatformsClass{
    "UpdatePatches", "QDApplianceUnixPlatforms",     23, 216,
    0x174DDD5E,      kQDApplianceUnixPlatformsFields};

// The value data is Text whatever valueType says, so a numeric registry value has to be written as
// text by the sender and converted back by the receiver according to valueType.
inline constexpr FieldDef kRegKeyFields[] = {
    {1, 1, 0, "section", FieldType::Text},
    {2, 2, 0, "valueName", FieldType::Text},
    {3, 3, 0, "valueType", FieldType::Int32},
    {4, 4, 0, "valueData", FieldType::Text},
};
inline constexpr ClassDef kRegKeyClass{"UpdatePatches", "RegKey", 23, 186, 0, kRegKeyFields};

// The operation belongs to each entry and not to the whole message, so one PerformRegKeyOperation
// can mix different operations on different values.
inline constexpr FieldDef kRegKeyOperationFields[] = {
    {1, 1, 0, "regKey", FieldType::Object, "UpdatePatches::RegKey"},
    {2, 2, 0, "operation", FieldType::Int32},
};
inline constexpr ClassDef kRegKeyOperationClass{
    "UpdatePatches", "RegKeyOperation", 23, 187, 0, kRegKeyOperationFields};

// There is one errorCode and one errorStr for the whole list and no result field per operation, so
// a reply can name the entry that failed only within errorStr. Both error fields have the same
// numbers and constants as in CacheOpReq and GenericResponse.
inline constexpr FieldDef kPerformRegKeyOperationFields[] = {
    {1, 1, 0, "jobId", FieldType::UInt64},
    {2, 2, 0x9CB015, "errorCode", FieldType::Int32},
    {3, 3, 0xB7ECDF, "errorStr", FieldType::Text},
    {6, 6, 0, "regKeyOperations", FieldType::ObjectList, "UpdatePatches::RegKeyOperation"},
};
inline constexpr ClassDef kPerformRegKeyOperationClass{
    "UpdatePatches", "PerformRegKeyOperation", 23, 190, 0x17228EFB, kPerformRegKeyOperationFields};

inline constexpr FieldDef kQDApplianceUnixOSInfoFields[] = {
    {1, 1, 0, "osName", FieldType::Text},
    {3, 3, 0, "files", FieldType::ObjectList, "UpdatePatches::BinaryV11"},
};
inline constexpr ClassDef kQDApplianceUnixOSInfoClass{
    "UpdatePatches", "QDApplianceUnixOSInfo", 23, 195, 0, kQDApplianceUnixOSInfoFields};

// The single field is numbered 2, not 1. This is the Unix counterpart of QDApplianceOSPatches,
// which has another id (175 against 194) and other nested classes, so the two cannot stand in for
// each other.
inline constexpr FieldDef kUnixQDApplianceOSPatchesFields[] = {
    {2, 2, 0, "unixOSList", FieldType::ObjectList, "UpdatePatches::QDApplianceUnixOSInfo"},
};
inline constexpr ClassDef kUnixQDApplianceOSPatchesClass{
    "UpdatePatches", "UnixQDApplianceOSPatches", 23, 194, 0, kUnixQDApplianceOSPatchesFields};

// Both ends are described by the same class, RemClientInfo, so only the field name tells the
// central server (hv) from the remote cache (rc). Swapping the two would still fit the table. The
// job id is unsigned, so the -1 that AkamaiDownloadResp can carry for "no job" has no place here.
inline constexpr FieldDef kComputeQDApplianceUnixOSPatchesFields[] = {
    {1, 1, 0, "jobId", FieldType::UInt64},
    {2, 2, 0x9CB015, "errorCode", FieldType::Int32},
    {3, 3, 0xB7ECDF, "errorStr", FieldType::Text},
    {5, 5, 0, "hvClientInfo", FieldType::Object, "UpdatePatches::RemClientInfo"},
    {6, 6, 0, "rcClientInfo", FieldType::Object, "UpdatePatches::RemClientInfo"},
    {7, 7, 0, "QDApplianceUnixOSPatchFiles", FieldType::Object,
     "UpdatePatches::UnixQDApplianceOSPatches"},
};
inline constexpr ClassDef kComputeQDApplianceUnixOSPatchesClass{
    "UpdatePatches", "ComputeQDApplianceUnixOSPatches",     23, 193,
    0x17ECC2A7,      kComputeQDApplianceUnixOSPatchesFields};

// Gathers the definitions above for code that walks the family as a whole. A class added to this
// header has to be entered here too, or such a walk will not see it. The array takes its size from
// the list.
inline constexpr const ClassDef* kApplianceFamily[] = {
    &kQDApplianceOSInfoClass,
    &kQDApplianceOSInfoListClass,
    &kQDApplianceUnixRepoDataPathClass,
    &kQDUnixPlatformOSClass,
    &kQDUnixPlatformClass,
    &kQDApplianceUnixPlatformsClass,
    &kRegKeyClass,
    &kRegKeyOperationClass,
    &kPerformRegKeyOperationClass,
    &kQDApplianceUnixOSInfoClass,
    &kUnixQDApplianceOSPatchesClass,
    &kComputeQDApplianceUnixOSPatchesClass,
};
}  // namespace UpdatePatches::tables

namespace UpdatePatches {

// Main operating-system type of an appliance system.
enum QDApplianceMainOSType { QDAPPLIANCE_UNIX = 0, QDAPPLIANCE_MSSQL = 1, QDAPPLIANCE_WINDOWS = 2 };

// An appliance operating system (or SQL Server version): name and main type; either may be unset.
class QDApplianceOSInfo : public CNMessageOf<tables::kQDApplianceOSInfoClass> {
  public:
    using CNMessageOf::CNMessageOf;
    // Zero is a real type, QDAPPLIANCE_UNIX, so it cannot serve as a sign that kType is unset.
    // Code that needs the difference has to ask whether the field is set.
    enum : int {
        kName = FieldPosition(tables::kQDApplianceOSInfoFields, "name"),
        kType = FieldPosition(tables::kQDApplianceOSInfoFields, "type")
    };
};

// Appliance operating systems as one nested message; the entries are QDApplianceOSInfo objects,
// reached through kOSInfoList.
class QDApplianceOSInfoList : public CNMessageOf<tables::kQDApplianceOSInfoListClass> {
  public:
    using CNMessageOf::CNMessageOf;
    enum : int { kOSInfoList = FieldPosition(tables::kQDApplianceOSInfoListFields, "osInfoList") };
};

// The request for the repository-data paths that a Unix platform description leads to on a
// remote cache; the description file is named relative to the cache's appliance folder.
class QDApplianceUnixRepoDataPath : public CNMessageOf<tables::kQDApplianceUnixRepoDataPathClass> {
  public:
    using CNMessageOf::CNMessageOf;
    // The constant is worked out while compiling, because an enumerator needs a constant
    // initializer. Nothing is searched by name when a message is read.
    enum : int {
        kPlatformInfoFile =
            FieldPosition(tables::kQDApplianceUnixRepoDataPathFields, "platformInfoFile")
    };
};

// The operating-system section of a Unix platform: where its repository-data archive lies,
// relative to the cache's appliance folder.
class QDUnixPlatformOS : public CNMessageOf<tables::kQDUnixPlatformOSClass> {
  public:
    using CNMessageOf::CNMessageOf;
    enum : int {
        kName = FieldPosition(tables::kQDUnixPlatformOSFields, "name"),
        kVersion = FieldPosition(tables::kQDUnixPlatformOSFields, "version"),
        kArch = FieldPosition(tables::kQDUnixPlatformOSFields, "arch"),
        // The constant's spelling differs from the field's, so a search for the constant's name
        // does not lead to the table entry.
        kRepoDataPath = FieldPosition(tables::kQDUnixPlatformOSFields, "repodata_path"),
    };
};

// One platform of the reply. The path to its archive is reached in two steps: kOS gives the
// QDUnixPlatformOS object, and kRepoDataPath within that object gives the path.
class QDUnixPlatform : public CNMessageOf<tables::kQDUnixPlatformClass> {
  public:
    using CNMessageOf::CNMessageOf;
    enum : int {
        kName = FieldPosition(tables::kQDUnixPlatformFields, "name"),
        kOS = FieldPosition(tables::kQDUnixPlatformFields, "os"),
    };
};

// The Unix platforms a remote cache serves (the reply to QDApplianceUnixRepoDataPath).
class QDApplianceUnixPlatforms : public CNMessageOf<tables::kQDApplianceUnixPlatformsClass> {
  public:
    using CNMessageOf::CNMessageOf;
    enum : int { kPlatforms = FieldPosition(tables::kQDApplianceUnixPlatformsFields, "platforms") };
};

// A registry value on a remote machine: section, value name, value type, value data.
class RegKey : public CNMessageOf<tables::kRegKeyClass> {
  public:
    using CNMessageOf::CNMessageOf;
    enum : int {
        kSection = FieldPosition(tables::kRegKeyFields, "section"),
        kValueName = FieldPosition(tables::kRegKeyFields, "valueName"),
        kValueType = FieldPosition(tables::kRegKeyFields, "valueType"),
        kValueData = FieldPosition(tables::kRegKeyFields, "valueData"),
    };
};

// Pairs one registry value with the operation to carry out on it; PerformRegKeyOperation holds a
// list of these.
class RegKeyOperation : public CNMessageOf<tables::kRegKeyOperationClass> {
  public:
    using CNMessageOf::CNMessageOf;
    enum : int {
        kRegKey = FieldPosition(tables::kRegKeyOperationFields, "regKey"),
        kOperation = FieldPosition(tables::kRegKeyOperationFields, "operation"),
    };
};

// Registry operations on a remote machine (request and reply alike).
class PerformRegKeyOperation : public CNMessageOf<tables::kPerformRegKeyOperationClass> {
  public:
    using CNMessageOf::CNMessageOf;
    // As request and reply share this class, a sender fills the job id and the operations, while
    // the error fields have meaning once an answer comes back.
    enum : int {
        kJobId = FieldPosition(tables::kPerformRegKeyOperationFields, "jobId"),
        kErrorCode = FieldPosition(tables::kPerformRegKeyOperationFields, "errorCode"),
        kErrorStr = FieldPosition(tables::kPerformRegKeyOperationFields, "errorStr"),
        kRegKeyOperations =
            FieldPosition(tables::kPerformRegKeyOperationFields, "regKeyOperations"),
    };
};

// The patch files of one Unix appliance operating system; their paths are relative to the
// appliance folder of the cache that answered.
class QDApplianceUnixOSInfo : public CNMessageOf<tables::kQDApplianceUnixOSInfoClass> {
  public:
    using CNMessageOf::CNMessageOf;
    enum : int {
        kOSName = FieldPosition(tables::kQDApplianceUnixOSInfoFields, "osName"),
        kFiles = FieldPosition(tables::kQDApplianceUnixOSInfoFields, "files"),
    };
};

// Groups the patch files by operating system: each entry of kUnixOSList is a QDApplianceUnixOSInfo
// with its own name and file list.
class UnixQDApplianceOSPatches : public CNMessageOf<tables::kUnixQDApplianceOSPatchesClass> {
  public:
    using CNMessageOf::CNMessageOf;
    enum : int {
        kUnixOSList = FieldPosition(tables::kUnixQDApplianceOSPatchesFields, "unixOSList")
    };
};

// The Unix appliance OS patch files a remote cache needs (request and reply alike).
class ComputeQDApplianceUnixOSPatches
    : public CNMessageOf<tables::kComputeQDApplianceUnixOSPatchesClass> {
  public:
    using CNMessageOf::CNMessageOf;
    // These are unscoped enums, so a constant of another message converts to int and compiles here
    // as well. Use the constants only with the class that declares them.
    enum : int {
        kJobId = FieldPosition(tables::kComputeQDApplianceUnixOSPatchesFields, "jobId"),
        kErrorCode = FieldPosition(tables::kComputeQDApplianceUnixOSPatchesFields, "errorCode"),
        kErrorStr = FieldPosition(tables::kComputeQDApplianceUnixOSPatchesFields, "errorStr"),
        kHvClientInfo =
            FieldPosition(tables::kComputeQDApplianceUnixOSPatchesFields, "hvClientInfo"),
        kRcClientInfo =
            FieldPosition(tables::kComputeQDApplianceUnixOSPatchesFields, "rcClientInfo"),
        // Leads to the patch files in three steps: this object, its kUnixOSList, and kFiles of
        // each entry. The field name starts with capitals, unlike the others in its table, and the
        // lookup text has to keep them.
        kUnixOSPatchFiles = FieldPosition(tables::kComputeQDApplianceUnixOSPatchesFields,
                                          "QDApplianceUnixOSPatchFiles"),
    };
};

}  // namespace UpdatePatches
