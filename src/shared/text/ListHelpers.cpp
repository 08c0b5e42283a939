/*
 * Searches lists from front to back and frees what their records own. The overloads for names,
 * records and tokens forward to shared templates, so lists and vectors behave alike: C-string
 * names are compared without regard to case, tokens of a text exactly. The freeing overloads
 * release the name strings in place, and the one for application records also deletes those
 * records.
 */
#include "src/shared/text/ListHelpers.h"

#include <strings.h>

#include <algorithm>
#include <cstdlib>

#include "src/shared/text/StringHelpers.h"

namespace {

bool SameNameNoCase(const char* a, const char* b) {
    // A null is no match, not even for another null, and strcasecmp must not be given one.
    return a != nullptr && b != nullptr && strcasecmp(a, b) == 0;
}

template <typename Names>
bool FindNameNoCase(const char* name, const Names& names) {
    return std::any_of(names.begin(), names.end(),
                       [&](const char* element) { return SameNameNoCase(name, element); });
}

template <typename Records>
bool FindRecordName(const char* name, const Records& records) {
    return std::any_of(records.begin(), records.end(), [&](const PInfo* record) {
        return record != nullptr && SameNameNoCase(name, record->name);
    });
}

template <typename Names>
bool FindAnyToken(const std::string& text, const Names& names) {
    // One matching token is enough. An empty text has no tokens and so is never found, and an
    // element that itself contains a delimiter, such as a blank or comma, cannot match.
    std::vector<std::string> tokens;
    GetTokens(text, tokens);
    return std::any_of(tokens.begin(), tokens.end(), [&](const std::string& token) {
        return std::find(names.begin(), names.end(), token) != names.end();
    });
}

template <typename Records>
void FreeNames(Records& records) {
    for (PInfo* record : records) {
        if (record != nullptr && record->name != nullptr) {
            // The name must have been allocated with malloc or its kin. Setting it to null lets a
            // second pass over the same record skip it.
            std::free(record->name);
            record->name = nullptr;
        }
    }
}

}  // namespace

bool FindInList(const char* name, const std::list<char*>& names) {
    return FindNameNoCase(name, names);
}

bool FindInList(const char* name, const std::list<const char*>& names) {
    return FindNameNoCase(name, names);
}

bool FindInList(const char* name, const std::list<PInfo*>& records) {
    return FindRecordName(name, records);
}

bool FindInList(const char* name, const std::vector<PInfo*>& records) {
    return FindRecordName(name, records);
}

bool FindInList(int value, const std::list<int>& values) {
    return std::find(values.begin(), values.end(), value) != values.end();
}

bool FindInList(int value, const std::vector<int>& values) {
    return std::find(values.begin(), values.end(), value) != values.end();
}

bool FindInList(int id, const std::list<AppInfo*>& apps, AppInfo*& found) {
    for (AppInfo* app : apps) {
        if (app != nullptr && app->id == static_cast<int64_t>(id)) {
            found = app;
            return true;
        }
    }
    // Without a match `found` keeps the caller's value, so the return value must be checked first.
    return false;
}

bool FindInList(const std::string& text, const std::list<std::string>& names) {
    return FindAnyToken(text, names);
}

bool FindInList(const std::string& text, const std::vector<std::string>& names) {
    return FindAnyToken(text, names);
}

void FreeElementsInList(std::list<PInfo*>& records) {
    FreeNames(records);
}

void FreeElementsInList(std::vector<PInfo*>& records) {
    FreeNames(records);
}

void FreeElementsInList(std::list<AppInfo*>& apps) {
    for (AppInfo*& app : apps) {
        if (app == nullptr)
            continue;
        // The names go first, because the package list is reached through the record that is
        // deleted next.
        FreeNames(app->packages);
        delete app;
        app = nullptr;
    }
    apps.clear();
}
