/*
 * Describes six nested messages as compile-time tables and gives each one a class whose
 * enumerators name its fields. The nesting runs from InstalledVerOs through InstalledVersions to
 * one FullVersion and a list of OSInfo, and a FullVersion holds one SPVersion and one UpdatePack.
 * Each message is built in an order that has to stay: the field table, then the ClassDef that
 * refers to it, then the CNMessageOf class made from that definition. The tables point to nested
 * classes by name string, so no C++ declaration of the nested class has to come first.
 */
#pragma once
// Update messages (subsystem 23): service-pack, update-pack and full versions, and the installed
// versions of a domain or a remote cache.
#include "platform/msg/CNMessageBase.h"

namespace UpdatePatches::tables {
using namespace platform::msg;

// The name strings are the keys by which the enumerators of SPVersion find their fields, so a
// rename here has to be made there as well. RelId is the one name here that starts with a capital,
// and both places spell it that way.
inline constexpr FieldDef kSPVersionFields[] = {
    {1, 1, 0x6AC599, "spNumber", FieldType::Int32},
    {2, 2, 0x6E7795, "spMinor", FieldType::Int32},
    {3, 3, 0xF81276, "revisionId", FieldType::Int32},
    {4, 4, 0x56CC79, "transactionId", FieldType::Int32},
    {5, 5, 0, "release", FieldType::Int32},
    {6, 6, 0xC96B62, "RelId", FieldType::Int32},
    {7, 7, 0, "build", FieldType::Int32},
    {8, 8, 0, "friendlyName", FieldType::Text},
};
inline constexpr ClassDef kSPVersionClass{"UpdatePatches", "SPVersion",     23, 152,
                                          0x17BBB7BB,      kSPVersionFields};

// Both update lists have the class SetUpdateINI, so only the field an object sits in tells
// listedUpdates from packUpdates.
inline constexpr FieldDef kUpdatePackFields[] = {
    {1, 1, 0, "packNumber", FieldType::Int32},
    {2, 2, 0, "transactionId", FieldType::Int32},
    {3, 3, 0, "listedUpdates", FieldType::Object, "UpdatePatches::SetUpdateINI"},
    {4, 4, 0, "packUpdates", FieldType::Object, "UpdatePatches::SetUpdateINI"},
    {5, 5, 0, "name", FieldType::Text},
};
inline constexpr ClassDef kUpdatePackClass{"UpdatePatches", "UpdatePack",     23, 180,
                                           0x172C5EA2,      kUpdatePackFields};

inline constexpr FieldDef kFullVersionFields[] = {
    {1, 1, 0, "SPVersion", FieldType::Object, "UpdatePatches::SPVersion"},
    {2, 2, 0, "CumulativeUpdatePackVersion", FieldType::Object, "UpdatePatches::UpdatePack"},
};
inline constexpr ClassDef kFullVersionClass{"UpdatePatches",   "FullVersion", 23, 181, 0,
                                            kFullVersionFields};

inline constexpr FieldDef kOSInfoFields[] = {
    {1, 1, 0, "osId", FieldType::Int32},
};
inline constexpr ClassDef kOSInfoClass{"UpdatePatches", "OSInfo", 23, 901, 0, kOSInfoFields};

// The version is a single object while the systems are a list, so one entry can carry several
// systems that share the same version without repeating it.
inline constexpr FieldDef kInstalledVersionsFields[] = {
    {1, 1, 0, "fullVersion", FieldType::Object, "UpdatePatches::FullVersion"},
    {2, 2, 0, "osInfo", FieldType::ObjectList, "UpdatePatches::OSInfo"},
};
inline constexpr ClassDef kInstalledVersionsClass{
    "UpdatePatches", "InstalledVersions", 23, 900, 0, kInstalledVersionsFields};

inline constexpr FieldDef kInstalledVerOsFields[] = {
    {1, 1, 0, "installedVersions", FieldType::ObjectList, "UpdatePatches::InstalledVersions"},
};
inline constexpr ClassDef kInstalledVerOsClass{"UpdatePatches",      "InstalledVerOs", 23, 206, 0,
                                               kInstalledVerOsFields};

// Holds the addresses of the six definitions above, with nested classes ahead of the classes that
// contain them. A definition added to this header is not part of the family until it is entered
// here.
inline constexpr const ClassDef* kVersionsFamily[] = {
    &kSPVersionClass, &kUpdatePackClass,        &kFullVersionClass,
    &kOSInfoClass,    &kInstalledVersionsClass, &kInstalledVerOsClass,
};
}  // namespace UpdatePatches::tables

namespace UpdatePatches {

// A service-pack (feature-release) version.
class SPVersion : public CNMessageOf<tables::kSPVersionClass> {
  public:
    using CNMessageOf::CNMessageOf;
    // Enumerator values have to be constants, so these lookups by name run at compile time and
    // cost nothing when a field is read or set.
    enum : int {
        kSPNumber = FieldPosition(tables::kSPVersionFields, "spNumber"),
        kSPMinor = FieldPosition(tables::kSPVersionFields, "spMinor"),
        kRevisionId = FieldPosition(tables::kSPVersionFields, "revisionId"),
        kTransactionId = FieldPosition(tables::kSPVersionFields, "transactionId"),
        kRelease = FieldPosition(tables::kSPVersionFields, "release"),
        kRelId = FieldPosition(tables::kSPVersionFields, "RelId"),
        kBuild = FieldPosition(tables::kSPVersionFields, "build"),
        kFriendlyName = FieldPosition(tables::kSPVersionFields, "friendlyName"),
    };
};

// A cumulative update pack: number, transaction id, name and its update lists.
class UpdatePack : public CNMessageOf<tables::kUpdatePackClass> {
  public:
    using CNMessageOf::CNMessageOf;
    // Field constants belong to their own class: transactionId is the second entry of this table
    // but the fourth of SPVersion's, so kTransactionId of one class must not be used on a message
    // of the other.
    enum : int {
        kPackNumber = FieldPosition(tables::kUpdatePackFields, "packNumber"),
        kTransactionId = FieldPosition(tables::kUpdatePackFields, "transactionId"),
        kListedUpdates = FieldPosition(tables::kUpdatePackFields, "listedUpdates"),
        kPackUpdates = FieldPosition(tables::kUpdatePackFields, "packUpdates"),
        kName = FieldPosition(tables::kUpdatePackFields, "name")
    };
};

// A full version: the service-pack part and the cumulative-update-pack part.
class FullVersion : public CNMessageOf<tables::kFullVersionClass> {
  public:
    using CNMessageOf::CNMessageOf;
    // kSPVersion is the position of the field named "SPVersion" in this message; the fields inside
    // that object are reached with the constants of the class SPVersion.
    enum : int {
        kSPVersion = FieldPosition(tables::kFullVersionFields, "SPVersion"),
        kCumulativeUpdatePackVersion =
            FieldPosition(tables::kFullVersionFields, "CumulativeUpdatePackVersion")
    };
};

class OSInfo : public CNMessageOf<tables::kOSInfoClass> {
  public:
    using CNMessageOf::CNMessageOf;
    enum : int { kOsId = FieldPosition(tables::kOSInfoFields, "osId") };
};

// One installed release: its full version and the operating systems installed at it.
class InstalledVersions : public CNMessageOf<tables::kInstalledVersionsClass> {
  public:
    using CNMessageOf::CNMessageOf;
    enum : int {
        kFullVersion = FieldPosition(tables::kInstalledVersionsFields, "fullVersion"),
        kOSInfo = FieldPosition(tables::kInstalledVersionsFields, "osInfo")
    };
};

// Top of the nesting: an osId is reached through kInstalledVersions, then kOSInfo, then kOsId. For
// example, two releases, the first on three systems and the second on one, make two
// InstalledVersions entries with three and one OSInfo entries.
class InstalledVerOs : public CNMessageOf<tables::kInstalledVerOsClass> {
  public:
    using CNMessageOf::CNMessageOf;
    enum : int {
        kInstalledVersions = FieldPosition(tables::kInstalledVerOsFields, "installedVersions")
    };
};

}  // namespace UpdatePatches
