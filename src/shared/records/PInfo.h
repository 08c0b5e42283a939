// One package or update name of a job's package list.
#pragma once

struct PInfo {
    // Set by the code that fills the list (1 for an entry that is wanted).
    char flag = 0;
    // A NUL-terminated name allocated with malloc (strdup), or null. FreeElementsInList
    // (ListHelpers.h) frees it; the record does not.
    char* name = nullptr;
};
