// The binary record of a cache listing (QDSP_UpdatesAtCache, releases 1 to 14): filled from a
// listing, read back into one, and freed. The record's texts and arrays are separately allocated
// with malloc, as the XDR filters of the session layer expect, and freed with free.
#include <cstdlib>
#include <cstring>

#include "platform/base/ReleaseLayout.h"
#include "platform/xdr/QDSPRecords.h"
#include "src/cache/QDUpdateCache.h"
#include "src/shared/catalog/OSTypeLookups.h"
#include "src/shared/catalog/ReleaseTable.h"
#include "src/shared/catalog/UpdateTables.h"

using platform::base::IsOlderRelease;

namespace {

// A service-pack text with "SP" in front of it fits in 15 characters.
constexpr size_t kLongestSPText = 13;
// Upper bound for each counted array of a received record, tested by CountOk before any element is
// read.
constexpr std::uint32_t kMostEntries = QDSP_MAX_ENTRIES;

// The copy takes its terminating null along. Even an empty text gets one byte, so a null result
// always means that the allocation failed, never that the text was empty.
char* CopyText(const std::string& text) {
    char* copy = static_cast<char*>(std::malloc(text.size() + 1));
    if (copy != nullptr) {
        std::memcpy(copy, text.c_str(), text.size() + 1);
    }
    return copy;
}

// The memory is zeroed, so pointers in elements not yet filled are null and can be passed to free,
// which a half-filled array depends on. Callers leave out empty lists, since calloc may return
// null for a count of 0.
template <typename T>
T* AllocArray(size_t count) {
    return static_cast<T*>(std::calloc(count, sizeof(T)));
}

// Copies names into a counted array of QDSP_UpdateName; false when an allocation fails (what
// was allocated stays attached to the record, counted, for FreeCacheMessage).
bool CopyNames(const std::vector<std::string>& names, std::uint32_t& count,
               QDSP_UpdateName*& array) {
    // Count and array are reset first, so an early return leaves a pair that FreeNames can take.
    count = 0;
    array = nullptr;
    if (names.empty()) {
        return true;
    }
    array = AllocArray<QDSP_UpdateName>(names.size());
    if (array == nullptr) {
        return false;
    }
    // Counted before the names are copied: if the third of five copies fails, the count is already
    // 5, and FreeNames frees the two copies made and passes null for the other three.
    count = static_cast<std::uint32_t>(names.size());
    for (size_t i = 0; i < names.size(); ++i) {
        array[i].name = CopyText(names[i]);
        if (array[i].name == nullptr) {
            return false;
        }
    }
    return true;
}

// Follows the same rule as CopyNames: the array is attached and counted before its texts are
// copied, so a failure midway leaves all that was allocated within reach of FreeCacheMessage.
bool CopyIni(const std::vector<INIInfoForPatch>& records, std::uint32_t& count,
             QDSP_INIInfoForPatch*& array) {
    count = 0;
    array = nullptr;
    if (records.empty()) {
        return true;
    }
    array = AllocArray<QDSP_INIInfoForPatch>(records.size());
    if (array == nullptr) {
        return false;
    }
    count = static_cast<std::uint32_t>(records.size());
    for (size_t i = 0; i < records.size(); ++i) {
        const INIInfoForPatch& from = records[i];
        QDSP_INIInfoForPatch& to = array[i];
        to.spaceRequired = from.SpaceReqd;
        to.isSPUpdate = from.IsSPUpdate ? 1 : 0;
        to.name = CopyText(from.PatchName);
        to.packages = CopyText(from.Packages);
        to.rebootPackages = CopyText(from.RebootPackages);
        to.requiredUpdates = CopyText(from.Requires);
        to.obsoletes = CopyText(from.Obsoletes);
        to.aliasName = CopyText(from.AliasName);
        // Tested once, after all six copies. Some may have succeeded next to one that failed; they
        // stay in the record and are freed with it.
        if (!to.name || !to.packages || !to.rebootPackages || !to.requiredUpdates ||
            !to.obsoletes || !to.aliasName) {
            return false;
        }
    }
    return true;
}

// Takes both arguments by reference and leaves them null and 0, so a second call on the same pair
// does nothing.
void FreeNames(std::uint32_t& count, QDSP_UpdateName*& array) {
    if (count >= 1 && array != nullptr) {
        for (std::uint32_t i = 0; i < count; ++i) {
            std::free(array[i].name);
        }
    }
    std::free(array);
    array = nullptr;
    count = 0;
}

// Whether a counted array is within its bounds: at most kMostEntries, and present when counted.
template <typename T>
bool CountOk(std::uint32_t count, const T* array) {
    return count <= kMostEntries && (count == 0 || array != nullptr);
}

// A missing name is refused because Message_CacheStruct builds a string straight from each
// pointer, which is undefined for null. INI texts need no such test, as they go through TextOf.
bool NamesOk(std::uint32_t count, const QDSP_UpdateName* names) {
    if (!CountOk(count, names)) {
        return false;
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        if (names[i].name == nullptr) {
            return false;
        }
    }
    return true;
}

// Turns an absent text into an empty one, so a null INI field is accepted.
std::string TextOf(const char* text) {
    return text != nullptr ? std::string(text) : std::string();
}

// Whether the id has a row in the OS table: an OS id names folders and their OS names, so one
// outside the table cannot be acted on.
bool KnownOSId(std::int32_t osId) {
    SetOSTypesInfo();
    return GetOSNameFromId(osId) != nullptr;
}

// The reason a received record is refused, or null when every bound holds.
const char* CheckRecord(const QDSP_UpdatesAtCache& record) {
    for (const QDSP_UpdatesForVersion& release : record.releases) {
        if (release.releaseId < 0 || !IsOlderRelease(release.releaseId)) {
            return "release id outside 0..14";
        }
        // The rest of such a row is not examined; Message_CacheStruct in turn reads nothing but
        // the id from it. The two skips must stay alike, or unchecked counts and pointers would be
        // used.
        if (release.releaseId == 0) {
            continue;
        }
        if (!CountOk(release.needOSCount, release.needOS)) {
            return "need-OS list above its maximum or missing";
        }
        // Runs only after CountOk, which has made sure that a counted list is present and not
        // above the maximum.
        for (std::uint32_t i = 0; i < release.needOSCount; ++i) {
            if (!KnownOSId(release.needOS[i])) {
                return "need-OS list with an OS id outside the OS table";
            }
        }
        for (const QDSP_UpdatesForOS& os : release.os) {
            if (!KnownOSId(os.osId)) {
                return "OS id outside the OS table";
            }
            // strnlen looks at 14 characters at most, so a very long text is not scanned to its
            // end. A text of 13 gives 13 and passes; one of 14 or more gives 14 and is refused.
            if (os.spText != nullptr && strnlen(os.spText, kLongestSPText + 1) > kLongestSPText) {
                return "service-pack text longer than 13 characters";
            }
            if (!NamesOk(os.additionalCount, os.additional) ||
                !NamesOk(os.spUpdateCount, os.spUpdates)) {
                return "update list above its maximum, missing, or with a missing name";
            }
            if (!CountOk(os.iniCount, os.ini)) {
                return "INI list above its maximum or missing";
            }
        }
    }
    return nullptr;
}

}  // namespace

// Allocates into `record` without freeing what it held, and leaves rows whose table id is outside
// 1 to 14 as they are. The record should therefore come in zeroed, or FreeCacheMessage would later
// follow stray pointers. After false it may be partly filled, and the caller still has to free it
// with FreeCacheMessage.
bool QDUpdateCache::CacheStruct_Message(UpdatesAtCache* listing, QDSP_UpdatesAtCache* record) {
    if (listing == nullptr || record == nullptr) {
        return false;
    }
    // Logs and gives false, so each allocation failure below can end with one return statement.
    auto failed = [this] {
        m_event.DebugLvl("[CacheStruct_Message]", 0, static_cast<long>(m_jobId),
                         "Failed to allocate memory");
        return false;
    };
    for (int i = 0; i < QDSP_RELEASES; ++i) {
        const int tableId = GetRelIdFromIndex(i);
        if (tableId < 1 || tableId > 14) {
            continue;
        }
        const UpdatesForVersion& from = listing->m_updatesForVersion[i];
        QDSP_UpdatesForVersion& to = record->releases[i];
        // Set before anything is allocated for the row. FreeCacheMessage skips rows with id 0, so
        // a failure further on would otherwise leak what the row already holds.
        to.releaseId = from.m_releaseId;
        if (to.releaseId == 0) {
            continue;  // carries nothing, and FreeCacheMessage skips it
        }
        to.needOSCount = 0;
        to.needOS = nullptr;
        if (!from.m_needOSIds.empty()) {
            to.needOS = AllocArray<std::int32_t>(from.m_needOSIds.size());
            if (to.needOS == nullptr) {
                return failed();
            }
            // Counted only once the array exists, so the record never shows a count without its
            // array.
            to.needOSCount = static_cast<std::uint32_t>(from.m_needOSIds.size());
            std::copy(from.m_needOSIds.begin(), from.m_needOSIds.end(), to.needOS);
        }
        for (int j = 0; j < QDSP_OS_RECORDS; ++j) {
            const UpdatesForOS& entry = from.m_updatesForOS[j];
            QDSP_UpdatesForOS& os = to.os[j];
            os.osId = entry.m_osId;
            os.spText = nullptr;
            // A major of -1 (none) or 0 sends no text, and spValid is then not written. The
            // reading side matches this by looking at spValid only when there is a text.
            if (entry.m_spVersion.getMajorNum() > 0) {
                os.spText = CopyText(entry.m_spVersion.ToStr(false));
                if (os.spText == nullptr) {
                    return failed();
                }
                os.spValid = entry.m_spValid ? 1 : 0;
            }
            // Evaluation stops at the first copy that fails; the lists after it keep the state in
            // which the record came in.
            if (!CopyNames(entry.m_spUpdates, os.spUpdateCount, os.spUpdates) ||
                !CopyNames(entry.m_additionalUpdates, os.additionalCount, os.additional) ||
                !CopyIni(entry.m_iniInfo, os.iniCount, os.ini)) {
                return failed();
            }
        }
    }
    return true;
}

// Works in two stages: the whole record is checked before any of it is copied, so a refused record
// leaves the listing empty, never half filled. The record is only read; freeing it stays with the
// caller, after a refusal as well.
bool QDUpdateCache::Message_CacheStruct(QDSP_UpdatesAtCache* record, UpdatesAtCache* listing) {
    if (listing == nullptr) {
        return false;
    }
    // Done before the null test of `record`, so the listing is cleared on that failure too. The
    // loops below append to the lists and depend on their being empty.
    InitCacheInfo(listing);
    if (record == nullptr) {
        return false;
    }
    if (const char* reason = CheckRecord(*record); reason != nullptr) {
        m_event.DebugLvl("[Message_CacheStruct]", 0, static_cast<long>(m_jobId),
                         "Refusing the cache listing received: %s", reason);
        return false;
    }
    for (int i = 0; i < QDSP_RELEASES; ++i) {
        const QDSP_UpdatesForVersion& from = record->releases[i];
        UpdatesForVersion& to = listing->m_updatesForVersion[i];
        to.m_releaseId = from.releaseId;
        if (from.releaseId == 0) {
            continue;
        }
        // A count of 0 may come with a null array; adding 0 to a null pointer is valid and gives
        // an empty range.
        to.m_needOSIds.assign(from.needOS, from.needOS + from.needOSCount);
        for (int j = 0; j < QDSP_OS_RECORDS; ++j) {
            const QDSP_UpdatesForOS& os = from.os[j];
            UpdatesForOS& entry = to.m_updatesForOS[j];
            entry.m_osId = os.osId;
            for (std::uint32_t k = 0; k < os.additionalCount; ++k) {
                entry.m_additionalUpdates.emplace_back(os.additional[k].name);
            }
            // An empty text is treated like a missing one: the entry keeps the major of -1 and
            // stays valid, as InitCacheInfo left it.
            if (os.spText != nullptr && os.spText[0] != '\0') {
                // The text travels without its prefix, which is put back here: "11" becomes
                // "SP11". CheckRecord has held the text to 13 characters, so the result has 15 at
                // most.
                entry.m_spVersion = _SPVersion("SP" + std::string(os.spText), "", 0, 0, 0);
                entry.m_spValid = os.spValid != 0;
            }
            for (std::uint32_t k = 0; k < os.spUpdateCount; ++k) {
                entry.m_spUpdates.emplace_back(os.spUpdates[k].name);
            }
            for (std::uint32_t k = 0; k < os.iniCount; ++k) {
                const QDSP_INIInfoForPatch& from_ini = os.ini[k];
                INIInfoForPatch ini;
                ini.PatchName = TextOf(from_ini.name);
                ini.Obsoletes = TextOf(from_ini.obsoletes);
                ini.Packages = TextOf(from_ini.packages);
                ini.RebootPackages = TextOf(from_ini.rebootPackages);
                ini.Requires = TextOf(from_ini.requiredUpdates);
                ini.AliasName = TextOf(from_ini.aliasName);
                ini.SpaceReqd = from_ini.spaceRequired;
                ini.IsSPUpdate = from_ini.isSPUpdate != 0;
                entry.m_iniInfo.push_back(std::move(ini));
            }
        }
    }
    return true;
}

// Frees what CacheStruct_Message attached and resets each row it frees, so a second call finds
// only ids of 0 and does nothing. It also takes the partly filled record of a failed call.
bool QDUpdateCache::FreeCacheMessage(QDSP_UpdatesAtCache* record) {
    if (record == nullptr) {
        return true;
    }
    for (QDSP_UpdatesForVersion& release : record->releases) {
        // The id alone decides whether a row is freed, so memory must never be attached to a row
        // whose id is 0.
        if (release.releaseId == 0) {
            continue;
        }
        release.releaseId = 0;
        std::free(release.needOS);
        release.needOS = nullptr;
        release.needOSCount = 0;
        for (QDSP_UpdatesForOS& os : release.os) {
            os.osId = 0;
            std::free(os.spText);
            os.spText = nullptr;
            // 1 is the resting value, matching the `true` that InitCacheInfo gives m_spValid.
            os.spValid = 1;
            FreeNames(os.spUpdateCount, os.spUpdates);
            FreeNames(os.additionalCount, os.additional);
            // The texts go before the array that holds their pointers, and iniCount is reset only
            // after this loop has used it. Texts that were never copied are null, which free
            // accepts.
            if (os.ini != nullptr) {
                for (std::uint32_t k = 0; k < os.iniCount; ++k) {
                    QDSP_INIInfoForPatch& ini = os.ini[k];
                    for (char* text : {ini.name, ini.packages, ini.rebootPackages,
                                       ini.requiredUpdates, ini.obsoletes, ini.aliasName}) {
                        std::free(text);
                    }
                }
            }
            std::free(os.ini);
            os.ini = nullptr;
            os.iniCount = 0;
        }
    }
    return true;
}
