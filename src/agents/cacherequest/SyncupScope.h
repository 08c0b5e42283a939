// What a cache request of a sync-up covers, in words for an operator's report: the release, the
// service-pack folder (when the request names one) and the operating-system folders, so that the
// counts of a baseline, a sync and a direct comparison can be told apart by what each counted.
#pragma once

#include <string>
#include <vector>

#include "platform/base/Export.h"

namespace UpdatePatches {
class FilesForRel;
}

namespace upd::agents {

// "release 16 SP10_1954_R2 OS 3,16"; "release 15" for an entry without folder and OS lists.
UPD_EXPORT std::string ScopeOf(const UpdatePatches::FilesForRel& entry);

// Adds each text not held yet, in order.
void AddScope(std::vector<std::string>& scope, const std::vector<std::string>& more);

}  // namespace upd::agents
