// Membership tests over the lists the shared records carry, and the cleanup of owned lists.
#pragma once

#include <list>
#include <string>
#include <vector>

#include "platform/base/Export.h"
#include "src/shared/records/AppInfo.h"
#include "src/shared/records/PInfo.h"

// Whether an element equals the name without regard to case (null elements never match).
UPD_EXPORT bool FindInList(const char* name, const std::list<char*>& names);
UPD_EXPORT bool FindInList(const char* name, const std::list<const char*>& names);
// Whether a record with a name equals the name without regard to case.
UPD_EXPORT bool FindInList(const char* name, const std::list<PInfo*>& records);
UPD_EXPORT bool FindInList(const char* name, const std::vector<PInfo*>& records);
UPD_EXPORT bool FindInList(int value, const std::list<int>& values);
UPD_EXPORT bool FindInList(int value, const std::vector<int>& values);
// The first record whose id equals `id`; true and the record in `found` when there is one.
UPD_EXPORT bool FindInList(int id, const std::list<AppInfo*>& apps, AppInfo*& found);
// Whether a token of `text` (GetTokens) equals an element exactly.
UPD_EXPORT bool FindInList(const std::string& text, const std::list<std::string>& names);
UPD_EXPORT bool FindInList(const std::string& text, const std::vector<std::string>& names);

// Frees the name of every record and sets it to null; the records stay in the list.
UPD_EXPORT void FreeElementsInList(std::list<PInfo*>& records);
UPD_EXPORT void FreeElementsInList(std::vector<PInfo*>& records);
// Frees the package names of every record, then the record itself, and empties the list. The
// package records themselves belong to whoever made them.
UPD_EXPORT void FreeElementsInList(std::list<AppInfo*>& apps);
