// One application of a job with its package list.
#pragma once

#include <cstdint>
#include <vector>

#include "src/shared/records/PInfo.h"

struct AppInfo {
    int64_t id = 0;
    // Not owned: the records are freed with FreeElementsInList (ListHelpers.h), which frees an
    // AppInfo made with new.
    std::vector<PInfo*> packages;
};
