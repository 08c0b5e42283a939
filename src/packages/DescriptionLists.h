// Short ways into the lists of a decoded description: each returns null when the document does
// not carry the list (an unset object or list counts as absent).
#pragma once

#include <vector>

#include "platform/msg/classes/UpdatePatchesPackages.h"

namespace packages {

using MessageList = std::vector<CNMessageBase>;

// The list held by the object field `objectPosition` of `message` at `listPosition`.
inline const MessageList* ListInObject(const CNMessageBase& message, int objectPosition,
                                       int listPosition) {
    const CNMessageBase* object = message.GetObject(objectPosition);
    return object == nullptr ? nullptr : object->GetObjectList(listPosition);
}

// UpdatePatches::PkgDetails entries of a package description.
inline const MessageList* PackageEntries(const UpdatePatches::PackageDetails& details) {
    return ListInObject(details, UpdatePatches::PackageDetails::kPackages,
                        UpdatePatches::PkgDetailsList::kPkgDetails);
}

// UpdatePatches::ProcInfo entries (Unix platforms) of a package description.
inline const MessageList* PlatformEntries(const UpdatePatches::PackageDetails& details) {
    return ListInObject(details, UpdatePatches::PackageDetails::kPlatforms,
                        UpdatePatches::ProcInfoList::kProcInfo);
}

// An integer field, or `fallback` when it is not set.
inline int64_t IntField(const CNMessageBase& message, int position, int64_t fallback = 0) {
    return message.GetIntOr(position, fallback);
}

}  // namespace packages
