#include "src/bookkeeping/cachecontent/PatchInformation.h"

#include <cstdint>
#include <limits>

namespace {

// The decimal value of the digits at the start of `text`: conversion stops at the first
// non-digit, no digits give 0, and a value beyond the field's range is held at its maximum.
int32_t LeadingNumber(const std::string& text) {
    int64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            break;
        value = value * 10 + (c - '0');
        if (value > std::numeric_limits<int32_t>::max())
            return std::numeric_limits<int32_t>::max();
    }
    return static_cast<int32_t>(value);
}

}  // namespace

bool GetPatchInformationFromINIInfo(const INIInfoForPatch& record,
                                    UpdatePatches::PatchInformation& info,
                                    const std::string& spText) {
    using UpdatePatches::PatchInformation;
    info.SetString(PatchInformation::kPatchName, record.PatchName);
    const std::string::size_type underscore = record.PatchName.rfind('_');
    if (underscore == std::string::npos)
        return false;
    info.SetInt(PatchInformation::kUpdateNumber,
                LeadingNumber(record.PatchName.substr(underscore + 1)));
    info.SetString(PatchInformation::kAliasName, record.AliasName);
    info.SetString(PatchInformation::kSPText, spText);
    info.SetString(PatchInformation::kPackages, record.Packages);
    info.SetString(PatchInformation::kRebootPackages, record.RebootPackages);
    info.SetUInt64(PatchInformation::kSpaceReqd, record.SpaceReqd);
    info.SetInt(PatchInformation::kHasJar, record.HasJar);
    info.SetInt(PatchInformation::kFlags, record.Flags);
    return true;
}
