// The row of one installed package of one client (table SimInstalledPackages), as the install
// library's QDInstalledPackages::GetOneRow fills it. The four heap texts are owned by the row
// (new[]), freed by its destructor; copies are not allowed.
#pragma once

#include <cstdint>

#include "platform/db/table/DB_DATETIME.h"

struct SimInstalledPackages_t {
    int32_t ID = 0;
    int32_t ClientId = 0;
    int32_t simPackageID = 0;
    DB_DATETIME InstallTime;        // when the row was written
    char InstallTimeText[26] = {};  // the same as text, "YYYY-MM-DD hh:mm:ss"
    int32_t ReleaseId = 0;
    int32_t HighestSP = 0;  // service-pack number
    char* AdditionalPatches = nullptr;
    char* MissingPatches = nullptr;
    char Name[512] = {};         // the package's name
    int32_t Baseline = 0;        // BASELINESTATUS bits
    int32_t SPMinorVersion = 0;  // 1 stands for the letter a, 2 for b, ...
    int32_t InstallState = 0;    // 1 installed
    char* SPText = nullptr;      // the service pack as text
    char* UpdateText = nullptr;  // the updates as text
    int32_t Flags = 0;
    int32_t Reserved = 0;

    SimInstalledPackages_t() { InstallTime.clear(); }
    ~SimInstalledPackages_t() { FreeTexts(); }
    SimInstalledPackages_t(const SimInstalledPackages_t&) = delete;
    SimInstalledPackages_t& operator=(const SimInstalledPackages_t&) = delete;

    void FreeTexts() {
        for (char** p : {&AdditionalPatches, &MissingPatches, &SPText, &UpdateText}) {
            delete[] * p;
            *p = nullptr;
        }
    }
};
