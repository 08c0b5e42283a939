// What became of the Windows appliance configuration in a job's check: the operator is told
// whether it was fetched and committed, and if not, why, rather than a commit of nothing passing
// for one.
#pragma once

#include <cstdint>

namespace nPatchDownload {

enum class eApplianceConfigState {
    kNotChecked,    // the check did not come to it (no appliance root, or an earlier failure)
    kFetched,       // fetched, loaded and in place; the commit hands it to the database
    kNotPublished,  // the source has no such file
    kNotFetched,    // the transfer failed (the status says how)
    kRefused,       // fetched, but it does not load or names a file outside the appliance
                    // folder; the one in place before is kept
    kNotListed,     // fetched and loaded, but the patch files that apply could not be worked
                    // out; the one in place before is kept
    kLinkInPlace,   // fetched and loaded, but a symbolic link is at its name: never followed
                    // nor replaced, so it is not put in place
};

struct tApplianceConfigOutcome {
    eApplianceConfigState state = eApplianceConfigState::kNotChecked;
    uint32_t status = 0;  // the failure's status; 0 when fetched
};

}  // namespace nPatchDownload
