// The process-wide tables live together in this one file, so that they are built at load in this
// order and destroyed in the reverse order at unload: the operating-system rows, the release rows,
// the update-type rows, the newer-naming prefixes and folders. The release table's lock is a
// function-local static (ReleaseTable.cpp), built on first use and so never used unbuilt.
#include "src/shared/catalog/UpdateTables.h"

#include <atomic>
#include <mutex>

TK_OSType OSTypesInfo[kOSTypeCount];
TK_ReleaseInfo ReleasesSupported[kReleaseCount];
TK_UpdateType UpdateTypesInfo[kUpdateTypeCount];
CZuString sPrefixes900[kOSTypeCount];
CZuString sFolders900[kOSTypeCount];

namespace {

// Written with release order after the rows, read with acquire order before them, so a reader
// that sees true also sees the rows.
std::atomic<bool> bvInitialized{false};
std::atomic<bool> bvUpdateTypesInitialized{false};
std::once_flag osTypesOnce;
std::once_flag updateTypesOnce;

struct OSRow {
    const char* name;
    const char* shortName;
    int supported;
    const char* folder900;
    const char* prefix900;
};

// Indexed by operating-system id. Ids 0..5 are the generic rows, 6..13 the old per-vendor Unix
// rows, 14..34 the per-processor Unix rows.
constexpr OSRow kOSRows[kOSTypeCount] = {
    {"Unknown", "Unknown", 0, "", ""},
    {"Windows", "win", 1, "Win32", "Win32"},
    {"Windows64", "win64", 0, "WinIA64", "WinIA64"},
    {"WinX64", "winx64", 1, "WinX64", "WinX64"},
    {"Netware", "nw", 0, "Netware", "nw"},
    {"Unix", "unix", 0, "Unix", "unix"},
    {"solaris", "sol", 0, "solaris", "sol"},
    {"hp", "hp", 0, "hp", "hp"},
    {"aix", "aix", 0, "aix", "aix"},
    {"linux", "linux", 0, "linux", "linux"},
    {"freebsd", "fbsd", 0, "freebsd", "fbsd"},
    {"osf", "osf", 0, "osf", "osf"},
    {"darwin", "dwn", 0, "darwin", "dwn"},
    {"irix", "irix", 0, "irix", "irix"},
    {"aix-ppc", "aix-ppc", 1, "aix-ppc", "aix-ppc"},
    {"linux-x86", "linux-x86", 1, "linux-x86", "linux-x86"},
    {"linux-x8664", "linux-x8664", 1, "linux-x8664", "linux-x8664"},
    {"linux-ppc64", "linux-ppc64", 1, "linux-ppc64", "linux-ppc64"},
    {"linux-s390", "linux-s390", 1, "linux-s390", "linux-s390"},
    {"linux-ia64", "linux-ia64", 0, "linux-ia64", "linux-ia64"},
    {"hp-ia64", "hp-ia64", 1, "hp-ia64", "hp-ia64"},
    {"hp-risc", "hp-risc", 0, "hp-risc", "hp-risc"},
    {"sol-sparc", "sol-sparc", 1, "sol-sparc", "sol-sparc"},
    {"sol-x8664", "sol-x8664", 1, "sol-x8664", "sol-x8664"},
    {"dwn-x86", "dwn-x86", 0, "dwn-x86", "dwn-x86"},
    {"fbsd-x86", "fbsd-x86", 1, "fbsd-x86", "fbsd-x86"},
    {"fbsd-x8664", "fbsd-x8664", 1, "fbsd-x8664", "fbsd-x8664"},
    {"dwn-x8664", "dwn-x8664", 1, "dwn-x8664", "dwn-x8664"},
    {"aix-ppc-32", "aix-ppc-32", 0, "aix-ppc-32", "aix-ppc-32"},
    {"linux-s390-31", "linux-s390-31", 0, "linux-s390-31", "linux-s390-31"},
    {"sol-sparc-x86", "sol-sparc-x86", 0, "sol-sparc-x86", "sol-sparc-x86"},
    {"sol-x86", "sol-x86", 0, "sol-x86", "sol-x86"},
    {"linux-ppc64-le", "linux-ppc64-le", 1, "linux-ppc64-le", "linux-ppc64-le"},
    {"aix52-32", "aix52-32", 0, "aix52-32", "aix52-32"},
    {"linux-arm64", "linux-arm64", 1, "", ""},
};

void WriteOSTables() {
    for (int id = 0; id < kOSTypeCount; ++id) {
        const OSRow& row = kOSRows[id];
        OSTypesInfo[id] = TK_OSType{id, row.name, row.shortName, row.supported};
        sFolders900[id] = row.folder900;
        sPrefixes900[id] = row.prefix900;
    }
    bvInitialized.store(true, std::memory_order_release);
}

void WriteUpdateTypes() {
    UpdateTypesInfo[0] = TK_UpdateType{0, "ServicePacks"};
    UpdateTypesInfo[1] = TK_UpdateType{1, "Updates"};
    bvUpdateTypesInitialized.store(true, std::memory_order_release);
}

}  // namespace

void SetOSTypesInfo() {
    std::call_once(osTypesOnce, WriteOSTables);
}

// The rows are constants: writing them once, instead of on every call, keeps readers that hold
// pointers into them safe while other threads call this.
void SetUpdateTypesInfo() {
    std::call_once(updateTypesOnce, WriteUpdateTypes);
}

bool IsOSTypesInfoSet() {
    return bvInitialized.load(std::memory_order_acquire);
}

bool IsUpdateTypesInfoSet() {
    return bvUpdateTypesInitialized.load(std::memory_order_acquire);
}
