#include "src/packages/PackageDescriptionCache.h"

// Built empty when the library is loaded, destroyed when it is unloaded.
PackageDescriptionMap g_packageList;
BinaryDescriptionMap g_binaryInfoList;
QdCriticalSection g_CriticalSectionPackageCache;

DescriptionFileIdentity DescriptionFileIdentity::Of(const struct stat& info) {
    DescriptionFileIdentity id;
    id.device = info.st_dev;
    id.inode = info.st_ino;
    id.size = info.st_size;
    id.modifiedNs = static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    id.changedNs = static_cast<int64_t>(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec;
    return id;
}
