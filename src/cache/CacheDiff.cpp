// The difference of two cache listings of the old layouts (releases 1 to 14), as the remote-cache
// sync-up asks for it: what the other cache lacks (then copied to it), or in extra mode what the
// source holds beyond the other (then removed there).
#include <algorithm>

#include "platform/base/ReleaseLayout.h"
#include "src/cache/QDUpdateCache.h"

using platform::base::IsOlderRelease;

namespace {

// Compares whole names exactly, case included, and scans the list from the start on each call, so
// DiffNames costs the product of the two list lengths.
bool Contains(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Appends to `out` the names of `source` missing from `other`. In normal mode the other side's
// most recent name (its last) is sent again whenever something is sent and the source holds it.
// Returns that last name when it was appended, else "".
std::string DiffNames(const std::vector<std::string>& source, const std::vector<std::string>& other,
                      bool extra, std::vector<std::string>& out) {
    // Null stands for an empty other side, because back() on an empty vector is undefined.
    const std::string* last = other.empty() ? nullptr : &other.back();
    bool lastSeen = false;
    for (const std::string& name : source) {
        if (!Contains(other, name)) {
            out.push_back(name);
        }
        // Tracked over the whole of `source`, apart from whether anything is missing; once true it
        // stays true.
        lastSeen = lastSeen || (last != nullptr && name == *last);
    }
    // With source {A, B, C} and other {A, B}, the loop leaves `out` as {C}; B is the last name of
    // `other` and was seen, so `out` becomes {C, B} and "B" is returned. `out` must be empty on
    // entry, since its being non-empty is the sign that something was missing. Extra mode leaves
    // the name out, because its list is one of removals and both sides hold this name.
    if (!out.empty() && lastSeen && !extra) {
        out.push_back(*last);
        return *last;
    }
    return "";
}

}  // namespace

bool QDUpdateCache::GetCacheDiff(UpdatesAtCache* source, UpdatesAtCache* other,
                                 UpdatesAtCache* diff, bool extra, UpdatesAtCache& need) {
    static const char* const kFunction = "[GetCacheDiff]";
    const long jobId = static_cast<long>(m_jobId);
    if (diff == nullptr) {
        return true;
    }
    // Cleared before `source` is tested, so a null source yields an empty diff rather than old
    // contents. `diff` must be a separate listing: clearing it would also wipe `source`, `other`
    // or `need` if they were the same object.
    InitCacheInfo(diff);
    if (source == nullptr) {
        return true;
    }
    for (int i = 0; i < kReleaseCount; ++i) {
        const UpdatesForVersion& src = source->m_updatesForVersion[i];
        if (src.m_releaseId < 1 || !IsOlderRelease(src.m_releaseId)) {
            continue;
        }
        // `need` is read at the same position i as the source, while the row of `other` is
        // searched by release id below.
        const std::vector<int32_t>& needed = need.m_updatesForVersion[i].m_needOSIds;
        const UpdatesForVersion* otherRelease = nullptr;
        for (int p = 0; other != nullptr && p < kReleaseCount && otherRelease == nullptr; ++p) {
            if (other->m_updatesForVersion[p].m_releaseId == src.m_releaseId) {
                otherRelease = &other->m_updatesForVersion[p];
            }
        }
        UpdatesForVersion& out = diff->m_updatesForVersion[i];
        for (int j = 0; j < 14; ++j) {
            const UpdatesForOS& s = src.m_updatesForOS[j];
            if (s.m_osId == 0 || s.m_osId == 5) {
                continue;
            }
            const bool hasAny = !s.m_spUpdates.empty() || !s.m_additionalUpdates.empty();
            UpdatesForOS& d = out.m_updatesForOS[j];
            // An OS that the other side does not need is never compared: extra mode lists all that
            // the source has for it, and normal mode lists nothing.
            if (std::find(needed.begin(), needed.end(), s.m_osId) == needed.end()) {
                if (extra && hasAny) {
                    out.m_releaseId = src.m_releaseId;
                    d.m_osId = s.m_osId;
                    d.m_spVersion = s.m_spVersion;
                    d.m_spUpdates = s.m_spUpdates;
                    d.m_additionalUpdates = s.m_additionalUpdates;
                }
                continue;
            }
            if (!hasAny) {
                continue;
            }
            // Stands in when `other` has no row for this release. Its lists are empty, so all
            // names of the source count as missing.
            UpdatesForOS empty;
            empty.m_spVersion = _SPVersion(0);
            const UpdatesForOS& o =
                otherRelease != nullptr ? otherRelease->m_updatesForOS[j] : empty;
            if (s.m_spVersion == o.m_spVersion) {
                const std::string resent =
                    DiffNames(s.m_spUpdates, o.m_spUpdates, extra, d.m_spUpdates);
                if (!resent.empty()) {
                    m_event.DebugLvl(kFunction, 1, jobId,
                                     "Add update [%s] to the SP cache diff list", resent.c_str());
                }
                m_event.DebugLvl(kFunction, 1, jobId,
                                 " HV cache and Client cache has same number SP but contents are "
                                 "different : [%s]  size: [%zu]  osid: [%d]",
                                 s.m_spVersion.ToStr(false).c_str(), d.m_spUpdates.size(),
                                 s.m_osId);
            } else {
                // With different service packs the names are not compared: the source's list goes
                // in whole, in both modes.
                d.m_spUpdates = s.m_spUpdates;
            }
            // Set even when both lists turn out equal, so a service pack in the diff does not by
            // itself mean a difference; the lists and m_osId do.
            d.m_spVersion = s.m_spVersion;
            const std::string resent = DiffNames(s.m_additionalUpdates, o.m_additionalUpdates,
                                                 extra, d.m_additionalUpdates);
            if (!resent.empty()) {
                m_event.DebugLvl(kFunction, 1, jobId,
                                 "Add update [%s] to the additional updates cache diff list",
                                 resent.c_str());
            }
            // A release whose entries show no difference keeps the id 0 from InitCacheInfo, and
            // IsCacheEmpty and CacheStruct_Message then pass over it.
            if (!d.m_spUpdates.empty() || !d.m_additionalUpdates.empty()) {
                out.m_releaseId = src.m_releaseId;
                d.m_osId = s.m_osId;
            }
        }
    }
    return true;
}
