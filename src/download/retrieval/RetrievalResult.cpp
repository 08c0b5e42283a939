// The retrieval's result: the per-side entries of the three types turned into six maps of
// succeeded and failed sides, made consistent across the types, and the old media queued for
// deletion added to the failed (to delete) maps.
#include <string>

#include "platform/log/EvDebug.h"
#include "src/download/retrieval/CSoftwareRetrieval.h"
#include "src/shared/installcommon/CPatchInstallCommon.h"
#include "src/shared/jobs/IPatchEvent.h"

namespace nPatchDownload {

namespace {

std::string OSName(int osId) {
    return CPatchInstallCommon::GetUpdateOSNameFromID(static_cast<uint32_t>(osId), false);
}

// "<version>:<OS folder name>" in the version format given.
std::string SideText(const tRetrievalSide& side,
                     FullVersion::FormatString format = FullVersion::eFormatFolderName) {
    // The folder-name format is the default. AppendSidesToRemove passes eFormatSPAndUpdatePack
    // instead, so the same side can read differently in its lines than in those of the other
    // methods.
    return side.version.formatted_str(format) + ":" + OSName(side.osId);
}

// True from debug level 2 upwards. A sink without an EvDebug counts as not logging, so the status
// dump in GetRetrievalResult is skipped then.
bool LogAbove1(IPatchEvent& event) {
    const EvDebug* log = event.GetEvDebug();
    return log != nullptr && log->GetDebugLevel() > 1;
}

}  // namespace

// The lookup goes by version alone within the map that `type` selects; the side's OS only reaches
// the log line. Sides of one version therefore get the same reader pointer, and the result maps
// can hold it under several keys: releasing it once per entry would release it more than once.
QDInstallCommonUtils::IFolderStruct* CSoftwareRetrieval::GetLocalFolderStructBySide(
    const tRetrievalSide& side, int32_t type) {
    tRetrievalMap& retrievals = getSupportedRetrievals(type);
    const auto it = retrievals.find(side.version);
    if (it == retrievals.end() || it->second == nullptr) {
        const std::string version = side.version.formatted_str(FullVersion::eFormatFolderName);
        m_event.Debug("GetLocalFolderStructBySide", "Failed to find [%s:%s] in retrieval map",
                      version.c_str(), OSName(side.osId).c_str());
        return nullptr;
    }
    const tComponentFolderStructs* readers = it->second->GetFolderStructs();
    // A component without folder structs gives null too, but without the log line above.
    // getRetrievalResult treats both cases alike and stops with PATCH_STATUS_FAILED.
    return readers == nullptr ? nullptr : readers->local;
}

// Sorts one type's entries into its succeeded and failed maps and records a status per OS in
// m_osStatus. It judges the type by itself; the agreement between types is left to the walks in
// GetRetrievalResult. On a non-zero return the maps keep what was sorted up to then.
uint32_t CSoftwareRetrieval::getRetrievalResult(int32_t type, const tRetrievalEntries& entries,
                                                tSideFolderStructs& succeeded,
                                                tSideFolderStructs& failed) {
    static const char* const kFn = "getRetrievalResult";
    const char* typeName = getComponentsType(type);
    std::string succeededText;
    std::string failedText;
    for (const auto& [side, entry] : entries) {
        const std::string sideText = SideText(side);
        // This check comes before the reader lookup, so an entry with an unsupported OS neither
        // stops the whole result for lack of a reader nor leaves a status in m_osStatus.
        if (!CPatchInstallCommon::IsValidUpdateOSId(side.osId)) {
            m_event.DebugLvl(kFn, 8, "Skipping invalid Side [%s], continuing", sideText.c_str());
            continue;
        }
        // A side succeeds only when every file it was pending arrived (and was verified on its
        // way in): one still short of files, whatever kept its status at 0 (a type never
        // fetched, a fetch cut off), fails as incomplete.
        const bool complete = entry.pendingFiles.size() == entry.retrievedFiles.size();
        // With status 0, 3 pending files and 2 retrieved, this is false; with 0 pending and 0
        // retrieved it is true, so a side that needed nothing succeeds. Only the counts are
        // compared, not which files they are.
        const bool ok = entry.status == 0 && complete;
        (ok ? succeededText : failedText) += sideText + ",";
        // Needed for failed sides as well, since both maps store a reader. One side without a
        // reader ends the method, and the entries after it are not sorted.
        QDInstallCommonUtils::IFolderStruct* reader = GetLocalFolderStructBySide(side, type);
        if (reader == nullptr)
            return PATCH_STATUS_FAILED;
        if (!ok) {
            failed[side] = reader;
            if (entry.status == 0)
                m_event.Debug(kFn,
                              "%s - [%s] has [%llu] of its [%llu] pending files, it is incomplete",
                              typeName, sideText.c_str(),
                              static_cast<unsigned long long>(entry.retrievedFiles.size()),
                              static_cast<unsigned long long>(entry.pendingFiles.size()));
            m_event.DebugLvl(kFn, 8, "Adding %s - [%s] to failed list", typeName, sideText.c_str());
            // A failure overwrites whatever the OS had, so of several failures the last in entry
            // order is the one kept. An incomplete side has status 0 of its own and needs the
            // substitute code, or its OS would read as succeeded.
            m_osStatus[side.osId] =
                entry.status != 0 ? entry.status : static_cast<int>(PATCH_STATUS_FETCH_INCOMPLETE);
            continue;
        }
        succeeded[side] = reader;
        m_event.DebugLvl(kFn, 8, "Adding %s - [%s] to succeess list", typeName, sideText.c_str());
        const auto os = m_osStatus.find(side.osId);
        // Success never replaces a failure: if one version fails for an OS with status 5 and
        // another version then succeeds for it, the OS stays at 5. This holds across the three
        // types too, because m_osStatus is not cleared between the calls.
        if (os == m_osStatus.end() || os->second == 0)
            m_osStatus[side.osId] = 0;
    }
    // Runs once per type, so these sides land in all three failed maps, and the walks in
    // GetRetrievalResult then take them out of the succeeded ones. emplace leaves a reader that
    // the loop above already stored. m_osStatus is not touched for them.
    for (const auto& [side, reader] : m_failedApplianceSides) failed.emplace(side, reader);
    m_event.DebugLvl(kFn, 8, "Original successful %s: [%s]", typeName, succeededText.c_str());
    m_event.DebugLvl(kFn, 8, "Original failed %s: [%s]", typeName, failedText.c_str());
    return 0;
}

// Works in three stages whose order matters: sort each type by itself, let copy jobs adjust the
// succeeded updates, then reconcile the six maps with one walk each. A status from the first stage
// is returned at once, with the maps partly filled and not reconciled, and `named` unchanged.
uint32_t CSoftwareRetrieval::GetRetrievalResult(
    const tRetrievalEntries& packages, const tRetrievalEntries& cuPacks,
    const tRetrievalEntries& updates, tSideFolderStructs& succeededPackages,
    tSideFolderStructs& failedPackages, tSideFolderStructs& succeededCUPacks,
    tSideFolderStructs& failedCUPacks, tSideFolderStructs& succeededUpdates,
    tSideFolderStructs& failedUpdates, std::map<std::string, tRetrievalEntry>& named) {
    static const char* const kFn = "GetRetrievalResult";
    // The walks below take mere presence in a failed map as a failure, so a side left over from an
    // earlier call would erase a fresh success.
    for (tSideFolderStructs* map : {&succeededPackages, &failedPackages, &succeededCUPacks,
                                    &failedCUPacks, &succeededUpdates, &failedUpdates})
        map->clear();
    // The members are references, so the loop below fills the caller's own maps, not copies.
    const struct {
        ePatchTypeSupported type;
        const tRetrievalEntries& entries;
        tSideFolderStructs& succeeded;
        tSideFolderStructs& failed;
    } types[] = {{ePatchTypePackages, packages, succeededPackages, failedPackages},
                 {ePatchTypeCUPacks, cuPacks, succeededCUPacks, failedCUPacks},
                 {ePatchTypeUpdates, updates, succeededUpdates, failedUpdates}};
    for (const auto& t : types) {
        if (const uint32_t status = getRetrievalResult(t.type, t.entries, t.succeeded, t.failed);
            status != 0)
            return status;
    }
    named = m_namedEntries;
    // Has to come before the walks, so that the adjusted succeeded updates are still checked
    // against the failed maps and carried over to the packages.
    if (m_policy.IsCopy()) {
        for (auto& [version, component] : m_updateRetrievals)
            component->AdjustSucceededUpdates(succeededUpdates);
    }

    // The entries with an unsupported OS were dropped while sorting, but sides taken from
    // m_failedApplianceSides have not been checked until here.
    auto valid = [](const tRetrievalSide& side) {
        return CPatchInstallCommon::IsValidUpdateOSId(side.osId);
    };
    // One walk of a map: each side is either erased (with its line), or copied with its reader
    // into the first map of `adds` that lacks it (with that map's line). Level 0 logs through
    // Debug.
    struct tRule {
        tSideFolderStructs* map;
        // Used as the format string of the log call with the side's text as its one argument, so
        // it must hold exactly one %s.
        const char* line;
        int level;
    };
    auto log = [this](int level, const char* line, const std::string& text) {
        if (level == 0)
            m_event.Debug(kFn, line, text.c_str());
        else
            m_event.DebugLvl(kFn, level, line, text.c_str());
    };
    // The rules must not name the walked map itself: `adds` inserts while the iterator is in use.
    // Erase rules are tried in order and the first match decides the logged reason; the OS check
    // comes after them.
    auto walk = [&](tSideFolderStructs& map, std::initializer_list<tRule> erase,
                    const char* invalidLine, int invalidLevel, std::initializer_list<tRule> adds) {
        for (auto it = map.begin(); it != map.end();) {
            const std::string text = SideText(it->first);
            bool erased = false;
            for (const tRule& rule : erase) {
                if (rule.map->count(it->first) != 0) {
                    log(rule.level, rule.line, text);
                    erased = true;
                    break;
                }
            }
            if (!erased && !valid(it->first)) {
                log(invalidLevel, invalidLine, text);
                erased = true;
            }
            if (erased) {
                // erase already returns the next element, so the `continue` must bypass the ++it
                // below, or one side would go unchecked.
                it = map.erase(it);
                continue;
            }
            for (const tRule& add : adds) {
                if (add.map->count(it->first) == 0) {
                    add.map->emplace(it->first, it->second);
                    log(add.level, add.line, text);
                    // Stops after one insertion, so a side missing from two maps gets into only
                    // the first of them in this walk; the order of `adds` matters.
                    break;
                }
            }
            ++it;
        }
    };

    // The succeeded maps are walked before the failed ones. Take a side in succeededPackages and
    // failedUpdates: it is erased here, and the failedUpdates walk later enters it in
    // failedPackages.
    walk(succeededPackages,
         {{&failedPackages,
           "Side [%s] exists in both success & failed packages list, removing it from success "
           "list",
           0},
          {&failedUpdates,
           "Side [%s] exists in failed updates list, removing it from success packages list", 0}},
         "Side [%s] contains unsupported packages OS Id, removing it from success list", 2,
         {{&succeededUpdates,
           "Adding Side [%s] to success updates list since it is in success packages list", 2}});
    // Sides the previous walk added pass through here unchanged, having met the same two checks. A
    // side that only succeeded as an update is checked here before it is copied to the packages,
    // so that copy needs no second packages walk.
    walk(succeededUpdates,
         {{&failedUpdates,
           "Side [%s] exists in both success & failed updates list, removing it from success "
           "list",
           0},
          {&failedPackages,
           "Side [%s] exists in failed packages list, removing it from success updates list", 0}},
         "Side [%s] contains unsupported updates OS Id, removing it from success list", 2,
         {{&succeededPackages,
           "Adding Side [%s] to success packages list since it is in success updates list", 2}});
    // The copy to succeededPackages cannot bring back a side that failed as a package, since the
    // second erase rule has just removed those.
    walk(succeededCUPacks,
         {{&failedCUPacks,
           "Side [%s] exists in both success & failed cumulative packs list, removing it from "
           "success list",
           0},
          {&failedPackages,
           "Side [%s] exists in failed packages list, removing it from success cumulative "
           "updates list",
           0}},
         "Side [%s] contains unsupported updates OS Id, removing it from success list", 2,
         {{&succeededPackages,
           "Adding Side [%s] to success packages list since it is in success cumulative updates "
           "list",
           2}});
    // A side found only in failedUpdates goes to failedPackages here, and the failedPackages walk
    // at the end then puts it into failedCUPacks. That last step depends on this walk running
    // first.
    walk(failedUpdates, {},
         "Side [%s] contains unsupported updates OS Id, removing it from failed list", 2,
         {{&failedPackages,
           "Adding Side [%s] to failed packages list since it is in failed updates list", 2},
          {&failedCUPacks,
           "Adding Side [%s] to failed cumulative updates list since it is in failed updates "
           "list",
           2}});
    walk(failedCUPacks, {},
         "Side [%s] contains unsupported cumulative updates OS Id, removing it from failed list", 0,
         {{&failedUpdates,
           "Adding Side [%s] to failed updates list since it is in failed cumulative updates "
           "list",
           0},
          {&failedPackages,
           "Adding Side [%s] to failed packages list since it is in failed cumulative updates "
           "list",
           0}});
    // Besides the sides that failed as packages, this walk sees those the two walks before it
    // added, and fills the next map they still lack.
    walk(failedPackages, {},
         "Side [%s] contains unsupported packages OS Id, removing it from failed list", 0,
         {{&failedUpdates,
           "Adding Side [%s] to failed updates list since it is in failed packages list", 0},
          {&failedCUPacks,
           "Adding Side [%s] to failed cumulative updates list since it is in failed packages "
           "list",
           0}});

    if (LogAbove1(m_event)) {
        m_event.Debug(kFn, "Initial media status:");
        ShowResultInLogging(succeededPackages, succeededCUPacks, succeededUpdates, true);
        ShowResultInLogging(failedPackages, failedCUPacks, failedUpdates, false);
    }
    return 0;
}

// Meant for maps that GetRetrievalResult has already filled: that method clears them, so entries
// added earlier would be lost. From here on a failed map also means "to delete". m_osStatus stays
// as it is, so queued old media do not make an OS look failed.
void CSoftwareRetrieval::AppendSidesToRemove(tSideFolderStructs& succeededPackages,
                                             tSideFolderStructs& failedPackages,
                                             tSideFolderStructs& succeededCUPacks,
                                             tSideFolderStructs& failedCUPacks,
                                             tSideFolderStructs& succeededUpdates,
                                             tSideFolderStructs& failedUpdates) {
    static const char* const kFn = "AppendSidesToRemove";
    for (const auto& [old, reader] : m_mediaToRemove) {
        const std::string text = SideText(old, FullVersion::eFormatSPAndUpdatePack);
        bool sameMedia = false;
        // A scan instead of a lookup, because the match is on OS, service pack, transaction and
        // revision only, while the map's key is the whole side.
        for (const auto& [side, unused] : succeededPackages) {
            sameMedia = sameMedia || (side.osId == old.osId &&
                                      side.version.Compare(
                                          old.version, FullVersion::eCompareSPTransaction) == 0);
        }
        // Example: with update pack 5 of a service pack succeeded, the old entry for the same
        // service pack with update pack 0 is skipped, as removing it would hit media just fetched.
        // An old entry with update pack 4 goes on to the checks below.
        if (sameMedia && old.version.Get(FullVersion::eUPNumber) == 0) {
            m_event.DebugLvl(kFn, 2,
                             "Skipping deleting media [%s] since its CU is 0 and has same "
                             "SPVersion in succeeded packages",
                             text.c_str());
            continue;
        }
        // An exact match with a succeeded side must not be queued, or the same side would be
        // reported as both present and to be deleted.
        if (succeededPackages.count(old) != 0 || succeededUpdates.count(old) != 0) {
            m_event.Debug(kFn,
                          "Old media package/updates already exists in success list [%s], "
                          "continuing",
                          text.c_str());
            continue;
        }
        if (failedPackages.count(old) != 0) {
            m_event.Debug(kFn, "Old media package already exists in failed list [%s], continuing",
                          text.c_str());
            continue;
        }
        // From here the side is entered in packages, then CU packs, then updates. Each check that
        // finds it already listed leaves the rest of the chain out, so a side already in
        // failedCUPacks is added to failedPackages but not to failedUpdates.
        failedPackages.emplace(old, reader);
        m_event.DebugLvl(kFn, 8, "Adding package side [%s] to delete list", text.c_str());
        if (failedCUPacks.count(old) != 0) {
            m_event.Debug(kFn, "Old media CU already exists in failed list [%s], continuing",
                          text.c_str());
            continue;
        }
        if (succeededCUPacks.count(old) != 0) {
            m_event.Debug(kFn, "Old media CU already exists in success list [%s], continuing",
                          text.c_str());
            continue;
        }
        failedCUPacks.emplace(old, reader);
        m_event.DebugLvl(kFn, 8, "Adding CU side [%s] to delete list", text.c_str());
        if (failedUpdates.count(old) != 0) {
            m_event.Debug(kFn, "Old media update already exists in failed list [%s], continuing",
                          text.c_str());
            continue;
        }
        if (succeededUpdates.count(old) != 0) {
            m_event.Debug(kFn, "Old media update already exists in success list [%s], continuing",
                          text.c_str());
            continue;
        }
        failedUpdates.emplace(old, reader);
        m_event.DebugLvl(kFn, 8, "Adding update side [%s] to delete list", text.c_str());
    }
    m_event.Debug(kFn, "The final result to sync DB is:");
    ShowResultInLogging(succeededPackages, succeededCUPacks, succeededUpdates, true);
    ShowResultInLogging(failedPackages, failedCUPacks, failedUpdates, false);
}

}  // namespace nPatchDownload
