// The operations that a cache operation request (UpdatePatches::CacheOpReq, field opCode) asks of
// a remote software cache. The values travel in the request; never renumber them.
#pragma once

enum CacheOpcode : int {
    CacheOp_GetCacheInfo = 0,
    CacheOp_AddToCache = 1,
    CacheOp_DeleteFromCache = 2,
    CacheOp_GetCacheINIInfo = 3,
    CacheOp_CheckSPIntegrity = 4,
    CacheOp_GetCacheInfoNew = 5,
    CacheOp_SyncCacheNew = 6,  // bring the remote cache in step with the central cache
    CacheOp_DeleteCacheFilesNew = 7,
    CacheOp_GetCacheBaselineNew = 8,  // count what a sync would send and delete
    CacheOp_DeletePackageCacheFiles = 9,
    CacheOp_DeleteObsoleteServicePackMedia = 10,
    CacheOp_ClearCachedBaseline = 11,
    CacheOp_AkamaiDownload = 12,  // download from the content delivery network
};
