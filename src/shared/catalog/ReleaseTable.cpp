/*
 * Fills the shared release table, either from the database or from the local product version, and
 * answers lookups in it. SetReleasesSupported pulls rows through the installed reader and sets an
 * atomic flag once the whole read has succeeded. SetReleasesSupportedOnClient goes by whether row
 * 0 has a name and leaves that flag alone. Rows are read and written under one lock, while the
 * flag can be tested without it. Lookups do not fill the table, so one of the two Set functions
 * has to run first.
 */
#include "src/shared/catalog/ReleaseTable.h"

#include <atomic>
#include <charconv>
#include <memory>

#include "platform/log/EvDebug.h"
#include "platform/settings/QDPlatformInfo.h"
#include "platform/settings/SettingsNames.h"
#include "src/shared/catalog/ReleaseRowSource.h"
#include "src/shared/catalog/UpdateTables.h"
#include "src/shared/locks/QdCriticalSection.h"

namespace {

// Constant-initialised, so the database bindings may install their reader from any load-time
// initialiser.
constinit std::atomic<ReleaseRowSourceFactory> releaseRowSourceFactory{nullptr};
// Set once the table was filled from the database; tested before and after taking the lock.
constinit std::atomic<bool> smIsReleaseSupportedSet{false};

// The release table keeps names of at most this many characters.
constexpr size_t kMaxReleaseNameLength = 15;

bool ValidIndex(int index) {
    return index >= 0 && index < kReleaseCount;
}

// Rows below `from` are kept, so 0 empties the whole table. The caller must hold the table's lock.
void ClearRows(int from) {
    for (int i = from; i < kReleaseCount; ++i) ReleasesSupported[i] = TK_ReleaseInfo{};
}

// "11.0" -> "11.0.0", "11" -> "11.0.0".
std::string ThreePartName(const std::string& release) {
    return release + (release.find('.') != std::string::npos ? ".0" : ".0.0");
}

// Reads the catalogue into the rows; false (logged) on any failure.
bool ReadReleaseRows(EvDebug& log) {
    const ReleaseRowSourceFactory factory = releaseRowSourceFactory.load();
    // A null source stands for two cases, no reader installed and a statement that could not be
    // prepared; both end the read below.
    std::unique_ptr<IReleaseRowSource> source = factory != nullptr ? factory() : nullptr;
    if (!source) {
        log.Debug("SetReleasesSupported", "No database statement for the release catalogue");
        return false;
    }
    int rowCount = 0;
    int rc = 0;
    while ((rc = source->getNextRow()) == 0) {
        ++rowCount;
        const ReleaseRow* row = source->GetRow();
        if (row == nullptr) {
            log.Debug("SetReleasesSupported", "Data pointer is empty");
            return false;
        }
        // This is tested before the row is stored, so a surplus row never reaches the array. The
        // break leaves rc at 0, which the error test after the loop accepts.
        if (rowCount == kReleaseCount + 1) {
            log.DebugLvl("SetReleasesSupported", 10,
                         "Already reached the number of Releases supported [%d]", kReleaseCount);
            break;
        }
        const std::string name = ThreePartName(row->release);
        // Rows stored before a failure stay in the table. The caller then leaves its flag unset,
        // so the next call writes again from row 0.
        if (name.size() > kMaxReleaseNameLength) {
            log.Debug("SetReleasesSupported",
                      "Release name [%s] of release id [%d] is longer than %zu characters",
                      name.c_str(), row->id, kMaxReleaseNameLength);
            return false;
        }
        ReleasesSupported[rowCount - 1] = TK_ReleaseInfo{name, row->id};
    }
    // The loop ends with 100 after the last row, or with 0 after the break above; any other code
    // is a database error.
    if (rc != 0 && rc != 100) {
        log.Debug("SetReleasesSupported", "DB query returns error [%d:%s]", rc,
                  source->GetErrorText().c_str());
        return false;
    }
    if (rowCount < kReleaseCount) {
        log.Debug("SetReleasesSupported",
                  "Only [%d] entries exists in DB for release info. Defaulting all others to 0",
                  rowCount);
        // Rows beyond those fetched may hold values from an earlier fill, so they are reset: with
        // one row fetched, rows 1 and 2 are emptied. An empty catalogue also counts as success and
        // leaves an empty table.
        ClearRows(rowCount);
    }
    return true;
}

// The decimal value of a release number; false for anything but a plain, modest number.
bool ParseReleaseNumber(const std::string& text, int& number) {
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, number);
    // Parsing must use up the whole text, so "11a" fails, and an empty text gives an error code.
    // from_chars accepts a minus sign, hence the lower bound. The upper bound keeps the sums made
    // from the number far from overflow.
    return ec == std::errc() && ptr == end && number >= 0 && number <= 100000;
}

void WriteClientRow(EvDebug& log, int index, int releaseId, const std::string& name) {
    ReleasesSupported[index] = TK_ReleaseInfo{name, releaseId};
    log.DebugLvl("SetReleasesSupportedOnClient", 10, "RelId %d,RelName %s", releaseId,
                 name.c_str());
}

}  // namespace

QdCriticalSection* getHVReleaseInfoCS() {
    // A function-local static is built on the first call, so the lock exists however early it is
    // asked for, and all callers share the same one.
    static QdCriticalSection csReleaseInfoLock;
    return &csReleaseInfoLock;
}

ReleaseRowSourceFactory SetReleaseRowSourceFactory(ReleaseRowSourceFactory factory) {
    return releaseRowSourceFactory.exchange(factory);
}

bool SetReleasesSupported() {
    EvDebug log;
    // The acquire load pairs with the release store below: a thread that sees true here also sees
    // the rows written before it, without taking the lock.
    if (smIsReleaseSupportedSet.load(std::memory_order_acquire)) {
        log.DebugLvl("SetReleasesSupported", 10, "ReleaseSupported data is already initialized.");
        return true;
    }
    QdCriticalSectionLock lock(getHVReleaseInfoCS());
    log.DebugLvl("SetReleasesSupported", 10, "Now entering release info section.");
    // Another thread may have filled the table while this one waited for the lock.
    if (smIsReleaseSupportedSet.load(std::memory_order_acquire))
        return true;
    if (!ReadReleaseRows(log))
        return false;
    // This must come after the rows are written, since other threads trust the flag without
    // locking.
    smIsReleaseSupportedSet.store(true, std::memory_order_release);
    log.DebugLvl("SetReleasesSupported", 10, "Now leaving release info section.");
    return true;
}

void SetReleasesSupportedOnClient() {
    QdCriticalSectionLock lock(getHVReleaseInfoCS());
    // A name in row 0 marks the table as filled by either route, so rows read from the database
    // are not overwritten.
    if (!ReleasesSupported[0].name.empty())
        return;
    ClearRows(0);
    EvDebug log;
    std::string release;
    int number = 0;
    if (GetRelNumOfClient(release)) {
        if (ParseReleaseNumber(release, number)) {
            // A release id is the release number plus 5. For "11" the rows become 16 "11.0.0", 15
            // "10.0.0" and 14 "9.0.0", the same as the fixed rows at the end.
            WriteClientRow(log, 0, number + 5, release + ".0.0");
            WriteClientRow(log, 1, number + 4, std::to_string(number - 1) + ".0.0");
            WriteClientRow(log, 2, number + 3, std::to_string(number - 2) + ".0.0");
            return;
        }
        log.Debug("SetReleasesSupportedOnClient",
                  "Release number [%s] of the product version is not a number", release.c_str());
    }
    WriteClientRow(log, 0, 16, "11.0.0");
    WriteClientRow(log, 1, 15, "10.0.0");
    WriteClientRow(log, 2, 14, "9.0.0");
}

void ClearReleasesSupported() {
    QdCriticalSectionLock lock(getHVReleaseInfoCS());
    ClearRows(0);
    // Rows and flag are reset under the same lock, so a fill in progress cannot come between the
    // two.
    smIsReleaseSupportedSet.store(false, std::memory_order_release);
}

bool GetProductVersionOfClient(std::string& version) {
    // A result of 0 is treated as failure here.
    if (QDPlatformInfo::getString(platform::settings::kProductSection,
                                  platform::settings::kProductVersionValue, &version) == 0) {
        EvDebug().DebugLvl("GetProductVersionOfClient", 1,
                           "Failed to get Product version from the registry.");
        return false;
    }
    return true;
}

bool GetRelNumOfClient(std::string& releaseNumber) {
    std::string version;
    if (!GetProductVersionOfClient(version) || version.empty())
        return false;
    EvDebug log;
    log.DebugLvl("GetRelNumOfClient", 2, "Product version from client registry %s",
                 version.c_str());
    // "11.0.1" gives "11". A version without a "." is refused, and one that starts with "." leaves
    // `releaseNumber` empty and gives false.
    const size_t dot = version.find('.');
    if (dot == std::string::npos)
        return false;
    releaseNumber = version.substr(0, dot);
    log.DebugLvl("GetRelNumOfClient", 2, "Release number of client %s", releaseNumber.c_str());
    return !releaseNumber.empty();
}

int GetRelIdFromIndex(int index) {
    QdCriticalSectionLock lock(getHVReleaseInfoCS());
    return ValidIndex(index) ? ReleasesSupported[index].id : 0;
}

std::string GetNameFromIndex(int index) {
    QdCriticalSectionLock lock(getHVReleaseInfoCS());
    // The name is copied while the lock is held, so the caller's string does not depend on later
    // changes to the table.
    return ValidIndex(index) ? ReleasesSupported[index].name : std::string();
}

std::string GetRelNameFromId(int releaseId) {
    QdCriticalSectionLock lock(getHVReleaseInfoCS());
    for (const TK_ReleaseInfo& row : ReleasesSupported) {
        if (row.id == releaseId)
            return row.name;
    }
    return std::string();
}

int GetRelIdFromName(const std::string& name) {
    QdCriticalSectionLock lock(getHVReleaseInfoCS());
    for (const TK_ReleaseInfo& row : ReleasesSupported) {
        // Emptied rows take part in the search, so an empty name finds the first of them instead
        // of giving -1.
        if (row.name == name)
            return row.id;
    }
    return -1;
}

int GetIndexForRelId(int releaseId) {
    QdCriticalSectionLock lock(getHVReleaseInfoCS());
    for (int i = 0; i < kReleaseCount; ++i) {
        if (ReleasesSupported[i].id == releaseId)
            return i;
    }
    return -1;
}
