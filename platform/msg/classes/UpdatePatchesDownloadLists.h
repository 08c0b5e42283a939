#pragma once
// Update messages (subsystem 23): the list files that the download engine fetches beside the
// downloads: the maintenance-release (CU) packs that exist per service pack, and the hotfixes
// released after a service pack. The pack file of one maintenance release is a
// CumulativeUpdatePack (UpdatePatchesInstallMaps.h).
#include "platform/msg/CNMessageBase.h"
#include "platform/msg/classes/UpdatePatchesVersions.h"

namespace UpdatePatches::tables {
using namespace platform::msg;

// The maintenance releases of one service pack.
inline constexpr FieldDef kAvailableCUEntryFields[] = {
    {1, 1, 0, "SPVersion", FieldType::Object, "UpdatePatches::SPVersion"},
    {2, 2, 0, "UpdatePack", FieldType::ObjectList, "UpdatePatches::UpdatePack"},
};
inline constexpr ClassDef kAvailableCUEntryClass{
    "UpdatePatches", "AvailableCUEntry", 23, 950, 0, kAvailableCUEntryFields};

inline constexpr FieldDef kAvailableCumulativeUpdatePacksFields[] = {
    {1, 1, 0, "AvailableCUs", FieldType::ObjectList, "UpdatePatches::AvailableCUEntry"},
};
inline constexpr ClassDef kAvailableCumulativeUpdatePacksClass{
    "UpdatePatches",
    "AvailableCumulativeUpdatePacks",
    23,
    185,
    0,
    kAvailableCumulativeUpdatePacksFields};

// One hotfix: its name (the file to fetch), transaction id, binary set, visibility level and
// checksum text.
inline constexpr FieldDef kHotfixListEntryFields[] = {
    {1, 1, 0, "name", FieldType::Text},         {2, 2, 0, "transactionId", FieldType::Int32},
    {3, 3, 0, "binarySetId", FieldType::Int32}, {4, 4, 0, "visibilityFlag", FieldType::Int32},
    {5, 5, 0, "checksum", FieldType::Text},
};
inline constexpr ClassDef kHotfixListEntryClass{
    "UpdatePatches", "HotfixListEntry", 23, 951, 0, kHotfixListEntryFields};

inline constexpr FieldDef kHotfixListFields[] = {
    {1, 1, 0, "Hotfix", FieldType::ObjectList, "UpdatePatches::HotfixListEntry"},
};
inline constexpr ClassDef kHotfixListClass{"UpdatePatches",  "HotfixList", 23, 45, 0,
                                           kHotfixListFields};

inline constexpr const ClassDef* kDownloadListsFamily[] = {
    &kAvailableCUEntryClass,
    &kAvailableCumulativeUpdatePacksClass,
    &kHotfixListEntryClass,
    &kHotfixListClass,
};
}  // namespace UpdatePatches::tables

namespace UpdatePatches {

class AvailableCUEntry : public CNMessageOf<tables::kAvailableCUEntryClass> {
  public:
    using CNMessageOf::CNMessageOf;
    enum : int {
        kSPVersion = FieldPosition(tables::kAvailableCUEntryFields, "SPVersion"),
        kUpdatePacks = FieldPosition(tables::kAvailableCUEntryFields, "UpdatePack")
    };
};

class AvailableCumulativeUpdatePacks
    : public CNMessageOf<tables::kAvailableCumulativeUpdatePacksClass> {
  public:
    using CNMessageOf::CNMessageOf;
    enum : int {
        kAvailableCUs = FieldPosition(tables::kAvailableCumulativeUpdatePacksFields, "AvailableCUs")
    };
};

class HotfixListEntry : public CNMessageOf<tables::kHotfixListEntryClass> {
  public:
    using CNMessageOf::CNMessageOf;
    enum : int {
        kName = FieldPosition(tables::kHotfixListEntryFields, "name"),
        kTransactionId = FieldPosition(tables::kHotfixListEntryFields, "transactionId"),
        kBinarySetId = FieldPosition(tables::kHotfixListEntryFields, "binarySetId"),
        kVisibilityFlag = FieldPosition(tables::kHotfixListEntryFields, "visibilityFlag"),
        kChecksum = FieldPosition(tables::kHotfixListEntryFields, "checksum")
    };
};

class HotfixList : public CNMessageOf<tables::kHotfixListClass> {
  public:
    using CNMessageOf::CNMessageOf;
    enum : int { kHotfixes = FieldPosition(tables::kHotfixListFields, "Hotfix") };
};

}  // namespace UpdatePatches
