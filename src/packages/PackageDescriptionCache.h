// The process-wide cache of decoded install-media descriptions, keyed by the lower-case full path
// of the document. An entry is added after each successful decode (replacing one of the same key)
// and removed by QDPackageCache::clearCachedXML.
//
// A cached document is used only while its file is unchanged: each entry keeps the identity of the
// file it was read from (device, inode, size, modification and status-change times to the
// nanosecond, taken before the read). A lookup whose file no longer has that identity misses, so a
// description rewritten or replaced on disk is read again. Entries hold their documents through
// shared pointers to constant messages: readers take a reference under the lock and copy the
// document after leaving it, so concurrent readers never wait on each other's copies.
#pragma once

#include <sys/stat.h>

#include <map>
#include <memory>
#include <string>

#include "platform/msg/classes/UpdatePatchesPackages.h"
#include "src/shared/locks/QdCriticalSection.h"

// What tells one version of a file from another.
struct DescriptionFileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    int64_t modifiedNs = 0;
    int64_t changedNs = 0;
    bool operator==(const DescriptionFileIdentity&) const = default;
    static DescriptionFileIdentity Of(const struct stat& info);
};

template <class Message>
struct CachedDescription {
    std::shared_ptr<const Message> message;
    DescriptionFileIdentity identity;
};

using PackageDescriptionMap =
    std::map<std::string, CachedDescription<UpdatePatches::PackageDetails>>;
using BinaryDescriptionMap = std::map<std::string, CachedDescription<UpdatePatches::BinaryInfo>>;

// Decoded package descriptions (Windows and Unix) and binary descriptions, and the re-entrant
// lock that guards both maps.
extern PackageDescriptionMap g_packageList;
extern BinaryDescriptionMap g_binaryInfoList;
extern QdCriticalSection g_CriticalSectionPackageCache;
