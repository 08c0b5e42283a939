/*
 * Walks the dependency map depth first from one package, with an explicit stack, and sorts each
 * package it meets into the own or ThirdParty set. The visiting states live in the map, so calls
 * on the same map share them and a finished package is not walked again.
 */
#include <utility>
#include <vector>

#include "platform/log/EvDebug.h"
#include "src/packages/PackageDepEntry.h"

int calculateClosure(int pkgId, PackageDepMap& depMap, std::set<uint32_t>& ownSet,
                     std::set<uint32_t>& thirdPartySet) {
    static const char* const kTag = "[calculateClosure]";
    EvDebug log;
    auto addTo = [&](uint32_t id, bool thirdParty) {
        (thirdParty ? thirdPartySet : ownSet).insert(id);
    };
    // Each frame: the package and the position of the next dependency to close.
    std::vector<std::pair<uint32_t, std::set<uint32_t>::const_iterator>> frames;
    auto enter = [&](uint32_t id) -> int {
        // Indexing creates an entry for an unknown id, which then counts as an own package without
        // dependencies.
        packageDepEntry& entry = depMap[id];
        if (entry.state == 0) {
            log.DebugLvl(kTag, 10, "Now processing package Id [%d]", static_cast<int>(id));
            entry.state = 1;
            if (entry.isThirdParty) {
                log.DebugLvl(kTag, 10, "Adding third package Id [%d] into the list",
                             static_cast<int>(id));
            } else {
                log.DebugLvl(kTag, 10, "Adding own package Id [%d] into the list",
                             static_cast<int>(id));
            }
            addTo(id, entry.isThirdParty);
            frames.emplace_back(id, entry.dependencies.cbegin());
            return 0;
        }
        // Meeting a finished package again is no loop: if 1 needs 2 and 3, and both need 4, the
        // visit from 3 finds 4 in state 2.
        if (entry.state == 2) {
            log.DebugLvl(kTag, 10,
                         "Package Id [%d] is already processed, adding all its dependents.",
                         static_cast<int>(id));
            for (uint32_t dep : entry.dependencies) {
                addTo(dep, depMap[dep].isThirdParty);
            }
            return 0;
        }
        log.DebugLvl(kTag, 10,
                     "There is a dependency loop detected in package XML files on package id [%d].",
                     static_cast<int>(id));
        return -1;
    };
    if (enter(static_cast<uint32_t>(pkgId)) != 0) {
        return -1;
    }
    while (!frames.empty()) {
        auto& [id, next] = frames.back();
        packageDepEntry& entry = depMap[id];
        if (next == entry.dependencies.cend()) {
            entry.state = 2;
            frames.pop_back();
            continue;
        }
        const uint32_t dep = *next;
        // The position is advanced before enter is called, since a new frame may reallocate the
        // vector and leave this reference dangling.
        ++next;
        if (enter(dep) != 0) {
            return -1;
        }
    }
    return 0;
}
