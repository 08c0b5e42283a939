// The INI data of one update, as the update cache reads it from the update's INI file (or the
// bookkeeping from the database) and sends it on. A plain value; copies are independent.
#pragma once

#include <cstdint>
#include <string>

struct INIInfoForPatch {
    std::string PatchName;       // update name
    std::string Packages;        // package names, each followed by ","
    std::string RebootPackages;  // packages whose update needs a reboot
    std::string Requires;        // required updates, as written ("None" kept as text)
    std::string Obsoletes;       // obsoleted updates, as written
    std::string AliasName;
    uint64_t SpaceReqd = 0;     // space needed
    bool IsSPUpdate = false;    // listed in its service pack's update list (set by the listing)
    std::string ActiveSP;       // "[ActiveSP]" or "[ServicePackHotFix]"
    uint32_t HasJar = 0;        // 1 when the INI has a HASJAR line with "=Yes"
    uint32_t Flags = 0;         // 0: the readers set no flags
    std::string TransactionID;  // "[TransactionID]="
    std::string MaxMediaTransactionID;  // "[MaxMediaTransactionID]"
};
