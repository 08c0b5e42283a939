// A "mutated" copy of a generated cache: what a remote cache that fell out of step looks like.
// After the cache is written, some of its files are removed, some get other bytes and some new
// files appear beside them, all chosen from the seed. Only files that a cache's checksum walk
// reports are touched: the service-pack payload folders of releases 16 and above
// (Windows/BinaryPayload32, Windows/BinaryPayload, Unix/<OS>) and the loose updates of release 15
// (QDUpdates/<rel>/<OS>/Updates); files lying directly in a release's Windows or Unix folder are
// left alone, since every OS of that family reports them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/samplecache/SampleCache.h"

namespace samplecache {

struct MutationOptions {
    uint64_t seed = 1;
    int removed = 2;  // files deleted
    int changed = 2;  // files whose bytes change (and with them the checksum)
    int added = 2;    // new files beside existing ones
};

// What was done, paths relative to the root ("/" separated).
struct MutationReport {
    std::vector<std::string> removed;
    std::vector<std::string> changed;
    std::vector<std::string> added;
};

// Mutates the cache below `root` that `manifest` describes. False, with `error` set, when the
// cache has too few files to choose from or a file cannot be changed; what was done stays.
bool MutateSampleCache(const std::string& root, const SampleManifest& manifest,
                       const MutationOptions& options, MutationReport& report, std::string& error);

// Mutates the files already below `folder` the same way, every regular file a candidate: a
// folder of a remote cache that was synced from a generated cache (a service pack's payload
// folder, whose files a checksum walk covers). Paths in `report` are relative to `folder`.
bool MutateFolder(const std::string& folder, const MutationOptions& options, MutationReport& report,
                  std::string& error);

}  // namespace samplecache
